// Peak detection inside every peak group.
#pragma once
#include <cstdint>

#include "pattern/store.h"
#include "records/units.h"

namespace draveko {

void PKDET(PatternStore& S, Units& U, int32_t& IBROAD, int32_t& MAXPK, int32_t& IPRPG1,
           int32_t& IPRPG2, float& HWBST, int32_t& ISBMOD, float& DSTMIN);

}  // namespace draveko
