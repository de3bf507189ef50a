// Stub until the stage is built.
#include "detect/half_widths.h"

namespace draveko {

void HWIDTH(PatternStore& S, float W0, int32_t IG) {
  (void)S;
  (void)W0;
  (void)IG;
}

void HEIGHT(PatternStore& S, float W) {
  (void)S;
  (void)W;
}

void MINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M) {
  (void)A;
  (void)N;
  (void)D;
  (void)L;
  (void)M;
}

void ARRAY(int32_t MODE, int32_t I, int32_t J, int32_t N, int32_t M, float* S, float* D) {
  (void)MODE;
  (void)I;
  (void)J;
  (void)N;
  (void)M;
  (void)S;
  (void)D;
}

}  // namespace draveko
