#include "driver/parameters.h"

#include <cstring>

namespace draveko {

void readParameters(PatternStore& S, Units& U, Params& P, int unit, const std::string& fileName) {
  static const Layout kA80("(A80)");
  static const Layout kA6("(A6)");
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

  U.read(unit, kA80, {Target(S.TITLE)});
  Text<80> line;
  char keyword[6];
  for (int record = 2;; ++record) {
    U.read(unit, kA80, {Target(line)});
    const std::string where = "record " + std::to_string(record) + " of file " + fileName;
    readFromText(line.view(), kA6, {Target(keyword, 6)}, where);
    const std::string_view kw(keyword, 6);
    auto row = [&](const Layout& layout, std::initializer_list<Target> targets) {
      readFromText(line.view(), layout, targets, where);
    };
    if (kw == "BLANK ") {
      continue;
    } else if (kw == "IOPAR ") {
      row(kIopar, {Target(S.IOPAR(1)), Target(S.IOPAR(2)), Target(S.IOPAR(3)), Target(S.IOPAR(4)),
                   Target(S.IOPAR(5))});
    } else if (kw == "UNITS ") {
      row(kUnits, {Target(P.KEEPRW), Target(P.KEEPOB), Target(P.KEEPCA), Target(P.KEEPDI),
                   Target(P.KEEPBG)});
    } else if (kw == "RUNPR1") {
      row(kRunpr1, {Target(P.STEPW), Target(P.IBROAD), Target(P.HWBST), Target(P.SKEW)});
    } else if (kw == "RUNPR2") {
      row(kRunpr2, {Target(P.MAXPNT), Target(P.IPGST), Target(P.HWMIN), Target(P.REFLIN)});
    } else if (kw == "SKIPPR") {
      row(kSkippr, {Target(P.SKWPOS), Target(P.ISKIP1), Target(P.ISKIP2)});
    } else if (kw == "AMORPH") {
      row(kAmorph, {Target(P.CURV), Target(P.NC1), Target(P.NC2)});
    } else if (kw == "INSTRU") {
      row(kInstru, {Target(P.IDIFFR), Target(P.IALFA2), Target(P.LAAG), Target(P.FRNL)});
    } else if (kw == "GUINIE") {
      row(kGuinie, {Target(P.THMON), Target(P.RADIUS), Target(P.FM), Target(P.GAMMA)});
    } else if (kw == "WAVEL ") {
      row(kWavel, {Target(P.DLOL), Target(P.IHELP)});
    } else if (kw == "PROGR1") {
      row(kProgr1, {Target(P.IPRNT1), Target(P.IPRNT2), Target(P.MAXPK), Target(P.IASMRF),
                    Target(P.ITERSG)});
    } else if (kw == "PROGR2") {
      row(kProgr2, {Target(P.RATHWB), Target(P.DSTMIN), Target(P.FACSTD), Target(P.STDMIN)});
    } else if (kw == "PROGR3") {
      row(kProgr3, {Target(P.TRUNC), Target(P.ISBMOD), Target(P.IPRPG1), Target(P.IPRPG2)});
    } else {
      // The first record with an unknown keyword ends the parameter section.
      return;
    }
  }
}

void echoParameters(PatternStore& S, Units& U, const Params& P) {
  static const Layout kEcho1(
      "(107H1 ISKIP1 ISKIP2    NC1    NC2   CURV               IPRNT1 IPRNT2   LAAG IBROAD "
      "IALFA2  GAMMA  REFLIN HWBST //1H ,4I7,F7.2,14X,5I7,3F7.2)");
  static const Layout kEcho2(
      "(/108H0   STEPW  THMON RADIUS     FM   DLOL RATHWB SKWPOS  MAXPK DSTMIN MAXPNT   FRNL  "
      "IPGST        IASMRF   SKEW //1H ,F8.6,3F7.2,F7.5,2F7.2,I7,F7.2,I7,F7.2,I7,7X,I7,F7.1)");
  static const Layout kEcho3(
      "(//38H0   HWMIN FACSTD IDIFFR STDMIN ITERSG //1H ,F8.1,F7.1,I7,F7.2,I7)");
  const int L = S.IOPAR(4);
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
}

}  // namespace draveko
