/*
 * Reads one record through a layout via readFromText, checks that the record ends neither inside
 * its fields nor with anything but blanks behind them, and extracts a title with its trailing
 * blanks trimmed.
 */
#include "records/rows.h"

#include "records/fail.h"

namespace draveko {

namespace {

bool allBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

void readWholeRecord(std::string_view record, const Layout& layout,
                     std::span<const Target> targets, const std::string& where) {
  const size_t end = readFromText(record, layout, targets, where);
  // A record shorter than the end column returned by readFromText had its last fields read as
  // blanks, so it is refused here instead.
  if (record.size() < end)
    fail(where + ": the record ends at column " + std::to_string(record.size()) +
             ", inside its fields, which end at column " + std::to_string(end),
         kExitIo);
  if (!allBlank(record.substr(end)))
    fail(where + ", column " + std::to_string(end + 1) + ": more than the fields " +
             layout.text() + " behind them",
         kExitIo);
}

std::string readTitle(std::string_view record, const Layout& layout, const std::string& where) {
  std::string title(static_cast<size_t>(layout.fieldWidth(1)), ' ');
  readFromText(record, layout, {Target(title.data(), title.size())}, where);
  // An all-blank title gives npos + 1 = 0, so the result is an empty string.
  return title.substr(0, title.find_last_not_of(' ') + 1);
}

}  // namespace draveko
