// Pattern reader: loads one pattern from unit IOPAR(2) into the store.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

// Reads title and 9000 values, finds the point count, the reference line,
// the skipped (dark) part and the truncation intervals; thins by IBROAD.
void START(PatternStore& S, Units& U, int32_t& ISKIP1, int32_t& ISKIP2, int32_t& IBROAD,
           int32_t& MAXPNT, float& TRUNC);

}  // namespace draveko
