#include "driver/parameters.h"

#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/analysis_mode.h"
#include "driver/keyword_table.h"

namespace draveko {

namespace {

// A keyword record of the table and the targets its fields are read into.
struct KeywordRecord {
  std::string_view keyword;
  const Layout& layout;
  std::vector<Target> targets;
  int32_t* present = nullptr;  // an optional record's mark, set when it is read
};

// The target of a field: its parameter, or its unit number in the store.
Target targetOf(const KeywordField& f, PatternStore& S, Params& P) {
  struct Visit {
    PatternStore& S;
    Params& P;
    Target operator()(float Params::*m) const { return Target(P.*m); }
    Target operator()(int32_t Params::*m) const { return Target(P.*m); }
    Target operator()(IoUnitField u) const { return Target(S.ioUnits(u.index)); }
  };
  return std::visit(Visit{S, P}, f.value);
}

// The value a field writes.
Value valueOf(const KeywordField& f, const int32_t (&iopar)[5], const Params& P) {
  struct Visit {
    const int32_t (&iopar)[5];
    const Params& P;
    Value operator()(float Params::*m) const { return Value(P.*m); }
    Value operator()(int32_t Params::*m) const { return Value(P.*m); }
    Value operator()(IoUnitField u) const { return Value(iopar[u.index - 1]); }
  };
  return std::visit(Visit{iopar, P}, f.value);
}

// Whether a field of the record holds a value too large for its edit.
bool needsWideFields(const KeywordRecordFormat& r, const Params& P) {
  for (const KeywordField& f : r.fields) {
    if (f.wideEdit.empty()) continue;
    if (const auto* m = std::get_if<float Params::*>(&f.value); m && !(P.**m < f.wideFrom))
      return true;
  }
  return false;
}

// The keyword records the reader knows.
std::vector<KeywordRecord> keywordRecords(PatternStore& S, Params& P) {
  std::vector<KeywordRecord> known;
  for (const ParameterFileLayouts::Keyword& k : parameterFileLayouts().records) {
    KeywordRecord r{k.format.keyword, k.read, {}};
    for (const KeywordField& f : k.format.fields) r.targets.push_back(targetOf(f, S, P));
    if (k.format.present) r.present = &(P.*k.format.present);
    known.push_back(std::move(r));
  }
  return known;
}

// Reads one keyword record into its parameters; a BLANK record is
// skipped. False when the keyword is not known: that record ends the
// parameter section. `where` names the record in messages.
bool readKeywordRecord(const Text<80>& line, const std::vector<KeywordRecord>& known,
                       const std::string& where) {
  char keyword[6];
  readFromText(line.view(), parameterFileLayouts().keyword, {Target(keyword, 6)}, where);
  const std::string_view kw(keyword, 6);
  if (kw == "BLANK ") return true;
  for (const KeywordRecord& record : known) {
    if (record.keyword != kw) continue;
    readFromText(line.view(), record.layout, record.targets, where);
    if (record.present) *record.present = 1;
    return true;
  }
  return false;
}


// The keyword records behind the one that ended the section: read to the
// end of the file (a record that cannot be read ends the search).
std::vector<ParameterSectionEnd::Ignored> keywordRecordsBehind(
    Units& U, int unit, int record, const std::vector<KeywordRecord>& known) {
  const Layout& keywordOnly = parameterFileLayouts().keyword;
  std::vector<ParameterSectionEnd::Ignored> ignored;
  char keyword[6];
  for (++record; U.tryRead(unit, keywordOnly, {Target(keyword, 6)}) == Units::ReadStatus::Ok;
       ++record) {
    const std::string_view kw(keyword, 6);
    for (const KeywordRecord& r : known)
      if (r.keyword == kw) ignored.push_back({record, std::string(kw)});
  }
  return ignored;
}

// The DECOMP record as the run uses it: the mode, and the significance and
// passes with their defaults in place of 0. Only a file that holds the
// record gets this echo.
void echoAnalysisMode(Units& U, int listing, const Params& P) {
  static const Layout kEcho4("(/23H0    MODE SIGNIF PASSES//1H ,I8,F7.1,I7)");
  const ProfileSettings settings = profileSettings(P);
  U.write(listing, kEcho4,
          {Value(static_cast<int32_t>(analysisMode(P))), Value(settings.significance),
           Value(settings.passes)});
}

std::string trimmedEnd(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

ParameterSectionEnd readParameters(PatternStore& S, Units& U, Params& P, int unit,
                                   const std::string& fileName) {
  const Layout& title = parameterFileLayouts().title;
  U.read(unit, title, {Target(S.title)});
  const std::vector<KeywordRecord> known = keywordRecords(S, P);
  Text<80> line;
  for (int record = 2;; ++record) {
    U.read(unit, title, {Target(line)});
    const std::string where = "record " + std::to_string(record) + " of file " + fileName;
    if (readKeywordRecord(line, known, where)) continue;
    ParameterSectionEnd end;
    end.record = record;
    end.firstColumns = trimmedEnd(line.view().substr(0, 20));
    end.ignored = keywordRecordsBehind(U, unit, record, known);
    return end;
  }
}

void writeParameters(Units& U, int unit, std::string_view title, const int32_t (&iopar)[5],
                     const Params& P) {
  const ParameterFileLayouts& layouts = parameterFileLayouts();
  U.write(unit, layouts.title, {Value(Text<80>(title))});
  std::vector<Value> values;
  for (const ParameterFileLayouts::Keyword& k : layouts.records) {
    if (k.format.present && P.*k.format.present == 0) continue;
    values.clear();
    for (const KeywordField& f : k.format.fields) values.push_back(valueOf(f, iopar, P));
    U.write(unit, needsWideFields(k.format, P) ? *k.writeWide : k.write, values);
  }
  U.write(unit, layouts.end, std::span<const Value>());
}

std::string ignoredRecordsWarning(const ParameterSectionEnd& end, const std::string& fileName) {
  if (end.ignored.empty()) return {};
  std::string behind;
  for (const ParameterSectionEnd::Ignored& r : end.ignored)
    behind += (behind.empty() ? "" : ", ") + std::to_string(r.record) + " (" +
              trimmedEnd(r.keyword) + ")";
  return "WARNING: record " + std::to_string(end.record) + " of " + fileName + " (\"" +
         end.firstColumns + "\") is no keyword record and ends the parameters; the keyword " +
         "records behind it were ignored: " + behind;
}

void echoParameters(PatternStore& S, Units& U, const Params& P, const std::string& warning) {
  static const Layout kEcho1(
      "(107H1 ISKIP1 ISKIP2    NC1    NC2   CURV               IPRNT1 IPRNT2   LAAG IBROAD "
      "IALFA2  GAMMA  REFLIN HWBST //1H ,4I7,F7.2,14X,5I7,3F7.2)");
  static const Layout kEcho2(
      "(/108H0   STEPW  THMON RADIUS     FM   DLOL RATHWB SKWPOS  MAXPK DSTMIN MAXPNT   FRNL  "
      "IPGST        IASMRF   SKEW //1H ,F8.6,3F7.2,F7.5,2F7.2,I7,F7.2,I7,F7.2,I7,7X,I7,F7.1)");
  static const Layout kEcho3(
      "(//38H0   HWMIN FACSTD IDIFFR STDMIN ITERSG //1H ,F8.1,F7.1,I7,F7.2,I7)");
  const int L = S.listingUnit();
  U.write(L, kEcho1,
          {Value(P.ISKIP1), Value(P.ISKIP2), Value(P.NC1), Value(P.NC2), Value(P.CURV),
           Value(P.IPRNT1), Value(P.IPRNT2), Value(P.LAAG), Value(P.IBROAD), Value(P.IALFA2),
           Value(P.GAMMA), Value(P.REFLIN), Value(P.HWBST)});
  U.write(L, kEcho2,
          {Value(P.STEPW), Value(P.THMON), Value(P.RADIUS), Value(P.FM), Value(P.DLOL),
           Value(P.RATHWB), Value(P.SKWPOS), Value(P.MAXPK), Value(P.DSTMIN), Value(P.MAXPNT),
           Value(P.FRNL), Value(P.IPGST), Value(P.IASMRF), Value(P.SKEW)});
  U.write(L, kEcho3,
          {Value(P.HWMIN), Value(P.FACSTD), Value(P.IDIFFR), Value(P.STDMIN), Value(P.ITERSG)});
  if (P.DECOMP != 0) echoAnalysisMode(U, L, P);
  static const Layout kWarning("('0*** ',A)");
  if (!warning.empty()) U.write(L, kWarning, {Value(warning)});
}

}  // namespace draveko
