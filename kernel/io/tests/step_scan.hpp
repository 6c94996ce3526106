#pragma once
// A small scanner of written STEP text for the writer's tests: the entity
// ids defined (a "#n = " at a line start) in file order, the ids referenced,
// and every number token that is not an ISO 10303-21 integer or real
// (NaN, inf, a lower-case exponent, a real without a point). Strings are
// skipped, with their doubled apostrophes.

#include <cctype>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lv::io::testing {

struct StepScan {
  std::vector<std::uint64_t> defined;
  std::vector<std::uint64_t> referenced;
  std::vector<std::string> bad_numbers;
  std::size_t reals = 0;

  // Ids run 1, 2, ... without gap or repeat.
  [[nodiscard]] bool ids_consecutive_from(std::uint64_t first) const {
    for (std::size_t i = 0; i < defined.size(); ++i) {
      if (defined[i] != first + i) return false;
    }
    return true;
  }
  // The referenced ids that no line defines.
  [[nodiscard]] std::vector<std::uint64_t> dangling() const {
    const std::set<std::uint64_t> known(defined.begin(), defined.end());
    std::vector<std::uint64_t> out;
    for (const auto id : referenced) {
      if (!known.contains(id)) out.push_back(id);
    }
    return out;
  }
};

inline StepScan scan_step_text(std::string_view text) {
  static const std::regex kReal(R"([+-]?[0-9]+\.[0-9]*(E[+-]?[0-9]+)?)");
  static const std::regex kInteger(R"([+-]?[0-9]+)");
  StepScan scan;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '\'' && at(i + 1) == '\'') {
          i += 2;
        } else if (text[i] == '\'') {
          ++i;
          break;
        } else {
          ++i;
        }
      }
    } else if (c == '#') {
      const bool line_start = i == 0 || text[i - 1] == '\n';
      std::size_t k = i + 1;
      std::uint64_t id = 0;
      while (std::isdigit(static_cast<unsigned char>(at(k)))) id = id * 10 + static_cast<std::uint64_t>(at(k++) - '0');
      if (line_start && text.substr(k, 3) == " = ") {
        scan.defined.push_back(id);
      } else {
        scan.referenced.push_back(id);
      }
      i = k;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t k = i;
      while (std::isalnum(static_cast<unsigned char>(at(k))) || at(k) == '_') ++k;
      const std::string_view word = text.substr(i, k - i);
      if (word == "NaN" || word == "inf" || word == "nan") scan.bad_numbers.emplace_back(word);
      i = k;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               ((c == '-' || c == '+') && std::isdigit(static_cast<unsigned char>(at(i + 1))))) {
      std::size_t k = i + 1;
      while (std::isalnum(static_cast<unsigned char>(at(k))) || at(k) == '.' ||
             ((at(k) == '-' || at(k) == '+') && (at(k - 1) == 'E' || at(k - 1) == 'e'))) {
        ++k;
      }
      const std::string token(text.substr(i, k - i));
      if (std::regex_match(token, kReal)) {
        ++scan.reals;
      } else if (!std::regex_match(token, kInteger)) {
        scan.bad_numbers.push_back(token);
      }
      i = k;
    } else {
      ++i;
    }
  }
  return scan;
}

}  // namespace lv::io::testing
