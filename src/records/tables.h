// Fixed-capacity tables indexed from 1, column-major, as in the listing
// names: PKTAB(1,J,K) is position of peak J of group K. Every access is
// checked; an index out of range ends the run with a clear message.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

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
