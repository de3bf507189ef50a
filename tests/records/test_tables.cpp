#include "records/tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// A growing table reads and writes like a fixed one: a record not written
// yet reads 0, writes land where a fixed table puts them, and indexes out
// of range end the run with the same message.
TEST(GrowingTables, ReadLikeAFixedTableZeroedAtTheStart) {
  GrowingTable3<float, 3, 10, 5000> peaks("PKTAB");
  const GrowingTable3<float, 3, 10, 5000>& readOnly = peaks;
  EXPECT_EQ(readOnly(3, 10, 5000), 0.0f);
  peaks(2, 4, 7) = 5.0f;
  EXPECT_EQ(peaks(2, 4, 7), 5.0f);
  EXPECT_EQ(readOnly(2, 4, 7), 5.0f);
  EXPECT_EQ(readOnly(2, 4, 6), 0.0f);  // made on the way to record 7, zeroed
  EXPECT_EQ(readOnly(1, 1, 8), 0.0f);  // beyond the records made

  GrowingTable2<float, 3, 200000> refl("reflections");
  GrowingTable1<float, 200000> area("reflectionArea");
  refl(3, 200000) = 2.5f;
  area(200000) = 1.5f;
  EXPECT_EQ(refl(3, 200000), 2.5f);
  EXPECT_EQ(refl(1, 200000), 0.0f);
  EXPECT_EQ(area(200000), 1.5f);
  EXPECT_EQ(area(199999), 0.0f);

  struct Case {
    std::function<void()> access;
    const char* text;
  } cases[] = {
      {[&] { peaks(1, 0, 3) = 1.0f; }, "PKTAB(1,0,3)"},
      {[&] { peaks(4, 1, 1) = 1.0f; }, "PKTAB(4,1,1)"},
      {[&] { (void)readOnly(1, 1, 5001); }, "PKTAB(1,1,5001)"},
      {[&] { refl(1, 0) = 1.0f; }, "reflections(1,0)"},
      {[&] { refl(1, 200001) = 1.0f; }, "reflections(1,200001)"},
      {[&] { area(200001) = 1.0f; }, "reflectionArea(200001)"},
      {[&] { area(-3) = 1.0f; }, "reflectionArea(-3)"},
  };
  for (const auto& c : cases) {
    try {
      c.access();
      ADD_FAILURE() << c.text;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitInternal);
      EXPECT_EQ(std::string(e.what()), std::string("internal table index out of range: ") + c.text);
    }
  }
}

// Records are made in order as far as a write reaches, never further, and
// a read-only access makes none; a reference into the table stays valid
// while later records are made.
TEST(GrowingTables, MakeRecordsOnlyAsFarAsTheyAreWritten) {
  GrowingTable2<float, 5, 5000> groups("groups");
  const GrowingTable2<float, 5, 5000>& readOnly = groups;
  EXPECT_EQ(groups.madeRecords(), 0);
  EXPECT_EQ(readOnly(5, 4000), 0.0f);
  EXPECT_EQ(groups.madeRecords(), 0);
  float& first = groups(1, 1);
  first = 3.0f;
  EXPECT_EQ(groups.madeRecords(), 1);
  groups(2, 40) = 4.0f;
  EXPECT_EQ(groups.madeRecords(), 40);
  groups(1, 12) = 6.0f;  // inside the records made: nothing more is made
  EXPECT_EQ(groups.madeRecords(), 40);
  groups(5, 5000) = 7.0f;
  EXPECT_EQ(groups.madeRecords(), 5000);
  EXPECT_EQ(&first, &groups(1, 1));
  EXPECT_EQ(first, 3.0f);
  EXPECT_EQ(groups(1, 12), 6.0f);

  // A copy holds the same values and grows on its own.
  GrowingTable2<float, 5, 5000> copy("groups");
  copy(1, 2) = 9.0f;
  copy = groups;
  EXPECT_EQ(copy.madeRecords(), 5000);
  EXPECT_EQ(copy(2, 40), 4.0f);
  EXPECT_EQ(copy(1, 2), 0.0f);
  copy(2, 40) = 1.0f;
  EXPECT_EQ(groups(2, 40), 4.0f);
}

}  // namespace
}  // namespace draveko
