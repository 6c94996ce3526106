/*
 * Turns the view tools' typed arguments into what a request carries: enumerators into words, a
 * section plane into JSON, and a direction into a yes or no on whether it can aim a camera. The
 * request builders for render_views and set_view share these functions, so both refuse the same
 * offsets and directions.
 */
#include "ai/mcp-server/src/server/view_args.hpp"

#include <cmath>

namespace lv::mcp {

namespace {
// Squared length below which a direction cannot aim a camera; deliberately
// inclusive at 1e-18 so that a direction of length 1e-9 still passes.
constexpr double kMinDirectionLengthSquared = 1e-18;
}  // namespace

std::string_view view_name_word(ViewName view) { return args::enum_word(view); }
std::string_view projection_word(ProjectionArg projection) { return args::enum_word(projection); }
std::string_view background_word(Background background) { return args::enum_word(background); }
std::string_view quality_word(RenderQuality quality) { return args::enum_word(quality); }
std::string_view environment_word(Environment environment) { return args::enum_word(environment); }

std::expected<json::JsonValue, std::string> section_param(const SectionArgs& section) {
  // Off wins over the other members: an offset or flip given with it is dropped, and the offset is
  // not checked.
  if (section.axis == SectionAxis::Off) return json::JsonValue("off");
  json::JsonObject o;
  o.insert("axis", std::string(args::enum_word(section.axis)));
  if (section.offset) {
    if (!std::isfinite(*section.offset)) return std::unexpected("section offset must be a finite number (mm)");
    o.insert("offset", *section.offset);
  }
  if (section.flip) o.insert("flip", *section.flip);
  return json::JsonValue(std::move(o));
}

bool usable_direction(const std::array<double, 3>& d) {
  // An infinite component would give an infinite length and pass the comparison below, so it has
  // to be caught here.
  for (double x : d) {
    if (!std::isfinite(x)) return false;
  }
  const double length_squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  return length_squared >= kMinDirectionLengthSquared;
}

}  // namespace lv::mcp
