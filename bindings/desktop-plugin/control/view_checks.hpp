#pragma once
// Checks of the two control methods that the web view carries out on the
// 3D view: set_view (turn the user's camera, projection, section, fit) and
// render_views (offscreen images from a list of views). They run on the
// request's `params` before anything is sent to the web view, so that a
// malformed request fails at once; they only read.

#include <array>
#include <expected>
#include <string_view>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The standard views, in the order messages list them.
inline constexpr std::array<std::string_view, 7> kViewNames{"front", "back", "left", "right", "top", "bottom", "iso"};

// A custom view direction must be at least this long (squared: 1e-18).
inline constexpr double kMinViewDirectionSquared = 1e-18;

// One entry of render_views' `views`: a standard view name, or {from: [x,
// y, z] finite and not near zero, name?: string}; members beside those are
// ignored.
std::expected<void, ControlError> validate_view_spec(const json::JsonValue& view);

// The whole `params` of set_view (null when the request had none), step by
// step: an object; modelId a string; not both view and from; view a name;
// from a custom view's direction; projection "ortho" or "persp"; section as
// validate_section; fit a boolean; and at least one of view, from,
// projection, section, modelId.
std::expected<void, ControlError> validate_set_view_params(const json::JsonValue& params);

}  // namespace lv::desktop_plugin::control
