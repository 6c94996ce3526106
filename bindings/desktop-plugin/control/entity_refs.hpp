#pragma once
// The parameters of the control method `measure`: the model and one or two
// picked entities, read before the measurement starts so that a malformed
// pick fails at once.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "core/measure/measure_target.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

struct MeasureParams {
  std::string model_id;
  measure::EntityRef a;
  std::optional<measure::EntityRef> b;  // absent: one entity inspected
};

// The pick `key` ("a" or "b") of `params`: none when `params` is no object,
// the key is absent or null; else the measurement's pick reader (object
// with unknown members skipped, or the array of kind, modelId, bodyId, id,
// point), whose refusal reads "parameter '{key}' must be {kind:
// "face"|"edge"|"body"|"point", bodyId?, id?, point?}: {reader's text}".
std::expected<std::optional<measure::EntityRef>, ControlError> entity_ref_param(const json::JsonValue& params,
                                                                                std::string_view key);

// `modelId` (a string; any other value is "missing string parameter
// 'modelId'"), `a` ("missing parameter 'a' (the entity to measure)"), then
// the optional `b`; the first refusal ends the reading.
std::expected<MeasureParams, ControlError> read_measure_params(const json::JsonValue& params);

}  // namespace lv::desktop_plugin::control
