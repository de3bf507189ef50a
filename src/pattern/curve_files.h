// The curve files of a run: one record per point, its two-theta and an
// intensity, both F10.3 (a value too wide for the field is written as
// asterisks). The transformed scan .raw (pattern/transform.cpp) has the
// two fields side by side; the corrected signal .obs, the calculated
// profile .cal, the difference .dif (report/plot.cpp) and the background
// samples .bgr (report/reflection_list.cpp) have five blank columns
// between them. The program writes them through this description and
// dravtool reads them back through it (a point with double reals: the
// decimal as written, asterisks read as NaN).
#pragma once
#include <optional>
#include <string_view>

#include "records/layout.h"

namespace draveko {

enum class CurveFile { Raw, Observed, Calculated, Difference, Background };

template <class Real>
struct CurvePoint {
  Real twoTheta{}, value{};
  // The fields in the order of the layout.
  template <class Self, class Visit>
  static void fields(Self& point, Visit&& visit) {
    visit(point.twoTheta);
    visit(point.value);
  }
};

// The layout of one record of the curve file.
inline const Layout& curveLayout(CurveFile file) {
  static const Layout kSideBySide("(2f10.3)");
  static const Layout kApart("(f10.3,5x,f10.3)");
  return file == CurveFile::Raw ? kSideBySide : kApart;
}

// The extension behind the job name.
inline std::string_view curveExtension(CurveFile file) {
  switch (file) {
    case CurveFile::Raw: return ".raw";
    case CurveFile::Observed: return ".obs";
    case CurveFile::Calculated: return ".cal";
    case CurveFile::Difference: return ".dif";
    case CurveFile::Background: return ".bgr";
  }
  return {};
}

// The curve file an extension names; nullopt for any other.
inline std::optional<CurveFile> curveFileOf(std::string_view extension) {
  for (CurveFile f : {CurveFile::Raw, CurveFile::Observed, CurveFile::Calculated,
                      CurveFile::Difference, CurveFile::Background})
    if (curveExtension(f) == extension) return f;
  return std::nullopt;
}

}  // namespace draveko
