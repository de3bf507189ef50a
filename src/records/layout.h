// Record layouts: the fixed-column notation in which every record of every
// file and of the console is read and written, e.g. "(1H0,I7,2F15.1)".
//
// A Layout is parsed once (keep it in a function-local static const) and
// applied to a list of values (writing) or of targets (reading). Items:
// Iw, Fw.d, Ew.d, Aw, A, nX, nH literals, '...' literals, slash, repeat
// counts on fields and groups, nested groups; either case.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/tables.h"

namespace draveko {

// One value of a write list. A span of reals or integers stands for its
// elements in index order.
class Value {
 public:
  enum class Kind : uint8_t { Int, Real, Text, RealArray, IntArray };
  Value(int32_t v) : kind_(Kind::Int), i_(v) {}
  Value(float v) : kind_(Kind::Real), r_(v) {}
  Value(std::string_view t) : kind_(Kind::Text), t_(t) {}
  Value(const char* t) : kind_(Kind::Text), t_(t) {}
  template <int N>
  Value(const Text<N>& t) : kind_(Kind::Text), t_(t.view()) {}
  Value(std::span<const float> a) : kind_(Kind::RealArray), ra_(a) {}
  Value(std::span<float> a) : kind_(Kind::RealArray), ra_(a) {}
  Value(std::span<const int32_t> a) : kind_(Kind::IntArray), ia_(a) {}
  Value(std::span<int32_t> a) : kind_(Kind::IntArray), ia_(a) {}
  // Reals are single precision: round explicitly before writing.
  Value(double) = delete;
  Value(long double) = delete;

  Kind kind() const { return kind_; }
  int32_t i() const { return i_; }
  float r() const { return r_; }
  std::string_view t() const { return t_; }
  std::span<const float> ra() const { return ra_; }
  std::span<const int32_t> ia() const { return ia_; }
  // Number of elements this value stands for.
  size_t count() const {
    return kind_ == Kind::RealArray ? ra_.size() : kind_ == Kind::IntArray ? ia_.size() : 1;
  }

 private:
  Kind kind_;
  int32_t i_ = 0;
  float r_ = 0.0f;
  std::string_view t_;
  std::span<const float> ra_;
  std::span<const int32_t> ia_;
};

// One target of a read list. A span of reals stands for its elements.
// A double is the target of a tool that reads a result back: it receives
// the decimal as written (the nearest double, not the nearest float), and
// a field the writer filled with asterisks (a value too wide for it) reads
// as NaN instead of being refused.
class Target {
 public:
  enum class Kind : uint8_t { Int, Real, Text, RealArray, Decimal };
  Target(int32_t& v) : kind_(Kind::Int), i_(&v) {}
  Target(float& v) : kind_(Kind::Real), r_(&v) {}
  Target(double& v) : kind_(Kind::Decimal), d_(&v) {}
  Target(char* text, size_t len) : kind_(Kind::Text), t_(text), tlen_(len) {}
  template <int N>
  Target(Text<N>& t) : kind_(Kind::Text), t_(t.data()), tlen_(N) {}
  Target(std::span<float> a) : kind_(Kind::RealArray), ra_(a) {}

  Kind kind() const { return kind_; }
  int32_t* i() const { return i_; }
  float* r() const { return r_; }
  double* d() const { return d_; }
  char* t() const { return t_; }
  size_t tlen() const { return tlen_; }
  std::span<float> ra() const { return ra_; }
  size_t count() const { return kind_ == Kind::RealArray ? ra_.size() : 1; }

 private:
  Kind kind_;
  int32_t* i_ = nullptr;
  float* r_ = nullptr;
  double* d_ = nullptr;
  char* t_ = nullptr;
  size_t tlen_ = 0;
  std::span<float> ra_;
};

// Where written records go (a unit of the unit table, or a test's list).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void putRecord(std::string_view record) = 0;
  // The record a write is building: kept with the sink so that its room is
  // reused from record to record instead of allocated for each.
  std::string& recordBuffer() { return buffer_; }

 private:
  std::string buffer_;
};

// Where read records come from. nextRecord returns false at the end of the
// file. badData ends the run with a message naming the source, the record
// and the column.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual bool nextRecord(std::string_view& record) = 0;
  [[noreturn]] virtual void badData(size_t column, const std::string& what) = 0;
  [[noreturn]] virtual void pastEnd() = 0;
};

// What a read makes of a field that lies beyond the end of its record:
// blanks (the number 0, as for the keyword records), or a fault that names
// the file, the record and the column (pattern data, where a short or empty
// record in the middle would shift every later value).
enum class MissingFields { ReadAsBlank, Refused };

class Layout {
 public:
  // Parses the layout; a malformed layout is a fault of the program and
  // ends the run with a message quoting it.
  explicit Layout(std::string_view text);

  const std::string& text() const { return text_; }

  // Writes the values; every record produced goes to the sink.
  void write(RecordSink& sink, std::span<const Value> values) const;
  // Reads into the targets; the rest of the last record is skipped.
  // Returns the column behind the last item read of the last record (the
  // record's columns up to there are the ones the layout describes).
  size_t read(RecordSource& source, std::span<const Target> targets,
              MissingFields missing = MissingFields::ReadAsBlank) const;

  // The width of the field that the n-th value (from 1) of a read or write
  // takes, counting repeats, groups and the reversion of a long list; 0
  // for a layout without fields or an A field without a width.
  int fieldWidth(size_t n) const;

  // One parsed item (public for the tests of the walker).
  struct Item {
    enum class Kind : uint8_t { I, F, E, A, X, Literal, Slash, GroupOpen, GroupClose };
    explicit Item(Kind k) : kind(k) {}
    Kind kind;
    int w = 0;          // field width (A: 0 = the value's own length); X: count
    int d = 0;          // decimals / significant digits
    int repeat = 1;     // repeat count of a field or group
    int match = -1;     // GroupOpen: index of its GroupClose; GroupClose: of its GroupOpen
    std::string literal;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::string text_;
  std::vector<Item> items_;  // the outer parentheses are items_.front() and items_.back()
  int reversionStart_ = 0;   // GroupOpen item where a new record resumes
  bool hasData_ = false;
};

// Editors, public for the tests.
std::string editInteger(int32_t v, int w);
std::string editFixed(float v, int w, int d);
std::string editExponent(float v, int w, int d);

// Reads a text value as the only record (the "read from text" of the
// keyword records). A bad number ends the run naming `what`. The targets
// as a list written in place or as a span (a table of targets). Returns
// the column behind the last item read.
size_t readFromText(std::string_view text, const Layout& layout,
                    std::initializer_list<Target> targets, const std::string& what,
                    MissingFields missing = MissingFields::ReadAsBlank);
size_t readFromText(std::string_view text, const Layout& layout, std::span<const Target> targets,
                    const std::string& what, MissingFields missing = MissingFields::ReadAsBlank);

}  // namespace draveko
