#include "core/drawing/fits.hpp"

#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/part/values/text_util.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::drawing {

namespace {

using Row = std::array<std::int32_t, kFitSizeColumns>;

// Upper bounds of the size columns; a size belongs to the first whose bound
// plus a nanometre it does not exceed, so that exactly 3 mm is the first.
constexpr std::array<double, kFitSizeColumns> kColumnBounds{
    3.000000001,   6.000000001,   10.000000001,  18.000000001,  30.000000001,  50.000000001, 80.000000001,
    120.000000001, 180.000000001, 250.000000001, 315.000000001, 400.000000001, 500.000000001};

// Standard tolerance grades IT4 to IT11 (ISO 286-1), micrometres.
constexpr std::array<Row, 8> kStandardTolerances{{
    {3, 4, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20},                 // IT4
    {4, 5, 6, 8, 9, 11, 13, 15, 18, 20, 23, 25, 27},               // IT5
    {6, 8, 9, 11, 13, 16, 19, 22, 25, 29, 32, 36, 40},             // IT6
    {10, 12, 15, 18, 21, 25, 30, 35, 40, 46, 52, 57, 63},          // IT7
    {14, 18, 22, 27, 33, 39, 46, 54, 63, 72, 81, 89, 97},          // IT8
    {25, 30, 36, 43, 52, 62, 74, 87, 100, 115, 130, 140, 155},     // IT9
    {40, 48, 58, 70, 84, 100, 120, 140, 160, 185, 210, 230, 250},  // IT10
    {60, 75, 90, 110, 130, 160, 190, 220, 250, 290, 320, 360, 400},  // IT11
}};
constexpr std::uint32_t kMinGrade = 4;
constexpr std::uint32_t kMaxGrade = 11;

// Shaft fundamental deviations (ISO 286-1), micrometres: upper deviations es
// of d, e, f, g and lower deviations ei of k (grades IT4 to IT7), m, n, p.
constexpr Row kD{-20, -30, -40, -50, -65, -80, -100, -120, -145, -170, -190, -210, -230};
constexpr Row kE{-14, -20, -25, -32, -40, -50, -60, -72, -85, -100, -110, -125, -135};
constexpr Row kF{-6, -10, -13, -16, -20, -25, -30, -36, -43, -50, -56, -62, -68};
constexpr Row kG{-2, -4, -5, -6, -7, -9, -10, -12, -14, -15, -17, -18, -20};
constexpr Row kK{0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5};
constexpr Row kM{2, 4, 6, 7, 8, 9, 11, 13, 15, 17, 20, 21, 23};
constexpr Row kN{4, 8, 10, 12, 15, 17, 20, 23, 27, 31, 34, 37, 40};
constexpr Row kP{6, 12, 15, 18, 22, 26, 32, 37, 43, 50, 56, 62, 68};
// K, M, N and P holes are tabulated up to this grade.
constexpr std::uint32_t kMaxHoleTransitionGrade = 8;
// k shafts have a fundamental deviation from IT4 to IT7 only.
constexpr std::uint32_t kMaxKGrade = 7;

std::optional<std::uint32_t> parse_grade(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string grade_message(std::uint32_t grade) {
  return fmt::format("tolerance grade IT{} is not supported (use IT5 to IT11)", grade);
}

}  // namespace

std::expected<std::int32_t, std::string> iso286_it_value(std::uint32_t grade, std::size_t column) {
  if (grade < kMinGrade || grade > kMaxGrade) return std::unexpected(grade_message(grade));
  if (column >= kFitSizeColumns) throw core::KernelFault(fmt::format("ISO 286 size column {} out of range", column));
  return kStandardTolerances[grade - kMinGrade][column];
}

std::expected<Deviations, std::string> iso286_deviation(std::string_view tolerance_class, double nominal_size) {
  const std::string_view text = part::trim_unicode(tolerance_class);
  const auto not_a_class = [&] { return std::unexpected(fmt::format("'{}' is not a tolerance class like H7 or g6", text)); };
  std::size_t digit = 0;
  while (digit < text.size() && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
  if (digit == text.size()) return not_a_class();
  const std::string_view letters = text.substr(0, digit);
  const auto grade = parse_grade(text.substr(digit));
  if (!grade) return not_a_class();
  if (letters.empty()) return std::unexpected(fmt::format("'{}' needs a deviation letter (e.g. H7, g6)", text));
  if (!(std::isfinite(nominal_size) && nominal_size > 0.0)) {
    return std::unexpected(std::string("fits need a positive nominal size"));
  }
  std::size_t column = 0;
  while (column < kFitSizeColumns && nominal_size > kColumnBounds[column]) ++column;
  if (column == kFitSizeColumns) {
    return std::unexpected(
        fmt::format("ISO 286 fits are tabulated up to 500 mm (size {})", core::format_display(nominal_size)));
  }
  // IT4 passes, although the message names IT5 as the smallest grade.
  if (*grade < kMinGrade || *grade > kMaxGrade) return std::unexpected(grade_message(*grade));
  const std::int32_t it = kStandardTolerances[*grade - kMinGrade][column];
  const auto t = [&](const Row& row) { return row[column]; };
  const auto unsupported = [&] {
    return std::unexpected(fmt::format(
        "tolerance class '{}' is not supported (holes D E F G H JS K M N P, shafts d e f g h js k m n p)",
        tolerance_class));
  };

  std::int32_t upper = 0;
  std::int32_t lower = 0;
  const auto set = [&](std::int32_t u, std::int32_t l) {
    upper = u;
    lower = l;
  };
  if (letters.size() == 1) {
    switch (letters[0]) {
      case 'H': set(it, 0); break;
      case 'h': set(0, -it); break;
      case 'D': set(it - t(kD), -t(kD)); break;
      case 'E': set(it - t(kE), -t(kE)); break;
      case 'F': set(it - t(kF), -t(kF)); break;
      case 'G': set(it - t(kG), -t(kG)); break;
      case 'd': set(t(kD), t(kD) - it); break;
      case 'e': set(t(kE), t(kE) - it); break;
      case 'f': set(t(kF), t(kF) - it); break;
      case 'g': set(t(kG), t(kG) - it); break;
      case 'k':
        if (*grade <= kMaxKGrade) {
          set(it + t(kK), t(kK));
        } else {
          set(it, 0);
        }
        break;
      case 'm': set(it + t(kM), t(kM)); break;
      case 'n': set(it + t(kN), t(kN)); break;
      case 'p': set(it + t(kP), t(kP)); break;
      case 'K':
      case 'M':
      case 'N':
      case 'P': {
        if (*grade > kMaxHoleTransitionGrade) {
          return std::unexpected(fmt::format("tolerance class '{}' is not supported (K, M, N, P holes up to IT8)",
                                             tolerance_class));
        }
        const Row& row = letters[0] == 'K' ? kK : letters[0] == 'M' ? kM : letters[0] == 'N' ? kN : kP;
        // Δ: nothing in the first size column, for IT4, and for P at IT8.
        std::int32_t delta = 0;
        const bool p_at_it8 = letters[0] == 'P' && *grade == kMaxHoleTransitionGrade;
        if (column > 0 && *grade > kMinGrade && !p_at_it8) {
          delta = it - kStandardTolerances[*grade - 1 - kMinGrade][column];
        }
        const std::int32_t es = delta - t(row);
        set(es, es - it);
        break;
      }
      default: return unsupported();
    }
  } else if (letters == "JS" || letters == "js") {
    // Half the tolerance in whole micrometres, rounded toward zero.
    const std::int32_t half = it / 2;
    set(half, -half);
  } else {
    return unsupported();
  }
  return Deviations{upper / 1000.0, lower / 1000.0};
}

}  // namespace lv::drawing
