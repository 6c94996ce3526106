#include "kernel/io/step_literals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "kernel/core/number_format.hpp"

namespace lv::io {
namespace {

// Upper-case exponent marker of the system's exponent forms.
std::string upper_exponent(std::string s) {
  std::replace(s.begin(), s.end(), 'e', 'E');
  return s;
}

constexpr std::array<std::string_view, 17> kPrefixLiterals = {
    ".EXA.", ".PETA.", ".TERA.", ".GIGA.", ".MEGA.", ".KILO.", ".HECTO.", ".DECA.", "$",
    ".DECI.", ".CENTI.", ".MILLI.", ".MICRO.", ".NANO.", ".PICO.", ".FEMTO.", ".ATTO.",
};

// Exponent form with ten fraction digits for the small values of a list.
constexpr int kSmallValueDigits = 10;
constexpr double kSmallValueLimit = 0.01;

}  // namespace

void write_step_boolean(std::string& out, bool value) { out += value ? ".T." : ".F."; }

void write_si_prefix(std::string& out, SiPrefix prefix) {
  out += kPrefixLiterals.at(static_cast<std::size_t>(prefix));
}

void write_step_real(std::string& out, double value) {
  const std::string text = upper_exponent(core::format_exp_shortest(value));
  const std::size_t e = text.find('E');
  const std::string_view mantissa = std::string_view(text).substr(0, e);
  out += mantissa;
  if (mantissa.find('.') == std::string_view::npos) out += ".0";
  if (e != std::string::npos) out.append(text, e);
}

void write_step_real_list(std::string& out, std::span<const double> values) {
  out += '(';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    const double v = values[i];
    if (v != 0.0 && std::fabs(v) < kSmallValueLimit) {
      out += upper_exponent(core::format_exp(v, kSmallValueDigits));
    } else {
      core::append_debug(out, v);
    }
  }
  out += ')';
}

}  // namespace lv::io
