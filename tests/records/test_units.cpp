/*
 * Tests Units, which opens files under unit numbers and reads or writes records on them through a
 * Layout. A test opens a unit with a status (Old needs an existing file, Unknown creates one,
 * Scratch takes no name), then writes, reads, rewinds and closes or finishes it before the file is
 * inspected in a ScratchDir. Written records end in CR LF, and reading accepts CR LF or LF alone.
 * Failures are RunError with an exit status and a message naming the file, the record and, where
 * known, the column.
 */
#include "records/units.h"

#include <gtest/gtest.h>

#include "records/fail.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::ScratchDir;

// Ten values of 8 columns a record, the way pattern files hold them.
std::string patternRecord(int fields) {
  // Each field is "    1.00", eight columns, so ten fields fill columns 1 to 80 before the CR LF.
  std::string r;
  for (int k = 0; k < fields; ++k) r += "    1.00";
  return r + "\r\n";
}

TEST(Units, PatternDataRefusesAnEmptyOrShortRecordWhileValuesAreExpected) {
  static const Layout kTen("(10F8.2)");
  struct Case {
    const char* what;
    std::string file;
    int values;
    int badRecord;  // 0: read as it stands
    int badColumn;
  } cases[] = {
      {"an empty record inside", patternRecord(10) + "\r\n" + patternRecord(10), 30, 2, 1},
      {"72 of 80 columns inside", patternRecord(10) + patternRecord(9) + patternRecord(10), 30, 2,
       73},
      {"a short last record holding the last values", patternRecord(10) + patternRecord(4), 14, 0,
       0},
      {"a field cut inside the record", patternRecord(10).substr(0, 75) + "\r\n", 10, 0, 0},
  };
  // The empty record 2 lacks its first field, at column 1; nine fields end at column 72, so the
  // missing tenth starts at column 73. The last two cases are read even when refusing, because
  // their short record is the file's last.
  for (const Case& c : cases) {
    ScratchDir d;
    d.write("p.npi", c.file);
    std::vector<float> v(static_cast<size_t>(c.values), -1.0f);
    Units u;
    // Status Old requires p.npi to exist, since ScratchDir wrote it just before.
    ASSERT_TRUE(u.open(30, d.path("p.npi"), Units::Status::Old));
    // Read as blanks, every value comes out; refused, the bad record is named.
    ASSERT_NO_THROW(u.read(30, kTen, {Target(std::span<float>(v))})) << c.what;
    // Rewinding returns to record 1, so the refusing read sees the same records as the first read.
    u.rewind(30);
    // A badRecord of 0 marks the cases the refusing read must accept.
    if (c.badRecord == 0) {
      EXPECT_NO_THROW(u.read(30, kTen, {Target(std::span<float>(v))}, MissingFields::Refused))
          << c.what;
      continue;
    }
    try {
      u.read(30, kTen, {Target(std::span<float>(v))}, MissingFields::Refused);
      ADD_FAILURE() << c.what << " was read";
    } catch (const RunError& e) {
      const std::string m = e.what();
      EXPECT_EQ(e.status(), kExitIo) << c.what;
      // The record number counts from 1 within the file and the column is the first column of the
      // first field the record lacks.
      EXPECT_NE(m.find("record " + std::to_string(c.badRecord) + " of file"), std::string::npos)
          << m;
      EXPECT_NE(m.find("p.npi"), std::string::npos) << m;
      EXPECT_NE(m.find("column " + std::to_string(c.badColumn)), std::string::npos) << m;
    }
  }
}

TEST(Units, RecordsEndInCrLfAndReadBackWithEitherLineEnd) {
  ScratchDir d;
  {
    Units u;
    ASSERT_TRUE(u.open(30, d.path("a.txt"), Units::Status::Unknown));
    // Unit 30 is not the print unit, so the literal '0' stays as text: Value(7) becomes "0"
    // followed by I5 "    7".
    static const Layout kLine("(1H0,I5)");
    u.write(30, kLine, {Value(7)});
    u.write(30, kLine, {Value(8)});
    u.finish();
  }
  EXPECT_EQ(d.read("a.txt"), "0    7\r\n0    8\r\n");

  d.write("lf.txt", "first\nsecond");  // LF only, last record without an end
  Units u;
  ASSERT_TRUE(u.open(31, d.path("lf.txt"), Units::Status::Old));
  Text<10> a, b;
  static const Layout kA("(A10)");
  u.read(31, kA, {Target(a)});
  u.read(31, kA, {Target(b)});
  EXPECT_EQ(a.trimmed(), "first");
  EXPECT_EQ(b.trimmed(), "second");
  // A third read past the last record throws RunError with kExitIo, naming lf.txt and "after
  // record 2".
  try {
    u.read(31, kA, {Target(a)});
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitIo);
    EXPECT_NE(std::string(e.what()).find("lf.txt"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("after record 2"), std::string::npos);
  }
  u.rewind(31);
  u.read(31, kA, {Target(a)});
  EXPECT_EQ(a.trimmed(), "first");
}

// On unit 6 the first character of each record is carriage control, not text: the expected bytes
// show '1' putting a form feed and CR before the text, and '+' joining its text to the line above
// with a bare CR instead of CR LF.
TEST(Units, PrintUnitUsesCarriageControl) {
  ScratchDir d;
  {
    Units u;
    ASSERT_TRUE(u.open(6, d.path("p.npo"), Units::Status::Unknown));
    u.write(6, Layout("('1T')"), {});
    u.write(6, Layout("(' L')"), {});
    u.finish();
  }
  EXPECT_EQ(d.read("p.npo"), "\f\rT\r\nL\r\n");
  {
    Units u;
    ASSERT_TRUE(u.open(6, d.path("q.npo"), Units::Status::Unknown));
    u.write(6, Layout("('0A'/'+B'/'-C'/'XD')"), {});
    u.write(6, Layout("(A)"), {Value("")});
    // Here close ends the unit instead of finish, and the file must hold the same kind of complete
    // output.
    u.close(6);
  }
  EXPECT_EQ(d.read("q.npo"), "\r\n\r\nA\rBC\r\nD\r\n");
}

TEST(Units, OverlongRecordsAndBinaryAreRejectedWithTheirRecord) {
  ScratchDir d;
  // Record 2 is 80 x's plus three blanks and is accepted; record 3 holds 81 non-blank columns and
  // is refused, naming record 3.
  d.write("long.txt", "ok\r\n" + std::string(80, 'x') + "   \r\n" + std::string(81, 'y') + "\r\n");
  Units u;
  ASSERT_TRUE(u.open(30, d.path("long.txt"), Units::Status::Old));
  static const Layout kA("(A80)");
  Text<80> t;
  u.read(30, kA, {Target(t)});
  u.read(30, kA, {Target(t)});  // trailing blanks beyond column 80 are fine
  EXPECT_EQ(t.view(), std::string(80, 'x'));
  try {
    u.read(30, kA, {Target(t)});
    FAIL();
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("record 3"), std::string::npos) << e.what();
  }
}

TEST(Units, OpenStatusesCloseAndDelete) {
  ScratchDir d;
  Units u;
  // Old on a file that does not exist makes open return false rather than throw.
  EXPECT_FALSE(u.open(30, d.path("missing"), Units::Status::Old));
  ASSERT_TRUE(u.open(30, d.path("x"), Units::Status::Unknown));
  u.write(30, Layout("('A')"), {});
  // Opening the unit again on another file first closes the old one.
  ASSERT_TRUE(u.open(30, d.path("y"), Units::Status::Unknown));
  EXPECT_EQ(d.read("x"), "A\r\n");
  // Passing true to close deletes the file as well, so y is gone.
  u.close(30, true);
  EXPECT_FALSE(d.exists("y"));

  // A scratch unit is written, rewound and read back.
  ASSERT_TRUE(u.open(10, "", Units::Status::Scratch));
  std::vector<float> v(25);
  for (int i = 0; i < 25; ++i) v[static_cast<size_t>(i)] = float(i) + 0.25f;
  static const Layout kTen("(10F8.2)");
  // Twenty-five values over (10F8.2) make records of 10, 10 and 5; each i + 0.25 is exact in two
  // decimals and in float, so the values read back compare equal.
  u.write(10, kTen, {Value(std::span<const float>(v))});
  u.rewind(10);
  std::vector<float> back(25, -1.0f);
  u.read(10, kTen, {Target(std::span<float>(back))});
  EXPECT_EQ(back, v);
}

TEST(Units, InputFilesAreNeverWritten) {
  ScratchDir d;
  d.write("in.fix", "TITLE\r\nEND\r\n");
  Units u;
  ASSERT_TRUE(u.open(25, d.path("in.fix"), Units::Status::Old));
  Text<80> t;
  u.read(25, Layout("(A80)"), {Target(t)});
  // A write to a unit opened Old throws RunError, and the file keeps its bytes.
  EXPECT_THROW(u.write(25, Layout("('X')"), {}), RunError);
  u.close(25);
  EXPECT_EQ(d.read("in.fix"), "TITLE\r\nEND\r\n");
}

TEST(Units, UnitNumbersAndCapacity) {
  ScratchDir d;
  Units u;
  // Unit numbers -1 and 100 are refused, and after kMaxOpen files are open one more open throws.
  EXPECT_THROW(u.open(-1, d.path("n"), Units::Status::Unknown), RunError);
  EXPECT_THROW(u.open(100, d.path("n"), Units::Status::Unknown), RunError);
  for (int i = 0; i < Units::kMaxOpen; ++i)
    ASSERT_TRUE(u.open(30 + i, d.path("f" + std::to_string(i)), Units::Status::Unknown));
  EXPECT_THROW(u.open(70, d.path("g"), Units::Status::Unknown), RunError);
}

TEST(Units, StopCarriesMessageAndStatus) {
  Units u;
  try {
    // stop throws RunError marked isStop, with the message kept exactly, blanks included, and the
    // given status; stopSilently throws the same with an empty message.
    u.stop(" Input data file missing ", kExitStop);
    ADD_FAILURE() << "stop returned";
  } catch (const RunError& s) {
    EXPECT_TRUE(s.isStop());
    EXPECT_STREQ(s.what(), " Input data file missing ");
    EXPECT_EQ(s.status(), kExitStop);
  }
  try {
    u.stopSilently(kExitStop);
    ADD_FAILURE() << "stop returned";
  } catch (const RunError& s) {
    EXPECT_TRUE(s.isStop());
    EXPECT_STREQ(s.what(), "");
    EXPECT_EQ(s.status(), kExitStop);
  }
}

}  // namespace
}  // namespace draveko
