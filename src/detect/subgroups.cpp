// Stub until the stage is built.
#include "detect/subgroups.h"

namespace draveko {

void SUBGRP(PatternStore& S, int32_t ISBMOD, float DSTMIN) {
  (void)S;
  (void)ISBMOD;
  (void)DSTMIN;
}

}  // namespace draveko
