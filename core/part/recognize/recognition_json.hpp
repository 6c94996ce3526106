#pragma once
// The JSON forms of a recognition result: compact text for the page, with
// members in the result's own order, and a value for control clients
// (members by name, as every value keeps them). Both carry the same members
// and leave out the same ones: `revision` only for parts, `planesOmitted`
// only when not 0, `threads` only when not empty, a hole's `wizard` and
// `thread` only when set, a fillet's `radius` only when known.

#include <string>

#include "core/part/recognize/recognize_features.hpp"
#include "kernel/json/value.hpp"

namespace lv::part::recognize {

[[nodiscard]] std::string recognition_text(const RecognitionResult& result);
[[nodiscard]] json::JsonValue recognition_value(const RecognitionResult& result);

}  // namespace lv::part::recognize
