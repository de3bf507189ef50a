// Building job files for the driver tests: keyword records with their
// fields at fixed columns.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace draveko::testing {

// A record holding `keyword` in columns 1-6 and each text at its 1-based
// column.
inline std::string keywordRecord(const std::string& keyword,
                                 const std::vector<std::pair<int, std::string>>& fields) {
  std::string r = keyword;
  for (const auto& [col, text] : fields) {
    size_t at = static_cast<size_t>(col - 1);
    if (r.size() < at + text.size()) r.resize(at + text.size(), ' ');
    r.replace(at, text.size(), text);
  }
  return r;
}

inline std::string crlf(const std::vector<std::string>& records) {
  std::string s;
  for (const auto& r : records) s += r + "\r\n";
  return s;
}

}  // namespace draveko::testing
