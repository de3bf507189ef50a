// What the tests of dravtool prep share: the scans they prepare, a
// prepared folder read back as the program reads it, and how a FACSTD
// chosen by runs of the program must stand to the runs it came from.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "companion/companion_support.h"
#include "driver/parameters.h"
#include "jobs/job_folder.h"
#include "pattern/store.h"
#include "prep/prep.h"
#include "records/units.h"

namespace draveko::testing {

// The parameters and the pattern of a prepared folder, read as the program
// reads them.
struct ReadBack {
  std::unique_ptr<PatternStore> S = std::make_unique<PatternStore>();
  Params P;
  std::string mem;
  std::vector<float> counts;
  std::string fixText, npiText;
};

inline ReadBack readBack(const std::filesystem::path& dir, const std::string& job) {
  ReadBack r;
  Units U;
  EXPECT_TRUE(U.open(25, (dir / (job + ".fix")).string(), Units::Status::Old));
  readParameters(*r.S, U, r.P, 25, job + ".fix");
  r.mem = testing::slurp(dir / "draveko.mem");
  if (auto c = tool::readDiffractometerCounts(dir / (job + ".npi"))) r.counts = *c;
  r.fixText = testing::slurp(dir / (job + ".fix"));
  r.npiText = testing::slurp(dir / (job + ".npi"));
  return r;
}

inline tool::PrepOptions options(const std::string& input, const std::string& out,
                                 const std::string& job) {
  tool::PrepOptions o;
  o.input = input;
  o.out = out;
  o.job = job;
  return o;
}

inline const std::vector<TestPeak> kPeaks{{21.0, 4000.0, 4.0}, {26.6, 12000.0, 4.5},
                                          {36.5, 3000.0, 5.0}, {50.1, 5000.0, 5.5}};
inline const std::vector<TestPeak> kOneLine{{24.0, 900.0, 4.0}};

// The four lines of kPeaks on 2500 steps from 10 degrees by 0.02, with
// counting noise.
inline TestScan fourLineScan() { return testing::makeScan(2500, 300.0, kPeaks, 0.0, 1.0); }
// A short scan: 400 steps from 10 degrees by 0.02, one line at 24 degrees.
inline TestScan oneLineScan() { return testing::makeScan(400, 100.0, kOneLine, 0.0, 1.0); }

// FACSTD as the trial runs chose it: every candidate down to the chosen one
// earned its place against the one before, the next (if run) did not.
inline void expectFacstdFromTrials(const tool::PrepResult& r) {
  const tool::TrialSearch& t = r.trials;
  ASSERT_TRUE(t.found) << t.failure;
  ASSERT_LT(t.chosen, t.runs.size());
  EXPECT_FLOAT_EQ(r.P.FACSTD, t.runs[t.chosen].facstd);
  EXPECT_FLOAT_EQ(r.P.STDMIN, t.runs[t.chosen].stdmin);
  for (size_t k = 0; k < t.runs.size(); ++k)
    EXPECT_FLOAT_EQ(t.runs[k].facstd, tool::kFacstdCandidates[k]) << k;
  if (t.chosen + 1 < t.runs.size() && t.runs.back().ran) {
    EXPECT_FALSE(tool::earnsItsPlace(t.runs[t.chosen].quality, t.runs.back().quality));
  }
}

// FACSTD as the measured choice made it: the values were run from 2 down
// in the order of kFacstdSteps; every one down to the chosen one added
// lines (or nothing, and was passed over); the search ended at the last
// value, or at one that added too little that stands out or did not run;
// each added reflection is judged by the rule; FACSTD and STDMIN are the
// chosen run's, and the explanation names the measurement.
inline void expectFacstdMeasured(const tool::PrepResult& r, const std::string& what) {
  const tool::FacstdMeasurement& m = r.measured;
  ASSERT_TRUE(m.found) << what << ": " << m.failure;
  ASSERT_LT(m.chosen, m.steps.size()) << what;
  ASSERT_LE(m.steps.size(), std::size(tool::kFacstdSteps)) << what;
  EXPECT_FLOAT_EQ(r.P.FACSTD, m.steps[m.chosen].facstd) << what;
  EXPECT_FLOAT_EQ(r.P.STDMIN, m.steps[m.chosen].stdmin) << what;
  for (size_t k = 0; k < m.steps.size(); ++k) {
    const tool::FacstdStep& s = m.steps[k];
    EXPECT_FLOAT_EQ(s.facstd, tool::kFacstdSteps[k]) << what << " " << k;
    const bool passedOver = k > 0 && s.ran && s.added.empty();
    EXPECT_EQ(s.kept, s.ran && !passedOver && (k == 0 || tool::addsLines(s.added)))
        << what << " " << k;
    if (k <= m.chosen || k + 1 < m.steps.size()) {
      EXPECT_TRUE(s.kept || passedOver) << what << ": a value below one not kept was run, " << k;
    }
    if (k > m.chosen) {
      EXPECT_FALSE(s.kept) << what << ": a lower value kept, " << k;
    }
    for (const tool::AddedReflection& a : s.added) {
      EXPECT_EQ(a.standsOut, a.bump >= tool::kLeastBump && a.bump >= a.misfit && !a.underTail &&
                                 !a.atAlpha2)
          << what << " " << k << " " << a.reflection.twoTheta;
    }
  }
  const bool endedEarly = m.steps.size() < std::size(tool::kFacstdSteps);
  if (endedEarly) {
    EXPECT_FALSE(m.steps.back().kept) << what;
  }
  bool explained = false;
  for (const tool::Explained& e : r.explained)
    if (e.name == "FACSTD") explained = e.why.rfind("measured: the program run at FACSTD 2.00", 0) == 0;
  EXPECT_TRUE(explained) << what;
}

}  // namespace draveko::testing
