#pragma once
// The system's number texts. Every form writes the shortest decimal that
// reads back as the same value; they differ in when they switch to exponent
// notation and in how whole numbers look.
//
//   value       display      debug          json
//   1           "1"          "1.0"          "1.0"
//   0.5         "0.5"        "0.5"          "0.5"
//   100         "100"        "100.0"        "100.0"
//   1e-5        "0.00001"    "1e-5"         "0.00001"
//   1e-6        "0.000001"   "1e-6"         "1e-6"
//   1e16        "10000000000000000"  "1e16" "1e+16"
//   -0.0        "-0"         "-0.0"         "-0.0"
//   NaN         "NaN"        "NaN"          "null"
//   +/-inf      "inf"/"-inf" "inf"/"-inf"   "null"

#include <span>
#include <string>
#include <string_view>

namespace lv::core {

// Display form: plain positional notation, never an exponent; whole numbers
// carry no fraction ("1", "0.5", "0.000001", "-0", "NaN", "inf", "-inf").
std::string format_display(double value);
void append_display(std::string& out, double value);

// Debug form: positional with at least one fraction digit ("1.0") while the
// first significant digit's decimal exponent lies in [-4, 15]; exponent form
// outside it, without "+" and without leading zeros ("1e-7", "1e16",
// "1.5e20"). "-0.0", "NaN", "inf", "-inf".
std::string format_debug(double value);
void append_debug(std::string& out, double value);

// The same forms for single-precision values, shortest for float
// (0.1f prints "0.1", not the digits of its double widening).
std::string format_display_f32(float value);
// Appends the display form of a single-precision value to `out`; allocates
// nothing beyond growing `out` (writers of millions of coordinates).
void append_display_f32(std::string& out, float value);
std::string format_debug_f32(float value);

// Debug form of a list of doubles: "[2.0, 0.0, 3.0]".
std::string format_debug_list(std::span<const double> values);

// Debug form of a named record of doubles: "Point3 [1.0, 2.0, 3.0]".
std::string format_debug_named(std::string_view name, std::span<const double> values);

// Fixed number of decimals, correctly rounded from the exact binary value
// (ties to even): format_fixed(2.345, 2) == "2.35" because the double lies
// above the tie, format_fixed(0.125, 2) == "0.12"; "-0.000" keeps its sign;
// "NaN", "inf", "-inf" for non-finite values. Decimals are clamped to
// [0, kMaxFixedDecimals].
inline constexpr int kMaxFixedDecimals = 40;
std::string format_fixed(double value, int decimals);

// Exponent form with a fixed number of fraction digits in the significand
// and a bare exponent: format_exp(12345.0, 2) == "1.23e4",
// format_exp(1.5e-7, 1) == "1.5e-7", format_exp(0.0, 1) == "0.0e0";
// "NaN", "inf", "-inf" for non-finite values.
std::string format_exp(double value, int decimals);

// Exponent form with the shortest significand that reads back as the same
// value and a bare exponent: "1.2345e3", "1e-3", "1e2", "0e0", "-2.5e0",
// "-0e0"; "NaN", "inf", "-inf" for non-finite values.
std::string format_exp_shortest(double value);

// The reals of STEP exchange files (ISO 10303-21), where every real needs a
// point and the exponent marker is "E".
//
// Coordinate form, for every real of the DATA section: a non-zero value below
// 0.01 in magnitude in exponent form with exactly ten fraction digits,
// correctly rounded ("5.0000000000E-3", 0.0099999999999999 gives
// "1.0000000000E-2"); from 1e16 on the shortest exponent form ("1.0E16",
// "1.5E20"); every other value the shortest positional form with at least
// one fraction digit ("0.0", "-0.0", "0.01", "123456.0"). Non-finite values
// are written "NaN", "inf", "-inf", which no STEP file may hold: writers
// refuse them before calling.
void append_step_real(std::string& out, double value);

// Shortest exponent form with ".0" where the significand has no point:
// "1.0E-6", "1.2345E3", "0.0E0", "-2.5E0"; "NaN", "inf", "-inf".
void append_step_exponent(std::string& out, double value);

// JSON / body-text number form: positional with at least one fraction digit
// while the first significant digit's decimal exponent lies in [-5, 15]
// ("100.0", "0.00001", "1000000000000000.0"), otherwise exponent form with an
// explicit sign ("1e+16", "1.5e+20", "1e-6", "2.5e-7"); "0.0" and "-0.0".
// A value that is not finite is written as the JSON literal "null"; callers
// that must refuse non-finite numbers check before calling.
std::string format_json_number(double value);

// Appends the JSON form to `out`; allocates nothing beyond growing `out`.
void append_json_number(std::string& out, double value);

}  // namespace lv::core
