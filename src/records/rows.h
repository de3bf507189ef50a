// Records that are rows of a table: a row type names its fields in the
// order of its layout, once, in a static member
//   template <class Self, class Visit> static void fields(Self& row, Visit&& visit)
// and the same row type is written (appendRow) and read back (readRow)
// through that one list. The reals of a row are float where the program
// writes it and double where a tool reads a result back (the decimal as
// written; a field of asterisks reads as NaN).
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/layout.h"

namespace draveko {

// Appends the row's fields to a write list (the rows of a table are written
// in one statement).
template <class Row>
void appendRow(std::vector<Value>& values, const Row& row) {
  Row::fields(row, [&](const auto& field) { values.emplace_back(field); });
}

// Reads one record through a layout that describes all of it. A field that
// is not a number, a record that ends before its last field, or anything
// but blanks behind that field ends the run (RunError) naming `where` and
// the column.
void readWholeRecord(std::string_view record, const Layout& layout,
                     std::span<const Target> targets, const std::string& where);

// A row read back from its record (see readWholeRecord).
template <class Row>
Row readRow(std::string_view record, const Layout& layout, const std::string& where) {
  Row row;
  std::vector<Target> targets;
  Row::fields(row, [&](auto& field) { targets.emplace_back(field); });
  readWholeRecord(record, layout, targets, where);
  return row;
}

// The text of the one A field of a record read through `layout` (a title,
// "(1H ,A80)"), without its trailing blanks.
std::string readTitle(std::string_view record, const Layout& layout, const std::string& where);

}  // namespace draveko
