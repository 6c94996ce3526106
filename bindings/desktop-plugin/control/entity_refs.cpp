/*
 * Reads the parameters of a measurement: the model, a required first entity and an optional second
 * one, stopping at the first that fails.
 */
#include "bindings/desktop-plugin/control/entity_refs.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/measure/measure_report.hpp"

namespace lv::desktop_plugin::control {

// Has three results: an empty optional when the parameter is absent, the entity when it reads
// well, and a bad_request otherwise. Whether absence is allowed is for the caller to decide.
std::expected<std::optional<measure::EntityRef>, ControlError> entity_ref_param(const json::JsonValue& params,
                                                                                std::string_view key) {
  const json::JsonValue* value = param(params, key);
  if (value == nullptr) return std::optional<measure::EntityRef>();
  auto pick = measure::entity_ref_from_value(*value);
  if (!pick) {
    // Doubled braces print as single ones; the reader's own message follows the expected form.
    return std::unexpected(bad_request_error(
        fmt::format("parameter '{}' must be {{kind: \"face\"|\"edge\"|\"body\"|\"point\", bodyId?, id?, point?}}: {}",
                    key, pick.error().message)));
  }
  return std::optional<measure::EntityRef>(std::move(*pick));
}

std::expected<MeasureParams, ControlError> read_measure_params(const json::JsonValue& params) {
  MeasureParams out;
  const json::JsonValue* model_id = params.find("modelId");
  const std::string* text = model_id != nullptr ? model_id->as_string() : nullptr;
  // A modelId of another type gets the same message as a missing one.
  if (text == nullptr) return std::unexpected(bad_request_error("missing string parameter 'modelId'"));
  out.model_id = *text;
  auto a = entity_ref_param(params, "a");
  if (!a) return std::unexpected(std::move(a.error()));
  // Absence of `a` is no error to entity_ref_param, so it must be refused here before the double
  // dereference below.
  if (!*a) return std::unexpected(bad_request_error("missing parameter 'a' (the entity to measure)"));
  out.a = std::move(**a);
  auto b = entity_ref_param(params, "b");
  if (!b) return std::unexpected(std::move(b.error()));
  out.b = std::move(*b);
  return out;
}

}  // namespace lv::desktop_plugin::control
