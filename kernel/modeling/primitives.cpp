#include "kernel/modeling/primitives.hpp"

#include <fmt/core.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/model_range.hpp"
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

// The sphere's fixed frame: three orthonormal, right-handed columns. Its
// poles are not on the model axes, so that a ball's seams avoid the planes
// other features are most often placed on.
constexpr Vector3 kSphereE1{0.97313231087452, -0.17847985578033226, -0.14545943287613952};
constexpr Vector3 kSphereE2{0.12151319666219713, 0.9347168974015164, -0.33397434744156185};
constexpr Vector3 kSphereE3{0.19557108316146984, 0.30732598782516696, 0.9312908721974755};
// The surface's point at the south pole, where sin(pi) is not quite zero:
// its first component is not the exact negation of e3's.
constexpr Vector3 kSphereSouth{-0.19557108316146973, -0.30732598782516696, -0.9312908721974755};
// cos(pi / 2) as a double: the equator points' e3 term.
constexpr double kCosQuarterTurn = 6.123233995736766e-17;
constexpr double kQuarterTurnAngle = 1.5707963267948966;
// A sphere's radius must span more than this fraction of its centre's largest
// coordinate: about a thousand steps of the doubles there.
constexpr double kMinRepresentableRatio = 1024.0 * std::numeric_limits<double>::epsilon();

// A box face: four distinct vertices, so its wire is closed and simple by
// construction; the shell check of the whole box follows.
Face planar_face(Wire wire, const Vertex& o, const Vertex& p, const Vertex& q) {
  std::vector<Wire> wires;
  wires.push_back(std::move(wire));
  return assembled_face(std::move(wires), geometry::Plane{o.point(), p.point(), q.point()}, true);
}

// The first of the positive finite lengths, then of the point's
// coordinates (when all are finite), that lies outside the modelling range.
// Zero, negative and non-finite values are left to the primitive's own
// "must be positive" text.
std::optional<std::string> range_error(std::initializer_list<std::pair<const char*, double>> lengths,
                                       const char* point_name, const Point3& point) {
  for (const auto& [name, value] : lengths) {
    if (value > 0.0 && std::isfinite(value)) {
      if (auto error = core::length_range_error(name, value)) return error;
    }
  }
  if (!core::all_finite(point)) return std::nullopt;
  return core::point_range_error(point_name, point);
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> make_box(Point3 a, Point3 b) {
  // Corners beyond the modelling range would leave a size of lost digits.
  for (const Point3& corner : {a, b}) {
    if (auto error = range_error({}, "box corner", corner)) {
      return std::unexpected(api::KernelError::invalid(std::move(*error)));
    }
  }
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
    std::vector<topology::Shell> shells;
    shells.push_back(topology::Shell{std::move(faces)});
    return solid_handle(topology::Solid::make(std::move(shells)));
  });
}

std::expected<api::BodyHandle, api::KernelError> make_cylinder(Point3 base, Vector3 axis, double radius,
                                                               double height) {
  const double length = core::magnitude(axis);
  if (auto error = range_error({{"cylinder radius", radius}, {"cylinder height", std::fabs(height)}}, "cylinder base",
                               base)) {
    return std::unexpected(api::KernelError::invalid(std::move(*error)));
  }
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

std::expected<api::BodyHandle, api::KernelError> make_sphere(Point3 center, double radius) {
  if (auto error = range_error({{"sphere radius", radius}}, "sphere center", center)) {
    return std::unexpected(api::KernelError::invalid(std::move(*error)));
  }
  // A radius that is not finite is refused as well: it leaves no ball.
  if (!(radius > kMinPrimitiveSize) || !std::isfinite(radius) || !core::all_finite(center)) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("sphere radius must be positive (got {})", core::format_display(radius))));
  }
  // A ball far smaller than the spacing of doubles at its centre cannot be
  // represented: its points collapse onto a few values and its surface onto
  // a flat shape whose orientation sampling only wastes time.
  const double reach = std::max({std::fabs(center.x), std::fabs(center.y), std::fabs(center.z)});
  if (!(radius > kMinRepresentableRatio * reach)) {
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "sphere radius {} is below the precision of its centre's coordinates", core::format_display(radius))));
  }
  return api::run_guarded(kSphereLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    const core::Matrix4 frame{core::extend(kSphereE1, 0.0), core::extend(kSphereE2, 0.0), core::extend(kSphereE3, 0.0),
                              {0.0, 0.0, 0.0, 1.0}};
    const geometry::Surface surface = geometry::SphericalSurface{
        geometry::Sphere{{0, 0, 0}, radius}, core::Matrix4::from_translation(core::to_vector(center)) * frame, true};
    const Vertex north(center + kSphereE3 * radius);
    const Vertex south(center + kSphereSouth * radius);
    std::vector<Edge> meridians;
    for (int k = 0; k < 4; ++k) {
      const double angle = k * kQuarterTurnAngle;
      const Vector3 dir = kSphereE1 * std::cos(angle) + kSphereE2 * std::sin(angle) + kSphereE3 * kCosQuarterTurn;
      auto edge = new_arc_edge(north, south, center + dir * radius);
      if (!edge) {
        return std::unexpected(api::KernelError::invalid(fmt::format("sphere edge: {}", to_string(edge.error()))));
      }
      meridians.push_back(std::move(*edge));
    }
    std::vector<Face> faces;
    for (int k = 0; k < 4; ++k) {
      // Each lune has a copy of the surface of its own.
      auto face = Face::try_new({Wire{{meridians[k], meridians[(k + 1) % 4].inverse()}}}, surface, true);
      if (!face) throw core::KernelFault(std::string(topology::to_string(face.error())));
      faces.push_back(std::move(*face));
    }
    auto solid = adapter::solid_from_shells({topology::Shell{std::move(faces)}}, kSphereLabel);
    if (!solid) return std::unexpected(std::move(solid.error()));
    topology::Solid ball = adapter::orient_outward(std::move(*solid));
    if (auto finite = check_finite_solid(kSphereLabel, ball); !finite) return std::unexpected(std::move(finite.error()));
    return solid_handle(std::move(ball));
  });
}

}  // namespace lv::modeling
