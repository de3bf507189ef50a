// The record layouts: parsing a layout's text into items, the editors that
// write one field, the reading of one field, and the walk over the items
// that drives writing and reading.
#include "records/layout.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "records/fail.h"

namespace draveko {

// ---------------------------------------------------------------- parsing

namespace {

[[noreturn]] void layoutFault(const std::string& text, size_t offset, const std::string& what) {
  fail("layout \"" + text + "\" at offset " + std::to_string(offset) + ": " + what,
       kExitInternal);
}

// Turns the text of a layout into its items. The outer parentheses become
// the first and the last item; every group's open and close item name each
// other (Item::match).
class Parser {
 public:
  explicit Parser(const std::string& text) : t_(text) {}

  std::vector<Layout::Item> parse() {
    skipBlanks();
    if (!take('(')) layoutFault(t_, p_, "a layout starts with a left parenthesis");
    openGroups_.push_back(0);
    items_.push_back(Layout::Item{Layout::Item::Kind::GroupOpen});
    for (;;) {
      skipBlanks();
      if (p_ >= t_.size()) layoutFault(t_, p_, "missing right parenthesis");
      const char c = t_[p_];
      if (c == ',') {
        ++p_;
      } else if (c == ')') {
        ++p_;
        if (closeGroup()) return std::move(items_);
      } else if (c == '/') {
        ++p_;
        items_.push_back(Layout::Item{Layout::Item::Kind::Slash});
      } else {
        parseItem();
      }
    }
  }

 private:
  // A right parenthesis: closes the innermost open group. Returns true
  // when it closed the outer parentheses (nothing may follow them).
  bool closeGroup() {
    Layout::Item close{Layout::Item::Kind::GroupClose};
    const int openIdx = openGroups_.back();
    openGroups_.pop_back();
    Layout::Item& open = items_[static_cast<size_t>(openIdx)];
    close.match = openIdx;
    open.match = static_cast<int>(items_.size());
    close.repeat = open.repeat;
    items_.push_back(close);
    if (!openGroups_.empty()) return false;
    skipBlanks();
    if (p_ != t_.size()) layoutFault(t_, p_, "text after the final parenthesis");
    return true;
  }

  // One item with its optional count in front: a group, a literal, a skip
  // or a data field.
  void parseItem() {
    const size_t start = p_;
    int count = -1;  // -1: no count written
    if (std::isdigit(static_cast<unsigned char>(t_[p_]))) count = number();
    skipBlanks();
    if (p_ >= t_.size()) layoutFault(t_, p_, "layout ends inside an item");
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t_[p_])));
    switch (c) {
      case '(':
        ++p_;
        openGroup(count, start);
        break;
      case 'H':
        ++p_;
        countedLiteral(count, start);
        break;
      case '\'':
        quotedLiteral(count, start);
        break;
      case 'X': {
        ++p_;
        Layout::Item x{Layout::Item::Kind::X};
        x.w = count < 0 ? 1 : count;
        items_.push_back(x);
        break;
      }
      default:
        dataField(c, count, start);
        break;
    }
  }

  // "n(": a group repeated n times (once without a count).
  void openGroup(int count, size_t start) {
    Layout::Item g{Layout::Item::Kind::GroupOpen};
    g.repeat = repeatCount(count, start);
    openGroups_.push_back(static_cast<int>(items_.size()));
    items_.push_back(g);
  }

  // "nH": the next n characters as they stand.
  void countedLiteral(int count, size_t start) {
    if (count < 0) layoutFault(t_, start, "H literal without a count");
    if (p_ + static_cast<size_t>(count) > t_.size())
      layoutFault(t_, start, "H literal runs past the end");
    Layout::Item lit{Layout::Item::Kind::Literal};
    lit.literal = t_.substr(p_, static_cast<size_t>(count));
    p_ += static_cast<size_t>(count);
    items_.push_back(lit);
  }

  // '...': the quoted text, a doubled quote standing for one.
  void quotedLiteral(int count, size_t start) {
    if (count >= 0) layoutFault(t_, start, "a literal takes no repeat count");
    ++p_;
    Layout::Item lit{Layout::Item::Kind::Literal};
    for (;;) {
      if (p_ >= t_.size()) layoutFault(t_, start, "unterminated literal");
      if (t_[p_] != '\'') {
        lit.literal += t_[p_++];
      } else if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
        lit.literal += '\'';
        p_ += 2;
      } else {
        ++p_;
        break;
      }
    }
    items_.push_back(lit);
  }

  // "nIw", "nFw.d", "nEw.d", "nAw" or "nA": a data field repeated n times.
  void dataField(char letter, int count, size_t start) {
    Layout::Item f{Layout::Item::Kind::I};
    f.repeat = repeatCount(count, start);
    ++p_;
    switch (letter) {
      case 'I':
        f.kind = Layout::Item::Kind::I;
        f.w = widthRequired(start);
        break;
      case 'F':
      case 'E':
        f.kind = letter == 'F' ? Layout::Item::Kind::F : Layout::Item::Kind::E;
        f.w = widthRequired(start);
        f.d = decimalsRequired(start);
        if (f.kind == Layout::Item::Kind::E && f.d < 1)
          layoutFault(t_, start, "E fields need at least one digit");
        break;
      case 'A':
        f.kind = Layout::Item::Kind::A;
        skipBlanks();
        f.w = (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ? number() : 0;
        break;
      default:
        layoutFault(t_, start, std::string("unknown item '") + t_[start] + "'");
    }
    items_.push_back(f);
  }

  int repeatCount(int count, size_t start) const {
    const int repeat = count < 0 ? 1 : count;
    if (repeat < 1) layoutFault(t_, start, "a repeat count must be at least 1");
    return repeat;
  }

  void skipBlanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }
  bool take(char c) {
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  int number() {
    long v = 0;
    while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
      v = v * 10 + (t_[p_] - '0');
      if (v > 100000) layoutFault(t_, p_, "number too large");
      ++p_;
    }
    return static_cast<int>(v);
  }
  int widthRequired(size_t start) {
    skipBlanks();
    if (p_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[p_])))
      layoutFault(t_, start, "field without a width");
    int w = number();
    if (w < 1) layoutFault(t_, start, "field width must be at least 1");
    return w;
  }
  // The ".d" behind the width of an F or E field.
  int decimalsRequired(size_t start) {
    skipBlanks();
    if (!take('.')) layoutFault(t_, start, "F and E fields need .d");
    skipBlanks();
    if (p_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[p_])))
      layoutFault(t_, start, "F and E fields need .d");
    return number();
  }

  const std::string& t_;
  size_t p_ = 0;
  std::vector<Layout::Item> items_;
  std::vector<int> openGroups_;  // items_ indices of the groups not yet closed
};

// A field that takes a value (writing) or a target (reading).
bool isDataEdit(Layout::Item::Kind k) {
  using K = Layout::Item::Kind;
  return k == K::I || k == K::F || k == K::E || k == K::A;
}

}  // namespace

// ---------------------------------------------------------------- editors

namespace {

std::string stars(int w) { return std::string(static_cast<size_t>(w), '*'); }

std::string rightJustify(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// I field: the decimal integer right-justified in w columns (asterisks when
// it needs more).
void appendInteger(std::string& out, int32_t v, int w) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const size_t n = static_cast<size_t>(res.ptr - buf);
  if (n > static_cast<size_t>(w)) {
    out.append(static_cast<size_t>(w), '*');
    return;
  }
  out.append(static_cast<size_t>(w) - n, ' ');
  out.append(buf, n);
}

// The digits of a >= 0 rounded to d decimals by std::to_chars (the exact
// binary value rounded to nearest, ties to even), with a decimal point
// after a d of 0 ("12."). Returns the length; 0 when they do not fit.
size_t fixedDigits(float a, int d, char* buf, size_t cap) {
  const auto res = std::to_chars(buf, buf + cap, a, std::chars_format::fixed, d);
  if (res.ec != std::errc()) return 0;
  size_t n = static_cast<size_t>(res.ptr - buf);
  if (d == 0) {
    if (n >= cap) return 0;
    buf[n++] = '.';
  }
  return n;
}

// F field: the value rounded to d decimals, right-justified in w columns.
// The digits are formed in a room of w + 2 characters (a field that needs
// more cannot hold them); fields wider than the usual 128 columns take a
// room of their own.
void appendFixed(std::string& out, float v, int w, int d) {
  const size_t width = static_cast<size_t>(w);
  char stackRoom[128];
  std::string wideRoom;
  char* buf = stackRoom;
  size_t cap = sizeof stackRoom;
  if (width + 2 > cap) {
    wideRoom.resize(width + 2);
    buf = wideRoom.data();
    cap = wideRoom.size();
  }
  const size_t n = std::isfinite(v) ? fixedDigits(std::fabs(v), d, buf, cap) : 0;
  if (n == 0) {
    out.append(width, '*');
    return;
  }
  // A negative value keeps its sign even when it rounds to zero; a
  // negative zero is written as zero.
  const size_t sign = v < 0.0f ? 1 : 0;
  const char* digits = buf;
  size_t len = n;
  if (sign + len > width) {
    // No room for the 0 before the decimal point: the field starts with it.
    if (len >= 2 && buf[0] == '0' && buf[1] == '.' && sign + len - 1 <= width) {
      ++digits;
      --len;
    } else {
      out.append(width, '*');
      return;
    }
  }
  out.append(width - sign - len, ' ');
  if (sign) out += '-';
  out.append(digits, len);
}

}  // namespace

std::string editInteger(int32_t v, int w) {
  std::string s;
  appendInteger(s, v, w);
  return s;
}

std::string editFixed(float v, int w, int d) {
  std::string s;
  appendFixed(s, v, w, d);
  return s;
}

// E field: "0.ddddE+xx" with d digits, right-justified in w columns; the 0
// goes when there is no room for it, an exponent above 99 takes the place
// of the E ("0.dddd+100"), and asterisks fill a field too narrow.
std::string editExponent(float v, int w, int d) {
  if (!std::isfinite(v)) return stars(w);
  std::string mant;
  int exp10 = 0;
  if (v == 0.0f) {
    mant.assign(static_cast<size_t>(d), '0');
  } else {
    // d digits, the point and the exponent: a room of d + 8 characters
    // (beyond the usual 128 a room of its own).
    char stackRoom[128];
    std::string wideRoom;
    char* room = stackRoom;
    size_t cap = sizeof stackRoom;
    if (static_cast<size_t>(d) + 8 > cap) {
      wideRoom.resize(static_cast<size_t>(d) + 8);
      room = wideRoom.data();
      cap = wideRoom.size();
    }
    auto res = std::to_chars(room, room + cap, std::fabs(v), std::chars_format::scientific, d - 1);
    if (res.ec != std::errc()) return stars(w);
    std::string s(room, res.ptr);  // d.ddde+XX
    size_t epos = s.find('e');
    for (size_t i = 0; i < epos; ++i)
      if (s[i] != '.') mant += s[i];
    exp10 = std::atoi(s.c_str() + epos + 1) + 1;
  }
  std::string ex;
  int ae = exp10 < 0 ? -exp10 : exp10;
  if (ae <= 99) {
    ex = std::string("E") + (exp10 < 0 ? '-' : '+') + (ae < 10 ? "0" : "") + std::to_string(ae);
  } else {
    ex = std::string(exp10 < 0 ? "-" : "+") + std::to_string(ae);
  }
  std::string sign = v < 0.0f ? "-" : "";
  std::string full = sign + "0." + mant + ex;
  if (static_cast<int>(full.size()) <= w) return rightJustify(full, w);
  std::string shortForm = sign + "." + mant + ex;
  if (static_cast<int>(shortForm.size()) <= w) return rightJustify(shortForm, w);
  return stars(w);
}

// ---------------------------------------------------------------- reading fields

namespace {

// A field of a record quoted for a message: bytes that are not printable
// (a damaged file, another encoding) shown as \xHH.
std::string quotedField(std::string_view field) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string q = "\"";
  for (char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      q += ch;
    } else {
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 15];
    }
  }
  return q + "\"";
}

// Field text of one numeric input field: blanks and tabs removed.
std::string squeeze(std::string_view field) {
  std::string s;
  s.reserve(field.size());
  for (char c : field)
    if (c != ' ' && c != '\t') s += c;
  return s;
}

// An integer field: optional sign and digits, blanks and tabs ignored; all
// blank reads 0.
int32_t readInteger(RecordSource& src, std::string_view field, size_t column) {
  std::string s = squeeze(field);
  if (s.empty()) return 0;
  size_t p = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (p == s.size()) src.badData(column, "no digits in integer field " + quotedField(field));
  long long v = 0;
  for (size_t i = p; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i])))
      src.badData(column, "not an integer: " + quotedField(field));
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) src.badData(column, "integer too large: " + quotedField(field));
  }
  if (s[0] == '-') v = -v;
  if (v > 2147483647LL) src.badData(column, "integer too large: " + quotedField(field));
  return static_cast<int32_t>(v);
}

// A real field (F or E), blanks and tabs ignored: an optional sign, digits
// with an optional decimal point, an optional exponent (E or D with an
// optional sign, or a sign alone); all blank reads 0. Without a decimal
// point the rightmost d digits are the fraction. The number is converted
// by std::from_chars to the nearest float (or, for a tool's double target,
// the nearest double), ties to even; below the smallest real it reads as
// zero, above the largest it is refused.
class RealFieldReader {
 public:
  RealFieldReader(RecordSource& src, std::string_view field, size_t column)
      : src_(src), field_(field), column_(column) {}
  RealFieldReader(const RealFieldReader&) = delete;
  RealFieldReader& operator=(const RealFieldReader&) = delete;

  template <class Real>
  Real read(int d) {
    squeezeField();
    if (n_ == 0) return Real(0);
    scanMantissa();
    if (p_ < n_) scanExponent();
    if (!point_) exponent_ -= d;
    const Real v = convert<Real>();
    return negative_ ? -v : v;
  }

 private:
  // Ends the run (through the source), naming the column.
  void bad(const char* what) {
    src_.badData(column_, std::string(what) + ": " + quotedField(field_));
  }
  bool digit(size_t i) const { return std::isdigit(static_cast<unsigned char>(s_[i])) != 0; }

  // The field without its blanks and tabs, in a buffer on the stack for
  // the field widths of the layouts (a wider field takes the heap).
  void squeezeField() {
    if (field_.size() > sizeof small_) {
      large_.resize(field_.size());
      s_ = large_.data();
    }
    for (char c : field_)
      if (c != ' ' && c != '\t') s_[n_++] = c;
  }

  // The sign, the digits before the point, the point and the digits after.
  void scanMantissa() {
    if (s_[p_] == '+' || s_[p_] == '-') negative_ = s_[p_++] == '-';
    intBegin_ = p_;
    while (p_ < n_ && digit(p_)) ++p_;
    intEnd_ = fracBegin_ = fracEnd_ = p_;
    if (p_ < n_ && s_[p_] == '.') {
      point_ = true;
      fracBegin_ = ++p_;
      while (p_ < n_ && digit(p_)) ++p_;
      fracEnd_ = p_;
    }
    if (intBegin_ == intEnd_ && fracBegin_ == fracEnd_) bad("not a number");
  }

  // The rest of the field: E or D (or a sign alone), a sign, digits.
  void scanExponent() {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])));
    if (c == 'E' || c == 'D')
      ++p_;
    else if (c != '+' && c != '-')
      bad("not a number");
    bool negativeExponent = false;
    if (p_ < n_ && (s_[p_] == '+' || s_[p_] == '-')) negativeExponent = s_[p_++] == '-';
    if (p_ == n_) bad("exponent without digits");
    while (p_ < n_) {
      if (!digit(p_)) bad("not a number");
      exponent_ = exponent_ * 10 + (s_[p_++] - '0');
      if (exponent_ > 100000) bad("exponent out of range");
    }
    if (negativeExponent) exponent_ = -exponent_;
  }

  // The magnitude: most fields of a single-precision target in one exact
  // operation, any other number normalised to "int.fraction e exponent" for
  // std::from_chars.
  template <class Real>
  Real convert() {
    if constexpr (std::is_same_v<Real, float>) {
      float quick = 0.0f;
      if (convertInOneOperation(quick)) return quick;
    }
    char normSmall[96];
    std::string normLarge;
    const size_t need = (intEnd_ - intBegin_) + (fracEnd_ - fracBegin_) + 32;
    char* norm = normSmall;
    if (need > sizeof normSmall) {
      normLarge.resize(need);
      norm = normLarge.data();
    }
    char* o = norm;
    if (intBegin_ == intEnd_) *o++ = '0';
    o = std::copy(s_ + intBegin_, s_ + intEnd_, o);
    if (fracBegin_ != fracEnd_) {
      *o++ = '.';
      o = std::copy(s_ + fracBegin_, s_ + fracEnd_, o);
    }
    *o++ = 'e';
    o = std::to_chars(o, norm + need, exponent_).ptr;
    Real v = 0;
    const auto res = std::from_chars(norm, o, v);
    if (res.ec == std::errc::result_out_of_range) return Real(outOfRange());
    if (res.ec != std::errc() || res.ptr != o) bad("not a number");
    return v;
  }

  // The digits as an integer m and the power of ten e they are scaled by
  // (the written exponent less the digits after the point). Where m is at
  // most 2^24 and e at most 10 either way, m and 10^e are both exact reals,
  // and the one multiplication or division of them rounds m * 10^e to the
  // nearest real, ties to even, as std::from_chars does (real arithmetic
  // in single precision, not in a wider format). False for any other
  // number.
  bool convertInOneOperation(float& v) const {
    static_assert(FLT_EVAL_METHOD == 0);
    static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                             1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    constexpr uint32_t kLargest = uint32_t{1} << 24;
    uint32_t m = 0;
    for (size_t i = intBegin_; i < fracEnd_; ++i) {
      if (i == intEnd_) i = fracBegin_;  // the point
      if (i == fracEnd_) break;
      m = m * 10 + static_cast<uint32_t>(s_[i] - '0');
      if (m > kLargest) return false;
    }
    const long e = exponent_ - static_cast<long>(fracEnd_ - fracBegin_);
    if (e < -10 || e > 10) return false;
    const float exact = static_cast<float>(m);
    v = e >= 0 ? exact * kPowersOfTen[e] : exact / kPowersOfTen[-e];
    return true;
  }

  // Below the smallest real reads as zero; above the largest is refused.
  float outOfRange() {
    size_t lead = intBegin_;
    while (lead < intEnd_ && s_[lead] == '0') ++lead;
    if (exponent_ + static_cast<long>(intEnd_ - lead) > 0) bad("number out of range");
    return 0.0f;
  }

  RecordSource& src_;
  const std::string_view field_;
  const size_t column_;
  char small_[64];
  std::string large_;
  char* s_ = small_;  // the squeezed field
  size_t n_ = 0;      // its length
  size_t p_ = 0;      // the scan position
  bool negative_ = false;
  size_t intBegin_ = 0, intEnd_ = 0;    // the digits before the point
  bool point_ = false;                  // a decimal point is written
  size_t fracBegin_ = 0, fracEnd_ = 0;  // the digits after it
  long exponent_ = 0;                   // the written exponent, less d without a point
};

}  // namespace

// ---------------------------------------------------------------- walking

namespace {

// Walks a write list (Value) or a read list (Target) element by element:
// a span stands for its elements, an empty span for none.
template <class Entry>
class ListCursor {
 public:
  explicit ListCursor(std::span<const Entry> list) : list_(list) { skipEmpty(); }
  bool done() const { return i_ >= list_.size(); }
  const Entry& entry() const { return list_[i_]; }
  size_t element() const { return e_; }
  void advance() {
    ++e_;
    if (e_ >= list_[i_].count()) {
      e_ = 0;
      ++i_;
      skipEmpty();
    }
  }

 private:
  void skipEmpty() {
    while (i_ < list_.size() && list_[i_].count() == 0) ++i_;
  }
  std::span<const Entry> list_;
  size_t i_ = 0, e_ = 0;
};

// The walk shared by writing and reading: goes through the items in order,
// repeating groups, handing every item to `Ops` (WriteOps or ReadOps), and
// ends the statement at the first data field (or the final parenthesis)
// that finds the list exhausted. Values left at the final parenthesis begin
// a new record at the reversion point.
template <class Ops>
class Walker {
 public:
  Walker(const std::vector<Layout::Item>& items, int reversionStart, Ops& ops)
      : items_(items), reversionStart_(reversionStart), ops_(ops) {}

  void run() {
    consumedAtRecordStart_ = ops_.consumed();
    while (step(items_[static_cast<size_t>(pc_)])) {
    }
  }

 private:
  using K = Layout::Item::Kind;
  static constexpr int kMaxDepth = 64;
  struct Level {
    int open;       // index of the group's GroupOpen
    int remaining;  // passes through the group still to make
  };

  // Handles the item at pc_; false when the statement has ended.
  bool step(const Layout::Item& it) {
    switch (it.kind) {
      case K::I:
      case K::F:
      case K::E:
      case K::A:
        return dataField(it);
      case K::X:
        ops_.skip(it.w);
        break;
      case K::Literal:
        ops_.literal(it.literal);
        break;
      case K::Slash:
        ops_.slash();
        break;
      case K::GroupOpen:
        if (depth_ == kMaxDepth) fail("layout nested too deeply", kExitInternal);
        levels_[depth_++] = Level{pc_, it.repeat};
        break;
      case K::GroupClose:
        return pc_ == last() ? finalParenthesis() : closeGroup();
    }
    ++pc_;
    return true;
  }

  // A data field and its repeats, each taking the next list element.
  bool dataField(const Layout::Item& it) {
    for (int r = 0; r < it.repeat; ++r) {
      if (ops_.exhausted()) {
        ops_.end();
        return false;
      }
      ops_.data(it);
    }
    ++pc_;
    return true;
  }

  // The close of an inner group: another pass, or on behind the group.
  bool closeGroup() {
    Level& level = levels_[depth_ - 1];
    if (--level.remaining > 0) {
      pc_ = level.open + 1;
    } else {
      --depth_;
      ++pc_;
    }
    return true;
  }

  // The final parenthesis: the end, or a new record resuming at the last
  // group of the outermost level (or the start) while values remain.
  bool finalParenthesis() {
    if (ops_.exhausted()) {
      ops_.end();
      return false;
    }
    if (reverted_ && ops_.consumed() == consumedAtRecordStart_)
      fail("layout consumes no value on reversion", kExitInternal);
    reverted_ = true;
    consumedAtRecordStart_ = ops_.consumed();
    ops_.newRecord();
    depth_ = 0;
    pc_ = reversionStart_ == 0 ? 1 : reversionStart_;
    return true;
  }

  int last() const { return static_cast<int>(items_.size()) - 1; }

  const std::vector<Layout::Item>& items_;
  const int reversionStart_;
  Ops& ops_;
  Level levels_[kMaxDepth];
  int depth_ = 0;
  int pc_ = 1;  // the item at hand; item 0 is the outer parenthesis
  size_t consumedAtRecordStart_ = 0;
  bool reverted_ = false;
};

template <class Ops>
void walk(const std::vector<Layout::Item>& items, int reversionStart, Ops& ops) {
  Walker<Ops>(items, reversionStart, ops).run();
}

// Writing: every data field edits the next value into the record, which
// goes to the sink at a slash, at a reversion and at the end.
class WriteOps {
 public:
  WriteOps(RecordSink& sink, std::span<const Value> values, const std::string& layoutText)
      : sink_(sink), cur_(values), text_(layoutText), rec_(sink.recordBuffer()) {
    rec_.clear();
  }
  bool exhausted() const { return cur_.done(); }
  size_t consumed() const { return count_; }
  void data(const Layout::Item& it) {
    using K = Layout::Item::Kind;
    switch (it.kind) {
      case K::I:
        appendInteger(rec_, integerValue(), it.w);
        break;
      case K::F:
        appendFixed(rec_, realValue(), it.w, it.d);
        break;
      case K::E:
        rec_ += editExponent(realValue(), it.w, it.d);
        break;
      case K::A:
        appendText(it.w);
        break;
      default:
        break;
    }
    cur_.advance();
    ++count_;
    // A value stands in the record now, even an empty text: the record is
    // written at the end.
    afterSlash_ = false;
  }
  void skip(int n) { rec_.append(static_cast<size_t>(n), ' '); }
  void literal(const std::string& s) { rec_ += s; }
  void newRecord() {
    sink_.putRecord(rec_);
    rec_.clear();
    afterSlash_ = false;
  }
  void slash() {
    newRecord();
    afterSlash_ = true;
  }
  // The statement ends: the current record is written, unless a slash
  // behind the last value began it and nothing was put into it (a slash
  // behind the last value leaves no empty record behind; a statement
  // without values writes all its records).
  void end() {
    if (rec_.empty() && afterSlash_ && count_ > 0) return;
    newRecord();
  }

 private:
  int32_t integerValue() const {
    const Value& v = cur_.entry();
    if (v.kind() == Value::Kind::Int) return v.i();
    if (v.kind() != Value::Kind::IntArray) mismatch("an integer");
    return v.ia()[cur_.element()];
  }
  float realValue() const {
    const Value& v = cur_.entry();
    if (v.kind() == Value::Kind::Real) return v.r();
    if (v.kind() != Value::Kind::RealArray) mismatch("a real");
    return v.ra()[cur_.element()];
  }
  // A field: the text right-justified in w columns, or its first w
  // characters when longer; A without a width: the text as it stands.
  void appendText(int w) {
    const Value& v = cur_.entry();
    if (v.kind() != Value::Kind::Text) mismatch("a text");
    const std::string_view t = v.t();
    const size_t width = static_cast<size_t>(w);
    if (w == 0 || width == t.size()) {
      rec_ += t;
    } else if (width > t.size()) {
      rec_.append(width - t.size(), ' ');
      rec_ += t;
    } else {
      rec_ += t.substr(0, width);
    }
  }
  [[noreturn]] void mismatch(const char* wanted) const {
    fail("layout \"" + text_ + "\": value " + std::to_string(count_ + 1) + " is not " + wanted,
         kExitInternal);
  }
  RecordSink& sink_;
  ListCursor<Value> cur_;
  const std::string& text_;
  std::string& rec_;
  size_t count_ = 0;
  bool afterSlash_ = false;
};

// Reading: every data field reads the next columns of the record into the
// next target; a slash and a reversion fetch the next record.
class ReadOps {
 public:
  ReadOps(RecordSource& src, std::span<const Target> targets, const std::string& layoutText,
          MissingFields missing)
      : src_(src), cur_(targets), text_(layoutText), missing_(missing) {
    fetch();
  }
  bool exhausted() const { return cur_.done(); }
  size_t consumed() const { return count_; }
  void data(const Layout::Item& it) {
    using K = Layout::Item::Kind;
    const Target& t = cur_.entry();
    const int w = it.kind == K::A && it.w == 0 ? static_cast<int>(t.tlen()) : it.w;
    if (missing_ == MissingFields::Refused && col_ >= rec_.size())
      src_.badData(col_ + 1, "the record ends before this field, and more values are "
                             "expected: an empty or short record inside the data");
    const std::string_view field = take(w);
    const size_t column = col_ - static_cast<size_t>(w) + 1;
    switch (it.kind) {
      case K::I:
        if (t.kind() != Target::Kind::Int) mismatch("an integer");
        *t.i() = readInteger(src_, field, column);
        break;
      case K::F:
      case K::E:
        if (t.kind() == Target::Kind::Decimal)
          *t.d() = asWritten(field, column, it.d);
        else
          storeReal(t, RealFieldReader(src_, field, column).read<float>(it.d));
        break;
      case K::A:
        if (t.kind() != Target::Kind::Text) mismatch("a text");
        storeText(t, field);
        break;
      default:
        break;
    }
    cur_.advance();
    ++count_;
  }
  void skip(int n) { take(n); }
  void literal(const std::string& s) { take(static_cast<int>(s.size())); }
  void newRecord() { fetch(); }
  void slash() { fetch(); }
  void end() {}
  // The column behind the last item read.
  size_t column() const { return col_; }

 private:
  // A real field for a tool's double target: the decimal as written; a
  // field holding asterisks (the writer's mark of a value too wide for the
  // field) is NaN.
  double asWritten(std::string_view field, size_t column, int d) const {
    if (field.find('*') != std::string_view::npos) return std::numeric_limits<double>::quiet_NaN();
    return RealFieldReader(src_, field, column).read<double>(d);
  }
  void storeReal(const Target& t, float r) const {
    if (t.kind() == Target::Kind::Real)
      *t.r() = r;
    else if (t.kind() == Target::Kind::RealArray)
      t.ra()[cur_.element()] = r;
    else
      mismatch("a real");
  }
  // A field wider than the text keeps its rightmost characters; a
  // narrower one is padded with blanks.
  static void storeText(const Target& t, std::string_view field) {
    const size_t len = t.tlen();
    char* out = t.t();
    if (field.size() >= len) {
      field.copy(out, len, field.size() - len);
    } else {
      field.copy(out, field.size());
      std::fill(out + field.size(), out + len, ' ');
    }
  }
  void fetch() {
    if (!src_.nextRecord(rec_)) src_.pastEnd();
    col_ = 0;
  }
  // The next n columns of the record, padded with blanks past its end.
  std::string_view take(int n) {
    size_t need = col_ + static_cast<size_t>(n);
    std::string_view out;
    if (need <= rec_.size()) {
      out = rec_.substr(col_, static_cast<size_t>(n));
    } else {
      pad_.assign(static_cast<size_t>(n), ' ');
      if (col_ < rec_.size()) rec_.substr(col_).copy(pad_.data(), rec_.size() - col_);
      out = pad_;
    }
    col_ = need;
    return out;
  }
  [[noreturn]] void mismatch(const char* wanted) const {
    fail("layout \"" + text_ + "\": target " + std::to_string(count_ + 1) + " is not " + wanted,
         kExitInternal);
  }
  RecordSource& src_;
  ListCursor<Target> cur_;
  const std::string& text_;
  MissingFields missing_;
  std::string_view rec_;
  std::string pad_;
  size_t col_ = 0;
  size_t count_ = 0;
};

// The walk of fieldWidth: goes through the fields as a write of n values
// would, and keeps the width of the n-th.
class FieldWidthOps {
 public:
  explicit FieldWidthOps(size_t n) : n_(n) {}
  bool exhausted() const { return seen_ >= n_; }
  size_t consumed() const { return seen_; }
  void data(const Layout::Item& it) {
    ++seen_;
    width_ = it.w;
  }
  void skip(int) {}
  void literal(const std::string&) {}
  void newRecord() {}
  void slash() {}
  void end() {}
  int width() const { return width_; }

 private:
  size_t n_;
  size_t seen_ = 0;
  int width_ = 0;
};

// The only record of a read from text.
class TextSource : public RecordSource {
 public:
  TextSource(std::string_view text, const std::string& what) : text_(text), what_(what) {}
  bool nextRecord(std::string_view& record) override {
    if (used_) return false;
    used_ = true;
    record = text_;
    return true;
  }
  [[noreturn]] void badData(size_t column, const std::string& what) override {
    fail(what_ + ", column " + std::to_string(column) + ": " + what, kExitIo);
  }
  [[noreturn]] void pastEnd() override { fail(what_ + ": the record is too short", kExitIo); }

 private:
  std::string_view text_;
  const std::string& what_;
  bool used_ = false;
};
}  // namespace

Layout::Layout(std::string_view text) : text_(text) {
  items_ = Parser(text_).parse();
  // Reversion point: the last group opened at the outermost level.
  int depth = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.kind == Item::Kind::GroupOpen) {
      if (depth == 1) reversionStart_ = static_cast<int>(i);
      ++depth;
    } else if (it.kind == Item::Kind::GroupClose) {
      --depth;
    } else if (isDataEdit(it.kind)) {
      hasData_ = true;
    }
  }
}

void Layout::write(RecordSink& sink, std::span<const Value> values) const {
  WriteOps ops(sink, values, text_);
  if (!hasData_ && !ops.exhausted())
    fail("layout \"" + text_ + "\" has no field for its values", kExitInternal);
  walk(items_, reversionStart_, ops);
}

size_t Layout::read(RecordSource& source, std::span<const Target> targets,
                    MissingFields missing) const {
  ReadOps ops(source, targets, text_, missing);
  if (!hasData_ && !ops.exhausted())
    fail("layout \"" + text_ + "\" has no field for its targets", kExitInternal);
  walk(items_, reversionStart_, ops);
  return ops.column();
}

int Layout::fieldWidth(size_t n) const {
  if (n == 0 || !hasData_) return 0;
  FieldWidthOps ops(n);
  walk(items_, reversionStart_, ops);
  return ops.width();
}

size_t readFromText(std::string_view text, const Layout& layout, std::span<const Target> targets,
                    const std::string& what, MissingFields missing) {
  TextSource src(text, what);
  return layout.read(src, targets, missing);
}

size_t readFromText(std::string_view text, const Layout& layout,
                    std::initializer_list<Target> targets, const std::string& what,
                    MissingFields missing) {
  return readFromText(text, layout, std::span<const Target>(targets.begin(), targets.size()),
                      what, missing);
}

}  // namespace draveko
