#include "records/layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "records/fail.h"

namespace draveko {
namespace {

struct ListSink : RecordSink {
  std::vector<std::string> records;
  void putRecord(std::string_view r) override { records.emplace_back(r); }
};

std::vector<std::string> writeAll(const char* layout, std::initializer_list<Value> values) {
  ListSink sink;
  Layout(layout).write(sink, std::span<const Value>(values.begin(), values.size()));
  return sink.records;
}

struct FieldCase {
  const char* layout;
  float value;
  const char* expected;
};

TEST(LayoutWrite, RealFieldsRoundAndJustify) {
  const FieldCase cases[] = {
      {"(F8.6)", 0.5f, "0.500000"},   {"(F5.2)", -0.5f, "-0.50"},   {"(F4.2)", -0.5f, "-.50"},
      {"(F5.0)", 0.5f, "   0."},      {"(F5.0)", -0.5f, "  -0."},   {"(F5.0)", 1.5f, "   2."},
      {"(F5.0)", 2.5f, "   2."},      {"(F7.2)", 0.125f, "   0.12"}, {"(F7.2)", 0.375f, "   0.38"},
      {"(F3.2)", 0.5f, ".50"},        {"(F2.2)", 0.5f, "**"},       {"(F6.1)", 12345.6f, "******"},
      {"(F8.2)", -0.001f, "   -0.00"}, {"(F8.2)", -0.0f, "    0.00"}, {"(F10.2)", 1e30f, "**********"},
      {"(E10.3)", 12.5f, " 0.125E+02"}, {"(E10.3)", 0.0f, " 0.000E+00"},
      {"(E10.3)", -12.5f, "-0.125E+02"}, {"(E9.3)", -12.5f, "-.125E+02"},
      {"(E10.3)", 9.9996f, " 0.100E+02"}, {"(E10.3)", 1.0e-5f, " 0.100E-04"},
  };
  for (const auto& c : cases) {
    auto recs = writeAll(c.layout, {Value(c.value)});
    ASSERT_EQ(recs.size(), 1u) << c.layout;
    EXPECT_EQ(recs[0], c.expected) << c.layout << " of " << c.value;
  }
}

TEST(LayoutWrite, FieldsWiderThanTheUsualRoomHoldTheirDigits) {
  const std::string integerPart = "1000000015047466219876688855040.";  // 1e30 as a float holds it
  const std::string decimals(97, '0');
  EXPECT_EQ(writeAll("(F130.97)", {Value(1e30f)})[0], " " + integerPart + decimals);
  EXPECT_EQ(writeAll("(F130.97)", {Value(-1e30f)})[0], "-" + integerPart + decimals);
  EXPECT_EQ(writeAll("(F129.97)", {Value(1e30f)})[0], integerPart + decimals);
  EXPECT_EQ(writeAll("(F128.97)", {Value(1e30f)})[0], std::string(128, '*'));
  EXPECT_EQ(writeAll("(E130.124)", {Value(2.0f)})[0], "0.2" + std::string(123, '0') + "E+01");
  EXPECT_EQ(writeAll("(E131.124)", {Value(-2.0f)})[0], "-0.2" + std::string(123, '0') + "E+01");
  EXPECT_EQ(writeAll("(E129.124)", {Value(2.0f)})[0], ".2" + std::string(123, '0') + "E+01");
  EXPECT_EQ(writeAll("(E128.124)", {Value(2.0f)})[0], std::string(128, '*'));
}

TEST(LayoutWrite, IntegerAndTextFields) {
  EXPECT_EQ(writeAll("(I2)", {Value(123)})[0], "**");
  EXPECT_EQ(writeAll("(I5)", {Value(-42)})[0], "  -42");
  EXPECT_EQ(writeAll("(I3)", {Value(-42)})[0], "-42");
  EXPECT_EQ(writeAll("(A6)", {Value("AB")})[0], "    AB");
  EXPECT_EQ(writeAll("(A2)", {Value("ABCD")})[0], "AB");
  EXPECT_EQ(writeAll("(A)", {Value("ABCD")})[0], "ABCD");
  EXPECT_EQ(writeAll("(a40)", {Value("X")})[0], std::string(39, ' ') + "X");
}

TEST(LayoutWrite, LiteralsSlashesAndCase) {
  EXPECT_EQ(writeAll("(1H ,F7.3,3HA,B)", {Value(1.0f)})[0], "   1.000A,B");
  EXPECT_EQ(writeAll("('it''s',2X,i3)", {Value(7)})[0], "it's    7");
  auto recs = writeAll("(//38H0   HWMIN FACSTD IDIFFR STDMIN ITERSG //1H ,F8.1)", {Value(2.0f)});
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0], "");
  EXPECT_EQ(recs[2], "0   HWMIN FACSTD IDIFFR STDMIN ITERSG ");
  EXPECT_EQ(recs[3], "");
  EXPECT_EQ(recs[4], "      2.0");
}

TEST(LayoutWrite, ValuesRunningOutStopAtNextField) {
  // Literals right after the last field are still written.
  auto recs = writeAll("(I3,' END',I3,' MORE')", {Value(1)});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "  1 END");
  // A group without peaks: an empty record and its number alone.
  recs = writeAll("(/I10,I30,F20.1,2F20.2/(I40,F20.1,2F20.2))", {Value(3)});
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], "");
  EXPECT_EQ(recs[1], "         3");
  // No values at all: the literals up to the first field.
  recs = writeAll("(1H1)", {});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "1");
  // A slash behind the last value leaves no empty record behind...
  recs = writeAll("(17H0NUMBER OF RECORD,I3//6X,2I6/)", {Value(1), Value(1), Value(2)});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], "0NUMBER OF RECORD  1");
  EXPECT_EQ(recs[2], "           1     2");
  // ... but the literals behind it are written, as in a framed title.
  recs = writeAll("(1H0,3H* */1H0,A4/1H0,3H* *)", {Value("NAME")});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2], "0* *");
  // Without values every slash counts, a trailing one included.
  recs = writeAll("(5H0LINE//)", {});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2], "");
  // An empty statement still writes its one record.
  recs = writeAll("(I5)", {});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "");
  // An empty text after a slash is a value: its (empty) record is written.
  recs = writeAll("(/A)", {Value("")});
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], "");
  EXPECT_EQ(recs[1], "");
  recs = writeAll("(A/A)", {Value("X"), Value("")});
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], "X");
  // ... while a slash behind the last value still writes no empty record.
  recs = writeAll("(A/)", {Value("")});
  ASSERT_EQ(recs.size(), 1u);
  // Without values the slashes of a help text all count.
  recs = writeAll("('0A'/18X,'B'/18X,'C')", {});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2], std::string(18, ' ') + "C");
}

TEST(LayoutWrite, ReversionToLastOuterGroup) {
  std::vector<float> v(25, 1.0f);
  ListSink sink;
  Value arr{std::span<const float>(v)};
  Layout("(10F8.2)").write(sink, std::span<const Value>(&arr, 1));
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0].size(), 80u);
  EXPECT_EQ(sink.records[2].size(), 40u);

  const char* fmt = "(1H0,I7,2F15.1,2F20.2/(I8,2F15.1,2F20.2))";
  auto five = writeAll(fmt, {Value(1), Value(1.0f), Value(2.0f), Value(3.0f), Value(4.0f)});
  EXPECT_EQ(five.size(), 1u);
  auto ten = writeAll(fmt, {Value(1), Value(1.0f), Value(2.0f), Value(3.0f), Value(4.0f),
                            Value(2), Value(1.0f), Value(2.0f), Value(3.0f), Value(4.0f)});
  ASSERT_EQ(ten.size(), 2u);
  EXPECT_EQ(ten[1], "       2            1.0            2.0                3.00                4.00");

  // Nine triples under a layout of four per record: 4, 4 indented, then 1.
  std::vector<Value> vals = {Value(1.0f), Value(2.0f), Value(3.0f)};
  for (int i = 0; i < 9; ++i) {
    vals.push_back(Value(float(i)));
    vals.push_back(Value(1.0f));
    vals.push_back(Value(2.0f));
  }
  ListSink s2;
  Layout("(6H END  ,F5.2,F5.1,F13.2,4(F9.2,2F7.1)/29X,4(F9.2,2F7.1))").write(s2, vals);
  ASSERT_EQ(s2.records.size(), 3u);
  EXPECT_EQ(s2.records[1].substr(0, 29), std::string(29, ' '));
  EXPECT_EQ(s2.records[2], "     8.00    1.0    2.0");
}

TEST(LayoutWrite, RepeatedAndNestedGroups) {
  EXPECT_EQ(writeAll("(2(I2,'|'),I3)", {Value(1), Value(2), Value(3)})[0], " 1| 2|  3");
  EXPECT_EQ(writeAll("(1X,2(A1,2(I1)))", {Value("a"), Value(1), Value(2), Value("b"), Value(3),
                                          Value(4)})[0],
            " a12b34");
  // Values left at the end resume at the last outer group, repeat count
  // included: "(I2,2(I2))" takes three values in its first record, two in
  // every further one.
  auto recs = writeAll("(I2,2(I2))", {Value(1), Value(2), Value(3), Value(4), Value(5), Value(6)});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], " 1 2 3");
  EXPECT_EQ(recs[1], " 4 5");
  EXPECT_EQ(recs[2], " 6");
  // A layout whose reversion takes no value would never end.
  EXPECT_THROW(writeAll("(I2,('x'))", {Value(1), Value(2)}), RunError);
}

struct OneRecord : RecordSource {
  std::string rec;
  int served = 0;
  explicit OneRecord(std::string r) : rec(std::move(r)) {}
  bool nextRecord(std::string_view& out) override {
    if (served++) return false;
    out = rec;
    return true;
  }
  [[noreturn]] void badData(size_t column, const std::string& what) override {
    fail("column " + std::to_string(column) + ": " + what, kExitIo);
  }
  [[noreturn]] void pastEnd() override { fail("past end", kExitIo); }
};

float readF(const char* layout, const std::string& field) {
  OneRecord src(field);
  float v = -99.0f;
  Target t(v);
  Layout(layout).read(src, std::span<const Target>(&t, 1));
  return v;
}

TEST(LayoutRead, RealFieldRules) {
  struct Case {
    const char* layout;
    const char* field;
    float value;
  } cases[] = {
      {"(F5.2)", " 125 ", 1.25f},   {"(F5.2)", "     ", 0.0f},      {"(F5.2)", "  1.5", 1.5f},
      {"(F10.6)", "        10", 0.00001f}, {"(F10.6)", "      0.01", 0.01f},
      {"(F8.2)", "1.5E3", 1500.0f}, {"(F8.2)", "1.5D3", 1500.0f},   {"(F8.2)", "1.5+3", 1500.0f},
      {"(F8.2)", "1.5-1", 0.15f},   {"(F8.2)", "15E1", 1.5f},       {"(F8.2)", " -1 2 .5", -12.5f},
      {"(F8.2)", "\t3.25\t", 3.25f}, {"(F8.2)", "+.5", 0.5f},       {"(E10.3)", " 0.125E+02", 12.5f},
      {"(F5.1)", "", 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(readF(c.layout, c.field), c.value) << c.field;
}

TEST(LayoutRead, BadNumbersNameTheColumn) {
  for (const char* bad : {"  1x5", "1.2.3", "    E3", "    -", "1e999"}) {
    try {
      readF("(3X,F5.2)", std::string("abc") + bad);
      ADD_FAILURE() << bad;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitIo);
      EXPECT_NE(std::string(e.what()).find("column 4"), std::string::npos) << e.what();
    }
  }
}

TEST(LayoutRead, IntegerTextAndSkips) {
  OneRecord src("IOPAR           12        34");
  char kw[6];
  Target t(kw, 6);
  Layout("(A6)").read(src, std::span<const Target>(&t, 1));
  EXPECT_EQ(std::string(kw, 6), "IOPAR ");

  int32_t a = 0, b = 0;
  readFromText("IOPAR           12        34", Layout("(8X,5(8X,I2))"), {Target(a), Target(b)},
               "test");
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);

  // A field wider than the text keeps its rightmost characters.
  char two[2];
  readFromText("ABCD", Layout("(A4)"), {Target(two, 2)}, "test");
  EXPECT_EQ(std::string(two, 2), "CD");
  char four[4];
  readFromText("AB", Layout("(A2)"), {Target(four, 4)}, "test");
  EXPECT_EQ(std::string(four, 4), "AB  ");

  EXPECT_THROW(readFromText("  1.5", Layout("(I5)"), {Target(a)}, "test"), RunError);
}

TEST(LayoutRead, DoubleTargetsTakeTheDecimalAsWrittenAndAsterisksAsNaN) {
  // A tool reading a result back: the decimal the field holds, not its
  // nearest float; the writer's asterisks (a value too wide for the field)
  // read as NaN, where a float target refuses them.
  const Layout f10("(F10.3)");
  const struct {
    const char* field;
    double value;
  } cases[] = {{"   726.537", 726.537},   {"  -170.291", -170.291}, {"11785.510 ", 11785.51},
               {"    -0.000", -0.0},     {"  1.5E+03 ", 1500.0},   {"      1234", 1.234},
               {"          ", 0.0}};
  for (const auto& c : cases) {
    double v = 99.0;
    readFromText(c.field, f10, {Target(v)}, "case");
    EXPECT_EQ(v, c.value) << c.field;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.field;
  }
  float f = 0.0f;
  readFromText("   726.537", f10, {Target(f)}, "float");
  EXPECT_NE(static_cast<double>(f), 726.537);  // the float is another number
  double wide = 0.0;
  readFromText("**********", f10, {Target(wide)}, "asterisks");
  EXPECT_TRUE(std::isnan(wide));
  EXPECT_THROW(readFromText("**********", f10, {Target(f)}, "asterisks"), RunError);
  EXPECT_THROW(readFromText("     1.2.3", f10, {Target(wide)}, "bad"), RunError);
  int32_t n = 0;
  EXPECT_THROW(readFromText("   12", Layout("(I5)"), {Target(wide), Target(n)}, "kinds"), RunError);
}

TEST(LayoutRead, ReadEndsAtTheColumnBehindItsLastItem) {
  double a = 0.0, b = 0.0;
  EXPECT_EQ(readFromText("    10.000          5.000  tail", Layout("(f10.3,5x,f10.3)"),
                         {Target(a), Target(b)}, "t"),
            25u);
  EXPECT_EQ(b, 5.0);
  // Past the end of a short record the columns still count.
  int32_t n = 0;
  EXPECT_EQ(readFromText("  1", Layout("(I4,2X)"), {Target(n)}, "t"), 6u);
  EXPECT_EQ(n, 1);
}

TEST(LayoutFields, WidthOfTheFieldTheNthValueTakes) {
  const struct {
    const char* layout;
    size_t n;
    int width;
  } cases[] = {
      {"(I5,F15.3,3F15.1,F15.4,F15.1)", 1, 5}, {"(I5,F15.3,3F15.1,F15.4,F15.1)", 5, 15},
      {"(I5,F15.3,3F15.1,F15.4,F15.1)", 6, 15}, {"(I5,F15.3,3F15.1,F15.4,F15.1)", 8, 5},
      {"(1H ,A80)", 1, 80},                      {"('x',2(I2,F7.1),A)", 4, 7},
      {"('x',2(I2,F7.1),A)", 5, 0},              {"(3X,'literal')", 1, 0},
      {"(I4,(F6.2,I3))", 4, 6},                  {"(I4,(F6.2,I3))", 5, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Layout(c.layout).fieldWidth(c.n), c.width) << c.layout << " " << c.n;
}

TEST(LayoutEditors, FixedMatchesCLibraryOnRandomValues) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> mag(-6.0f, 6.0f);
  for (int i = 0; i < 20000; ++i) {
    float v = std::pow(10.0f, mag(rng)) * ((rng() & 1) ? 1.0f : -1.0f);
    int d = static_cast<int>(rng() % 5);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
    std::string expect = buf;
    if (d == 0) expect += '.';
    std::string got = editFixed(v, 40, d);
    EXPECT_EQ(got, std::string(40 - expect.size(), ' ') + expect) << v << " d=" << d;
  }
}

TEST(LayoutEditors, FixedRoundsExactHalvesToEvenAndEveryMagnitudeLikeCLibrary) {
  // The exact halves of d decimals are odd multiples of 2^-(d+1); the C
  // library rounds them to even, from the exact binary value.
  std::vector<float> values;
  for (int d = 0; d <= 9; ++d)
    for (uint32_t odd = 1; odd < 4096; odd += 2) values.push_back(std::ldexp(float(odd), -(d + 1)));
  // Every binary exponent, subnormals and the largest reals included.
  for (int e = -149; e <= 127; ++e)
    for (float m : {1.0f, 1.5f, 1.9999999f, 1.2345678f}) values.push_back(std::ldexp(m, e));
  for (float v : values)
    for (int d = 0; d <= 12; ++d)
      for (float s : {v, -v}) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(s));
        std::string expect = buf;
        if (d == 0) expect += '.';
        if (expect.size() > 100) continue;  // wider than any field here
        ASSERT_EQ(editFixed(s, 100, d), std::string(100 - expect.size(), ' ') + expect)
            << s << " d=" << d;
      }
}

// Random bit patterns of finite reals, three in four with a magnitude
// from 2^-60 to 2^33 (where the digits of the usual fields change), with
// every usual number of decimals: the digits are those of the C library,
// whichever way they are formed.
TEST(LayoutEditors, FixedMatchesCLibraryOnRandomBitPatterns) {
  std::mt19937 rng(777);
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    if (i % 4 != 0) bits = (bits & 0x807FFFFFu) | static_cast<uint32_t>(67 + rng() % 94) << 23;
    const float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) continue;
    const int d = static_cast<int>(rng() % 10);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
    std::string expect = buf;
    if (d == 0) expect += '.';
    if (expect.size() > 60) continue;  // wider than any field here
    ASSERT_EQ(editFixed(v, 60, d), std::string(60 - expect.size(), ' ') + expect)
        << v << " d=" << d;
  }
}

// Random real fields -- 1 to 10 digits with the point anywhere among them,
// with or without an exponent -- read as the C library reads the same
// text, bit for bit, whether their digits are few or many.
TEST(LayoutRead, RealFieldsReadLikeTheCLibrary) {
  std::mt19937 rng(4711);
  const Layout f20("(F20.0)");
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 10);
    std::string text = (rng() % 2) ? "-" : "";
    const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      // Now and then a leading zero.
      text += static_cast<char>('0' + (k == 0 && rng() % 4 == 0 ? 0 : rng() % 10));
    }
    if (point == digits) text += '.';
    if (rng() % 3 == 0) text += "E" + std::to_string(static_cast<int>(rng() % 31) - 15);
    float got = 1.0f;
    readFromText(text, f20, {Target(got)}, "test");
    const float expect = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expect)) << text;
  }
}

TEST(LayoutRead, PlainFieldsReadLikeTheirExponentForm) {
  // A field of digits and a decimal point ("-0.18") is read the same as the
  // same digits with an exponent ("-018.E-2"), and as the digits alone with
  // implied decimals ("-018").
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> mag(-3.0, 9.0);
  const Layout f12("(F12.2)");
  for (int i = 0; i < 20000; ++i) {
    const double x = std::pow(10.0, mag(rng)) * ((rng() & 1) ? 1.0 : -1.0);
    char plain[64], digits[64], exponent[64];
    std::snprintf(plain, sizeof plain, "%12.2f", x);
    std::string d;
    for (const char* p = plain; *p; ++p)
      if (*p != ' ' && *p != '.') d += *p;
    if (d.size() > 12) continue;
    std::snprintf(digits, sizeof digits, "%12s", d.c_str());
    std::snprintf(exponent, sizeof exponent, "%12s", (d + ".E-2").c_str());
    if (std::string(exponent).size() > 12) continue;
    float a = 1.0f, b = 2.0f, c = 3.0f;
    readFromText(plain, f12, {Target(a)}, "plain");
    readFromText(digits, f12, {Target(b)}, "digits");
    readFromText(exponent, f12, {Target(c)}, "exponent");
    ASSERT_EQ(std::memcmp(&a, &c, sizeof a), 0) << plain << " / " << exponent;
    ASSERT_EQ(std::memcmp(&b, &c, sizeof b), 0) << digits << " / " << exponent;
  }
  // Signs, blanks and leading zeros inside the field.
  const struct {
    const char* field;
    float value;
  } cases[] = {{"   -0.00", -0.0f},   {" - 1 2.5", -12.5f}, {"00000.05", 0.05f},
               {"   +7.25", 7.25f},   {"16777216", 167772.16f}, {"16777217", 167772.17f}};
  const Layout f8("(F8.2)");
  for (const auto& c : cases) {
    float v = 1.0f;
    readFromText(c.field, f8, {Target(v)}, "case");
    EXPECT_EQ(v, c.value) << c.field;
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.field;
  }
  float v = 1.0f;
  EXPECT_THROW(readFromText("      -.", f8, {Target(v)}, "no digits"), RunError);
}

TEST(LayoutParse, MalformedLayoutsAreRejected) {
  for (const char* bad : {"I5", "(I5", "(Q5)", "(F5)", "(5H12)", "('abc)", "(I0)", "(0I5)",
                          "(0(I5))", "(2'ab')", "(E8.0)", "(I5) X", "(H)", "(F5.)"}) {
    EXPECT_THROW(Layout{bad}, RunError) << bad;
  }
  // The message quotes the layout and the offset of the item.
  try {
    Layout bad("(I5,Q5)");
    ADD_FAILURE() << "accepted";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitInternal);
    EXPECT_STREQ(e.what(), "layout \"(I5,Q5)\" at offset 4: unknown item 'Q'");
  }
  EXPECT_THROW(writeAll("('X')", {Value(1)}), RunError);
  EXPECT_THROW(writeAll("(F5.1)", {Value(1)}), RunError);
}

}  // namespace
}  // namespace draveko
