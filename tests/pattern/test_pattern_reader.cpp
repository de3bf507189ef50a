// Pattern reader: count, reference line, skipped part, truncation
// intervals and thinning, read from a pattern file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pattern/pattern_reader.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

constexpr int kPatternUnit = 2;

// A pattern file: a title record and 9000 values in records of ten F8.2
// fields. Value 1 is the point count.
struct PatternFile {
  std::string title = "TEST PATTERN";
  std::vector<float> y = std::vector<float>(9001, 0.0f);  // y[1..9000]
  int values = 9000;                                      // how many are written

  std::string firstField;  // when set: the 8 columns of value 1 as written

  std::string text() const {
    std::string out = title + "\r\n";
    char field[16];
    for (int i = 1; i <= values; ++i) {
      std::snprintf(field, sizeof field, "%8.2f", static_cast<double>(y[static_cast<size_t>(i)]));
      out += (i == 1 && !firstField.empty()) ? firstField : std::string(field);
      if (i % 10 == 0 || i == values) out += "\r\n";
    }
    return out;
  }
};

// The reader's parameters of these tests.
struct ReaderArgs : draveko::Params {
  ReaderArgs() {
    IBROAD = 1;
    MAXPNT = 9000;
    TRUNC = 5000.0f;
  }
};

// Writes the pattern file, opens it on unit 2 and reads it.
void run(StageFixture& f, const PatternFile& file, ReaderArgs p) {
  f.scratch().write("pattern.npi", file.text());
  ASSERT_TRUE(f.U().open(kPatternUnit, f.scratch().path("pattern.npi"), Units::Status::Old));
  f.S().patternUnit() = kPatternUnit;
  readPattern(f.S(), f.U(), p);
}

// Reads the pattern expecting the reader to end the run; returns the failure.
RunError runFailing(StageFixture& f, const PatternFile& file, ReaderArgs p) {
  try {
    run(f, file, p);
  } catch (const RunError& e) {
    return e;
  }
  ADD_FAILURE() << "the reader did not end the run";
  return RunError("", 0, RunError::Kind::Failure);
}

PatternFile withCount(float count) {
  PatternFile file;
  file.y[1] = count;
  return file;
}

// A pattern whose reference line is point 40 (900 counts): the skipped
// part runs from point 90 to point 540 unless the film is darker.
PatternFile withReferenceLineAt40(float count) {
  PatternFile file = withCount(count);
  file.y[40] = 900.0f;
  return file;
}

const std::string kStars =
    "0* * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * * ";

TEST(ReadPattern, ReadsTitleAndValuesAndPrintsThem) {
  StageFixture f;
  PatternFile file = withCount(1000.0f);
  file.title = "QUARTZ FILM 12";
  file.y[2] = 12.5f;
  file.y[8999] = 77.25f;
  file.y[9000] = -3.0f;
  run(f, file, {});
  auto& S = f.S();
  EXPECT_EQ(S.title.trimmed(), "QUARTZ FILM 12");
  EXPECT_EQ(S.observed(1), 1000.0f);
  EXPECT_EQ(S.observed(2), 12.5f);
  EXPECT_EQ(S.observed(8999), 77.25f);  // values behind the last point are kept
  EXPECT_EQ(S.observed(9000), -3.0f);
  EXPECT_EQ(S.pointCount, 1000);
  const std::vector<std::string> expected = {kStars, "0QUARTZ FILM 12" + std::string(66, ' '),
                                             kStars, "0NUMBER OF POINTS    1000"};
  EXPECT_EQ(f.listingRecords(), expected);
  // The unit is left rewound: the next read finds the title again.
  static const Layout kTitle("(A80)");
  Text<80> again;
  f.U().read(kPatternUnit, kTitle, {Target(again)});
  EXPECT_EQ(again.trimmed(), "QUARTZ FILM 12");
}

TEST(ReadPattern, PointCountRoundsAndIsCappedAtMAXPNT) {
  struct Case {
    float count;
    int32_t MAXPNT, points;
  };
  const Case cases[] = {
      {23.4f, 9000, 23},      {23.5f, 9000, 24},     {23.4f, 20, 20}, {23.5f, 20, 20},
      {9000.0f, 99999, 9000}, {9500.0f, 8000, 8000},  // the cap keeps the store's size
  };
  for (const Case& c : cases) {
    StageFixture f;
    ReaderArgs p;
    p.MAXPNT = c.MAXPNT;
    run(f, withCount(c.count), p);
    EXPECT_EQ(f.S().pointCount, c.points) << c.count << " " << c.MAXPNT;
    char rec[32];
    std::snprintf(rec, sizeof rec, "0NUMBER OF POINTS%8d", c.points);
    EXPECT_EQ(f.listingRecords().at(3), rec);
  }
}

// A count that leaves no point, or more points than the store holds, ends
// the run with a message naming the problem (after the count is printed).
TEST(ReadPattern, PointCountOutsideTheStoreEndsTheRun) {
  struct Case {
    float count;
    int32_t MAXPNT;
    int status;
    const char* names;
  };
  const Case cases[] = {
      {500.0f, 0, kExitParameter, "MAXPNT"},  // no RUNPR2 record: no point
      {9500.0f, 9999, kExitIo, "9500"},
      {0.0f, 9000, kExitIo, "below 1"},
      {-12.0f, 9000, kExitIo, "below 1"},
  };
  for (const Case& c : cases) {
    StageFixture f;
    ReaderArgs p;
    p.MAXPNT = c.MAXPNT;
    const RunError e = runFailing(f, withCount(c.count), p);
    EXPECT_EQ(e.status(), c.status) << c.count;
    EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    if (c.MAXPNT == 0) {
      EXPECT_EQ(f.S().pointCount, 0);
      EXPECT_EQ(f.listingRecords().at(3), "0NUMBER OF POINTS       0");
    }
  }
}

// A count too large for an integer is still capped by MAXPNT.
TEST(ReadPattern, HugePointCount) {
  PatternFile file;
  file.firstField = " 1.0E+10";
  {
    StageFixture f;
    ReaderArgs p;
    p.MAXPNT = 8000;
    run(f, file, p);
    EXPECT_EQ(f.S().pointCount, 8000);
  }
  {
    StageFixture f;
    ReaderArgs p;
    p.MAXPNT = 20000;
    const RunError e = runFailing(f, file, p);
    EXPECT_EQ(e.status(), kExitIo);
    EXPECT_NE(std::string(e.what()).find("exceeds"), std::string::npos) << e.what();
  }
}

TEST(ReadPattern, AShortFileEndsTheRun) {
  StageFixture f;
  PatternFile file = withCount(100.0f);
  file.values = 8990;  // 899 records: the read runs past the end
  EXPECT_THROW(run(f, file, {}), RunError);
}

// The reference line is the largest 0.5*y(I-7) + y(I) + 0.5*y(I+5) over
// I = 10..150; among equal sums the last one wins.
TEST(ReadPattern, ReferenceLine) {
  {
    StageFixture f;
    PatternFile file = withCount(2000.0f);
    file.y[40] = 1000.0f;
    file.y[41] = 1000.0f;  // T(40) = T(41) = 1000
    run(f, file, {});
    EXPECT_EQ(f.S().candidateCount, 1);
    EXPECT_EQ(f.S().candidates(1, 1), 41.0f);
    EXPECT_EQ(f.S().candidates(2, 1), 1000.0f);
    EXPECT_EQ(f.S().skipBegin, 91);
  }
  {
    StageFixture f;
    PatternFile file = withCount(2000.0f);
    file.y[60] = 800.0f;  // T(60) = 250 + 800 + 300 = 1350
    file.y[53] = 500.0f;  // alone: T(53) = 500
    file.y[65] = 600.0f;  // alone: T(65) = 600
    run(f, file, {});
    EXPECT_EQ(f.S().candidates(1, 1), 60.0f);
  }
  {
    StageFixture f;  // all zero at the start: the last sum wins
    run(f, withCount(2000.0f), {});
    EXPECT_EQ(f.S().candidates(1, 1), 150.0f);
    EXPECT_EQ(f.S().candidates(2, 1), 0.0f);
  }
  {
    StageFixture f;  // negative intensities only: no sum reaches 0
    PatternFile file = withCount(2000.0f);
    for (int i = 2; i <= 200; ++i) file.y[static_cast<size_t>(i)] = -5.0f;
    run(f, file, {});
    EXPECT_EQ(f.S().candidates(1, 1), 150.0f);
  }
}

// The skipped part starts 50 points behind the reference line and ends 500
// points behind it, moved on by 20 while the film is dark (70 or more).
TEST(ReadPattern, SkippedPart) {
  PatternFile file = withReferenceLineAt40(3000.0f);
  file.y[540] = 70.0f;
  file.y[560] = 250.0f;
  file.y[580] = 69.99f;
  struct Case {
    int32_t ISKIP1, ISKIP2, begin, end;
  };
  const Case cases[] = {
      {0, 0, 90, 580},
      {0, 600, 90, 600},  // the search has run all the same
      {120, 0, 120, 580},
      {300, 310, 300, 310},
  };
  for (const Case& c : cases) {
    StageFixture f;
    ReaderArgs p;
    p.ISKIP1 = c.ISKIP1;
    p.ISKIP2 = c.ISKIP2;
    run(f, file, p);
    EXPECT_EQ(f.S().candidates(1, 1), 40.0f);
    EXPECT_EQ(f.S().skipBegin, c.begin) << c.ISKIP1 << " " << c.ISKIP2;
    EXPECT_EQ(f.S().skipEnd, c.end) << c.ISKIP1 << " " << c.ISKIP2;
  }
}

// A film dark to its end: the search stops at the last point of the store.
TEST(ReadPattern, SearchForTheEndOfTheDarkPartStopsAtTheStoreEnd) {
  StageFixture f;
  PatternFile file = withReferenceLineAt40(9000.0f);
  for (int i = 500; i <= 9000; ++i) file.y[static_cast<size_t>(i)] = 80.0f;
  run(f, file, {});
  EXPECT_EQ(f.S().skipEnd, 9000);  // 540 + 20 * 423
}

TEST(ReadPattern, SkippedPartOutsideTheStoreOrEmptyEndsTheRun) {
  PatternFile file = withReferenceLineAt40(3000.0f);
  struct Case {
    int32_t ISKIP1, ISKIP2;
  };
  const Case cases[] = {{-5, 0}, {0, 9999}, {9001, 0}, {0, -1}, {600, 0}, {300, 300}};
  for (const Case& c : cases) {
    StageFixture f;
    ReaderArgs p;
    p.ISKIP1 = c.ISKIP1;
    p.ISKIP2 = c.ISKIP2;
    const RunError e = runFailing(f, file, p);
    EXPECT_EQ(e.status(), kExitParameter) << c.ISKIP1 << " " << c.ISKIP2;
    EXPECT_NE(std::string(e.what()).find("SKIPPR"), std::string::npos) << e.what();
  }
}

std::vector<std::string> truncationRecords(const std::vector<std::pair<int, int>>& intervals) {
  std::vector<std::string> out = {"0TRUNCATION INTERVALS ", " LOWER LIMIT    UPPER LIMIT "};
  char rec[40];
  for (size_t k = 0; k < intervals.size(); ++k) {
    if (k == 0) {
      std::snprintf(rec, sizeof rec, "0%10d%10d", intervals[k].first, intervals[k].second);
    } else {
      std::snprintf(rec, sizeof rec, "%11d%10d", intervals[k].first, intervals[k].second);
    }
    out.push_back(rec);
  }
  return out;
}

std::vector<std::string> afterCount(StageFixture& f) {
  auto r = f.listingRecords();
  return std::vector<std::string>(r.begin() + 4, r.end());
}

// Clipped runs: a start needs a value above TRUNC, a run goes on at TRUNC,
// and runs shorter than 4 points are dropped.
TEST(ReadPattern, TruncationIntervals) {
  const float values[] = {900, 1000, 1200, 1000, 1200, 800};  // points 20..25
  {
    StageFixture f;
    PatternFile file = withCount(3000.0f);
    for (int i = 0; i < 6; ++i) file.y[static_cast<size_t>(20 + i)] = values[i];
    ReaderArgs p;
    p.TRUNC = 1000.0f;
    run(f, file, p);
    EXPECT_EQ(f.S().truncationCount, 0);  // 22..24 has 3 points
    EXPECT_TRUE(afterCount(f).empty());
  }
  {
    StageFixture f;
    PatternFile file = withCount(3000.0f);
    for (int i = 0; i < 6; ++i) file.y[static_cast<size_t>(20 + i)] = values[i];
    file.y[25] = 1200.0f;
    file.y[26] = 800.0f;
    // second range (behind the skipped part) too; a run up to the last
    // point is not recorded
    for (int i = 1300; i <= 1309; ++i) file.y[static_cast<size_t>(i)] = 1500.0f;
    for (int i = 2990; i <= 3000; ++i) file.y[static_cast<size_t>(i)] = 1500.0f;
    ReaderArgs p;
    p.TRUNC = 1000.0f;
    run(f, file, p);
    auto& S = f.S();
    ASSERT_EQ(S.truncationCount, 2);
    EXPECT_EQ(S.truncations(1, 1), 22);
    EXPECT_EQ(S.truncations(2, 1), 25);
    EXPECT_EQ(S.truncations(1, 2), 1300);
    EXPECT_EQ(S.truncations(2, 2), 1309);
    EXPECT_EQ(afterCount(f), truncationRecords({{22, 25}, {1300, 1309}}));
  }
}

// A run that reaches the skipped part without falling below TRUNC is not
// recorded; the skipped part itself is not scanned.
TEST(ReadPattern, RunsOpenAtTheEndOfARangeAreNotRecorded) {
  StageFixture f;
  PatternFile file = withCount(3000.0f);  // reference line 150: skipped part 200..650
  for (int i = 195; i <= 205; ++i) file.y[static_cast<size_t>(i)] = 2000.0f;
  for (int i = 300; i <= 310; ++i) file.y[static_cast<size_t>(i)] = 2000.0f;
  ReaderArgs p;
  p.TRUNC = 1000.0f;
  run(f, file, p);
  EXPECT_EQ(f.S().truncationCount, 0);
}

// Short runs take no room; the table keeps the first 25 intervals and the
// rest are ignored.
TEST(ReadPattern, TruncationTableHoldsTwentyFiveIntervals) {
  StageFixture f;
  PatternFile file = withCount(3000.0f);
  std::vector<std::pair<int, int>> kept;
  int at = 700;                             // behind the skipped part (up to 650)
  for (int k = 0; k < 10; ++k, at += 10) {  // short runs of 3 points
    for (int i = at; i < at + 3; ++i) file.y[static_cast<size_t>(i)] = 2000.0f;
  }
  for (int k = 0; k < 30; ++k, at += 10) {  // runs of 5 points
    for (int i = at; i < at + 5; ++i) file.y[static_cast<size_t>(i)] = 2000.0f;
    if (k < 25) kept.emplace_back(at, at + 4);
  }
  ReaderArgs p;
  p.TRUNC = 1000.0f;
  run(f, file, p);
  auto& S = f.S();
  ASSERT_EQ(S.truncationCount, 25);
  for (int k = 1; k <= 25; ++k) {
    EXPECT_EQ(S.truncations(1, k), kept[static_cast<size_t>(k - 1)].first);
    EXPECT_EQ(S.truncations(2, k), kept[static_cast<size_t>(k - 1)].second);
  }
  EXPECT_EQ(afterCount(f), truncationRecords(kept));
}

// Broad lines: every IBROAD-th point remains and the point numbers are
// divided; the printed intervals are those of the unthinned pattern.
TEST(ReadPattern, ThinningByIBROAD) {
  StageFixture f;
  PatternFile file = withReferenceLineAt40(901.0f);  // skipped part 90..540
  for (int i = 2; i <= 9000; ++i) {
    if (i != 40) file.y[static_cast<size_t>(i)] = static_cast<float>(i % 50);
  }
  for (int i = 601; i <= 607; ++i) file.y[static_cast<size_t>(i)] = 3000.0f;
  ReaderArgs p;
  p.IBROAD = 2;
  p.TRUNC = 2500.0f;
  run(f, file, p);
  auto& S = f.S();
  EXPECT_EQ(S.pointCount, 450);
  EXPECT_EQ(S.skipBegin, 45);
  EXPECT_EQ(S.skipEnd, 270);
  EXPECT_EQ(S.candidates(1, 1), 20.0f);
  EXPECT_EQ(S.candidates(2, 1), 900.0f);
  ASSERT_EQ(S.truncationCount, 1);
  EXPECT_EQ(S.truncations(1, 1), 300);
  EXPECT_EQ(S.truncations(2, 1), 303);
  for (int k = 1; k <= 450; ++k) {
    ASSERT_EQ(S.observed(k), file.y[static_cast<size_t>(2 * k)]) << "point " << k;
  }
  EXPECT_EQ(S.observed(451), file.y[451]);  // slots behind the kept points keep their values
  EXPECT_EQ(afterCount(f), truncationRecords({{601, 607}}));
}

TEST(ReadPattern, NoThinningUnlessIBROADExceedsOne) {
  for (int32_t ibroad : {1, 0, -3}) {
    StageFixture f;
    PatternFile file = withReferenceLineAt40(901.0f);
    file.y[77] = 5.0f;
    ReaderArgs p;
    p.IBROAD = ibroad;
    run(f, file, p);
    EXPECT_EQ(f.S().pointCount, 901);
    EXPECT_EQ(f.S().skipBegin, 90);
    EXPECT_EQ(f.S().observed(77), 5.0f);
  }
  // thinning that leaves no point
  StageFixture f;
  ReaderArgs p;
  p.IBROAD = 8;
  const RunError e = runFailing(f, withCount(5.0f), p);
  EXPECT_EQ(e.status(), kExitParameter);
  EXPECT_NE(std::string(e.what()).find("IBROAD"), std::string::npos);
}

}  // namespace
}  // namespace draveko
