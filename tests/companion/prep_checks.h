// Checks shared by the tests of dravtool prep: how a FACSTD chosen by runs
// of the program must stand to the runs it came from.
#pragma once
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "prep/prep.h"

namespace draveko::testing {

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
