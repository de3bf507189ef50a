// The reflection files that the companion tool reads back: the short
// reflection list <job>.npr and the listing's final reflection table (of
// the peak search, or of the profile decomposition: the analysis mode
// record says which ran). Each
// is described once, here: the layout of each of its records, its headings
// and the meaning of its columns (a row type whose fields follow the
// layout's fields). The program writes them through these descriptions
// (report/reflection_list.cpp) and dravtool reads them back through the
// same ones, with the same layout engine: a written row read back gives
// its values. The curve files are described in pattern/curve_files.h, row
// types in general in records/rows.h.
//
// A row type takes its reals as float where the program writes it and as
// double where a tool reads it back: a double receives the decimal as
// written, and a field the writer filled with asterisks (a value too wide
// for it) reads as NaN.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "records/layout.h"
#include "records/rows.h"

namespace draveko {

// ---- The short reflection list <job>.npr -----------------------------------
//    <title>
//    Number of peaks =   25
//    Nr.    2theta    height      bgr.      area
//      1     9.456     0.824    25.822    43.003       one row per reflection
// The height is relative to the strongest reflection (100); a negative
// height marks a clipped line, its height a lower bound.
template <class Real>
struct ShortListRow {
  int32_t number = 0;
  Real twoTheta{}, height{}, background{}, area{};
  // The fields in the order of the row's layout.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit(row.number);
    visit(row.twoTheta);
    visit(row.height);
    visit(row.background);
    visit(row.area);
  }
};

struct ShortListFormat {
  static constexpr std::string_view kCountLabel = " Number of peaks = ";
  static constexpr std::string_view kHeading = " Nr.    2theta    height      bgr.      area";
  static const Layout& title();    // record 1: the job's title
  static const Layout& count();    // record 2: the number of reflections
  static const Layout& heading();  // record 3: the column heads
  static const Layout& row();      // records 4 on: one row per reflection
};

// ---- The listing's final reflection table -----------------------------------
//   1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF
//    <title>
//   0LINE       TWOTHETA    PEAK HEIGHT ...                  (two empty records)
//       1          9.456            3.6           25.8           43.0 ...     one row per reflection
// Height, background and area in the program's intensity, the half width
// (at half maximum) in degrees two-theta, the skewness the profile's
// asymmetry; a negative height marks a clipped line. The table ends at the
// first record that is no row.
template <class Real>
struct ReflectionTableRow {
  int32_t line = 0;
  Real twoTheta{}, height{}, background{}, area{}, halfWidth{}, skewness{};
  // The fields in the order of the row's layout.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit(row.line);
    visit(row.twoTheta);
    visit(row.height);
    visit(row.background);
    visit(row.area);
    visit(row.halfWidth);
    visit(row.skewness);
  }
};

struct ReflectionTableFormat {
  static constexpr std::string_view kTitle =
      "1LIST OF REFLECTIONS (AFTER REFINEMENT OF POSITION  AND HEIGHT) OF    ";
  static constexpr std::string_view kHeading =
      "0LINE       TWOTHETA    PEAK HEIGHT     BACKGROUND           AREA     HALF WIDTH       "
      "SKEWNESS";
  static const Layout& title();     // the table's title record
  static const Layout& jobTitle();  // the next record: the job's title
  static const Layout& heading();   // the column heads and two empty records
  static const Layout& row();       // one row per reflection
  // Whether a record is a row: its line number, digits, in the first field.
  static bool isRow(std::string_view record);
};

// ---- The profile decomposition's listing (analysis mode 2) -----------------
// A run in mode 2 says so right after the parameter echo, in one record
// that starts with kModeRecord:
//   0ANALYSIS MODE 2: PROFILE DECOMPOSITION (PSEUDO-VOIGT PROFILES WITH AXIAL TAILS, ...)
// and its listing ends with this table instead of the one above:
//   1LIST OF REFLECTIONS (PROFILE DECOMPOSITION) OF
//    <title>
//   0LINE   TWOTHETA  SD(2TH)     HEIGHT   SD(HT) BACKGROUND ...     (two empty records)
//       1   14.20715  0.00021     46.412    0.151      2.214 ...     one row per reflection
// Two-theta in degrees; height (of the K-alpha1 line's maximum above the
// background), background and area (the whole profile, its K-alpha2
// companion included, in intensity times steps) in the program's
// intensity: a diffractometer's counts times the scale that makes the
// largest step 100, a film's values. The half width at half maximum in
// degrees (of the profile before its axial tail). Each SD is the standard
// uncertainty of the value before it. ETA the Lorentzian fraction, REACH
// how far (degrees) the axial tail reaches below the line (negative:
// above), GROUP the fitted group it belongs to (numbered as in the
// listing), SIGNIF its height over the height's uncertainty. A negative
// height marks a clipped line (its top in a truncation interval: not
// measured, the height fitted to its flanks). FIT is 1 for
// a fitted line and 0 for one whose group's fit did not converge: its
// detected position, height and area are kept, its SDs are 0. The table
// ends at the first record that is no row.
template <class Real>
struct ProfileTableRow {
  int32_t line = 0;
  Real twoTheta{}, sdTwoTheta{}, height{}, sdHeight{}, background{}, area{}, sdArea{},
      halfWidth{}, sdHalfWidth{}, eta{}, reach{};
  int32_t group = 0;
  Real significance{};
  int32_t fitted = 0;
  // The fields in the order of the row's layout.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit(row.line);
    visit(row.twoTheta);
    visit(row.sdTwoTheta);
    visit(row.height);
    visit(row.sdHeight);
    visit(row.background);
    visit(row.area);
    visit(row.sdArea);
    visit(row.halfWidth);
    visit(row.sdHalfWidth);
    visit(row.eta);
    visit(row.reach);
    visit(row.group);
    visit(row.significance);
    visit(row.fitted);
  }
};

struct ProfileTableFormat {
  // The record naming the mode that ran starts with this text.
  static constexpr std::string_view kModeRecord = "0ANALYSIS MODE 2: PROFILE DECOMPOSITION";
  static constexpr std::string_view kTitle = "1LIST OF REFLECTIONS (PROFILE DECOMPOSITION) OF";
  // Each head ends in the last column of its field.
  static constexpr std::string_view kHeading =
      "0LINE   TWOTHETA  SD(2TH)     HEIGHT   SD(HT) BACKGROUND        AREA  SD(AREA) HALF "
      "WIDTH   SD(HW)   ETA   REACH GROUP SIGNIF FIT";
  static const Layout& title();     // the table's title record
  static const Layout& jobTitle();  // the next record: the job's title
  static const Layout& heading();   // the column heads and two empty records
  static const Layout& row();       // one row per reflection
  // Whether a record is a row: its line number, digits, in the first field.
  static bool isRow(std::string_view record);
};

}  // namespace draveko
