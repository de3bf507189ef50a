/*
 * Builds the message for an out-of-range table index, such as PKTAB(1,3,9) for rank 3, and ends
 * the run through fail.
 */
#include "records/tables.h"

namespace draveko {

void tableIndexFault(const char* name, int i, int j, int k, int rank) {
  std::string where = std::string(name) + "(" + std::to_string(i);
  if (rank >= 2) where += "," + std::to_string(j);
  if (rank >= 3) where += "," + std::to_string(k);
  where += ")";
  fail("internal table index out of range: " + where, kExitInternal);
}

}  // namespace draveko
