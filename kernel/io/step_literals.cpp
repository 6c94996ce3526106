/*
 * Appends STEP literals to the caller's string, keeping what it already holds, and leaves number
 * formatting to core.
 */
#include "kernel/io/step_literals.hpp"

#include <array>
#include <string_view>

#include "kernel/core/number_format.hpp"

namespace lv::io {
namespace {

// Indexed by enumerator value, so the order must match SiPrefix: Milli is 11, as is ".MILLI.".
constexpr std::array<std::string_view, 17> kPrefixLiterals = {
    ".EXA.", ".PETA.", ".TERA.", ".GIGA.", ".MEGA.", ".KILO.", ".HECTO.", ".DECA.", "$",
    ".DECI.", ".CENTI.", ".MILLI.", ".MICRO.", ".NANO.", ".PICO.", ".FEMTO.", ".ATTO.",
};

}  // namespace

void write_step_boolean(std::string& out, bool value) { out += value ? ".T." : ".F."; }

void write_si_prefix(std::string& out, SiPrefix prefix) {
  // A value past the table throws std::out_of_range.
  out += kPrefixLiterals.at(static_cast<std::size_t>(prefix));
}

void write_step_real(std::string& out, double value) { core::append_step_exponent(out, value); }

void write_step_real_list(std::string& out, std::span<const double> values) {
  out += '(';
  for (std::size_t i = 0; i < values.size(); ++i) {
    // No separator precedes the first value; an empty span gives "()".
    if (i > 0) out += ", ";
    core::append_step_real(out, values[i]);
  }
  out += ')';
}

}  // namespace lv::io
