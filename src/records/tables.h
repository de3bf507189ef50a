// Fixed-capacity tables indexed from 1, column-major, as in the listing
// names: PKTAB(1,J,K) is position of peak J of group K. Every access is
// checked; an index out of range ends the run with a clear message.
//
// Table1/2/3 hold their whole capacity, zeroed at the start. The growing
// tables (GrowingTable1/2/3, below) have the same capacity and the same
// checked access, but make their records -- the entries of one last index
// -- only as the run first touches them: a run pays for the groups and
// reflections it has, not for the room it might need.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/fail.h"

namespace draveko {

[[noreturn]] void tableIndexFault(const char* name, int i, int j = 0, int k = 0, int rank = 1);

template <class T, int N1>
class Table1 {
 public:
  static constexpr int size = N1;
  explicit Table1(const char* name) : name_(name) { d_.fill(T{}); }
  T& operator()(int i) {
    if (i < 1 || i > N1) [[unlikely]] tableIndexFault(name_, i);
    return d_[static_cast<size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    if (i < 1 || i > N1) [[unlikely]] tableIndexFault(name_, i);
    return d_[static_cast<size_t>(i - 1)];
  }
  // Elements i1..i2 (both included); empty when i2 < i1.
  std::span<T> range(int i1, int i2) {
    if (i2 < i1) return {};
    (*this)(i1);
    (*this)(i2);
    return std::span<T>(d_.data() + (i1 - 1), static_cast<size_t>(i2 - i1 + 1));
  }
  std::span<const T> range(int i1, int i2) const {
    if (i2 < i1) return {};
    (*this)(i1);
    (*this)(i2);
    return std::span<const T>(d_.data() + (i1 - 1), static_cast<size_t>(i2 - i1 + 1));
  }
  void fill(T v) { d_.fill(v); }
  T* data() { return d_.data(); }
  const char* name() const { return name_; }

 private:
  const char* name_;
  std::array<T, static_cast<size_t>(N1)> d_;
};

template <class T, int N1, int N2>
class Table2 {
 public:
  static constexpr int rows = N1;
  static constexpr int cols = N2;
  explicit Table2(const char* name) : name_(name) { d_.fill(T{}); }
  T& operator()(int i, int j) {
    if (i < 1 || i > N1 || j < 1 || j > N2) [[unlikely]] tableIndexFault(name_, i, j, 0, 2);
    return d_[static_cast<size_t>((j - 1) * N1 + (i - 1))];
  }
  const T& operator()(int i, int j) const {
    if (i < 1 || i > N1 || j < 1 || j > N2) [[unlikely]] tableIndexFault(name_, i, j, 0, 2);
    return d_[static_cast<size_t>((j - 1) * N1 + (i - 1))];
  }
  void fill(T v) { d_.fill(v); }
  T* data() { return d_.data(); }

 private:
  const char* name_;
  std::array<T, static_cast<size_t>(N1) * N2> d_;
};

template <class T, int N1, int N2, int N3>
class Table3 {
 public:
  explicit Table3(const char* name) : name_(name) { d_.fill(T{}); }
  T& operator()(int i, int j, int k) {
    if (i < 1 || i > N1 || j < 1 || j > N2 || k < 1 || k > N3) [[unlikely]]
      tableIndexFault(name_, i, j, k, 3);
    return d_[static_cast<size_t>(((k - 1) * N2 + (j - 1)) * N1 + (i - 1))];
  }
  const T& operator()(int i, int j, int k) const {
    if (i < 1 || i > N1 || j < 1 || j > N2 || k < 1 || k > N3) [[unlikely]]
      tableIndexFault(name_, i, j, k, 3);
    return d_[static_cast<size_t>(((k - 1) * N2 + (j - 1)) * N1 + (i - 1))];
  }
  void fill(T v) { d_.fill(v); }

 private:
  const char* name_;
  std::array<T, static_cast<size_t>(N1) * N2 * N3> d_;
};

// The records of a growing table: `records` records of `length` entries
// each, record k (from 1) at entries (k-1)*length onwards. The room for
// every record is reserved when the table is made (address space only: the
// memory is touched when a record is made) and never moves, so that a
// reference into the table stays valid while later records are made.
//
// A writable access to record k makes every record up to k, zeroed (a run
// fills its records in order, so it clears nothing it does not use); a
// read-only access to a record not made yet reads 0, as the record of a
// table zeroed at the start would.
template <class T>
class GrowingRecords {
 public:
  GrowingRecords(size_t length, size_t records) : length_(length), room_(length * records) {
    d_.reserve(room_);
  }
  GrowingRecords(const GrowingRecords& o) : length_(o.length_), room_(o.room_), made_(o.made_) {
    d_.reserve(room_);
    d_.assign(o.d_.begin(), o.d_.end());
  }
  GrowingRecords& operator=(const GrowingRecords& o) {
    if (this == &o) return *this;
    length_ = o.length_;
    room_ = o.room_;
    made_ = o.made_;
    d_.reserve(room_);
    d_.assign(o.d_.begin(), o.d_.end());
    return *this;
  }

  T& at(int record, size_t offset) {
    if (record > made_) [[unlikely]] makeUpTo(record);
    return d_[static_cast<size_t>(record - 1) * length_ + offset];
  }
  const T& at(int record, size_t offset) const {
    if (record > made_) [[unlikely]] return kZero;
    return d_[static_cast<size_t>(record - 1) * length_ + offset];
  }
  // Records made so far.
  int made() const { return made_; }

 private:
  static constexpr T kZero{};
  void makeUpTo(int record) {
    d_.resize(static_cast<size_t>(record) * length_);  // within the reserved room
    made_ = record;
  }

  size_t length_;
  size_t room_;
  int made_ = 0;
  std::vector<T> d_;
};

// A growing table of one index: every entry is a record.
template <class T, int N1>
class GrowingTable1 {
 public:
  static constexpr int size = N1;
  explicit GrowingTable1(const char* name) : name_(name), d_(1, N1) {}
  T& operator()(int i) {
    if (i < 1 || i > N1) [[unlikely]] tableIndexFault(name_, i);
    return d_.at(i, 0);
  }
  const T& operator()(int i) const {
    if (i < 1 || i > N1) [[unlikely]] tableIndexFault(name_, i);
    return d_.at(i, 0);
  }
  int madeRecords() const { return d_.made(); }

 private:
  const char* name_;
  GrowingRecords<T> d_;
};

// A growing table of two indexes: T(i,j), record j holds the N1 entries
// of one j together.
template <class T, int N1, int N2>
class GrowingTable2 {
 public:
  static constexpr int rows = N1;
  static constexpr int cols = N2;
  explicit GrowingTable2(const char* name) : name_(name), d_(N1, N2) {}
  T& operator()(int i, int j) {
    if (i < 1 || i > N1 || j < 1 || j > N2) [[unlikely]] tableIndexFault(name_, i, j, 0, 2);
    return d_.at(j, static_cast<size_t>(i - 1));
  }
  const T& operator()(int i, int j) const {
    if (i < 1 || i > N1 || j < 1 || j > N2) [[unlikely]] tableIndexFault(name_, i, j, 0, 2);
    return d_.at(j, static_cast<size_t>(i - 1));
  }
  int madeRecords() const { return d_.made(); }

 private:
  const char* name_;
  GrowingRecords<T> d_;
};

// A growing table of three indexes: T(i,j,k), record k holds the N1*N2
// entries of one k together.
template <class T, int N1, int N2, int N3>
class GrowingTable3 {
 public:
  explicit GrowingTable3(const char* name) : name_(name), d_(static_cast<size_t>(N1) * N2, N3) {}
  T& operator()(int i, int j, int k) {
    if (i < 1 || i > N1 || j < 1 || j > N2 || k < 1 || k > N3) [[unlikely]]
      tableIndexFault(name_, i, j, k, 3);
    return d_.at(k, static_cast<size_t>((j - 1) * N1 + (i - 1)));
  }
  const T& operator()(int i, int j, int k) const {
    if (i < 1 || i > N1 || j < 1 || j > N2 || k < 1 || k > N3) [[unlikely]]
      tableIndexFault(name_, i, j, k, 3);
    return d_.at(k, static_cast<size_t>((j - 1) * N1 + (i - 1)));
  }
  int madeRecords() const { return d_.made(); }

 private:
  const char* name_;
  GrowingRecords<T> d_;
};

// A blank-padded text of fixed length.
template <int N>
class Text {
 public:
  static constexpr int size = N;
  Text() { d_.fill(' '); }
  explicit Text(std::string_view s) { assign(s); }
  void assign(std::string_view s) {
    d_.fill(' ');
    std::copy_n(s.begin(), std::min<size_t>(s.size(), N), d_.begin());
  }
  std::string_view view() const { return std::string_view(d_.data(), N); }
  char* data() { return d_.data(); }
  // The text without its trailing blanks.
  std::string trimmed() const {
    size_t n = N;
    while (n > 0 && d_[n - 1] == ' ') --n;
    return std::string(d_.data(), n);
  }
  bool operator==(std::string_view s) const { return view() == s; }

 private:
  std::array<char, static_cast<size_t>(N)> d_;
};

}  // namespace draveko
