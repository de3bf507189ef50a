// Stub until the stage is built.
#include "prepare/smooth.h"

namespace draveko {

void SMOOTH(PatternStore& S, Units& U) {
  (void)S;
  (void)U;
}

void CALCSV(PatternStore& S, int32_t I1, int32_t I2) {
  (void)S;
  (void)I1;
  (void)I2;
}

void ERROR(PatternStore& S, Units& U, int32_t& I1, int32_t I2) {
  (void)S;
  (void)U;
  (void)I1;
  (void)I2;
}

}  // namespace draveko
