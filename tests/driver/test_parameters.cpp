#include "driver/parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "driver/analysis_mode.h"
#include "driver/job_files.h"
#include "driver/parameter_checks.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::crlf;
using testing::keywordRecord;

// A parameter file written from its records, opened on unit 25 and read
// into a store and parameters of its own.
struct ParameterRead {
  testing::StageFixture fx;
  Params P;
  ParameterSectionEnd end;
  void read(const std::vector<std::string>& records, const std::string& name = "job.fix") {
    fx.scratch().write(name, crlf(records));
    ASSERT_TRUE(fx.U().open(25, fx.scratch().path(name), Units::Status::Old));
    end = readParameters(fx.S(), fx.U(), P, 25, name);
  }
};

class ParameterFile : public ::testing::Test, protected ParameterRead {};

// A title, every keyword record with every field at its columns, a BLANK
// record, END, and a record behind END that is never read.
std::vector<std::string> everyKeyword() {
  return {
      "MY TITLE",
      keywordRecord("IOPAR ", {{17, "31"}, {27, "10"}, {37, " 3"}, {47, " 6"}, {57, "32"}}),
      keywordRecord("UNITS ", {{11, " 1 0 0 0 1"}}),
      keywordRecord("RUNPR1", {{17, "  0.010000"}, {37, " 1"}, {47, "  5.0"}, {60, "  0.5"}}),
      keywordRecord("RUNPR2", {{17, " 9000"}, {30, " 4"}, {40, " 10.0"}, {53, "    8.000"}}),
      keywordRecord("SKIPPR", {{17, "  30.00"}, {32, "  90"}, {44, " 600"}}),
      keywordRecord("AMORPH", {{17, "   1.50"}, {32, "  45"}, {44, " 300"}}),
      keywordRecord("INSTRU", {{17, " 1"}, {27, " 1"}, {37, " 2"}, {47, "   0.500"}}),
      keywordRecord("GUINIE", {{17, "  13.30"}, {32, "  57.30"}, {45, "  120.0"}, {60, "   45.0"}}),
      keywordRecord("BLANK ", {{17, "99"}}),
      keywordRecord("WAVEL ", {{17, "   0.00249"}, {35, " 1"}}),
      keywordRecord("PROGR1", {{17, " 1"}, {27, " 1"}, {37, " 6"}, {47, " 0"}, {57, " 2"}}),
      keywordRecord("PROGR2", {{17, "   2.00"}, {32, " 0.75"}, {45, " 2.00"}, {58, " 0.10"}}),
      keywordRecord("PROGR3", {{17, "999.0"}, {30, " 2"}, {40, "    3"}, {53, "    5"}}),
      "END",
      keywordRecord("RUNPR1", {{37, " 7"}}),
  };
}

// The record that ends the parameters, and the keyword records behind it
// that are therefore never read (BLANK records are no loss), for the
// warning on the console and in the listing.
TEST_F(ParameterFile, KeywordRecordsBehindTheEndAreListedForTheWarning) {
  read({"T", keywordRecord("RUNPR1", {{37, " 1"}}), keywordRecord("PROGR 2", {}),
        keywordRecord("BLANK ", {}), keywordRecord("PROGR3", {{17, "  9.0"}}), "",
        keywordRecord("WAVEL ", {{35, " 1"}})});
  EXPECT_EQ(P.IBROAD, 1);
  EXPECT_EQ(P.TRUNC, 0.0f);  // behind the end: never read
  EXPECT_EQ(end.record, 3);
  EXPECT_EQ(end.firstColumns, "PROGR 2");
  ASSERT_EQ(end.ignored.size(), 2u);
  EXPECT_EQ(end.ignored[0].record, 5);
  EXPECT_EQ(end.ignored[0].keyword, "PROGR3");
  EXPECT_EQ(end.ignored[1].record, 7);
  EXPECT_EQ(end.ignored[1].keyword, "WAVEL ");
  EXPECT_EQ(ignoredRecordsWarning(end, "job.fix"),
            "WARNING: record 3 of job.fix (\"PROGR 2\") is no keyword record and ends the "
            "parameters; the keyword records behind it were ignored: 5 (PROGR3), 7 (WAVEL)");
  // A section ended by END with nothing behind it warns of nothing.
  ParameterRead plain;
  plain.read({"T", keywordRecord("RUNPR1", {{37, " 1"}}), "END", "anything but a keyword"});
  EXPECT_TRUE(plain.end.ignored.empty());
  EXPECT_EQ(ignoredRecordsWarning(plain.end, "job.fix"), "");
}

TEST_F(ParameterFile, EveryKeywordAtItsColumns) {
  read(everyKeyword());
  auto& S = fx.S();
  EXPECT_EQ(S.title.trimmed(), "MY TITLE");
  EXPECT_EQ(S.reflectionListUnit(), 31);
  EXPECT_EQ(S.patternUnit(), 10);
  EXPECT_EQ(S.patternFileUnit(), 3);
  EXPECT_EQ(S.listingUnit(), 6);
  EXPECT_EQ(S.traceUnit(), 32);
  EXPECT_EQ(P.KEEPRW, 1);
  EXPECT_EQ(P.KEEPOB, 0);
  EXPECT_EQ(P.KEEPBG, 1);
  EXPECT_EQ(P.STEPW, 0.01f);
  EXPECT_EQ(P.IBROAD, 1);  // the RUNPR1 after END is never read
  EXPECT_EQ(P.HWBST, 5.0f);
  EXPECT_EQ(P.SKEW, 0.5f);
  EXPECT_EQ(P.MAXPNT, 9000);
  EXPECT_EQ(P.IPGST, 4);
  EXPECT_EQ(P.HWMIN, 10.0f);
  EXPECT_EQ(P.REFLIN, 8.0f);
  EXPECT_EQ(P.SKWPOS, 30.0f);
  EXPECT_EQ(P.ISKIP1, 90);
  EXPECT_EQ(P.ISKIP2, 600);
  EXPECT_EQ(P.CURV, 1.5f);
  EXPECT_EQ(P.NC1, 45);
  EXPECT_EQ(P.NC2, 300);
  EXPECT_EQ(P.IDIFFR, 1);
  EXPECT_EQ(P.IALFA2, 1);
  EXPECT_EQ(P.LAAG, 2);
  EXPECT_EQ(P.FRNL, 0.5f);
  EXPECT_EQ(P.THMON, 13.3f);
  EXPECT_EQ(P.RADIUS, 57.3f);
  EXPECT_EQ(P.FM, 120.0f);
  EXPECT_EQ(P.GAMMA, 45.0f);
  EXPECT_EQ(P.DLOL, 0.00249f);
  EXPECT_EQ(P.IHELP, 1);
  EXPECT_EQ(P.MAXPK, 6);
  EXPECT_EQ(P.ITERSG, 2);
  EXPECT_EQ(P.RATHWB, 2.0f);
  EXPECT_EQ(P.DSTMIN, 0.75f);
  EXPECT_EQ(P.FACSTD, 2.0f);
  EXPECT_EQ(P.STDMIN, 0.1f);
  EXPECT_EQ(P.TRUNC, 999.0f);
  EXPECT_EQ(P.ISBMOD, 2);
  EXPECT_EQ(P.IPRPG1, 3);
  EXPECT_EQ(P.IPRPG2, 5);
}

TEST_F(ParameterFile, OnlyTitleAndEndLeaveEverythingZero) {
  read({"T", "END"});
  for (int k : {1, 2, 3, 5}) EXPECT_EQ(fx.S().ioUnits(k), 0);  // IOPAR(4) is the fixture's
  EXPECT_EQ(P.STEPW, 0.0f);
  EXPECT_EQ(P.MAXPK, 0);
}

TEST_F(ParameterFile, LastRecordWinsBlankFieldsAreZeroImpliedDecimals) {
  read({"T", keywordRecord("SKIPPR", {{17, "  30.00"}, {32, "  90"}, {44, " 600"}}),
        keywordRecord("SKIPPR", {{32, "  80"}}),
        keywordRecord("RUNPR1", {{17, "        10"}}), "IOPAR# 12", keywordRecord("RUNPR2", {{17, "    9"}})});
  EXPECT_EQ(P.SKWPOS, 0.0f);
  EXPECT_EQ(P.ISKIP1, 80);
  EXPECT_EQ(P.ISKIP2, 0);
  EXPECT_EQ(P.STEPW, 0.00001f);
  EXPECT_EQ(P.MAXPNT, 0);  // "IOPAR#" is no keyword: reading ended before RUNPR2
}

TEST_F(ParameterFile, BlankRecordOrLowerCaseKeywordEndsReading) {
  read({"T", "", keywordRecord("RUNPR2", {{17, " 9000"}})});
  EXPECT_EQ(P.MAXPNT, 0);
  ParameterRead lowerCase;
  lowerCase.read({"T", keywordRecord("runpr2", {{17, " 9000"}})}, "j.fix");
  EXPECT_EQ(lowerCase.P.MAXPNT, 0);
}

TEST_F(ParameterFile, BadFieldsAndEarlyEndNameFileAndRecord) {
  try {
    read({"T", keywordRecord("RUNPR2", {{17, " 9x00"}}), "END"});
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), kExitIo);
    EXPECT_NE(std::string(e.what()).find("record 2 of file job.fix"), std::string::npos) << e.what();
  }
  ParameterRead withoutEnd;
  EXPECT_THROW(withoutEnd.read({"T", keywordRecord("RUNPR2", {{17, " 9000"}})}, "j.fix"),
               RunError);
}

TEST(ParameterWriter, WrittenFileReadsBackEveryField) {
  testing::StageFixture fx;
  Params W;
  W.KEEPRW = 1;
  W.KEEPBG = 1;
  W.STEPW = 0.02f;
  W.IBROAD = 2;
  W.HWBST = 7.5f;
  W.SKEW = 2.8f;
  W.MAXPNT = 8850;
  W.IPGST = 3;
  W.HWMIN = 0.3f;
  W.REFLIN = 8.0f;
  W.SKWPOS = 30.0f;
  W.NC1 = 45;
  W.NC2 = 300;
  W.CURV = 1.5f;
  W.IDIFFR = 1;
  W.IALFA2 = 1;
  W.LAAG = 1;
  W.FRNL = 0.5f;
  W.DLOL = 0.00248f;
  W.MAXPK = 6;
  W.ITERSG = 2;
  W.RATHWB = 2.0f;
  W.DSTMIN = 0.75f;
  W.FACSTD = 2.0f;
  W.STDMIN = 0.02f;
  W.TRUNC = 1500.0f;  // above what F5.1 holds: written with its point
  W.DECOMP = 1;        // the optional record, written because the file had it
  W.MODE = 2;
  W.SIGNIF = 5.5f;
  W.PASSES = 2;
  const int32_t iopar[5] = {1, 10, 3, 4, 15};
  ASSERT_TRUE(fx.U().open(30, fx.scratch().path("w.fix"), Units::Status::Unknown));
  writeParameters(fx.U(), 30, "WRITTEN", iopar, W);
  fx.U().close(30);
  Params R;
  ASSERT_TRUE(fx.U().open(25, fx.scratch().path("w.fix"), Units::Status::Old));
  readParameters(fx.S(), fx.U(), R, 25, "w.fix");
  EXPECT_EQ(fx.S().title.trimmed(), "WRITTEN");
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(fx.S().ioUnits(k), iopar[k - 1]);
  EXPECT_EQ(std::memcmp(&R, &W, sizeof R), 0) << "a field did not read back as written";
}

// The parameter file of an example job read and written again: every
// record comes back byte for byte (the writer and the reader take their
// columns from the one keyword table).
std::string rewritten(const std::string& fixFile, const std::function<void(Params&)>& change) {
  testing::StageFixture fx;
  Params P;
  EXPECT_TRUE(fx.U().open(25, fixFile, Units::Status::Old));
  readParameters(fx.S(), fx.U(), P, 25, fixFile);
  fx.U().close(25);
  change(P);
  int32_t iopar[5];
  for (int k = 1; k <= 5; ++k) iopar[k - 1] = fx.S().ioUnits(k);
  EXPECT_TRUE(fx.U().open(30, fx.scratch().path("again.fix"), Units::Status::Unknown));
  writeParameters(fx.U(), 30, fx.S().title.view(), iopar, P);
  fx.U().close(30);
  return fx.scratch().read("again.fix");
}

TEST(ParameterWriter, ExampleFilesRewriteByteForByte) {
  for (const char* example : {"film/FILM.fix", "diffractometer/DIFFR.fix"}) {
    const std::string path = std::string(DRAVEKO_SOURCE_DIR) + "/examples/" + example;
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty()) << path;
    EXPECT_EQ(rewritten(path, [](Params&) {}), original) << example;
  }
  // A level of 1000 or more is written with its point in the same columns.
  const std::string wide = rewritten(std::string(DRAVEKO_SOURCE_DIR) + "/examples/film/FILM.fix",
                                     [](Params& P) { P.TRUNC = 1500.0f; });
  EXPECT_NE(wide.find("\r\nPROGR3    TRUNC=1500. ISBMOD= 0 IPRPG1=    0 IPRPG2=    0\r\nEND\r\n"),
            std::string::npos)
      << wide;
}

// The DECOMP record: read at its columns and marked as present; a file
// without it leaves the mark 0, and the writer then leaves the record out.
TEST_F(ParameterFile, AnalysisModeRecordReadAndMarked) {
  read({"T", keywordRecord("DECOMP", {{16, " 2"}, {26, "  5.5"}, {39, " 2"}}), "END"});
  EXPECT_EQ(P.DECOMP, 1);
  EXPECT_EQ(P.MODE, 2);
  EXPECT_EQ(P.SIGNIF, 5.5f);
  EXPECT_EQ(P.PASSES, 2);
  EXPECT_EQ(analysisMode(P), AnalysisMode::ProfileDecomposition);
  ParameterRead without;
  without.read({"T", keywordRecord("RUNPR1", {{37, " 1"}}), "END"});
  EXPECT_EQ(without.P.DECOMP, 0);
  EXPECT_EQ(analysisMode(without.P), AnalysisMode::PeakSearch);
}

TEST(ParameterWriter, AnalysisModeRecordOnlyWhereTheFileHadIt) {
  const std::string path = std::string(DRAVEKO_SOURCE_DIR) + "/examples/film/FILM.fix";
  const std::string plain = rewritten(path, [](Params&) {});
  EXPECT_EQ(plain.find("DECOMP"), std::string::npos);
  // A mode record with MODE 1 (the peak search) is kept as the file had it.
  const std::string kept = rewritten(path, [](Params& P) { P.DECOMP = 1, P.MODE = 1; });
  EXPECT_NE(kept.find("\r\nDECOMP     MODE= 1 SIGNIF=  0.0 PASSES= 0\r\nEND\r\n"),
            std::string::npos)
      << kept;
  const std::string mode2 =
      rewritten(path, [](Params& P) { P.DECOMP = 1, P.MODE = 2, P.SIGNIF = 4.0f, P.PASSES = 3; });
  EXPECT_NE(mode2.find("\r\nDECOMP     MODE= 2 SIGNIF=  4.0 PASSES= 3\r\nEND\r\n"),
            std::string::npos)
      << mode2;
}

// The defaults take the place of 0; the mode of 0 is the peak search.
TEST(AnalysisModeSettings, DefaultsInPlaceOfZero) {
  const struct {
    int32_t mode;
    float signif;
    int32_t passes;
    AnalysisMode wantMode;
    float wantSignif;
    int32_t wantPasses;
  } cases[] = {
      {0, 0.0f, 0, AnalysisMode::PeakSearch, 4.0f, 3},
      {1, 0.0f, 0, AnalysisMode::PeakSearch, 4.0f, 3},
      {2, 0.0f, 0, AnalysisMode::ProfileDecomposition, 4.0f, 3},
      {2, 2.5f, 1, AnalysisMode::ProfileDecomposition, 2.5f, 1},
      {2, 100.0f, 9, AnalysisMode::ProfileDecomposition, 100.0f, 9},
  };
  for (const auto& c : cases) {
    Params P;
    P.STEPW = 0.01f, P.IBROAD = 1, P.HWBST = 2.0f;
    P.DECOMP = 1, P.MODE = c.mode, P.SIGNIF = c.signif, P.PASSES = c.passes;
    EXPECT_EQ(analysisMode(P), c.wantMode) << c.mode;
    EXPECT_EQ(profileSettings(P).significance, c.wantSignif) << c.signif;
    EXPECT_EQ(profileSettings(P).passes, c.wantPasses) << c.passes;
    EXPECT_NO_THROW(checkUsableParameters(P, "job.fix")) << c.mode << " " << c.signif;
  }
}

// Values the run cannot use end it with status 3, naming the field, its
// record and the file; in mode 2 also a K-alpha2 companion the
// decomposition cannot fit (the peak search takes the same values).
TEST(AnalysisModeSettings, UnusableValuesRefusedNamingTheField) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int32_t mode;
    float signif;
    int32_t passes;
    float frnl, dlol;
    const char* field;
    const char* record;
  } cases[] = {
      {3, 0.0f, 0, 0.5f, 0.0025f, "MODE = 3", "DECOMP record"},
      {-1, 0.0f, 0, 0.5f, 0.0025f, "MODE = -1", "DECOMP record"},
      {2, 0.5f, 0, 0.5f, 0.0025f, "SIGNIF = 0.5", "DECOMP record"},
      {2, -4.0f, 0, 0.5f, 0.0025f, "SIGNIF = -4", "DECOMP record"},
      {2, 100.5f, 0, 0.5f, 0.0025f, "SIGNIF = 100.5", "DECOMP record"},
      {1, 0.0f, -1, 0.5f, 0.0025f, "PASSES = -1", "DECOMP record"},
      {2, 0.0f, 10, 0.5f, 0.0025f, "PASSES = 10", "DECOMP record"},
      {2, kNaN, 0, 0.5f, 0.0025f, "SIGNIF (DECOMP record) is not a finite", "DECOMP record"},
      {2, 0.0f, 0, -0.5f, 0.0025f, "FRNL = -0.5", "INSTRU record"},
      {2, 0.0f, 0, 1.5f, 0.0025f, "FRNL = 1.5", "INSTRU record"},
      {2, 0.0f, 0, 0.5f, -0.0025f, "DLOL = -0.0025", "WAVEL record"},
      {2, 0.0f, 0, 0.5f, 0.5f, "DLOL = 0.5", "WAVEL record"},
  };
  for (const auto& c : cases) {
    Params P;
    P.STEPW = 0.01f, P.IBROAD = 1, P.HWBST = 2.0f, P.IALFA2 = 1, P.FRNL = c.frnl, P.DLOL = c.dlol;
    P.DECOMP = 1, P.MODE = c.mode, P.SIGNIF = c.signif, P.PASSES = c.passes;
    try {
      checkUsableParameters(P, "job.fix");
      ADD_FAILURE() << c.field << " was not refused";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), kExitParameter) << c.field;
      const std::string what = e.what();
      EXPECT_NE(what.find(c.field), std::string::npos) << what;
      EXPECT_NE(what.find(c.record), std::string::npos) << what;
      EXPECT_NE(what.find("job.fix"), std::string::npos) << what;
    }
    if (std::string(c.record) != "DECOMP record") {
      P.MODE = 1;  // the peak search: the companion values as they are
      EXPECT_NO_THROW(checkUsableParameters(P, "job.fix")) << c.field;
    }
  }
}

TEST(ParameterEcho, ThreeRecordsWithTheirValues) {
  testing::StageFixture fx;
  Params P;
  P.ISKIP1 = 100;
  P.ISKIP2 = 150;
  P.NC1 = 45;
  P.CURV = 1.5f;
  P.LAAG = 1;
  P.IBROAD = 1;
  P.REFLIN = 8.0f;
  P.HWBST = 5.0f;
  P.STEPW = 0.01f;
  P.DLOL = 0.00249f;
  P.MAXPK = 6;
  P.MAXPNT = 9000;
  P.FRNL = 0.5f;
  P.HWMIN = 10.0f;
  P.FACSTD = 2.0f;
  P.STDMIN = 0.1f;
  echoParameters(fx.S(), fx.U(), P);
  auto r = fx.listingRecords();
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0].substr(0, 15), "1 ISKIP1 ISKIP2");
  EXPECT_EQ(r[1], "");
  EXPECT_EQ(r[2], "     100    150     45      0   1.50                    0      0      1      1      0   0.00   8.00   5.00");
  EXPECT_EQ(r[3], "");
  EXPECT_EQ(r[4].substr(0, 9), "0   STEPW");
  EXPECT_EQ(r[6], " 0.010000   0.00   0.00   0.000.00249   0.00   0.00      6   0.00   9000   0.50      0             0    0.0");
  EXPECT_EQ(r[7], "");
  EXPECT_EQ(r[8], "");
  EXPECT_EQ(r[9], "0   HWMIN FACSTD IDIFFR STDMIN ITERSG ");
  EXPECT_EQ(r[11], "     10.0    2.0      0   0.10      0");
  // With the DECOMP record a fourth record shows the mode and the values
  // the run uses (the defaults in place of 0).
  testing::StageFixture withMode;
  P.DECOMP = 1, P.MODE = 2, P.PASSES = 5;
  echoParameters(withMode.S(), withMode.U(), P);
  r = withMode.listingRecords();
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[11], "     10.0    2.0      0   0.10      0");
  EXPECT_EQ(r[12], "");
  EXPECT_EQ(r[13], "0    MODE SIGNIF PASSES");
  EXPECT_EQ(r[14], "");
  EXPECT_EQ(r[15], "        2    4.0      5");
}

}  // namespace
}  // namespace draveko
