// Line-printer plot of a refined group (observed "+", calculated "*", 120
// columns) and its curve files: the calculated profile and observed minus
// calculated for every group but the reference line, whose call writes the
// whole observed signal.
#include "report/plot.h"

#include <array>
#include <string_view>

#include "pattern/curve_files.h"
#include "records/arith.h"
#include "records/fixed_units.h"

namespace draveko {

namespace {
constexpr int kColumns = 120;

int32_t plotColumn(int32_t factor, float y) {
  int32_t c = INT(LD(FLOAT(factor)) * y + LD(0.5f));
  if (c < 1) c = 1;
  if (c > kColumns) c = kColumns;
  return c;
}

// The largest factor from 1 to 10 that keeps the window's largest working
// intensity within the 120 columns (1 when even that does not).
int32_t scalingFactor(const PatternStore& S, const GroupWindow& window) {
  float largest = 0.0f;
  for (int32_t I = window.begin; I <= window.end; ++I)
    if (S.working(I) > largest) largest = S.working(I);
  for (int32_t k = 2; k <= 10; ++k)
    if (LD(FLOAT(k)) * largest > LD(120.0f)) return k - 1;
  return 10;
}

// One plot line: the two-theta, then the columns up to the further mark;
// "+" (observed) wins a column over "*" (calculated). The columns go out as
// one text (the record ends with the last mark).
void writePlotLine(Units& U, int32_t unit, int32_t factor, float twoTheta, float observed,
                   float calculated) {
  static const Layout kPlotLine("(1H ,F7.3,A)");
  std::array<char, kColumns> line;
  line.fill(' ');
  const int32_t C = plotColumn(factor, calculated);
  line[static_cast<size_t>(C - 1)] = '*';
  const int32_t O = plotColumn(factor, observed);
  line[static_cast<size_t>(O - 1)] = '+';
  const int32_t last = C > O ? C : O;
  U.write(unit, kPlotLine,
          {Value(twoTheta), Value(std::string_view(line.data(), static_cast<size_t>(last)))});
}

}  // namespace

void plotGroup(const PatternStore& S, Units& U, const RefinedGroup& G, const TwoThetaScale& scale,
               int32_t step) {
  static const Layout kScale(
      "(15H SCALING FACTOR,I5/'            5   10   15   20   25   30   35   40   45   50   55   60   65   70   75   80   85   90   95   100  105  110  115  120'/'        ----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I----I')");

  const GroupWindow& window = G.window;
  const int32_t factor = scalingFactor(S, window);
  U.write(S.listingUnit(), kScale, {Value(factor)});

  // The plot step is at least 1 point, so the loop always advances.
  const int32_t advance = step >= 1 ? step : 1;
  for (int32_t I = window.begin; I <= window.end; I += advance) {
    const float calculated = G.calculated(I - window.offset());
    const float twoTheta = scale.twoTheta(FLOAT(I));
    writePlotLine(U, S.listingUnit(), factor, twoTheta, S.working(I), calculated);
    if (G.group != 1) {
      U.write(kCalUnit, curveLayout(CurveFile::Calculated), {Value(twoTheta), Value(calculated)});
      U.write(kDifUnit, curveLayout(CurveFile::Difference),
              {Value(twoTheta), Value(R4(LD(S.working(I)) - calculated))});
    }
  }

  if (G.group == 1) {
    for (int32_t I = S.gapEnd + 1; I <= S.lastSmoothedPoint; ++I)
      U.write(kObsUnit, curveLayout(CurveFile::Observed),
              {Value(scale.twoTheta(FLOAT(I))), Value(S.working(I))});
  }
}

}  // namespace draveko
