#pragma once
// Bodies for the shell and draft tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "kernel/adapter/tests/edit_fixtures.hpp"

namespace lv::adapter::testing {

// L x W, corners rounded with radius r, centred at the origin.
inline profile::Segments rounded_rectangle(double l, double w, double r) {
  const double x = l / 2, y = w / 2, c = r * (1 - std::sqrt(0.5));
  return profile::Segments{{-x + r, -y},
                           {profile::Line{{x - r, -y}}, profile::Arc{{x - c, -y + c}, {x, -y + r}},
                            profile::Line{{x, y - r}}, profile::Arc{{x - c, y - c}, {x - r, y}},
                            profile::Line{{-x + r, y}}, profile::Arc{{-x + c, y - c}, {-x, y - r}},
                            profile::Line{{-x, -y + r}}, profile::Arc{{-x + c, -y + c}, {-x + r, -y}}}};
}

// The 40 x 30 rectangle with corners of radius 5, extruded 20 high.
inline api::BodyHandle rounded_block() { return extruded(rounded_rectangle(40, 30, 5), {}, 20); }

// The ids of the planar faces of the body's first shell at height z.
inline std::vector<std::uint32_t> planar_faces_at(const api::BodyHandle& body, double z) {
  std::vector<std::uint32_t> out;
  const auto& faces = solid(body).boundaries.at(0).faces;
  for (std::uint32_t f = 0; f < faces.size(); ++f) {
    const geometry::Surface s = faces[f].surface();
    const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(s));
    if (plane != nullptr && plane->o.z == z && plane->p.z == z && plane->q.z == z) out.push_back(f);
  }
  return out;
}

}  // namespace lv::adapter::testing
