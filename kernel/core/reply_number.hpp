#pragma once
// The reply form of the number texts (number_format.hpp has the others and
// shares its digits): the numbers of the JSON texts the MCP tools answer
// with. A header of its own so that the widely included number_format.hpp
// does not change with it.
//
//   value       json        reply
//   1           "1.0"       "1.0"
//   1e-5        "0.00001"   "0.00001"
//   1e-6        "1e-6"      "1e-6"
//   9.9e-6      "9.9e-6"    "9.9e-6"
//   1e16        "1e+16"     "1e16"
//   1.5e20      "1.5e+20"   "1.5e20"
//   -0.0        "-0.0"      "-0.0"
//   NaN, inf    "null"      "null"

#include <string>

namespace lv::core {

// The JSON form's switch points (positional with at least one fraction
// digit from 0.00001 below 1e16), but an exponent without "+" ("1e16",
// "1.5e20", "9.9e-6"); "null" for a value that is not finite.
std::string format_reply_number(double value);
void append_reply_number(std::string& out, double value);

}  // namespace lv::core
