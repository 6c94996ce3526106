#pragma once
// The modelling range of the sections and guides a loft or boundary surface
// is built from: beyond it the sections' sums lose the digits their
// tolerances need, and the build would fail with a text about a consequence
// ("encloses no area", "no direction of travel") instead of the value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

// None when the profile lies in the modelling range (kernel/core/
// model_range.hpp); otherwise the text of the first value outside it, named
// after `what` ("section 1"), in this order: "{what} plane origin", each
// point of the outer loop and then of the holes in the plane and where it
// lands in space ("{what} point"), each circle radius ("{what} circle
// radius"), then the outer loop's width ("{what} size": the larger side of
// the box of its points in the plane). Radii that are not positive numbers
// and a loop without width are left to the profile's own texts.
[[nodiscard]] std::optional<std::string> profile_range_error(const PlanarProfile& profile, std::string_view what);

// The same for the points of a guide curve ("{what} point").
[[nodiscard]] std::optional<std::string> guide_range_error(const std::vector<Segment3>& guide, std::string_view what);

}  // namespace lv::sections
