/*
 * Builds a face whose stored wire and flag agree with a wanted outward direction. The wire is
 * sampled into a closed polygon, whose signed area about the direction decides whether it is
 * inverted. The surface normal then sets the flag, and the wire is inverted again if that flag is
 * false.
 */
#include "kernel/fillet/blend_face_orientation.hpp"

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/topology/topology_error.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;

std::vector<Point3> wire_sample_points(const topology::Wire& wire) {
  std::vector<Point3> out;
  out.reserve(8 * wire.edges.size());
  for (const auto& e : wire.edges) {
    geometry::Curve c = e.curve();
    // Inverted before the range is read, so t0 is where the edge starts as the wire runs.
    if (!e.orientation) c = geometry::curve_inverted(c);
    const auto [t0, t1] = geometry::curve_range_tuple(c);
    for (int k = 0; k < 8; ++k) out.push_back(geometry::curve_subs(c, t0 + k * (t1 - t0) / 8.0));
  }
  return out;
}

std::expected<topology::Face, std::string> oriented_face_from_wire(topology::Wire wire, geometry::Surface surface,
                                                                   Point3 point, Vector3 direction) {
  const auto samples = wire_sample_points(wire);
  if (!samples.empty()) {
    double s = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Point3& a = samples[i];
      const Point3& b = samples[(i + 1) % samples.size()];
      // Twice the polygon's signed area along the direction: a unit square gives 2
      // counter-clockwise, -2 clockwise.
      s += core::dot(core::cross(a - point, b - point), direction);
    }
    // Not a number counts as clockwise.
    if (!(s >= 0.0)) wire = wire.inverse();
  }
  const auto probe = geometry::surface_normal_at_point(surface, point);
  if (!probe) return std::unexpected(std::string("internal: blend surface probe"));
  const bool along = core::dot(probe->normal, direction) >= 0.0;
  std::vector<topology::Wire> wires;
  // A face with a false flag is read with its wires reversed, so the stored wire is inverted to
  // cancel that.
  wires.push_back(along ? std::move(wire) : wire.inverse());
  auto face = topology::Face::try_new(std::move(wires), std::move(surface), along);
  if (!face) return std::unexpected(std::string("internal: ") + std::string(topology::to_string(face.error())));
  return std::move(*face);
}

}  // namespace lv::fillet
