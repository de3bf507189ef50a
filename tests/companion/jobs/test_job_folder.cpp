// Reading a finished job's result files back (companion/job_folder.h):
// through the program's own descriptions of them, field by field at the
// columns the program writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "companion/companion_support.h"
#include "jobs/job_folder.h"
#include "common/tool.h"

namespace draveko {
namespace {

using testing::ScratchDir;

TEST(JobFolderFiles, CurveValuesAreReadAtTheirColumnsEvenWhereTheyTouch) {
  ScratchDir d;
  // The transformed scan's two F10.3 fields stand side by side: ten digits
  // leave no blank between them. A record of asterisks (a value too wide)
  // is left out and counted.
  d.write("J.raw", "123456.789654321.125\r\n    10.000    57.250\r\n**********     1.000\r\n\r\n");
  const std::optional<tool::Curve> raw = tool::readCurve(d.path("J.raw"));
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->x.size(), 2u);
  EXPECT_EQ(raw->x[0], 123456.789);
  EXPECT_EQ(raw->y[0], 654321.125);
  EXPECT_EQ(raw->x[1], 10.0);
  EXPECT_EQ(raw->y[1], 57.25);
  EXPECT_EQ(raw->overflowed, 1u);
  // The other curve files keep five blank columns between the fields; a
  // record in the other file's form is refused naming file and record.
  d.write("J.obs", "    10.000         -0.500\r\n    10.000    57.250\r\n");
  try {
    tool::readCurve(d.path("J.obs"));
    ADD_FAILURE() << "a record of the .raw form read as a .obs record";
  } catch (const tool::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("J.obs, record 2: not a curve record"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(tool::readCurve(d.path("J.cal")));  // not kept by the run
}

TEST(JobFolderFiles, ShortListRowsAtTheirColumns) {
  ScratchDir d;
  d.write("J.npr", " J: touching values   \r\n Number of peaks =    3\r\n"
                   " Nr.    2theta    height      bgr.      area\r\n"
                   "   1     9.456     0.824    25.822    43.003\r\n"
                   "   2    27.846  -170.291    27.203 11785.510\r\n"
                   "9999123456.500-12345.250     0.000**********\r\n");
  const tool::ShortList s = tool::readShortList(d.path("J.npr"));
  EXPECT_EQ(s.title, "J: touching values");
  EXPECT_EQ(s.count, 3);
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[1].height, -170.291);
  EXPECT_EQ(s.rows[1].area, 11785.51);
  EXPECT_EQ(s.rows[2].number, 9999);
  EXPECT_EQ(s.rows[2].twoTheta, 123456.5);
  EXPECT_EQ(s.rows[2].height, -12345.25);
  EXPECT_TRUE(std::isnan(s.rows[2].area));
}

}  // namespace
}  // namespace draveko
