#pragma once
// The literals the STEP writer composes its exchange text from: booleans,
// the prefix of an SI unit, single reals and lists of reals. They are the
// output side of the literals the reader takes in.

#include <cstdint>
#include <span>
#include <string>

namespace lv::io {

// The unit prefixes in order of decreasing power, with none in the middle.
enum class SiPrefix : std::uint8_t {
  Exa,
  Peta,
  Tera,
  Giga,
  Mega,
  Kilo,
  Hecto,
  Deca,
  None,
  Deci,
  Centi,
  Milli,
  Micro,
  Nano,
  Pico,
  Femto,
  Atto,
};

// ".T." or ".F.".
void write_step_boolean(std::string& out, bool value);

// ".MILLI." and the other prefixes; "$" for none.
void write_si_prefix(std::string& out, SiPrefix prefix);

// The shortest exponent form that reads back, with ".0" where the mantissa
// has no point: 1234.5 gives 1.2345E3, 0.001 gives 1.0E-3, 0 gives 0.0E0
// (core::append_step_exponent).
void write_step_real(std::string& out, double value);

// "(" values ")" joined by ", ": a non-zero value below 0.01 in magnitude in
// exponent form with ten fraction digits (9.9000000000E-3), every other in
// the shortest decimal form with at least one fraction digit (0.0, 0.01,
// 12.25), from 1e16 on in the shortest exponent form with a point (1.0E16)
// (core::append_step_real).
void write_step_real_list(std::string& out, std::span<const double> values);

}  // namespace lv::io
