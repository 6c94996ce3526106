#pragma once
// Feature fingerprints: a 64-bit digest per feature that covers the feature,
// every feature before it (through the previous fingerprint) and the values
// and errors of the parameters its expressions name. Regeneration reuses the
// stored state after a feature whose fingerprint is unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

// The texts of a feature's value that may hold expressions: every text
// except those under the 31 member names that hold ids, words, names and
// references; arrays under "size", "normal" and "direction" hand their
// elements on without a member name, so their texts count.
std::vector<std::string> collect_feature_expressions(const json::JsonValue& feature);

// The parameter names a feature's expressions use, each once, sorted by
// bytes; texts that do not parse name nothing.
std::vector<std::string> feature_parameter_names(const json::JsonValue& feature);

// SipHash-1-3 (keys 0) over: the previous fingerprint (8 bytes, little
// endian); the feature's compact JSON text (keys sorted) and 0xFF; then per
// named parameter its name and 0xFF, its value (1 and the IEEE bits, or 0)
// and its error (1, the text and 0xFF, or 0).
std::uint64_t feature_fingerprint(std::uint64_t previous, const Feature& feature, const ParameterScope& parameters);

}  // namespace lv::part
