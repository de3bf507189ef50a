// The curve files' description: a point written through it reads back
// through it as the decimals written, also where wide values touch.
#include "pattern/curve_files.h"

#include <gtest/gtest.h>

#include <cmath>

#include "records/rows.h"

namespace draveko {
namespace {

struct ListSink : RecordSink {
  std::vector<std::string> records;
  void putRecord(std::string_view r) override { records.emplace_back(r); }
};

std::string written(CurveFile file, float twoTheta, float value) {
  ListSink sink;
  const Value values[] = {Value(twoTheta), Value(value)};
  curveLayout(file).write(sink, values);
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.at(0);
}

TEST(CurveFiles, PointsReadBackAsWritten) {
  const double kOverflow = std::nan("");
  const struct {
    CurveFile file;
    float twoTheta, value;
    const char* record;
    double readTwoTheta, readValue;
  } cases[] = {
      {CurveFile::Raw, 10.0f, 57.25f, "    10.000    57.250", 10.0, 57.25},
      {CurveFile::Observed, 10.01f, -0.5f, "    10.010         -0.500", 10.01, -0.5},
      // Ten digits fill the field: the transformed scan's fields touch.
      {CurveFile::Raw, 123456.789f, -54321.125f, "123456.789-54321.125", 123456.789, -54321.125},
      {CurveFile::Difference, 123456.789f, -54321.125f, "123456.789     -54321.125", 123456.789,
       -54321.125},
      // Too wide: asterisks, read as NaN.
      {CurveFile::Calculated, 20.5f, 1.0e7f, "    20.500     **********", 20.5, kOverflow},
      {CurveFile::Background, -1.0e6f, 3.0f, "**********          3.000", kOverflow, 3.0},
  };
  for (const auto& c : cases) {
    const std::string record = written(c.file, c.twoTheta, c.value);
    EXPECT_EQ(record, c.record);
    const auto p = readRow<CurvePoint<double>>(record, curveLayout(c.file), record);
    if (std::isnan(c.readTwoTheta))
      EXPECT_TRUE(std::isnan(p.twoTheta)) << record;
    else
      EXPECT_EQ(p.twoTheta, c.readTwoTheta) << record;
    if (std::isnan(c.readValue))
      EXPECT_TRUE(std::isnan(p.value)) << record;
    else
      EXPECT_EQ(p.value, c.readValue) << record;
  }
}

TEST(CurveFiles, EachExtensionNamesItsFile) {
  for (CurveFile f : {CurveFile::Raw, CurveFile::Observed, CurveFile::Calculated,
                      CurveFile::Difference, CurveFile::Background})
    EXPECT_EQ(curveFileOf(curveExtension(f)), f);
  EXPECT_EQ(curveFileOf(".npr"), std::nullopt);
  EXPECT_EQ(curveFileOf(""), std::nullopt);
  // Only the transformed scan has its fields side by side.
  EXPECT_EQ(written(CurveFile::Raw, 1.0f, 2.0f).size(), 20u);
  EXPECT_EQ(written(CurveFile::Observed, 1.0f, 2.0f).size(), 25u);
}

}  // namespace
}  // namespace draveko
