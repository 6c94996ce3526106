#include "kernel/adapter/step_seams.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/io/step_writer_geometry.hpp"

namespace lv::adapter {

namespace {

using lv::core::kTwoPi;
// Points this close to the axis (relative to their distance from the
// axis point, plus one) have no angle: poles and apexes.
constexpr double kOnAxis = 1e-9;
// A seam at least this fraction of the widest gap inside it stays.
constexpr double kSeamMargin = 0.25;

// The axis point, the unit axis and the unit reference direction (angle 0)
// about which the writer lays out the surface's angle; none for kinds
// without an angle, or placements the writer does not write as they are.
struct AngleFrame {
  core::Point3 origin;
  core::Vector3 axis;
  core::Vector3 reference;
};

std::optional<core::Vector3> unit(core::Vector3 v) {
  const double n = core::magnitude(v);
  if (!(n > 0.0) || !std::isfinite(n)) return std::nullopt;
  return v / n;
}

template <class Entity>
std::optional<AngleFrame> quadric_frame(const geometry::Processor<Entity>& p) {
  const core::Matrix4& m = p.transform;
  if (!io::transform_is_similarity(m).holds) return std::nullopt;
  const auto axis = unit(m.z.truncate());
  const auto reference = unit(m.x.truncate());
  if (!axis || !reference) return std::nullopt;
  return AngleFrame{core::transform_point(m, p.entity.center), *axis, *reference};
}

std::optional<AngleFrame> revolution_frame(const geometry::RevolutionSurface& s) {
  const core::Matrix4& m = s.transform;
  if (!io::transform_is_similarity(m).holds) return std::nullopt;
  const auto axis = unit(core::transform_vector(m, s.entity.revolution.axis));
  if (!axis) return std::nullopt;
  const core::Point3 origin = core::transform_point(m, s.entity.revolution.origin);
  // The generating curve lies in the half-plane at angle 0.
  const auto [t0, t1] = geometry::curve_range_tuple(s.entity.curve);
  const core::Vector3 d = core::transform_point(m, geometry::curve_subs(s.entity.curve, 0.5 * (t0 + t1))) - origin;
  const auto reference = unit(d - *axis * core::dot(d, *axis));
  if (!reference) return std::nullopt;
  return AngleFrame{origin, *axis, *reference};
}

std::optional<AngleFrame> angle_frame(const geometry::Surface& surface) {
  return std::visit(geometry::Overloaded{
                        [](const geometry::SphericalSurface& s) { return quadric_frame(s); },
                        [](const geometry::ToroidalSurface& s) { return quadric_frame(s); },
                        [](const geometry::RevolutionSurface& s) { return revolution_frame(s); },
                        [](const auto&) -> std::optional<AngleFrame> { return std::nullopt; },
                    },
                    static_cast<const geometry::Surface::variant&>(surface));
}

// The angles in [0, 2 pi) of the face's boundary samples about the frame,
// ascending.
std::vector<double> boundary_angles(const topology::CompressedShell& shell, const topology::CompressedFace& face,
                                    const AngleFrame& frame) {
  const core::Vector3 across = core::cross(frame.axis, frame.reference);
  std::vector<double> angles;
  for (const auto& loop : face.boundaries) {
    for (const auto& use : loop) {
      const geometry::Curve& curve = shell.edges.at(use.index).curve;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (std::size_t k = 0; k < kSeamSamplesPerEdge; ++k) {
        const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kSeamSamplesPerEdge - 1);
        const core::Vector3 d = geometry::curve_subs(curve, t) - frame.origin;
        const core::Vector3 r = d - frame.axis * core::dot(d, frame.axis);
        if (!(core::magnitude(r) > kOnAxis * (core::magnitude(d) + 1.0))) continue;
        double a = std::atan2(core::dot(r, across), core::dot(r, frame.reference));
        if (a < 0.0) a += kTwoPi;
        if (!(a < kTwoPi)) a = 0.0;
        angles.push_back(a);
      }
    }
  }
  std::sort(angles.begin(), angles.end(), [](double l, double r) { return core::total_order_less(l, r); });
  return angles;
}

// The angle to turn the surface by: the middle of the widest gap between
// the angles (the first of equal gaps), none when angle 0 already lies well
// inside it.
std::optional<double> seam_turn(const std::vector<double>& angles) {
  if (angles.empty()) return std::nullopt;
  double start = angles.back();
  double width = angles.front() + kTwoPi - angles.back();
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
    const double gap = angles[i + 1] - angles[i];
    if (gap > width) {
      width = gap;
      start = angles[i];
    }
  }
  if (!(width > 0.0)) return std::nullopt;
  // Where angle 0 lies past the gap's start, measured round the gap.
  const double zero = std::fmod(kTwoPi - start, kTwoPi);
  if (zero >= kSeamMargin * width && zero <= (1.0 - kSeamMargin) * width) return std::nullopt;
  return start + 0.5 * width;
}

core::Matrix4 turn_about(const AngleFrame& frame, double angle) {
  const core::Vector3 o = core::to_vector(frame.origin);
  return core::Matrix4::from_translation(o) * core::Matrix4::from_matrix3(core::rotation(frame.axis, angle)) *
         core::Matrix4::from_translation(o * -1.0);
}

}  // namespace

void seat_periodic_seams(topology::CompressedShell& shell) {
  for (auto& face : shell.faces) {
    const auto frame = angle_frame(face.surface);
    if (!frame) continue;
    const auto turn = seam_turn(boundary_angles(shell, face, *frame));
    if (!turn) continue;
    // The surface is symmetric about its axis: turned, every point stays on
    // it, and only its angle starts elsewhere.
    const core::Matrix4 r = turn_about(*frame, *turn);
    std::visit(geometry::Overloaded{
                   [&](geometry::SphericalSurface& s) { s.transform = r * s.transform; },
                   [&](geometry::ToroidalSurface& s) { s.transform = r * s.transform; },
                   [&](geometry::RevolutionSurface& s) { s.transform = r * s.transform; },
                   [](auto&) {},
               },
               static_cast<geometry::Surface::variant&>(face.surface));
  }
}

}  // namespace lv::adapter
