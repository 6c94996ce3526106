#include "kernel/modeling/primitives.hpp"

#include <fmt/core.h>

#include <array>
#include <cmath>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/modeling/profile_face.hpp"

namespace lv::modeling {
namespace {

using core::Point3;
using core::Vector3;
using topology::Edge;
using topology::Face;
using topology::Vertex;
using topology::Wire;

// The cylinder's seam direction comes from the x axis unless the axis is
// within this cosine of it, then from the y axis.
constexpr double kReferenceAxisCosine = 0.9;

Face planar_face(Wire wire, const Vertex& o, const Vertex& p, const Vertex& q) {
  auto face = Face::try_new({std::move(wire)}, geometry::Plane{o.point(), p.point(), q.point()}, true);
  if (!face) throw core::KernelFault(std::string(topology::to_string(face.error())));
  return std::move(*face);
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> make_box(Point3 a, Point3 b) {
  const Vector3 size = b - a;
  const bool ok = core::all_finite(a) && core::all_finite(b) && size.x >= kMinPrimitiveSize &&
                  size.y >= kMinPrimitiveSize && size.z >= kMinPrimitiveSize;
  if (!ok) {
    const double d[] = {size.x, size.y, size.z};
    return std::unexpected(api::KernelError::invalid("box size must be positive (got " + core::format_debug_list(d) + ")"));
  }
  return api::run_guarded(kBoxLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const double x[] = {a.x, b.x};
    const double y[] = {a.y, b.y};
    const double z[] = {a.z, b.z};
    // V0 .. V3 the bottom ring counter-clockwise from (x0, y0), V4 .. V7 above.
    const std::array<Vertex, 8> v{Vertex({x[0], y[0], z[0]}), Vertex({x[1], y[0], z[0]}), Vertex({x[1], y[1], z[0]}),
                                  Vertex({x[0], y[1], z[0]}), Vertex({x[0], y[0], z[1]}), Vertex({x[1], y[0], z[1]}),
                                  Vertex({x[1], y[1], z[1]}), Vertex({x[0], y[1], z[1]})};
    std::vector<Edge> e;
    e.reserve(12);
    for (int i = 0; i < 4; ++i) e.push_back(new_edge_checked(v[i], v[(i + 1) % 4]));      // bottom ring
    for (int i = 0; i < 4; ++i) e.push_back(new_edge_checked(v[i], v[i + 4]));            // verticals
    for (int i = 0; i < 4; ++i) e.push_back(new_edge_checked(v[i + 4], v[(i + 1) % 4 + 4]));  // top ring
    std::vector<Face> faces;
    faces.reserve(6);
    faces.push_back(planar_face(Wire{{e[3].inverse(), e[2].inverse(), e[1].inverse(), e[0].inverse()}}, v[0], v[3], v[1]));
    for (int i = 0; i < 4; ++i) {
      faces.push_back(planar_face(Wire{{e[i], e[4 + (i + 1) % 4], e[8 + i].inverse(), e[4 + i].inverse()}}, v[i],
                                  v[(i + 1) % 4], v[i + 4]));
    }
    faces.push_back(planar_face(Wire{{e[8], e[9], e[10], e[11]}}, v[4], v[5], v[7]));
    // Solid::make runs the shell check; for validated corners it passes, so
    // a failure there is an internal fault.
    return solid_handle(topology::Solid::make({topology::Shell{std::move(faces)}}));
  });
}

std::expected<api::BodyHandle, api::KernelError> make_cylinder(Point3 base, Vector3 axis, double radius,
                                                               double height) {
  const double length = core::magnitude(axis);
  // Beyond the stated checks, values that are not finite and an axis of no
  // usable length are refused with the same message: they leave no cylinder.
  const bool ok = radius > kMinPrimitiveSize && std::isfinite(radius) && std::fabs(height) > kMinPrimitiveSize &&
                  std::isfinite(height) && core::all_finite(base) && core::all_finite(axis) && length > 0.0 &&
                  core::all_finite(axis / length);
  if (!ok) {
    return std::unexpected(api::KernelError::invalid(fmt::format("cylinder radius and height must be positive (r={}, h={})",
                                                                 core::format_display(radius),
                                                                 core::format_display(height))));
  }
  return api::run_guarded(kCylinderLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const Vector3 n = axis / length;
    const Vector3 ref = std::fabs(n.x) < kReferenceAxisCosine ? Vector3::unit_x() : Vector3::unit_y();
    const Vector3 u = core::normalize(ref - n * core::dot(n, ref));
    const Point3 start = base + u * radius;
    auto face = planar_face_from_wires({circle_wire(start, base, n)});
    if (!face) {
      return std::unexpected(api::KernelError::invalid(fmt::format("cylinder base: {}", to_string(face.error()))));
    }
    const Vector3 v = n * height;
    if (const auto m = face_plane_normal(*face); m && core::dot(*m, v) < 0.0) face->orientation = !face->orientation;
    auto solid = translational_sweep(*face, core::Matrix4::from_translation(v), v);
    if (!solid) return std::unexpected(std::move(solid.error()));
    if (auto finite = check_finite_solid(kCylinderLabel, *solid); !finite) return std::unexpected(std::move(finite.error()));
    return solid_handle(std::move(*solid));
  });
}

}  // namespace lv::modeling
