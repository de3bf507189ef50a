/*
 * Builds the layouts of the short reflection list and of the two listing reflection tables, and
 * tells table rows from other records when those files are read back. Each accessor builds its
 * Layout once, as a function-local static on first call, so the writer and the reader share the
 * same object. Row detection checks the first field of the row layout for a line number.
 */
#include "report/formats.h"

namespace draveko {

namespace {

// A layout of one literal record: "('<text>'<behind>)". The texts hold no
// quote.
std::string literalRecord(std::string_view text, std::string_view behind = {}) {
  // For example, text "AB" with behind "//" gives "('AB'//)"; the "//" adds the two empty records
  // after the heads.
  return "('" + std::string(text) + "'" + std::string(behind) + ")";
}

// An empty view counts as blank, since find_first_not_of then returns npos.
bool allBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Whether a record starts with a line number (digits) in the first field
// of `row`.
bool startsWithLineNumber(std::string_view record, const Layout& row) {
  const size_t width = static_cast<size_t>(row.fieldWidth(1));
  // A record shorter than the field, such as an empty one, cannot hold a line number.
  if (record.size() < width) return false;
  const std::string_view line = record.substr(0, width);
  // A field of only blanks is refused; digits mixed with blanks pass, so "    7" and " 1 2" both
  // count as rows.
  return !allBlank(line) && line.find_first_not_of(" 0123456789") == std::string_view::npos;
}

}  // namespace

const Layout& ShortListFormat::title() {
  static const Layout kTitle("(1H ,A80)");
  return kTitle;
}
const Layout& ShortListFormat::count() {
  static const Layout kCount("('" + std::string(kCountLabel) + "',I4)");
  return kCount;
}
const Layout& ShortListFormat::heading() {
  static const Layout kHeads(literalRecord(kHeading));
  return kHeads;
}
const Layout& ShortListFormat::row() {
  static const Layout kRow("(I4,4F10.3)");
  return kRow;
}

const Layout& ReflectionTableFormat::title() {
  static const Layout kTableTitle(literalRecord(kTitle));
  return kTableTitle;
}
const Layout& ReflectionTableFormat::jobTitle() {
  static const Layout kJobTitle("(1H ,A80)");
  return kJobTitle;
}
const Layout& ReflectionTableFormat::heading() {
  static const Layout kHeads(literalRecord(kHeading, "//"));
  return kHeads;
}
const Layout& ReflectionTableFormat::row() {
  static const Layout kRow("(I5,F15.3,3F15.1,F15.4,F15.1)");
  return kRow;
}

bool ReflectionTableFormat::isRow(std::string_view record) {
  return startsWithLineNumber(record, row());
}

const Layout& ProfileTableFormat::title() {
  static const Layout kTableTitle(literalRecord(kTitle));
  return kTableTitle;
}
const Layout& ProfileTableFormat::jobTitle() {
  static const Layout kJobTitle("(1H ,A80)");
  return kJobTitle;
}
const Layout& ProfileTableFormat::heading() {
  static const Layout kHeads(literalRecord(kHeading, "//"));
  return kHeads;
}
const Layout& ProfileTableFormat::row() {
  static const Layout kRow(
      "(I5,F11.5,F9.5,F11.3,F9.3,F11.3,F12.3,F10.3,F11.5,F9.5,F6.3,F8.4,I6,F7.1,I4)");
  return kRow;
}

bool ProfileTableFormat::isRow(std::string_view record) {
  return startsWithLineNumber(record, row());
}

}  // namespace draveko
