// The film's path of dravtool prep (companion/prep/film_job.cpp): a
// scanned film becomes a film job, its step, focal line and camera from the
// options, and films the program cannot take are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "companion/companion_support.h"
#include "companion/prep/prep_support.h"
#include "jobs/job_folder.h"
#include "pattern/capacities.h"
#include "prep/prep.h"
#include "records/layout.h"
#include "records/units.h"

namespace draveko {
namespace {

using testing::ReadBack;
using testing::ScratchDir;
using testing::readBack;

// A film the generator made (focal line, dark part, clipped lines), in a
// scratch folder: gen/F.npi.
class GeneratedFilm : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::ToolRun g = testing::generateJob(d.dir(), "--kind film --job F --seed 2 --out gen");
    ASSERT_EQ(g.status, 0) << g.err;
  }
  ScratchDir d;
};

// The film becomes a film job: the film's own units, no alpha2, the values
// measured behind the dark part, TRUNC just below the densitometer's
// saturation; the pattern file holds the film's values unchanged, and the
// program runs.
TEST_F(GeneratedFilm, GivesAFilmJob) {
  testing::ToolRun r = testing::dravtool(d.dir(), "prep --film gen/F.npi --out job --job FILM --explain --mode peak-search");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack b = readBack(d.dir() / "job", "FILM");
  const int iopar[] = {1, 3, 3, 4, 5};  // the film file itself is read
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(b.S->ioUnits(i), iopar[i - 1]) << i;
  EXPECT_EQ(b.P.IDIFFR, 0);
  EXPECT_EQ(b.P.IALFA2, 0);
  EXPECT_FLOAT_EQ(b.P.STEPW, 0.01f);
  EXPECT_FLOAT_EQ(b.P.REFLIN, 0.0f);
  EXPECT_FLOAT_EQ(b.P.TRUNC, 949.0f);  // the generator's film saturates at 950
  EXPECT_GT(b.P.HWBST, 4.4f);          // its lines: 4.5 to 5.2 points
  EXPECT_LT(b.P.HWBST, 5.3f);
  EXPECT_EQ(b.P.IBROAD, 1);
  EXPECT_FLOAT_EQ(b.P.FACSTD, 2.0f);
  EXPECT_FLOAT_EQ(b.P.THMON, 13.3f);
  EXPECT_FLOAT_EQ(b.P.RADIUS, 57.3f);
  // The generator's own noise level: 3 noise levels in HWMIN.
  const ReadBack gen = readBack(d.dir() / "gen", "F");
  EXPECT_NEAR(b.P.HWMIN, gen.P.HWMIN, 0.15 * gen.P.HWMIN + 0.1);
  // The pattern: the film's title and values, as read.
  EXPECT_EQ(b.npiText, gen.npiText);
  EXPECT_EQ(b.S->title.trimmed(), gen.S->title.trimmed());
  // Every value written is explained.
  for (const char* name : {"STEPW", "REFLIN", "IALFA2", "DLOL", "FRNL", "GUINIE", "HWBST",
                           "IBROAD", "SKEW", "FACSTD", "STDMIN", "HWMIN", "TRUNC", "MAXPK",
                           "ITERSG", "RATHWB", "DSTMIN"})
    EXPECT_NE(r.out.find(std::string("    ") + name), std::string::npos) << name << "\n" << r.out;
  EXPECT_NE(r.out.find("flat top(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("note: the film's step is taken as 0.01"), std::string::npos) << r.out;
  r = testing::runProgram(d.dir() / "job");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(tool::readShortList(d.dir() / "job" / "FILM.npr").count, 20);
}

// Without --mode a film's job asks for the profile decomposition, and says
// why; nothing runs to choose FACSTD.
TEST_F(GeneratedFilm, AsksForTheProfileDecompositionByDefault) {
  const testing::ToolRun r = testing::dravtool(d.dir(), "prep --film gen/F.npi --out p --explain");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack b = readBack(d.dir() / "p", "F");
  EXPECT_EQ(b.P.DECOMP, 1);
  EXPECT_EQ(b.P.MODE, 2);
  EXPECT_EQ(b.P.IDIFFR, 0);
  EXPECT_NE(r.out.find("    MODE            2  the profile decomposition, prep's default for a "
                       "scanned film"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    FACSTD       2.00  the usual 2, not measured by runs"),
            std::string::npos)
      << r.out;
}

// The film's step, focal line and camera from the options.
TEST_F(GeneratedFilm, StepFocalLineAndCameraFromTheOptions) {
  const testing::ToolRun r = testing::dravtool(
      d.dir(), "prep --film gen/F.npi --out job2 --step 0.005 --reflin 0.5 --camera 14:60:110:40");
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack c = readBack(d.dir() / "job2", "F");
  EXPECT_FLOAT_EQ(c.P.STEPW, 0.005f);
  EXPECT_FLOAT_EQ(c.P.REFLIN, 0.5f);
  EXPECT_FLOAT_EQ(c.P.THMON, 14.0f);
  EXPECT_FLOAT_EQ(c.P.RADIUS, 60.0f);
  EXPECT_FLOAT_EQ(c.P.FM, 110.0f);
  EXPECT_FLOAT_EQ(c.P.GAMMA, 40.0f);
  EXPECT_EQ(r.out.find("note: the film's step"), std::string::npos);
}

// A film of kMaxPoints values of 20 with a focal line at points 60 to 80, its
// point count `count`, changed by `spoil`.
void writeFilm(const std::string& path, float count,
               const std::function<void(std::vector<float>&)>& spoil) {
  static const Layout kA80("(A80)");
  static const Layout kTen("(10F8.2)");
  std::vector<float> v(kMaxPoints, 20.0f);
  v[0] = count;
  for (int i = 60; i <= 80; ++i) v[static_cast<size_t>(i - 1)] = 500.0f;
  spoil(v);
  Units U;
  ASSERT_TRUE(U.open(41, path, Units::Status::Unknown));
  U.write(41, kA80, {Value("bad film")});
  U.write(41, kTen, {Value(std::span<const float>(v))});
  U.close(41);
}

TEST(PrepJob, FilmsTheProgramCannotTakeAreRefused) {
  ScratchDir d;
  struct Bad {
    const char* name;
    float count;
    std::function<void(std::vector<float>&)> spoil;
    const char* message;
  };
  const Bad bad[] = {
      {"short.npi", 800.0f, [](std::vector<float>&) {}, "the first value 800 is not a point count from 1000 to 9000"},
      {"dark.npi", 1500.0f, [](std::vector<float>& v) { std::fill(v.begin() + 100, v.begin() + 1400, 300.0f); },
       "1500 points, of which the reference line (point"},
      {"negative.npi", 3000.0f, [](std::vector<float>& v) { v[2000] = -1.0f; }, "point 2001 holds the negative value -1"},
  };
  for (const Bad& bf : bad) {
    writeFilm(d.path(bf.name), bf.count, bf.spoil);
    const testing::ToolRun r = testing::dravtool(d.dir(), std::string("prep --film ") + bf.name + " --out no");
    EXPECT_EQ(r.status, 1) << bf.name;
    EXPECT_NE(r.err.find(bf.message), std::string::npos) << bf.name << ": " << r.err;
  }
  EXPECT_FALSE(d.exists("no/draveko.mem"));
}

}  // namespace
}  // namespace draveko
