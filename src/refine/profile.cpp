// Stub until the stage is built.
#include "refine/profile.h"

namespace draveko {

void evaluateProfile(PatternStore& S) {
  (void)S;
}

}  // namespace draveko
