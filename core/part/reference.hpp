#pragma once
// JSON form of reference images (the `references` of a part document and of
// the reference operations): reading by the common record rules, the written
// form (defaults left out) and the value form.

#include <expected>
#include <vector>

#include "core/part/values/document_rules.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

// An object of the nine members (`id`, `image`, `plane`, `placement`
// required) or an array of them in declaration order. Ranges are left to
// validate_reference.
std::expected<Reference, json::JsonError> read_reference(const json::JsonValue& v);
// A JSON array of references ("... expected a sequence" otherwise).
std::expected<std::vector<Reference>, json::JsonError> read_reference_list(const json::JsonValue& v);

// `id`, `name`, `image`, `plane`, `placement` always; `opacity` unless 1,
// `visible` only when false, `mode` only when "depth", `calibration` when
// present. Numbers as floats.
void write_reference(json::JsonWriter& w, const Reference& r);
json::JsonValue reference_to_value(const Reference& r);

}  // namespace lv::part
