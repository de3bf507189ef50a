#include "records/layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "records/fail.h"

namespace draveko {

namespace {

[[noreturn]] void layoutFault(const std::string& text, size_t offset, const std::string& what) {
  fail("layout \"" + text + "\" at offset " + std::to_string(offset) + ": " + what,
       kExitInternal);
}

class Parser {
 public:
  explicit Parser(const std::string& text) : t_(text) {}

  std::vector<Layout::Item> parse() {
    skipBlanks();
    if (!take('(')) layoutFault(t_, p_, "a layout starts with a left parenthesis");
    Layout::Item open{Layout::Item::Kind::GroupOpen};
    items_.push_back(open);
    std::vector<int> stack{0};
    bool expectItem = true;
    for (;;) {
      skipBlanks();
      if (p_ >= t_.size()) layoutFault(t_, p_, "missing right parenthesis");
      char c = t_[p_];
      if (c == ',') {
        ++p_;
        expectItem = true;
        continue;
      }
      if (c == ')') {
        ++p_;
        Layout::Item close{Layout::Item::Kind::GroupClose};
        int openIdx = stack.back();
        stack.pop_back();
        close.match = openIdx;
        items_[static_cast<size_t>(openIdx)].match = static_cast<int>(items_.size());
        close.repeat = items_[static_cast<size_t>(openIdx)].repeat;
        items_.push_back(close);
        if (stack.empty()) {
          skipBlanks();
          if (p_ != t_.size()) layoutFault(t_, p_, "text after the final parenthesis");
          return std::move(items_);
        }
        expectItem = false;
        continue;
      }
      if (c == '/') {
        ++p_;
        items_.push_back(Layout::Item{Layout::Item::Kind::Slash});
        expectItem = true;
        continue;
      }
      (void)expectItem;
      size_t start = p_;
      int repeat = -1;
      if (std::isdigit(static_cast<unsigned char>(c))) repeat = number();
      skipBlanks();
      if (p_ >= t_.size()) layoutFault(t_, p_, "layout ends inside an item");
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(t_[p_])));
      if (c == '(') {
        ++p_;
        Layout::Item g{Layout::Item::Kind::GroupOpen};
        g.repeat = repeat < 0 ? 1 : repeat;
        if (g.repeat < 1) layoutFault(t_, start, "a repeat count must be at least 1");
        stack.push_back(static_cast<int>(items_.size()));
        items_.push_back(g);
        expectItem = true;
        continue;
      }
      if (c == 'H') {
        ++p_;
        if (repeat < 0) layoutFault(t_, start, "H literal without a count");
        if (p_ + static_cast<size_t>(repeat) > t_.size())
          layoutFault(t_, start, "H literal runs past the end");
        Layout::Item lit{Layout::Item::Kind::Literal};
        lit.literal = t_.substr(p_, static_cast<size_t>(repeat));
        p_ += static_cast<size_t>(repeat);
        items_.push_back(lit);
        expectItem = false;
        continue;
      }
      if (c == '\'') {
        if (repeat >= 0) layoutFault(t_, start, "a literal takes no repeat count");
        ++p_;
        Layout::Item lit{Layout::Item::Kind::Literal};
        for (;;) {
          if (p_ >= t_.size()) layoutFault(t_, start, "unterminated literal");
          if (t_[p_] == '\'') {
            if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
              lit.literal += '\'';
              p_ += 2;
              continue;
            }
            ++p_;
            break;
          }
          lit.literal += t_[p_++];
        }
        items_.push_back(lit);
        expectItem = false;
        continue;
      }
      if (c == 'X') {
        ++p_;
        Layout::Item x{Layout::Item::Kind::X};
        x.w = repeat < 0 ? 1 : repeat;
        items_.push_back(x);
        expectItem = false;
        continue;
      }
      Layout::Item f{Layout::Item::Kind::I};
      f.repeat = repeat < 0 ? 1 : repeat;
      if (f.repeat < 1) layoutFault(t_, start, "a repeat count must be at least 1");
      ++p_;
      switch (c) {
        case 'I':
          f.kind = Layout::Item::Kind::I;
          f.w = widthRequired(start);
          break;
        case 'F':
        case 'E':
          f.kind = c == 'F' ? Layout::Item::Kind::F : Layout::Item::Kind::E;
          f.w = widthRequired(start);
          skipBlanks();
          if (!take('.')) layoutFault(t_, start, "F and E fields need .d");
          skipBlanks();
          if (p_ >= t_.size() || !std::isdigit(static_cast<unsigned char>(t_[p_])))
            layoutFault(t_, start, "F and E fields need .d");
          f.d = number();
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
      expectItem = false;
    }
  }

 private:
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

  const std::string& t_;
  size_t p_ = 0;
  std::vector<Layout::Item> items_;
};

bool isDataEdit(Layout::Item::Kind k) {
  using K = Layout::Item::Kind;
  return k == K::I || k == K::F || k == K::E || k == K::A;
}

// Walks the values of a write list element by element.
class ValueCursor {
 public:
  explicit ValueCursor(std::span<const Value> v) : v_(v) { skipEmpty(); }
  bool done() const { return i_ >= v_.size(); }
  const Value& value() const { return v_[i_]; }
  size_t element() const { return e_; }
  void advance() {
    ++e_;
    if (e_ >= v_[i_].count()) {
      e_ = 0;
      ++i_;
      skipEmpty();
    }
  }

 private:
  void skipEmpty() {
    while (i_ < v_.size() && v_[i_].count() == 0) ++i_;
  }
  std::span<const Value> v_;
  size_t i_ = 0, e_ = 0;
};

class TargetCursor {
 public:
  explicit TargetCursor(std::span<const Target> t) : t_(t) { skipEmpty(); }
  bool done() const { return i_ >= t_.size(); }
  const Target& target() const { return t_[i_]; }
  size_t element() const { return e_; }
  void advance() {
    ++e_;
    if (e_ >= t_[i_].count()) {
      e_ = 0;
      ++i_;
      skipEmpty();
    }
  }

 private:
  void skipEmpty() {
    while (i_ < t_.size() && t_[i_].count() == 0) ++i_;
  }
  std::span<const Target> t_;
  size_t i_ = 0, e_ = 0;
};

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
void appendFixed(std::string& out, float v, int w, int d) {
  const size_t width = static_cast<size_t>(w);
  char buf[128];
  const size_t n = std::isfinite(v) ? fixedDigits(std::fabs(v), d, buf, sizeof buf) : 0;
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


// The walk shared by writing and reading. `Ops` receives the items.
template <class Ops>
void walk(const std::vector<Layout::Item>& items, int reversionStart, Ops& ops) {
  using K = Layout::Item::Kind;
  struct Level {
    int open;
    int remaining;
  };
  Level stack[64];
  int depth = 0;
  const int last = static_cast<int>(items.size()) - 1;
  int pc = 1;
  size_t consumedAtRecordStart = ops.consumed();
  bool reverted = false;
  for (;;) {
    const Layout::Item& it = items[static_cast<size_t>(pc)];
    switch (it.kind) {
      case K::I:
      case K::F:
      case K::E:
      case K::A:
        for (int r = 0; r < it.repeat; ++r) {
          if (ops.exhausted()) {
            ops.end();
            return;
          }
          ops.data(it);
        }
        ++pc;
        break;
      case K::X:
        ops.skip(it.w);
        ++pc;
        break;
      case K::Literal:
        ops.literal(it.literal);
        ++pc;
        break;
      case K::Slash:
        ops.slash();
        ++pc;
        break;
      case K::GroupOpen:
        if (depth == 64) fail("layout nested too deeply", kExitInternal);
        stack[depth++] = Level{pc, it.repeat};
        ++pc;
        break;
      case K::GroupClose:
        if (pc != last) {
          Level& lv = stack[depth - 1];
          if (--lv.remaining > 0) {
            pc = lv.open + 1;
          } else {
            --depth;
            ++pc;
          }
          break;
        }
        if (ops.exhausted()) {
          ops.end();
          return;
        }
        // Values remain at the final parenthesis: a new record, resuming
        // at the last group of the outermost level (or the start).
        if (reverted && ops.consumed() == consumedAtRecordStart)
          fail("layout consumes no value on reversion", kExitInternal);
        reverted = true;
        consumedAtRecordStart = ops.consumed();
        ops.newRecord();
        depth = 0;
        pc = reversionStart == 0 ? 1 : reversionStart;
        break;
    }
  }
}

class WriteOps {
 public:
  WriteOps(RecordSink& sink, std::span<const Value> values, const std::string& layoutText)
      : sink_(sink), cur_(values), text_(layoutText), rec_(sink.recordBuffer()) {
    rec_.clear();
  }
  bool exhausted() const { return cur_.done(); }
  size_t consumed() const { return count_; }
  void data(const Layout::Item& it) {
    const Value& v = cur_.value();
    size_t e = cur_.element();
    using K = Layout::Item::Kind;
    switch (it.kind) {
      case K::I:
        if (v.kind() == Value::Kind::Int)
          appendInteger(rec_, v.i(), it.w);
        else if (v.kind() == Value::Kind::IntArray)
          appendInteger(rec_, v.ia()[e], it.w);
        else
          mismatch("an integer");
        break;
      case K::F:
      case K::E: {
        float r = 0.0f;
        if (v.kind() == Value::Kind::Real)
          r = v.r();
        else if (v.kind() == Value::Kind::RealArray)
          r = v.ra()[e];
        else
          mismatch("a real");
        if (it.kind == K::F)
          appendFixed(rec_, r, it.w, it.d);
        else
          rec_ += editExponent(r, it.w, it.d);
        break;
      }
      case K::A: {
        if (v.kind() != Value::Kind::Text) mismatch("a text");
        std::string_view t = v.t();
        if (it.w == 0 || static_cast<size_t>(it.w) == t.size()) {
          rec_ += t;
        } else if (static_cast<size_t>(it.w) > t.size()) {
          rec_.append(static_cast<size_t>(it.w) - t.size(), ' ');
          rec_ += t;
        } else {
          rec_ += t.substr(0, static_cast<size_t>(it.w));
        }
        break;
      }
      default:
        break;
    }
    cur_.advance();
    ++count_;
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
  [[noreturn]] void mismatch(const char* wanted) {
    fail("layout \"" + text_ + "\": value " + std::to_string(count_ + 1) + " is not " + wanted,
         kExitInternal);
  }
  RecordSink& sink_;
  ValueCursor cur_;
  const std::string& text_;
  std::string& rec_;
  size_t count_ = 0;
  bool afterSlash_ = false;
};

class ReadOps {
 public:
  ReadOps(RecordSource& src, std::span<const Target> targets, const std::string& layoutText)
      : src_(src), cur_(targets), text_(layoutText) {
    fetch();
  }
  bool exhausted() const { return cur_.done(); }
  size_t consumed() const { return count_; }
  void data(const Layout::Item& it) {
    using K = Layout::Item::Kind;
    int w = it.w;
    const Target& t = cur_.target();
    if (it.kind == K::A && w == 0) w = static_cast<int>(t.tlen());
    std::string_view field = take(w);
    size_t column = col_ - static_cast<size_t>(w) + 1;
    switch (it.kind) {
      case K::I: {
        if (t.kind() != Target::Kind::Int) mismatch("an integer");
        *t.i() = readInteger(field, column);
        break;
      }
      case K::F:
      case K::E: {
        float r = readReal(field, it.d, column);
        if (t.kind() == Target::Kind::Real)
          *t.r() = r;
        else if (t.kind() == Target::Kind::RealArray)
          t.ra()[cur_.element()] = r;
        else
          mismatch("a real");
        break;
      }
      case K::A: {
        if (t.kind() != Target::Kind::Text) mismatch("a text");
        size_t len = t.tlen();
        char* out = t.t();
        if (static_cast<size_t>(w) >= len) {
          field.copy(out, len, static_cast<size_t>(w) - len);
        } else {
          field.copy(out, static_cast<size_t>(w));
          std::fill(out + w, out + len, ' ');
        }
        break;
      }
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

  // Integer field: optional sign and digits; all blank reads 0.
  int32_t readInteger(std::string_view field, size_t column) {
    std::string s = squeeze(field);
    if (s.empty()) return 0;
    size_t p = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (p == s.size()) src_.badData(column, "no digits in integer field " + quotedField(field));
    long long v = 0;
    for (size_t i = p; i < s.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i])))
        src_.badData(column, "not an integer: " + quotedField(field));
      v = v * 10 + (s[i] - '0');
      if (v > 2147483648LL) src_.badData(column, "integer too large: " + quotedField(field));
    }
    if (s[0] == '-') v = -v;
    if (v > 2147483647LL) src_.badData(column, "integer too large: " + quotedField(field));
    return static_cast<int32_t>(v);
  }

  float readReal(std::string_view field, int d, size_t column) {
    auto bad = [&](const char* what) {
      src_.badData(column, std::string(what) + ": " + quotedField(field));
    };
    // The field without its blanks and tabs, in a buffer on the stack for
    // the field widths of the layouts (a wider field takes the heap).
    char small[64];
    std::string large;
    char* s = small;
    if (field.size() > sizeof small) {
      large.resize(field.size());
      s = large.data();
    }
    size_t n = 0;
    for (char c : field)
      if (c != ' ' && c != '\t') s[n++] = c;
    if (n == 0) return 0.0f;
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(s[i])) != 0; };
    size_t p = 0;
    bool negative = false;
    if (s[p] == '+' || s[p] == '-') negative = s[p++] == '-';
    const size_t intBegin = p;
    while (p < n && digit(p)) ++p;
    const size_t intEnd = p;
    bool point = false;
    size_t fracBegin = p, fracEnd = p;
    if (p < n && s[p] == '.') {
      point = true;
      fracBegin = ++p;
      while (p < n && digit(p)) ++p;
      fracEnd = p;
    }
    if (intBegin == intEnd && fracBegin == fracEnd) bad("not a number");
    long exponent = 0;
    if (p < n) {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
      if (c == 'E' || c == 'D') ++p;
      else if (c != '+' && c != '-') bad("not a number");
      bool eneg = false;
      if (p < n && (s[p] == '+' || s[p] == '-')) eneg = s[p++] == '-';
      if (p == n) bad("exponent without digits");
      while (p < n) {
        if (!digit(p)) bad("not a number");
        exponent = exponent * 10 + (s[p++] - '0');
        if (exponent > 100000) bad("exponent out of range");
      }
      if (eneg) exponent = -exponent;
    }
    // Without a decimal point the rightmost d digits are the fraction.
    if (!point) exponent -= d;
    // Normalised text: digits, point, fraction, exponent, for from_chars.
    char normSmall[96];
    std::string normLarge;
    const size_t need = (intEnd - intBegin) + (fracEnd - fracBegin) + 32;
    char* norm = normSmall;
    if (need > sizeof normSmall) {
      normLarge.resize(need);
      norm = normLarge.data();
    }
    char* o = norm;
    if (intBegin == intEnd) *o++ = '0';
    o = std::copy(s + intBegin, s + intEnd, o);
    if (fracBegin != fracEnd) {
      *o++ = '.';
      o = std::copy(s + fracBegin, s + fracEnd, o);
    }
    *o++ = 'e';
    o = std::to_chars(o, norm + need, exponent).ptr;
    float v = 0.0f;
    auto res = std::from_chars(norm, o, v);
    if (res.ec == std::errc::result_out_of_range) {
      // Below the smallest real reads as zero; above the largest is refused.
      size_t lead = intBegin;
      while (lead < intEnd && s[lead] == '0') ++lead;
      if (exponent + static_cast<long>(intEnd - lead) <= 0)
        v = 0.0f;
      else
        bad("number out of range");
    } else if (res.ec != std::errc() || res.ptr != o) {
      bad("not a number");
    }
    return negative ? -v : v;
  }

 private:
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
  [[noreturn]] void mismatch(const char* wanted) {
    fail("layout \"" + text_ + "\": target " + std::to_string(count_ + 1) + " is not " + wanted,
         kExitInternal);
  }
  RecordSource& src_;
  TargetCursor cur_;
  const std::string& text_;
  std::string_view rec_;
  std::string pad_;
  size_t col_ = 0;
  size_t count_ = 0;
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

void Layout::read(RecordSource& source, std::span<const Target> targets) const {
  ReadOps ops(source, targets, text_);
  if (!hasData_ && !ops.exhausted())
    fail("layout \"" + text_ + "\" has no field for its targets", kExitInternal);
  walk(items_, reversionStart_, ops);
}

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

std::string editExponent(float v, int w, int d) {
  if (!std::isfinite(v)) return stars(w);
  std::string mant;
  int exp10 = 0;
  if (v == 0.0f) {
    mant.assign(static_cast<size_t>(d), '0');
  } else {
    char buf[128];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                             d - 1);
    if (res.ec != std::errc()) return stars(w);
    std::string s(buf, res.ptr);  // d.ddde+XX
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

namespace {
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

void readFromText(std::string_view text, const Layout& layout,
                  std::initializer_list<Target> targets, const std::string& what) {
  TextSource src(text, what);
  layout.read(src, std::span<const Target>(targets.begin(), targets.size()));
}

}  // namespace draveko
