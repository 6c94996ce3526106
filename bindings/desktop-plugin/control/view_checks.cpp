/*
 * Validates view requests in a fixed sequence of tests, each of which ends the check with its own
 * message when it fails. The direction rules live in the check of a single view entry, and the
 * set_view check reuses them by wrapping its from value in a small object of the same shape.
 * Section values are passed on to validate_section, whose error is returned unchanged. Nothing is
 * stored or altered, so the checks can be repeated on the same parameters.
 */
#include "bindings/desktop-plugin/control/view_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "bindings/desktop-plugin/control/structured_args.hpp"

namespace lv::desktop_plugin::control {
namespace {

constexpr std::string_view kNothingToChange = "nothing to change: give view, from, projection, section or modelId";

// Compares exactly and with case, so "iso" matches and "ISO" does not; a value that is no string
// is simply not a name.
bool is_view_name(const json::JsonValue& value) {
  const std::string* text = value.as_string();
  return text != nullptr && std::find(kViewNames.begin(), kViewNames.end(), *text) != kViewNames.end();
}

std::unexpected<ControlError> view_refuse(std::string message) { return std::unexpected(bad_request_error(std::move(message))); }

}  // namespace

std::expected<void, ControlError> validate_view_spec(const json::JsonValue& view) {
  if (const std::string* text = view.as_string()) {
    if (is_view_name(view)) return {};
    return view_refuse(fmt::format(
        "unknown view '{}'; use front, back, left, right, top, bottom, iso or {{\"from\": [x, y, z]}}", *text));
  }
  const json::JsonObject* object = view.as_object();
  if (object == nullptr) return view_refuse("each view is a view name or {\"from\": [x, y, z]}");
  const json::JsonValue* from = object->find("from");
  const json::JsonArray* xyz = from != nullptr ? from->as_array() : nullptr;
  double d[3] = {0.0, 0.0, 0.0};
  // Once this is false the loop below does not run, which keeps it from following a null pointer
  // or indexing an array that is too short.
  bool usable = xyz != nullptr && xyz->size() == 3;
  for (std::size_t i = 0; usable && i < 3; ++i) {
    const auto x = (*xyz)[i].as_f64();
    // Finite components can still be so large that their squares overflow to infinity; such a
    // direction passes the lower bound below.
    usable = x.has_value() && std::isfinite(*x);
    if (usable) d[i] = *x;
  }
  if (!usable) return view_refuse("a custom view needs \"from\": [x, y, z] (finite numbers)");
  // Summed in this order on purpose: the bound is tested on exactly this sum.
  double squared = d[0] * d[0];
  squared += d[1] * d[1];
  squared += d[2] * d[2];
  // The squared length is compared, so no root is needed: [1e-10, 0, 0] gives about 1e-20 and is
  // refused, while [1e-9, 0, 0] lies on the bound of 1e-18 and passes.
  if (squared < kMinViewDirectionSquared) return view_refuse("a custom view direction must not be zero");
  // The plain find can return a member that is JSON null, so null has to be let through explicitly
  // as "no name".
  if (const json::JsonValue* name = object->find("name"); name != nullptr && !name->is_null() && !name->is_string()) {
    return view_refuse("a custom view name must be a string");
  }
  return {};
}

std::expected<void, ControlError> validate_set_view_params(const json::JsonValue& params) {
  // A request without parameters arrives as null and gets the same answer as an empty object.
  if (!params.is_object()) return view_refuse(std::string(kNothingToChange));
  const json::JsonValue* model_id = param(params, "modelId");
  const json::JsonValue* view = param(params, "view");
  const json::JsonValue* from = param(params, "from");
  const json::JsonValue* projection = param(params, "projection");
  const json::JsonValue* section = param(params, "section");
  const json::JsonValue* fit = param(params, "fit");
  if (model_id != nullptr && !model_id->is_string()) return view_refuse("modelId must be a string");
  if (view != nullptr && from != nullptr) return view_refuse("give either view or from, not both");
  if (view != nullptr && !is_view_name(*view)) {
    return view_refuse("view must be front, back, left, right, top, bottom or iso");
  }
  if (from != nullptr) {
    // Only from is copied into the wrapper, so a name beside it in the request is not judged:
    // {"from": [0, 0, -1], "name": 5} passes here, though the same object would fail as a
    // render_views entry.
    json::JsonObject custom;
    custom.insert("from", *from);
    if (auto checked = validate_view_spec(json::JsonValue(std::move(custom))); !checked) return checked;
  }
  if (projection != nullptr) {
    const std::string* text = projection->as_string();
    if (text == nullptr || (*text != "ortho" && *text != "persp")) {
      return view_refuse("projection must be \"ortho\" or \"persp\"");
    }
  }
  if (section != nullptr) {
    if (auto checked = validate_section(*section); !checked) return checked;
  }
  if (fit != nullptr && !fit->is_bool()) return view_refuse("fit must be a boolean");
  // fit is left out on purpose of this list: {"fit": false} alone changes nothing and is refused.
  // Since its type is tested first, {"fit": "yes"} alone is told about the boolean instead.
  if (view == nullptr && from == nullptr && projection == nullptr && section == nullptr && model_id == nullptr) {
    return view_refuse(std::string(kNothingToChange));
  }
  return {};
}

}  // namespace lv::desktop_plugin::control
