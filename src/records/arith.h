// The numeric conventions shared by every stage: the conversions between
// reals and integers, named as the intrinsic functions they stand for
// (INT, NINT, FLOAT), and R4, the rounding to single precision.
//
// Reals are stored as float. Inside one expression the intermediates are
// held at extended precision: write the expression in long double (LD) and
// round the result with R4 where it is stored. Conversions to integer
// never invoke undefined behaviour: a NaN or a value outside the 32-bit
// range gives INT32_MIN (the "integer indefinite" of the x87), which the
// checked tables then reject as an index.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace draveko {

using LD = long double;

// INT: truncation toward zero (INT(2.7) = 2, INT(-2.7) = -2).
inline int32_t INT(LD x) {
  if (!(x > -2147483649.0L && x < 2147483648.0L)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// NINT: nearest integer, halves away from zero (NINT(2.5) = 3,
// NINT(-2.5) = -3).
inline int32_t NINT(LD x) {
  if (!(x > -2147483648.5L && x < 2147483647.5L)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::roundl(x));
}

// Adds 0.5 and truncates toward zero: how counts and point numbers kept in
// real tables are read back (for the non-negative values they hold, the
// nearest integer with halves rounded up).
inline int32_t roundHalfUp(float x) { return INT(LD(x) + LD(0.5f)); }

// FLOAT: integer to real (exact for every point number).
inline float FLOAT(int32_t n) { return static_cast<float>(n); }

// R4: rounds an extended intermediate to single precision, as a store to
// a float variable does. Every such rounding is written out with R4 (the
// build refuses an implicit narrowing), so that where a value is rounded
// shows in the source.
inline float R4(LD x) { return static_cast<float>(x); }

}  // namespace draveko
