// The reflection files' descriptions: a row written through a description
// reads back through the same description as the decimals written, and the
// records the program writes are the ones the descriptions read.
#include "report/formats.h"

#include <gtest/gtest.h>

#include <cmath>

#include "report/reflection_list.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;
using testing::splitRecords;

// Collects each record a layout writes, in order, so a test can compare records as strings without
// opening a unit file.
struct ListSink : RecordSink {
  std::vector<std::string> records;
  void putRecord(std::string_view r) override { records.emplace_back(r); }
};

// Turns the row into a value list with appendRow and writes it through the layout into a ListSink.
// A row must give exactly one record; at(0) throws if the layout wrote nothing, so an empty write
// fails the test rather than reading past the end.
template <class Row>
std::string writtenRecord(const Layout& layout, const Row& row) {
  std::vector<Value> values;
  appendRow(values, row);
  ListSink sink;
  layout.write(sink, values);
  EXPECT_EQ(sink.records.size(), 1u);
  return sink.records.at(0);
}

// Equal as numbers; NaN where the field overflowed.
void expectSame(double read, double expected, const std::string& what) {
  // NaN never compares equal to itself, so an expected NaN (a field the writer filled with
  // asterisks) is checked with isnan. Every other value must match exactly, because the expected
  // numbers are the decimals shown in the record, read back into double.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(read)) << what << ": " << read;
  else
    EXPECT_EQ(read, expected) << what;
}

// The line number is an integer and is compared directly. The six real fields go through
// expectSame, so an overflowed field must read back as NaN and no other field may.
void expectRow(const ReflectionTableRow<double>& read, const ReflectionTableRow<double>& expected,
               const std::string& record) {
  EXPECT_EQ(read.line, expected.line) << record;
  expectSame(read.twoTheta, expected.twoTheta, record);
  expectSame(read.height, expected.height, record);
  expectSame(read.background, expected.background, record);
  expectSame(read.area, expected.area, record);
  expectSame(read.halfWidth, expected.halfWidth, record);
  expectSame(read.skewness, expected.skewness, record);
}

// Each case gives three things: the float row that is written, the exact record expected, and the
// doubles expected when that record is read back through the same description.
TEST(ShortListFormat, RowsReadBackAsWritten) {
  // Stands for any field the writer could not fit and filled with asterisks.
  const double kOverflow = std::nan("");
  const struct {
    ShortListRow<float> written;
    const char* record;
    ShortListRow<double> read;
  } cases[] = {
      {{1, 9.456f, 0.824f, 25.822f, 43.003f},
       "   1     9.456     0.824    25.822    43.003",
       {1, 9.456, 0.824, 25.822, 43.003}},
      // A clipped line: its negative height, a lower bound, comes back.
      {{6, 27.846f, -170.291f, 27.203f, 11785.51f},
       "   6    27.846  -170.291    27.203 11785.510",
       {6, 27.846, -170.291, 27.203, 11785.51}},
      // Values as wide as their fields touch their neighbours.
      {{9999, 123456.5f, -12345.25f, 0.0f, 99999.5f},
       "9999123456.500-12345.250     0.000 99999.500",
       {9999, 123456.5, -12345.25, 0.0, 99999.5}},
      // Too wide: the writer's asterisks read as NaN.
      {{12, 1.0e7f, -1.0e6f, 1.0f, 2.5e6f},
       "  12********************     1.000**********",
       {12, kOverflow, kOverflow, 1.0, kOverflow}},
  };
  for (const auto& c : cases) {
    // The record is built and read with the same ShortListFormat::row(), so the round trip tests
    // the description against itself.
    const std::string record = writtenRecord(ShortListFormat::row(), c.written);
    EXPECT_EQ(record, c.record);
    // The record string is passed a second time as the last argument; the expected values are
    // compared field by field below.
    const auto r = readRow<ShortListRow<double>>(record, ShortListFormat::row(), record);
    EXPECT_EQ(r.number, c.read.number) << record;
    expectSame(r.twoTheta, c.read.twoTheta, record);
    expectSame(r.height, c.read.height, record);
    expectSame(r.background, c.read.background, record);
    expectSame(r.area, c.read.area, record);
  }
}

// No exact record is given here; only the record length and isRow are checked before reading back.
// The 3.25 and 0.25 in the last case come back as 3.2 and 0.2, which is round-half-to-even at one
// decimal. The -9.9e12 skewness, 1.0e16 area and 1.0e12 half width do not fit and read as NaN.
TEST(ReflectionTableFormat, RowsReadBackAsWritten) {
  const double kOverflow = std::nan("");
  const struct {
    ReflectionTableRow<float> written;
    ReflectionTableRow<double> read;
  } cases[] = {
      {{1, 9.456f, 3.6f, 25.8f, 43.0f, 0.0441f, 0.0f}, {1, 9.456, 3.6, 25.8, 43.0, 0.0441, 0.0}},
      {{2, 46.1657f, -1422.8f, 21.4f, 13918.8f, 0.0466f, -2.5f},
       {2, 46.166, -1422.8, 21.4, 13918.8, 0.0466, -2.5}},
      // 15 columns each: the values touch.
      {{3, 1.0e10f, -549755813888.0f, 1099511627776.0f, 2199023255552.0f, 1.0e9f, -9.9e12f},
       {3, 1.0e10, -549755813888.0, 1099511627776.0, 2199023255552.0, 1.0e9, kOverflow}},
      {{99999, 84.5f, 3.25f, 1.0f, 1.0e16f, 1.0e12f, 0.25f},
       {99999, 84.5, 3.2, 1.0, kOverflow, kOverflow, 0.2}},
  };
  for (const auto& c : cases) {
    const std::string record = writtenRecord(ReflectionTableFormat::row(), c.written);
    // 95 columns: six real fields of 15 columns make 90, which leaves 5 for the line number, as
    // wide as 99999.
    EXPECT_EQ(record.size(), 95u) << record;
    EXPECT_TRUE(ReflectionTableFormat::isRow(record)) << record;
    expectRow(readRow<ReflectionTableRow<double>>(record, ReflectionTableFormat::row(), record),
              c.read, record);
  }
  // Blank or empty records, heading text, the end message and a line number with a letter in it
  // must all be rejected.
  for (const char* notARow : {"", "     ", "0LINE       TWOTHETA", " END OF PEAK FINDING ROUTINE",
                              "  1a          5.820", "   "})
    EXPECT_FALSE(ReflectionTableFormat::isRow(notARow)) << notARow;
}

// The profile decomposition's table: every field, uncertainties and
// profile parameters included, reads back as written; the heads stand over
// their fields (each ends in its field's last column).
TEST(ProfileTableFormat, RowsReadBackAsWritten) {
  using Row = ProfileTableRow<float>;
  // Marks the area, its SD, the half width and the reach in the third case, which overflow to
  // asterisks.
  const double kOverflow = std::nan("");
  const struct {
    Row written;
    const char* record;
    ProfileTableRow<double> read;
  } cases[] = {
      {{1, 14.20715f, 0.00021f, 46.412f, 0.151f, 2.214f, 724.25f, 3.5f, 0.02215f, 0.00031f,
        0.456f, 0.0123f, 2, 307.4f, 1},
       "    1   14.20715  0.00021     46.412    0.151      2.214     724.250     3.500    "
       "0.02215  0.00031 0.456  0.0123     2  307.4   1",
       {1, 14.20715, 0.00021, 46.412, 0.151, 2.214, 724.25, 3.5, 0.02215, 0.00031, 0.456, 0.0123,
        2, 307.4, 1}},
      // A line whose group did not converge: detected values, SDs 0; a
      // tail that reaches above the line (negative reach).
      {{12, 95.5f, 0.0f, 0.5f, 0.0f, 1.25f, 12.0f, 0.0f, 0.05f, 0.0f, 1.0f, -0.25f, 40, 0.0f, 0},
       "   12   95.50000  0.00000      0.500    0.000      1.250      12.000     0.000    "
       "0.05000  0.00000 1.000 -0.2500    40    0.0   0",
       {12, 95.5, 0.0, 0.5, 0.0, 1.25, 12.0, 0.0, 0.05, 0.0, 1.0, -0.25, 40, 0.0, 0}},
      // A film's large values as wide as their fields touch their
      // neighbours; too wide (area, its SD, the half width, the reach):
      // asterisks, read as NaN.
      {{99999, 9999.5f, 1.5f, 1234567.5f, 99999.5f, 9999999.0f, 1.0e9f, 1.0e7f, 1.0e6f, 10.0f,
        0.5f, 1000.0f, 999999, 99999.5f, 1},
       "99999 9999.50000  1.500001234567.50099999.5009999999.000*****************************"
       "**** 10.00000 0.500********99999999999.5   1",
       {99999, 9999.5, 1.5, 1234567.5, 99999.5, 9999999.0, kOverflow, kOverflow, kOverflow, 10.0,
        0.5, kOverflow, 999999, 99999.5, 1}},
  };
  for (const auto& c : cases) {
    const std::string record = writtenRecord(ProfileTableFormat::row(), c.written);
    EXPECT_EQ(record, c.record);
    EXPECT_TRUE(ProfileTableFormat::isRow(record)) << record;
    const auto r = readRow<ProfileTableRow<double>>(record, ProfileTableFormat::row(), record);
    // got[0] and want[0] hold the line number, which is compared as an integer below, so the loop
    // starts at k = 1. Fields 13 to 15 (group, significance, fitted) are compared by name after
    // it.
    double got[12], want[12];
    size_t n = 0;
    // fields visits every member in order. The n < 12 guard keeps the 13th to 15th values out of
    // the 12-element arrays.
    ProfileTableRow<double>::fields(r, [&](const auto& f) { if (n < 12) got[n++] = f; });
    n = 0;
    ProfileTableRow<double>::fields(c.read, [&](const auto& f) { if (n < 12) want[n++] = f; });
    // The message numbers fields from 1, matching fieldWidth(n).
    for (size_t k = 1; k < 12; ++k) expectSame(got[k], want[k], record + " field " + std::to_string(k + 1));
    EXPECT_EQ(r.line, c.read.line) << record;
    EXPECT_EQ(r.group, c.read.group) << record;
    expectSame(r.significance, c.read.significance, record);
    EXPECT_EQ(r.fitted, c.read.fitted) << record;
  }
  // isRow must reject an empty record, heading text, the end message and a line number with a
  // letter in it.
  for (const char* notARow : {"", "0LINE   TWOTHETA", " END OF PEAK FINDING ROUTINE", "  1a  "})
    EXPECT_FALSE(ProfileTableFormat::isRow(notARow)) << notARow;
}

// Walks the cumulative field widths. After field n, end is the column where field n stops. The
// heading must be non-blank there and blank in the next column, so two heads never run together.
// With a first field 5 wide, heads[4] must be non-blank and heads[5] a blank.
TEST(ProfileTableFormat, HeadsEndOverTheirFields) {
  const std::string_view heads = ProfileTableFormat::kHeading;
  size_t fields = 0;
  // A default row serves only to count the fields through the visitor.
  const ProfileTableRow<float> row;
  ProfileTableRow<float>::fields(row, [&](const auto&) { ++fields; });
  size_t end = 0;
  for (size_t n = 1; n <= fields; ++n) {
    end += static_cast<size_t>(ProfileTableFormat::row().fieldWidth(n));
    ASSERT_LE(end, heads.size()) << "field " << n;
    EXPECT_NE(heads[end - 1], ' ') << "field " << n << " has no head ending over it";
    if (end < heads.size()) {
      EXPECT_EQ(heads[end], ' ') << "the head of field " << n + 1 << " touches";
    }
  }
  EXPECT_EQ(end, heads.size()) << "heads beyond the last field";
}

class ProgramsReflectionFiles : public ::testing::Test, public StageFixture {
 protected:
  void SetUp() override {
    // Sends the short list to unit 30, which is opened on job.npr; the short-list test reads that
    // file back.
    S().reflectionListUnit() = 30;
    U().open(30, scratch().path("job.npr"), Units::Status::Unknown);
    U().open(14, scratch().path("job.bgr"), Units::Status::Unknown);
    S().title.assign("QUARTZ TEST PATTERN");
    S().referencePosition = 100.0f;
    S().noiseSigma = 0.5f;
    // The columns are position, height, background, area, half width and skewness. Row 2 has a
    // negative height and row 3 an area too wide for the table's field.
    const float rows[][6] = {{5.82f, 50.0f, 1.5f, 123.4f, 0.0512f, 0.26f},
                             {6.5f, -200.0f, 2.25f, 987.6f, 0.0498f, 0.0f},
                             {7.1f, 75.5f, 0.0f, 1.0e16f, 0.0601f, -1.75f}};
    for (int R = 1; R <= 3; ++R) {
      S().reflectionPosition(R) = rows[R - 1][0];
      S().reflectionHeight(R) = rows[R - 1][1];
      S().reflectionBackground(R) = rows[R - 1][2];
      S().reflectionArea(R) = rows[R - 1][3];
      S().reflectionHalfWidth(R) = rows[R - 1][4];
      S().reflectionSkewness(R) = rows[R - 1][5];
    }
    S().reflectionCount = 3;
  }
  // Only these three parameters are set; the rest keep their defaults.
  void run() { writeReflectionList(S(), U(), Params{.STEPW = 0.01f, .HWMIN = 1.0f, .REFLIN = 5.0f}); }
};

TEST_F(ProgramsReflectionFiles, ListingTableReadsBackThroughItsDescription) {
  run();
  const std::vector<std::string> rec = listingRecords();
  using Table = ReflectionTableFormat;
  // Eight records: the title, the job title, the heading, two empty records and three rows.
  ASSERT_EQ(rec.size(), 8u);
  EXPECT_TRUE(rec[0].starts_with(Table::kTitle));
  EXPECT_EQ(readTitle(rec[1], Table::jobTitle(), "title"), "QUARTZ TEST PATTERN");
  EXPECT_TRUE(rec[2].starts_with(Table::kHeading));
  EXPECT_EQ(rec[3], "");  // the heading's slashes leave two empty records
  EXPECT_EQ(rec[4], "");
  // The decimals written: F15.1 rounds the exact binary value, ties to
  // even (2.25 becomes 2.2, -1.75 -1.8); the area too wide for its field.
  const ReflectionTableRow<double> expected[] = {
      {1, 5.82, 50.0, 1.5, 123.4, 0.0512, 0.3},
      {2, 6.5, -200.0, 2.2, 987.6, 0.0498, 0.0},
      {3, 7.1, 75.5, 0.0, std::nan(""), 0.0601, -1.8},
  };
  for (int R = 1; R <= 3; ++R) {
    // Reflection R is in rec[4 + R], so the rows start at rec[5].
    const std::string& r = rec[static_cast<size_t>(4 + R)];
    ASSERT_TRUE(Table::isRow(r)) << r;
    expectRow(readRow<ReflectionTableRow<double>>(r, Table::row(), r), expected[R - 1], r);
  }
}

TEST_F(ProgramsReflectionFiles, ShortListReadsBackThroughItsDescription) {
  run();
  // Unit 30 is closed before job.npr is read, so that the whole list is in the file.
  U().close(30);
  const std::vector<std::string> rec = splitRecords(scratch().read("job.npr"));
  using List = ShortListFormat;
  // Six records: the title, the count, the heading and three rows.
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(readTitle(rec[0], List::title(), "title"), "QUARTZ TEST PATTERN");
  int32_t count = 0;
  // Target refers to count, so readWholeRecord stores the value it reads there.
  const Target target[] = {Target(count)};
  readWholeRecord(rec[1], List::count(), target, "count");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(rec[2], List::kHeading);
  // Heights relative to the strongest positive one (75.5); the clipped
  // line keeps its sign.
  const double heights[] = {66.225, -264.901, 100.0};
  // 50 / 75.5 * 100 = 66.2251, which is written with three decimals as 66.225; likewise -200 /
  // 75.5 * 100 gives -264.901.
  for (int R = 1; R <= 3; ++R) {
    const std::string& r = rec[static_cast<size_t>(2 + R)];
    const auto row = readRow<ShortListRow<double>>(r, List::row(), r);
    EXPECT_EQ(row.number, R);
    EXPECT_EQ(row.height, heights[R - 1]) << r;
  }
}

}  // namespace
}  // namespace draveko
