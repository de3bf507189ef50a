// The fixed unit numbers of a job's files (the parameter file names the
// other five, IOPAR(1) to IOPAR(5)).
#pragma once

namespace draveko {

inline constexpr int kScratchUnit = 10;    // temporary file
inline constexpr int kObsUnit = 11;        // <job>.obs
inline constexpr int kCalUnit = 12;        // <job>.cal
inline constexpr int kDifUnit = 13;        // <job>.dif
inline constexpr int kBgrUnit = 14;        // <job>.bgr
inline constexpr int kRawUnit = 17;        // <job>.raw
inline constexpr int kMemoryUnit = 21;     // draveko.mem
inline constexpr int kParameterUnit = 25;  // <job>.fix

}  // namespace draveko
