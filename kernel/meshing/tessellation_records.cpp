#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

AngleDirections surface_angle_directions(const lv::geometry::Surface& surface) {
  using namespace lv::geometry;
  return std::visit(Overloaded{
                        [](const RevolutionSurface& s) {
                          return AngleDirections{!s.orientation, s.orientation};
                        },
                        [](const SphericalSurface& s) {
                          return AngleDirections{!s.orientation, s.orientation};
                        },
                        [](const ToroidalSurface&) {
                          return AngleDirections{true, true};
                        },
                        [](const auto&) { return AngleDirections{}; },
                    },
                    static_cast<const Surface::variant&>(surface));
}

}  // namespace lv::meshing
