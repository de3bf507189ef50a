// Rows of a table written and read back through one list of fields.
#include "records/rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "records/fail.h"

namespace draveko {
namespace {

// Keeps each record that Layout::write hands to putRecord, in order, so a test can compare the
// exact text of every record written.
struct ListSink : RecordSink {
  std::vector<std::string> records;
  void putRecord(std::string_view r) override { records.emplace_back(r); }
};

// The real type is a template parameter so one row can be written from float members and read back
// into double members; fields() visits number, position and height in the order of the layout's
// fields I3, F9.2, F9.2.
template <class Real>
struct Sample {
  int32_t number = 0;
  Real position{}, height{};
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit(row.number);
    visit(row.position);
    visit(row.height);
  }
};

TEST(Rows, WrittenRowsReadBackInTheirFieldsOrder) {
  const Layout layout("(I3,2F9.2)");
  std::vector<Value> values;
  appendRow(values, Sample<float>{1, 12.5f, -3.25f});
  appendRow(values, Sample<float>{2, 100.0f, 0.125f});
  ListSink sink;
  layout.write(sink, values);
  ASSERT_EQ(sink.records.size(), 2u);
  // I3 gives three columns and each F9.2 nine, so the record is "  1", "    12.50", "    -3.25",
  // 21 columns in all.
  EXPECT_EQ(sink.records[0], "  1    12.50    -3.25");
  const auto first = readRow<Sample<double>>(sink.records[0], layout, "row 1");
  const auto second = readRow<Sample<double>>(sink.records[1], layout, "row 2");
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.position, 12.5);
  EXPECT_EQ(first.height, -3.25);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.height, 0.12);  // the decimal written, 0.125 rounded to even
}

// A 20-column record ends inside the last field, which ends at column 21, and so does a 12-column
// record; a non-blank at column 22 lies behind the fields; "-3.x5" is refused with the field's
// first column, 13.
TEST(Rows, ARecordMustHoldItsFieldsAndNothingBehindThem) {
  const Layout layout("(I3,2F9.2)");
  const struct {
    const char* record;
    const char* message;
  } refused[] = {
      {"  1    12.50    -3.2", "row 7: the record ends at column 20, inside its fields, which end at column 21"},
      {"  1    12.50", "the record ends at column 12"},
      {"  1    12.50    -3.25 x", "row 7, column 22: more than the fields (I3,2F9.2) behind them"},
      {"  1    12.50    -3.x5", "row 7, column 13: not a number"},
  };
  // readRow must throw RunError with kExitIo for each record; ADD_FAILURE fires only if it
  // returns, and each message carries the "row 7" label given to readRow.
  for (const auto& c : refused) {
    try {
      readRow<Sample<double>>(c.record, layout, "row 7");
      ADD_FAILURE() << c.record;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitIo);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Blanks behind the fields are no content.
  EXPECT_EQ(readRow<Sample<double>>("  1    12.50    -3.25   ", layout, "row").height, -3.25);
}

TEST(Rows, TitlesLoseTheirTrailingBlanks) {
  // The layout is one literal column followed by A80, so readTitle skips column 1 and takes at
  // most the next 80 characters.
  const Layout title("(1H ,A80)");
  EXPECT_EQ(readTitle(" QUARTZ  TEST   ", title, "t"), "QUARTZ  TEST");
  // Text beyond the 80 columns of A80 is dropped rather than refused, and a record of one blank or
  // of nothing yields an empty title.
  EXPECT_EQ(readTitle(" " + std::string(80, 'x') + "beyond", title, "t"), std::string(80, 'x'));
  EXPECT_EQ(readTitle(" ", title, "t"), "");
  EXPECT_EQ(readTitle("", title, "t"), "");
}

}  // namespace
}  // namespace draveko
