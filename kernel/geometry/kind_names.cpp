/*
 * Looks up a surface's printed name in a fixed table by the index of its active variant
 * alternative.
 */
#include "kernel/geometry/kind_names.hpp"

#include <array>

namespace lv::geometry {

std::string_view surface_kind_name(const Surface& surface) noexcept {
  // Sized from the variant: a surplus name fails to compile, but an alternative added without one
  // gets an empty name.
  static constexpr std::array<std::string_view, std::variant_size_v<Surface::variant>> kNames = {
      "plane", "bspline", "nurbs", "revolution", "tspline", "sphere", "torus"};
  return kNames[static_cast<const Surface::variant&>(surface).index()];
}

}  // namespace lv::geometry
