/*
 * Supplies the skin builder with cap wires and planes, edge curves, a flatness test and the frames
 * of conditioned ends. The functions keep no state and work on what they are given. Exact lines
 * and planes are chosen for plain two-point segments, with weights compared to 1 within a small
 * tolerance, so rational curves stay NURBS.
 */
#include "kernel/modeling/skin_faces.hpp"

#include <cmath>

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

// Weights this close to 1 are plain.
constexpr double kUnitWeight = 1e-12;
// The cap plane's auxiliary axis switches from x to y for normals this
// close to x.
constexpr double kAxisSwitch = 0.9;
// The flatness limit grows with the model scale, while the area limit is absolute and keeps the
// normal from being divided by nearly zero.
constexpr double kFlatPatch = 1e-9;
constexpr double kTinyArea = 1e-300;

bool plain(const Vector4& h) { return std::abs(h.w - 1.0) <= kUnitWeight; }

}  // namespace

std::vector<topology::Wire> inverted_wire_copies(std::span<const EdgeLoop> loops) {
  std::vector<topology::Wire> out;
  out.reserve(loops.size());
  for (const auto& loop : loops) {
    topology::Wire w;
    // Both the order and each edge are reversed, so the wire still runs head to tail: e0, e1, e2
    // become e2, e1, e0, each inverted.
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) w.edges.push_back(it->inverse());
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<topology::Wire> wire_copies(std::span<const EdgeLoop> loops) {
  std::vector<topology::Wire> out;
  out.reserve(loops.size());
  for (const auto& loop : loops) {
    topology::Wire w;
    w.edges.assign(loop.begin(), loop.end());
    out.push_back(std::move(w));
  }
  return out;
}

std::expected<geometry::Plane, api::KernelError> section_cap_plane(const std::vector<sections::SkinSection>& sections,
                                                                  std::size_t index, bool flip) {
  const auto plane = section_plane(sections, index);
  if (!plane) return std::unexpected(plane.error());
  const auto [o, normal] = *plane;
  const Vector3 n = flip ? -normal : normal;
  // The helper axis must not be nearly parallel to the normal, or its projection would vanish. For
  // n = (1,0,0) the y axis is taken; for n = (0,0,1) the x axis gives u = x and v = y.
  const Vector3 a = std::abs(n.x) < kAxisSwitch ? Vector3::unit_x() : Vector3::unit_y();
  const Vector3 u = core::normalize(a - n * core::dot(a, n));
  const Vector3 v = core::cross(n, u);
  return geometry::Plane{o, o + u, o + v};
}

geometry::Curve curve_from_bspline(const geometry::NurbsCurve& curve) {
  // Two control points with four knots mean degree 1, so with plain weights the curve is a
  // straight segment.
  if (curve.control_points.size() == 2 && curve.knot_vec.size() == 4 && plain(curve.control_points[0]) &&
      plain(curve.control_points[1])) {
    return geometry::Line{core::to_point(curve.control_points[0]), core::to_point(curve.control_points[1])};
  }
  return curve;
}

bool ruled_patch_is_planar(std::span<const Vector4> first, const geometry::NurbsCurve& second, double scale) {
  if (second.control_points.size() != 2 || second.knot_vec.size() != 4 || first.size() < 2) return false;
  for (const Vector4& h : first) {
    if (!plain(h)) return false;
  }
  if (!plain(second.control_points[0]) || !plain(second.control_points[1])) return false;
  // The corners go round the patch, hence the second segment is read backwards.
  const Point3 corners[4] = {core::to_point(first[0]), core::to_point(first[1]), core::to_point(second.control_points[1]),
                             core::to_point(second.control_points[0])};
  Vector3 sum = Vector3::zero();
  for (const Point3& p : corners) sum += core::to_vector(p);
  const Point3 c = core::to_point(sum / 4.0);
  Vector3 n = Vector3::zero();
  // Summing the cross products about the centre gives a normal of twice the enclosed area, 2 for a
  // unit square. It still works when two corners coincide, as in a triangle.
  for (std::size_t i = 0; i < 4; ++i) n += core::cross(corners[i] - c, corners[(i + 1) % 4] - c);
  const double len = core::magnitude(n);
  // Patches that collapse to a line or a point have no normal and count as not planar.
  if (!(len >= kTinyArea)) return false;
  n = n / len;
  for (const Point3& p : corners) {
    if (!(std::abs(core::dot(p - c, n)) <= scale * kFlatPatch)) return false;
  }
  return true;
}

api::KernelError consecutive_sections_error() { return api::KernelError::invalid("consecutive sections coincide"); }

std::expected<LoftEndFrame, api::KernelError> condition_at_start(const sections::SkinInput& input, std::size_t first,
                                                                std::size_t /*last*/, double length,
                                                                const LoftEndSpec& spec) {
  // The neighbour is the adjacent section, not the far end of the span: for sections 0 to 3 the
  // frame uses 0 and 1.
  return loft_end_frame(input.sections, first, first + 1, length, 1.0, &spec);
}

std::expected<LoftEndFrame, api::KernelError> condition_at_end(const sections::SkinInput& input, std::size_t /*first*/,
                                                              std::size_t last, double length,
                                                              const LoftEndSpec& spec) {
  return loft_end_frame(input.sections, last, last - 1, length, -1.0, &spec);
}

}  // namespace lv::modeling
