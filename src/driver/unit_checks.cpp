#include "driver/unit_checks.h"

#include <iterator>

#include "records/fail.h"
#include "records/fixed_units.h"
#include "records/units.h"

namespace draveko {

namespace {

std::string unitName(int k) { return "IOPAR(" + std::to_string(k) + ")"; }
std::string number(int u) { return std::to_string(u); }

// A file the run opens by name, and its role in messages.
struct NamedFile {
  int unit;
  std::string role;
};

// Checks a unit number against the files opened by name; the caller names
// what went wrong.
class UnitCheck {
 public:
  UnitCheck(const PatternStore& S, const std::string& fixName) : fixName_(fixName) {
    named_ = {
        {S.patternFileUnit(), unitName(3) + " (pattern file)"},
        {S.reflectionListUnit(), unitName(1) + " (reflection list)"},
        {S.listingUnit(), unitName(4) + " (listing)"},
        {kRawUnit, "unit 17 (.raw)"},
        {kObsUnit, "unit 11 (.obs)"},
        {kCalUnit, "unit 12 (.cal)"},
        {kDifUnit, "unit 13 (.dif)"},
        {kBgrUnit, "unit 14 (.bgr)"},
        {kScratchUnit, "unit 10 (scratch file)"},
    };
  }

  [[noreturn]] void refuse(const std::string& what) const {
    fail("unit numbers of the IOPAR record in " + fixName_ + ": " + what, kExitParameter);
  }

  // Files opened by name, in the order of opening, each on a unit of its own.
  void namedFilesApart() const {
    for (size_t i = 0; i < named_.size(); ++i)
      for (size_t j = i + 1; j < named_.size(); ++j)
        if (named_[i].unit == named_[j].unit)
          refuse(named_[i].role + " and " + named_[j].role + " are the same unit " +
                 number(named_[i].unit));
  }

  // A unit that a named file already holds.
  const NamedFile* holder(int u) const {
    for (const NamedFile& n : named_)
      if (n.unit == u) return &n;
    return nullptr;
  }

  // A unit written with a pattern: the scratch unit 10 or a unit that no
  // open names (never the console, the memory or the parameter file).
  bool freeForPattern(int u) const {
    if (u == kScratchUnit) return true;
    if (u == 0 || u == Units::kPrintUnit || u == kMemoryUnit || u == kParameterUnit) return false;
    for (const NamedFile& n : named_)
      if (n.unit == u) return false;
    return true;
  }

 private:
  std::string fixName_;
  std::vector<NamedFile> named_;
};

void checkRange(const PatternStore& S, const UnitCheck& check) {
  for (int k = 1; k <= 5; ++k) {
    const int u = S.ioUnits(k);
    if (u < Units::kLowestUnit || u > Units::kHighestUnit)
      check.refuse(unitName(k) + " = " + number(u) + " is not a unit number (0 to 99)");
  }
}

// The pattern the reader reads: the pattern file itself, or the transformed
// pattern written on a unit of its own.
void checkPatternUnit(const PatternStore& S, const Params& P, const UnitCheck& check) {
  if (P.IDIFFR != 1) {
    if (S.patternUnit() != S.patternFileUnit())
      check.refuse("without the transformation (IDIFFR not 1) IOPAR(2) must be the pattern "
                   "file's unit IOPAR(3) = " + number(S.patternFileUnit()) + ", not " +
                   number(S.patternUnit()));
  } else if (!check.freeForPattern(S.patternUnit())) {
    check.refuse("the transformed pattern would be written on IOPAR(2) = " +
                 number(S.patternUnit()) + ", which holds another file; use 10 (scratch) or a "
                 "free unit");
  }
}

// The refinement writes its records on the trace unit in every run: never on
// an input file, nor on a file that another output writes, nor on the print
// unit 6 (whose first column is carriage control). With alpha2 stripping it
// first holds the generated alpha1 pattern.
void checkTraceUnit(const PatternStore& S, const Params& P, const UnitCheck& check) {
  for (int input : {S.patternFileUnit(), kMemoryUnit, kParameterUnit})
    if (S.traceUnit() == input)
      check.refuse("IOPAR(5) = " + number(S.traceUnit()) + " would write into an input file");
  if (S.traceUnit() != kScratchUnit)
    if (const NamedFile* other = check.holder(S.traceUnit()))
      check.refuse("IOPAR(5) = " + number(S.traceUnit()) + " would write the refinement's "
                   "records into " + other->role);
  if (S.traceUnit() == Units::kPrintUnit)
    check.refuse("IOPAR(5) = 6 is the print unit, whose first column is carriage control; the "
                 "refinement's records need a file of their own");
  if (P.IALFA2 != 1) return;
  if (P.IDIFFR != 1)
    check.refuse("IALFA2 = 1 needs IDIFFR = 1: the generated alpha1 pattern on IOPAR(5) is made "
                 "from diffractometer data");
  if (S.traceUnit() == S.patternUnit() || !check.freeForPattern(S.traceUnit()))
    check.refuse("the generated alpha1 pattern would be written on IOPAR(5) = " +
                 number(S.traceUnit()) + ", which holds another file; use 10 (scratch) or a free "
                 "unit other than IOPAR(2)");
}

// Only the listing is written for the print unit 6, whose first column is
// carriage control: the reflection list's rows would lose their first
// column there.
void checkPrintUnit(const PatternStore& S, const UnitCheck& check) {
  if (S.reflectionListUnit() == Units::kPrintUnit)
    check.refuse("IOPAR(1) = 6 is the print unit, whose first column is carriage control; the "
                 "reflection list needs a unit of its own");
}

}  // namespace

void checkUnitNumbers(const PatternStore& S, const Params& P, const std::string& fixName) {
  const UnitCheck check(S, fixName);
  checkRange(S, check);
  check.namedFilesApart();
  checkPrintUnit(S, check);
  checkPatternUnit(S, P, check);
  checkTraceUnit(S, P, check);
}

}  // namespace draveko
