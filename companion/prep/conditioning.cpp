#include "prep/conditioning.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/tool.h"
#include "pattern/geometry.h"

namespace draveko::tool {

namespace {

constexpr int kMinSteps = 20;
// The program takes this many steps behind its lead-in points.
constexpr size_t kMaxSteps = kMaxMeasuredSteps;

std::string where(const Scan& s, size_t k) {
  return "step " + std::to_string(k + 1) + " (two-theta " + realText(s.twoTheta[k]) + ")";
}

void requireTwoTheta(const Scan& s, const std::string& input) {
  if (s.twoTheta.empty()) toolFail(input + " holds no data points");
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (!std::isfinite(s.twoTheta[k]))
      toolFail(input + ": step " + std::to_string(k + 1) + " has no two-theta value");
}

// A scan that runs downwards is turned round.
void putInRisingOrder(Scan& s, PrepResult& r) {
  if (s.twoTheta.size() >= 2 && s.twoTheta.front() > s.twoTheta.back()) {
    std::reverse(s.twoTheta.begin(), s.twoTheta.end());
    std::reverse(s.counts.begin(), s.counts.end());
    r.notes.push_back("the scan runs from high to low two-theta; its steps were put in rising order");
  }
}

// The steps within --range. A tolerance of a millionth of a degree keeps a
// range end written as the step's own two-theta.
Scan cropToRange(const Scan& s, const PrepOptions& o) {
  const double from = o.rangeFrom.value_or(-1e300), to = o.rangeTo.value_or(1e300);
  Scan c = s;
  c.twoTheta.clear();
  c.counts.clear();
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (s.twoTheta[k] >= from - 1e-6 && s.twoTheta[k] <= to + 1e-6) {
      c.twoTheta.push_back(s.twoTheta[k]);
      c.counts.push_back(s.counts[k]);
    }
  if (c.twoTheta.empty())
    toolFail("no step of " + o.input + " lies in the range given by --range (the scan runs from " +
             realText(s.twoTheta.front()) + " to " + realText(s.twoTheta.back()) + ")");
  return c;
}

void requireFiniteCounts(const Scan& s, const std::string& input) {
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (!std::isfinite(s.counts[k]))
      toolFail(input + ": " + where(s, k) + " holds no number as its count");
}

// Negative counts refused, or set to 0 with --negative clip.
void treatNegativeCounts(Scan& s, const PrepOptions& o, PrepResult& r) {
  size_t negatives = 0, firstNegative = 0;
  for (size_t k = 0; k < s.twoTheta.size(); ++k)
    if (s.counts[k] < 0.0 && negatives++ == 0) firstNegative = k;
  if (negatives == 0) return;
  if (o.negative == NegativeCounts::Refuse)
    toolFail(o.input + ": " + std::to_string(negatives) + " negative count(s), the first " +
             realText(s.counts[firstNegative]) + " at " + where(s, firstNegative) +
             "; the program takes counts of 0 or more (--negative clip sets them to 0)");
  for (double& c : s.counts) c = std::max(c, 0.0);
  r.clipped = negatives;
  r.notes.push_back(std::to_string(negatives) + " negative count(s) set to 0 (--negative clip)");
}

// At least as many steps as the program needs.
void requireStepCount(const Scan& s, const std::string& input) {
  const size_t n = s.twoTheta.size();
  if (n < static_cast<size_t>(kMinSteps))
    toolFail(input + ": " + std::to_string(n) + " step(s); the program needs at least " +
             std::to_string(kMinSteps));
}

// A scan longer than the program takes (a synchrotron's fine steps) gets
// every `per` steps summed into one, the fewest that fit: counts summed
// keep their counting statistics, two-theta the mean of the steps summed;
// steps at the end that fill no sum are left out. Said in a note, with the
// range that would fit unsummed (--range crops instead).
Scan summedToFit(const Scan& s, const std::string& input, PrepResult& r) {
  const size_t n = s.twoTheta.size();
  if (n <= kMaxSteps) return s;
  const size_t per = (n + kMaxSteps - 1) / kMaxSteps;
  Scan b = s;
  b.twoTheta.clear();
  b.counts.clear();
  for (size_t k = 0; k + per <= n; k += per) {
    double twoTheta = 0.0, counts = 0.0;
    for (size_t j = k; j < k + per; ++j) twoTheta += s.twoTheta[j], counts += s.counts[j];
    b.twoTheta.push_back(twoTheta / static_cast<double>(per));
    b.counts.push_back(counts);
  }
  b.fileStep = s.fileStep * static_cast<double>(per);
  const double step = (s.twoTheta.back() - s.twoTheta.front()) / static_cast<double>(n - 1);
  r.notes.push_back(input + ": " + std::to_string(n) + " steps from " + realText(s.twoTheta.front()) +
                    " to " + realText(s.twoTheta.back()) + ", more than the program takes (" +
                    std::to_string(kMaxSteps) + "): every " + std::to_string(per) +
                    " summed into one, " + std::to_string(b.twoTheta.size()) + " steps of " +
                    realText(step * static_cast<double>(per)) +
                    " degrees (--range crops the scan instead, for example --range " +
                    withDecimals(s.twoTheta.front(), 3) + ":" +
                    withDecimals(s.twoTheta.front() + static_cast<double>(kMaxSteps - 1) * step, 3) +
                    ")");
  return b;
}

}  // namespace

Scan conditionScan(Scan s, const PrepOptions& o, PrepResult& r) {
  requireTwoTheta(s, o.input);
  putInRisingOrder(s, r);
  if (o.rangeFrom || o.rangeTo) s = cropToRange(s, o);
  requireFiniteCounts(s, o.input);
  treatNegativeCounts(s, o, r);
  requireStepCount(s, o.input);
  s = summedToFit(s, o.input, r);
  double largest = 0.0;
  for (double c : s.counts) largest = std::max(largest, c);
  if (!(largest > 0.0)) toolFail(o.input + ": every count is 0; there is nothing to decompose");
  return s;
}

Scan loadConditionedScan(const PrepOptions& o, PrepResult& r) {
  const Scan raw = loadScan(o.input, o.format, o.block);
  if (raw.blockCount > 1 && o.block == 0)
    r.notes.push_back(o.input + " holds " + std::to_string(raw.blockCount) +
                      " blocks; the first is used (--block N picks another)");
  return conditionScan(raw, o, r);
}

}  // namespace draveko::tool
