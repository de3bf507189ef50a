/*
 * Holds the parameter file's keyword records as data and derives the reader's and writer's layouts
 * from them. keywordTable builds the table once, on first call. parameterFileLayouts builds, also
 * once, one entry per table record in table order. Each entry has a read layout that skips the
 * keyword and labels by their widths, a write layout that writes them as literals, and a second
 * write layout only for a record with a wide field. The entries refer to the table's records,
 * which stay put because the table is a const static.
 */
#include "driver/keyword_table.h"

#include <string>

namespace draveko {

const std::vector<KeywordRecordFormat>& keywordTable() {
  using P = Params;
  // The IOPAR fields carry indexes 1 to 5, which the writer maps to iopar[index - 1]; the UNITS
  // fields after the first have no label, so their values follow one another directly.
  static const std::vector<KeywordRecordFormat> kTable = {
      {"IOPAR ",
       {{"  REFLIST=", "I2", IoUnitField{1}},
        {"   READ=", "I2", IoUnitField{2}},
        {"    NPI=", "I2", IoUnitField{3}},
        {"   LIST=", "I2", IoUnitField{4}},
        {" ALPHA1=", "I2", IoUnitField{5}}}},
      {"UNITS ",
       {{"    ", "I2", &P::KEEPRW},
        {"", "I2", &P::KEEPOB},
        {"", "I2", &P::KEEPCA},
        {"", "I2", &P::KEEPDI},
        {"", "I2", &P::KEEPBG}},
       "  keep .raw .obs .cal .dif .bgr"},
      {"RUNPR1",
       {{"    STEPW=", "F10.6", &P::STEPW},
        {"   IBROAD=", "I2", &P::IBROAD},
        {"  HWBST=", "F5.1", &P::HWBST},
        {"   SKEW=", "F5.1", &P::SKEW}}},
      {"RUNPR2",
       {{"   MAXPNT=", "I5", &P::MAXPNT},
        {"  IPGST=", "I2", &P::IPGST},
        {"  HWMIN=", "F5.1", &P::HWMIN},
        {" REFLIN=", "F9.3", &P::REFLIN}}},
      {"SKIPPR",
       {{"   SKWPOS=", "F7.2", &P::SKWPOS},
        {" ISKIP1=", "I4", &P::ISKIP1},
        {" ISKIP2=", "I4", &P::ISKIP2}}},
      {"AMORPH",
       {{"     CURV=", "F7.2", &P::CURV},
        {"    NC1=", "I4", &P::NC1},
        {"    NC2=", "I4", &P::NC2}}},
      {"INSTRU",
       {{"   IDIFFR=", "I2", &P::IDIFFR},
        {" IALFA2=", "I2", &P::IALFA2},
        {"   LAAG=", "I2", &P::LAAG},
        {"   FRNL=", "F8.3", &P::FRNL}}},
      {"GUINIE",
       {{"    THMON=", "F7.2", &P::THMON},
        {" RADIUS=", "F7.2", &P::RADIUS},
        {"   FM=", "F7.1", &P::FM},
        {"  GAMMA=", "F7.1", &P::GAMMA}}},
      {"WAVEL ", {{"     DLOL=", "F10.5", &P::DLOL}, {"  IHELP=", "I2", &P::IHELP}}},
      {"PROGR1",
       {{"   IPRNT1=", "I2", &P::IPRNT1},
        {" IPRNT2=", "I2", &P::IPRNT2},
        {"  MAXPK=", "I2", &P::MAXPK},
        {" IASMRF=", "I2", &P::IASMRF},
        {" ITERSG=", "I2", &P::ITERSG}}},
      {"PROGR2",
       {{"   RATHWB=", "F7.2", &P::RATHWB},
        {" DSTMIN=", "F5.2", &P::DSTMIN},
        {" FACSTD=", "F5.2", &P::FACSTD},
        {" STDMIN=", "F5.2", &P::STDMIN}}},
      // A level of 1000 or more does not fit F5.1.
      {"PROGR3",
       {{"    TRUNC=", "F5.1", &P::TRUNC, "F5.0", 999.95f},
        {" ISBMOD=", "I2", &P::ISBMOD},
        {" IPRPG1=", "I5", &P::IPRPG1},
        {" IPRPG2=", "I5", &P::IPRPG2}}},
      // Optional: the analysis mode and the profile decomposition's
      // significance and residual passes.
      {"DECOMP",
       {{"     MODE=", "I2", &P::MODE},
        {" SIGNIF=", "F5.1", &P::SIGNIF},
        {" PASSES=", "I2", &P::PASSES}},
       {},
       &P::DECOMP},
  };
  return kTable;
}

namespace {

// The reader's layout: the keyword's and the labels' columns skipped.
std::string readLayout(const KeywordRecordFormat& r) {
  // For RUNPR1 this gives (6X,10X,F10.6,10X,I2,8X,F5.1,8X,F5.1): the keyword's six columns, then
  // each label's width followed by its field's edit.
  std::string text = "(" + std::to_string(r.keyword.size()) + "X";
  for (const KeywordField& f : r.fields) {
    if (!f.label.empty()) text += "," + std::to_string(f.label.size()) + "X";
    text += "," + std::string(f.edit);
  }
  return text + ")";
}

// The writer's layout: keyword, labels and note as written; `wide` takes
// the wide edit of the fields that have one.
std::string writeLayout(const KeywordRecordFormat& r, bool wide) {
  std::string text = "('" + std::string(r.keyword) + "'";
  for (const KeywordField& f : r.fields) {
    if (!f.label.empty()) text += ",'" + std::string(f.label) + "'";
    // Only PROGR3's TRUNC has a wide edit; with `wide` set it is written F5.0 over the same five
    // columns.
    text += "," + std::string(wide && !f.wideEdit.empty() ? f.wideEdit : f.edit);
  }
  // The note, which only UNITS carries, is written as a literal behind the last field.
  if (!r.note.empty()) text += ",'" + std::string(r.note) + "'";
  return text + ")";
}

bool hasWideField(const KeywordRecordFormat& r) {
  for (const KeywordField& f : r.fields)
    if (!f.wideEdit.empty()) return true;
  return false;
}

ParameterFileLayouts buildLayouts() {
  ParameterFileLayouts layouts;
  for (const KeywordRecordFormat& r : keywordTable()) {
    std::optional<Layout> wide;
    // writeWide stays empty for every record without a wide field, so it may be dereferenced only
    // where hasWideField holds.
    if (hasWideField(r)) wide.emplace(writeLayout(r, true));
    layouts.records.push_back({r, Layout(readLayout(r)), Layout(writeLayout(r, false)), wide});
  }
  return layouts;
}

}  // namespace

const ParameterFileLayouts& parameterFileLayouts() {
  static const ParameterFileLayouts kLayouts = buildLayouts();
  return kLayouts;
}

}  // namespace draveko
