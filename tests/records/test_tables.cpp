#include "records/tables.h"

#include <gtest/gtest.h>

namespace draveko {
namespace {

TEST(Tables, IndexedFromOneColumnMajorAndChecked) {
  Table3<float, 3, 10, 4> t("PKTAB");
  t(1, 2, 3) = 5.0f;
  EXPECT_EQ(t(1, 2, 3), 5.0f);
  Table2<int32_t, 2, 25> itr("ITRUNC");
  itr(2, 25) = 7;
  EXPECT_EQ(itr.data()[49], 7);  // the entries of one column stand together

  struct Case {
    int i, j, k;
    const char* text;
  } cases[] = {{1, 0, 3, "PKTAB(1,0,3)"}, {4, 1, 1, "PKTAB(4,1,1)"}, {1, 1, 5, "PKTAB(1,1,5)"},
               {0, 1, 1, "PKTAB(0,1,1)"}};
  for (const auto& c : cases) {
    try {
      t(c.i, c.j, c.k) = 1.0f;
      ADD_FAILURE() << c.text;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitInternal);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  Table1<float, 9000> y("YOBS");
  EXPECT_THROW(y(9001), RunError);
  EXPECT_THROW(y.range(8990, 9001), RunError);
  EXPECT_TRUE(y.range(10, 9).empty());
}

}  // namespace
}  // namespace draveko
