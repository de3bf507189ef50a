// Subgroup marks in the sign of the half widths.
#include "detect/subgroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/detect_lists.h"
#include "support/scratch.h"

namespace draveko {
namespace {

using testing::StageFixture;

class SubgroupsTest : public ::testing::Test, public StageFixture {
 protected:
  // Sets the rows (position, height) with half width W and returns the
  // signs after markSubgroups as a string of + and -.
  std::string signs(const std::vector<float>& pos, const std::vector<float>& h, float W,
                    int32_t subgroupMode, float minDistanceFactor) {
    // Every row gets the same half width W, so only its sign can carry the subgroup mark.
    std::vector<testing::CandidateRow> rows;
    for (size_t k = 0; k < pos.size(); ++k) rows.push_back({pos[k], h[k], W});
    testing::setCandidates(S(), rows);
    markSubgroups(S(), subgroupMode, minDistanceFactor);
    std::string out;
    for (int k = 1; k <= S().candidateCount; ++k) {
      // markSubgroups must keep each magnitude at W and change only the sign.
      EXPECT_EQ(std::fabs(S().candidateHalfWidth(k)), W);
      out += S().candidateHalfWidth(k) > 0 ? '+' : '-';
    }
    return out;
  }
};

TEST_F(SubgroupsTest, SignTables) {
  struct Case {
    const char* what;
    std::vector<float> pos;
    std::vector<float> h;
    // With mode 2, five peaks alternate signs whatever their spacing, while six follow the spacing
    // rule.
    int32_t subgroupMode;
    // The cases show the spacing, in multiples of W, at or beyond which a new subgroup begins: 2.5
    // for equal heights, 2 at a height ratio of 3, 1 at a ratio of 5; a nonzero minDistanceFactor
    // lifts the smaller factors to itself but not above 2.5.
    float minDistanceFactor;
    const char* expected;
  };
  // W = 2 throughout.
  const Case cases[] = {
      {"single peak", {100}, {50}, 0, 0.0f, "+"},
      {"equal heights 2.5 W apart", {100, 105}, {50, 50}, 0, 0.0f, "+-"},
      {"equal heights closer", {100, 104.9f}, {50, 50}, 0, 0.0f, "++"},
      {"ratio 5, W apart", {100, 102}, {50, 10}, 0, 0.0f, "+-"},
      {"ratio 5, closer", {100, 101.9f}, {10, 50}, 0, 0.0f, "++"},
      {"ratio 3: F = 2", {100, 104}, {30, 10}, 0, 0.0f, "+-"},
      {"ratio 3, closer", {100, 103.9f}, {30, 10}, 0, 0.0f, "++"},
      {"DSTMIN 2, equal: still 2.5", {100, 104.9f}, {50, 50}, 0, 2.0f, "++"},
      {"DSTMIN 2, ratio 5: F = 2", {100, 104}, {50, 10}, 0, 2.0f, "+-"},
      {"DSTMIN 2, ratio 5, closer", {100, 103.9f}, {50, 10}, 0, 2.0f, "++"},
      {"DSTMIN 3 caps at 2.5", {100, 105}, {50, 10}, 0, 3.0f, "+-"},
      {"DSTMIN 3, closer", {100, 104.9f}, {50, 10}, 0, 3.0f, "++"},
      {"only the last two far apart", {100, 103, 120}, {50, 40, 45}, 0, 0.0f, "++-"},
      {"marks and negative heights by absolute value", {-100, 105, -109}, {-50, 50, 50}, 0,
       0.0f, "+--"},
      {"mode 2 with 5 peaks alternates", {100, 101, 102, 103, 104}, {5, 5, 5, 5, 5}, 2, 0.0f,
       "+-+-+"},
      {"mode 2 with 6 peaks: normal rule", {100, 101, 102, 103, 104, 110}, {5, 5, 5, 5, 5, 5}, 2,
       0.0f, "+++++-"},
      {"a zero height counts as very different", {100, 102}, {50, 0}, 0, 0.0f, "+-"},
      {"a zero height: F at least DSTMIN", {100, 102}, {0, 50}, 0, 1.5f, "++"},
      {"two zero heights are equal", {100, 104.9f}, {0, 0}, 0, 0.0f, "++"},
  };
  // Positions and heights act by absolute value: -100, 105, -109 with heights -50, 50, 50 split
  // only between 100 and 105.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(signs(c.pos, c.h, 2.0f, c.subgroupMode, c.minDistanceFactor), c.expected);
  }
}

// The sign flips at each new subgroup: 12 is within 2.5 W of 10 and keeps +, 30 starts a subgroup
// with -, 31 stays -, and 50 and 70 each start one.
TEST_F(SubgroupsTest, SignChangesOnlyWhereASubgroupBegins) {
  // Pairs: together, apart, together, apart, apart.
  EXPECT_EQ(signs({10, 12, 30, 31, 50, 70}, {9, 9, 9, 9, 9, 9}, 2.0f, 0, 0.0f), "++--+-");
}

}  // namespace
}  // namespace draveko
