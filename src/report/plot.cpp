// GRAPH: line-printer plot of a refined group (observed "+", calculated
// "*", 120 columns) and its curve files: the calculated profile (unit 12)
// and observed minus calculated (unit 13) for every group but the
// reference line, whose call writes the whole observed signal (unit 11).
#include "report/plot.h"

#include <array>
#include <vector>

#include "records/arith.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {
constexpr int kColumns = 120;

int32_t plotColumn(int32_t scale, float y) {
  int32_t c = INT(LD(FLOAT(scale)) * y + LD(0.5f));
  if (c < 1) c = 1;
  if (c > kColumns) c = kColumns;
  return c;
}
}  // namespace

void GRAPH(PatternStore& S, Units& U, float& REFLIN, float& STEPW) {
  static const Layout kScale(
      "(15H SCALING FACTOR,I5/'            5   10   15   20   25   30   35   40   45   50   55   60   65   70   75   80   85   90   95   100  105  110  115  120'/'        ----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I')");
  static const Layout kPlotLine("(1H ,F7.3,120A1)");
  static const Layout kCurve("(f10.3,5x,f10.3)");

  auto X = [&](int32_t I) { return R4((LD(FLOAT(I)) - S.referencePosition) * STEPW + REFLIN); };

  float YMAX = 0.0f;
  for (int32_t I = S.windowBegin; I <= S.windowEnd; ++I)
    if (S.working(I) > YMAX) YMAX = S.working(I);

  int32_t SCALE = 10;
  for (int32_t k = 2; k <= 10; ++k) {
    if (LD(FLOAT(k)) * YMAX > LD(120.0f)) {
      SCALE = k - 1;
      break;
    }
  }
  U.write(S.listingUnit(), kScale, {Value(SCALE)});

  std::array<char, kColumns> line;
  line.fill(' ');
  std::vector<Value> vals;
  // The plot step is at least 1 point, so the loop always advances.
  const int32_t step = S.plotStep >= 1 ? S.plotStep : 1;
  for (int32_t I = S.windowBegin; I <= S.windowEnd; I += step) {
    const float YC = S.calculated(I - S.windowOffset);
    const int32_t C = plotColumn(SCALE, YC);
    line[static_cast<size_t>(C - 1)] = '*';
    const int32_t O = plotColumn(SCALE, S.working(I));
    line[static_cast<size_t>(O - 1)] = '+';

    const float XI = X(I);
    vals.clear();
    vals.emplace_back(XI);
    const int32_t last = C > O ? C : O;
    for (int32_t col = 1; col <= last; ++col)
      vals.emplace_back(std::string_view(&line[static_cast<size_t>(col - 1)], 1));
    U.write(S.listingUnit(), kPlotLine, vals);
    line[static_cast<size_t>(O - 1)] = ' ';
    line[static_cast<size_t>(C - 1)] = ' ';

    if (S.currentGroup != 1) {
      U.write(kCalUnit, kCurve, {Value(XI), Value(YC)});
      U.write(kDifUnit, kCurve, {Value(XI), Value(R4(LD(S.working(I)) - YC))});
    }
  }

  if (S.currentGroup == 1) {
    for (int32_t I = S.gapEnd + 1; I <= S.lastSmoothedPoint; ++I)
      U.write(kObsUnit, kCurve, {Value(X(I)), Value(S.working(I))});
  }
}

}  // namespace draveko
