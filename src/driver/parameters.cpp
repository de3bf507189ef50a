#include "driver/parameters.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace draveko {

namespace {

// A keyword record: its keyword (columns 1 to 6), the layout of its fields
// and the parameters they are read into, in order.
struct KeywordRecord {
  std::string_view keyword;
  const Layout& layout;
  std::vector<Target> targets;
};

// The keyword records the reader knows.
std::vector<KeywordRecord> keywordRecords(PatternStore& S, Params& P) {
  static const Layout kIopar("(8X,5(8X,I2))");
  static const Layout kUnits("(10X,5I2)");
  static const Layout kRunpr1("(16X,F10.6,10X,I2,8X,F5.1,8X,F5.1)");
  static const Layout kRunpr2("(16X,I5,8X,I2,8X,F5.1,8X,F9.3)");
  static const Layout kSkippr("(16X,F7.2,8X,I4,8X,I4)");
  static const Layout kAmorph("(16X,F7.2,8X,I4,8X,I4)");
  static const Layout kInstru("(16X,I2,8X,I2,8X,I2,8X,F8.3)");
  static const Layout kGuinie("(16X,F7.2,8X,F7.2,6X,F7.1,8X,F7.1)");
  static const Layout kWavel("(16X,F10.5,8X,I2)");
  static const Layout kProgr1("(16X,I2,4(8X,I2))");
  static const Layout kProgr2("(16X,F7.2,3(8X,F5.2))");
  static const Layout kProgr3("(16X,F5.1,8X,I2,8X,I5,8X,I5)");
  return {
      {"IOPAR ", kIopar,
       {S.reflectionListUnit(), S.patternUnit(), S.patternFileUnit(), S.listingUnit(),
        S.traceUnit()}},
      {"UNITS ", kUnits, {P.KEEPRW, P.KEEPOB, P.KEEPCA, P.KEEPDI, P.KEEPBG}},
      {"RUNPR1", kRunpr1, {P.STEPW, P.IBROAD, P.HWBST, P.SKEW}},
      {"RUNPR2", kRunpr2, {P.MAXPNT, P.IPGST, P.HWMIN, P.REFLIN}},
      {"SKIPPR", kSkippr, {P.SKWPOS, P.ISKIP1, P.ISKIP2}},
      {"AMORPH", kAmorph, {P.CURV, P.NC1, P.NC2}},
      {"INSTRU", kInstru, {P.IDIFFR, P.IALFA2, P.LAAG, P.FRNL}},
      {"GUINIE", kGuinie, {P.THMON, P.RADIUS, P.FM, P.GAMMA}},
      {"WAVEL ", kWavel, {P.DLOL, P.IHELP}},
      {"PROGR1", kProgr1, {P.IPRNT1, P.IPRNT2, P.MAXPK, P.IASMRF, P.ITERSG}},
      {"PROGR2", kProgr2, {P.RATHWB, P.DSTMIN, P.FACSTD, P.STDMIN}},
      {"PROGR3", kProgr3, {P.TRUNC, P.ISBMOD, P.IPRPG1, P.IPRPG2}},
  };
}

// Reads one keyword record into its parameters; a BLANK record is
// skipped. False when the keyword is not known: that record ends the
// parameter section. `where` names the record in messages.
bool readKeywordRecord(const Text<80>& line, const std::vector<KeywordRecord>& known,
                       const std::string& where) {
  static const Layout kA6("(A6)");
  char keyword[6];
  readFromText(line.view(), kA6, {Target(keyword, 6)}, where);
  const std::string_view kw(keyword, 6);
  if (kw == "BLANK ") return true;
  for (const KeywordRecord& record : known) {
    if (record.keyword != kw) continue;
    readFromText(line.view(), record.layout, record.targets, where);
    return true;
  }
  return false;
}


// The keyword records behind the one that ended the section: read to the
// end of the file (a record that cannot be read ends the search).
std::vector<ParameterSectionEnd::Ignored> keywordRecordsBehind(
    Units& U, int unit, int record, const std::vector<KeywordRecord>& known) {
  static const Layout kA6("(A6)");
  std::vector<ParameterSectionEnd::Ignored> ignored;
  char keyword[6];
  for (++record; U.tryRead(unit, kA6, {Target(keyword, 6)}) == Units::ReadStatus::Ok; ++record) {
    const std::string_view kw(keyword, 6);
    for (const KeywordRecord& r : known)
      if (r.keyword == kw) ignored.push_back({record, std::string(kw)});
  }
  return ignored;
}

std::string trimmedEnd(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

ParameterSectionEnd readParameters(PatternStore& S, Units& U, Params& P, int unit,
                                   const std::string& fileName) {
  static const Layout kA80("(A80)");
  U.read(unit, kA80, {Target(S.title)});
  const std::vector<KeywordRecord> known = keywordRecords(S, P);
  Text<80> line;
  for (int record = 2;; ++record) {
    U.read(unit, kA80, {Target(line)});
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
  static const Layout kA80("(A80)");
  static const Layout kIopar(
      "('IOPAR ','  REFLIST=',I2,'   READ=',I2,'    NPI=',I2,'   LIST=',I2,' ALPHA1=',I2)");
  static const Layout kUnits("('UNITS ',4X,5I2,'  keep .raw .obs .cal .dif .bgr')");
  static const Layout kRunpr1(
      "('RUNPR1','    STEPW=',F10.6,'   IBROAD=',I2,'  HWBST=',F5.1,'   SKEW=',F5.1)");
  static const Layout kRunpr2(
      "('RUNPR2','   MAXPNT=',I5,'  IPGST=',I2,'  HWMIN=',F5.1,' REFLIN=',F9.3)");
  static const Layout kSkippr("('SKIPPR','   SKWPOS=',F7.2,' ISKIP1=',I4,' ISKIP2=',I4)");
  static const Layout kAmorph("('AMORPH','     CURV=',F7.2,'    NC1=',I4,'    NC2=',I4)");
  static const Layout kInstru(
      "('INSTRU','   IDIFFR=',I2,' IALFA2=',I2,'   LAAG=',I2,'   FRNL=',F8.3)");
  static const Layout kGuinie(
      "('GUINIE','    THMON=',F7.2,' RADIUS=',F7.2,'   FM=',F7.1,'  GAMMA=',F7.1)");
  static const Layout kWavel("('WAVEL ','     DLOL=',F10.5,'  IHELP=',I2)");
  static const Layout kProgr1(
      "('PROGR1','   IPRNT1=',I2,' IPRNT2=',I2,'  MAXPK=',I2,' IASMRF=',I2,' ITERSG=',I2)");
  static const Layout kProgr2(
      "('PROGR2','   RATHWB=',F7.2,' DSTMIN=',F5.2,' FACSTD=',F5.2,' STDMIN=',F5.2)");
  static const Layout kProgr3(
      "('PROGR3','    TRUNC=',F5.1,' ISBMOD=',I2,' IPRPG1=',I5,' IPRPG2=',I5)");
  // A level of 1000 or more does not fit F5.1; the reader's F5.1 over the
  // same columns takes a written decimal point as it stands.
  static const Layout kProgr3Wide(
      "('PROGR3','    TRUNC=',F5.0,' ISBMOD=',I2,' IPRPG1=',I5,' IPRPG2=',I5)");
  static const Layout kEnd("('END')");

  U.write(unit, kA80, {Value(Text<80>(title))});
  U.write(unit, kIopar, {Value(iopar[0]), Value(iopar[1]), Value(iopar[2]), Value(iopar[3]),
                         Value(iopar[4])});
  U.write(unit, kUnits, {Value(P.KEEPRW), Value(P.KEEPOB), Value(P.KEEPCA), Value(P.KEEPDI),
                         Value(P.KEEPBG)});
  U.write(unit, kRunpr1, {Value(P.STEPW), Value(P.IBROAD), Value(P.HWBST), Value(P.SKEW)});
  U.write(unit, kRunpr2, {Value(P.MAXPNT), Value(P.IPGST), Value(P.HWMIN), Value(P.REFLIN)});
  U.write(unit, kSkippr, {Value(P.SKWPOS), Value(P.ISKIP1), Value(P.ISKIP2)});
  U.write(unit, kAmorph, {Value(P.CURV), Value(P.NC1), Value(P.NC2)});
  U.write(unit, kInstru, {Value(P.IDIFFR), Value(P.IALFA2), Value(P.LAAG), Value(P.FRNL)});
  U.write(unit, kGuinie, {Value(P.THMON), Value(P.RADIUS), Value(P.FM), Value(P.GAMMA)});
  U.write(unit, kWavel, {Value(P.DLOL), Value(P.IHELP)});
  U.write(unit, kProgr1, {Value(P.IPRNT1), Value(P.IPRNT2), Value(P.MAXPK), Value(P.IASMRF),
                          Value(P.ITERSG)});
  U.write(unit, kProgr2, {Value(P.RATHWB), Value(P.DSTMIN), Value(P.FACSTD), Value(P.STDMIN)});
  U.write(unit, P.TRUNC < 999.95f ? kProgr3 : kProgr3Wide,
          {Value(P.TRUNC), Value(P.ISBMOD), Value(P.IPRPG1), Value(P.IPRPG2)});
  U.write(unit, kEnd, {});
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
  static const Layout kWarning("('0*** ',A)");
  if (!warning.empty()) U.write(L, kWarning, {Value(warning)});
}

}  // namespace draveko
