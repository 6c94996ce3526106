/*
 * Works out how a loft should leave or reach an end section, by matching points of the section's
 * outline with the edges and faces of existing bodies. build_loft_end_reference first gathers face
 * samplers, edge polylines and the tolerances that the later matching reads. loft_end_frame gives
 * the section's normal towards its neighbour, and that normal serves as the default direction. For
 * an outline point, the nearest reference edge picks the candidate side faces, and the one that
 * fits supplies direction, normal and curvature. section_vertex_conditions then merges the results
 * of the two curves that meet at a vertex.
 */
#include "kernel/modeling/loft_end_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;

// Reference tolerances relative to the largest body diagonal D.
constexpr double kEdgeToleranceFactor = 0.002;
// Floor for D, so that missing or tiny boxes still leave an edge tolerance of 0.002 * 0.001 =
// 2e-6.
constexpr double kMinEdgeScale = 0.001;
constexpr double kPointToleranceFactor = 1e-6;
// Section planes: sample steps per non-line segment, the least Newell
// normal, and the planarity tolerance relative to max(size, 1).
constexpr std::size_t kPlaneSteps = 8;
constexpr double kMinNewell = 1e-300;
constexpr double kPlanarity = 1e-6;
// The projection tolerance of outline points onto reference faces.
constexpr double kProjectionTolerance = 1e-9;
// A face whose normal is this close to the section normal is the face the
// section is sketched on (or parallel to it).
constexpr double kSketchFace = 0.999999999;
// Vectors no longer than this are not normalized, since their direction would be mostly rounding
// noise.
constexpr double kDegenerate = 1e-12;
// A direction this close to the section plane cannot leave it.
constexpr double kEndInPlane = 1e-6;
// The least regularity of a face whose curvature is evaluated.
constexpr double kMinRegularity = 1e-7;
// The probe sits this fraction of a curve's range inside its end.
constexpr double kProbeFraction = 0.02;
// Two side-face normals whose cross product exceeds this meet at a crease.
constexpr double kCrease = 1e-6;

std::string coordinates(Point3 p) {
  return fmt::format("({}, {}, {})", core::format_fixed(p.x, 4), core::format_fixed(p.y, 4), core::format_fixed(p.z, 4));
}

api::KernelError not_on_face(const std::string& label, Point3 p) {
  return api::KernelError::invalid(fmt::format(
      "loft {0} condition: the {0} section is not on a face of an existing body (at {1}); sketch the {0} section on "
      "a face so its outline follows that face's edges",
      label, coordinates(p)));
}

// The foot of the perpendicular is clamped to each piece: for (0,0,0)-(4,0,0) and p = (6,1,0), t =
// 24 / 16 is cut to 1 and the distance is sqrt(5). A piece of zero length uses its start point,
// and an empty polyline gives infinity, which no tolerance accepts.
double distance_to_polyline(const std::vector<Point3>& polyline, Point3 p) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    const Point3 a = polyline[i];
    const Vector3 d = polyline[i + 1] - a;
    const double len2 = core::magnitude2(d);
    const double t = len2 > 0.0 ? std::clamp(core::dot(p - a, d) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, core::distance(p, a + d * t));
  }
  if (polyline.size() == 1) best = core::distance(p, polyline[0]);
  return best;
}

// With a zero knot range the first control point stands for the whole curve. The knot vector must
// not be empty; curve_end_condition checks that before it calls this.
Point3 curve_point(const geometry::NurbsCurve& curve, double t) {
  if (curve.knot_vec.front() == curve.knot_vec.back()) return core::to_point(curve.control_points.at(0));
  return core::to_point(geometry::bspline_curve_subs(curve, t));
}

// NaN and infinite lengths fail as well, so a vector that passes can be divided by its length.
bool usable(const Vector3& v, double floor) {
  const double m = core::magnitude(v);
  return std::isfinite(m) && m > floor;
}

}  // namespace

std::expected<LoftEndReference, api::KernelError> build_loft_end_reference(const std::vector<api::BodyHandle>& bodies,
                                                                          const std::string& label) {
  LoftEndReference ref;
  double largest = 0.0;
  for (const api::BodyHandle& body : bodies) {
    const auto solid = topology::solid_of(body);
    if (!solid) continue;
    const auto& shells = (*solid)->boundaries;
    if (const auto box = adapter::shells_bounding_box(shells)) {
      // A box with min above max holds no points and counts as size 0.
      const double d = box->min.x <= box->max.x ? core::distance(box->min, box->max) : 0.0;
      if (!std::isnan(d)) largest = std::max(largest, d);
    }
    const adapter::FaceTable table = adapter::face_lookup_table(shells);
    // The table numbers faces per body, while ref.faces runs over all bodies. If the first body
    // has 6 faces, face 2 of the second is stored as index 8.
    const std::uint64_t offset = ref.faces.size();
    for (const auto& face : table.faces) ref.faces.push_back(face_sampler(face));
    for (std::size_t e = 0; e < table.edges.size(); ++e) {
      ReferenceEdge edge;
      for (const std::uint32_t f : table.edge_faces[e]) {
        const std::uint64_t index = offset + f;
        // An edge that lists the same face twice in a row must count it once, or
        // face_condition_at_point would see two side faces and refuse the point.
        if (edge.faces.empty() || edge.faces.back() != index) edge.faces.push_back(index);
      }
      geometry::Curve curve = table.edges[e].curve();
      if (!table.edges[e].orientation) geometry::curve_invert(curve);
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      edge.polyline.reserve(kReferenceEdgeSteps + 1);
      // Both ends are included, giving 257 points. The chords must stay well inside the edge
      // tolerance: on an evenly parametrised full circle of radius r they stray by about 0.000075
      // r.
      for (std::size_t i = 0; i <= kReferenceEdgeSteps; ++i) {
        edge.polyline.push_back(
            geometry::curve_subs(curve, t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(kReferenceEdgeSteps)));
      }
      ref.edges.push_back(std::move(edge));
    }
  }
  if (ref.faces.empty()) {
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "loft {0} condition: tangent and curvature conditions need an existing body whose face the {0} section is "
        "sketched on",
        label)));
  }
  // For D = 100 the edge tolerance is 0.2 and the point tolerance 0.0001. The edge search can be
  // coarse because the projected point is tested again with the finer one.
  ref.edge_tolerance = kEdgeToleranceFactor * std::max(largest, kMinEdgeScale);
  ref.point_tolerance = kPointToleranceFactor * std::max(largest, 1.0);
  return ref;
}

std::expected<std::pair<Point3, Vector3>, api::KernelError> section_plane(
    const std::vector<sections::SkinSection>& sections, std::size_t index) {
  const sections::SkinSection& section = sections.at(index);
  std::vector<std::vector<Point3>> loops;
  std::size_t count = 0;
  Vector3 sum = Vector3::zero();
  for (const auto& loop : section.loops) {
    std::vector<Point3> points;
    for (const auto& seg : loop) {
      const std::size_t steps = std::holds_alternative<sections::segment::Line>(seg) ? 1 : kPlaneSteps;
      const std::vector<Point3> samples = sections::sample_segment(seg, steps);
      // The last sample of a segment is dropped because the next segment starts there; keeping it
      // would count each joint twice in the mean.
      for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const Point3 p = core::transform_point(section.transform, samples[i]);
        points.push_back(p);
        sum += core::to_vector(p);
      }
    }
    count += points.size();
    loops.push_back(std::move(points));
  }
  // This is the mean of the samples, not the centroid of the area. A section without points gets
  // the origin here and then fails the area test below.
  const Point3 q = count > 0 ? core::to_point(sum / static_cast<double>(count)) : Point3::origin();
  // Each loop closes on itself, so that the holes subtract their own area and
  // no step between loops adds to the normal.
  Vector3 normal = Vector3::zero();
  // The sum is a vector of twice the enclosed area. A unit square gives length 2, and a hole of
  // side 0.5 wound the other way reduces it to 1.5.
  for (const auto& points : loops) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      normal += core::cross(points[i] - q, points[(i + 1) % points.size()] - q);
    }
  }
  const double len = core::magnitude(normal);
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(len >= kMinNewell)) return std::unexpected(api::KernelError::invalid("a cap section encloses no area"));
  const Vector3 n = normal / len;
  double deviation = 0.0;
  double size = 0.0;
  for (const auto& points : loops) {
    for (const Point3& p : points) {
      deviation = std::max(deviation, std::abs(core::dot(p - q, n)));
      size = std::max(size, core::distance(p, q));
    }
  }
  // A section reaching 50 from its mean point may deviate by 0.00005; one smaller than 1 may
  // deviate by 0.000001.
  if (deviation > std::max(size, 1.0) * kPlanarity) {
    return std::unexpected(api::KernelError::invalid(
        fmt::format("cap section {} is not planar (deviation {})", index, core::format_fixed(deviation, 2))));
  }
  return std::pair{q, n};
}

std::expected<LoftEndFrame, api::KernelError> loft_end_frame(const std::vector<sections::SkinSection>& sections,
                                                            std::size_t index, std::size_t neighbour,
                                                            double span_length, double sign, const LoftEndSpec* spec) {
  const auto a = section_plane(sections, index);
  if (!a) return std::unexpected(a.error());
  const auto b = section_plane(sections, neighbour);
  if (!b) return std::unexpected(b.error());
  Vector3 n = a->second;
  // The sign of the normal depends on the winding of the outline, so it is settled by where the
  // neighbour's mean point lies. If that point lies in this section's plane, the winding's sign
  // stays.
  if (core::dot(b->first - a->first, n) < 0.0) n = -n;
  const double weight = spec != nullptr ? spec->weight : 1.0;
  // The frame keeps the bare spec pointer, so the spec must outlive it. Span 10, sign -1 and
  // weight 0.5 give a scale of -5.
  return LoftEndFrame{spec, n, span_length * sign * weight};
}

std::optional<std::pair<Point3, Vector3>> curve_point_and_tangent(const geometry::NurbsCurve& curve, double t) {
  core::Vector4 h = curve.control_points.at(0);
  core::Vector4 h1 = core::Vector4::zero();
  if (curve.knot_vec.front() != curve.knot_vec.back()) {
    const auto ders = geometry::bspline_curve_ders<2>(curve, t);
    h = ders[0];
    h1 = ders[1];
  }
  const Point3 p = core::to_point(h);
  // Quotient rule for the homogeneous curve: h = (2,0,0,2) and h1 = (4,0,0,1) give p = (1,0,0) and
  // d = (4 - 1) / 2 = 1.5 along x. With a zero knot range h1 stays zero and the result is nothing.
  const Vector3 d = (h1.truncate() - core::to_vector(p) * h1.w) / h.w;
  if (!usable(d, kDegenerate)) return std::nullopt;
  return std::pair{p, core::normalize(d)};
}

std::expected<BoundaryDirection, api::KernelError> face_condition_at_point(const LoftEndSpec& spec, Point3 point,
                                                                          Point3 probe, Vector3 tangent,
                                                                          Vector3 default_direction) {
  if (!spec.reference) return BoundaryDirection{default_direction, default_direction, 0.0};
  const LoftEndReference& ref = *spec.reference;
  std::optional<std::size_t> matched;
  double best = 0.0;
  for (std::size_t e = 0; e < ref.edges.size(); ++e) {
    // The probe is measured, not the point itself: at a corner several edges pass through the
    // point at equal distance, and only a place inside the curve tells them apart. On a tie the
    // earlier edge wins.
    const double d = distance_to_polyline(ref.edges[e].polyline, probe);
    if (!matched || d < best) {
      matched = e;
      best = d;
    }
  }
  if (!matched || !(best <= ref.edge_tolerance)) return std::unexpected(not_on_face(spec.label, point));

  std::size_t side_faces = 0;
  std::optional<BoundaryDirection> answer;
  for (const std::uint64_t fi : ref.edges[*matched].faces) {
    const FaceSampler& face = ref.faces.at(fi);
    const auto uv = face_point_parameters(face, point, std::nullopt, kProjectionTolerance);
    if (!uv) continue;
    const auto frame = face_surface_frame(face, *uv);
    if (!frame) continue;
    if (!(core::distance(frame->point, point) <= ref.point_tolerance)) continue;
    // Skips the face the section lies on, whichever way its normal points, because its tangent
    // directions never leave the section plane.
    if (std::abs(core::dot(frame->normal, default_direction)) > kSketchFace) continue;
    ++side_faces;
    // Lies in the side face's tangent plane, square to the outline. For a wall with normal y and
    // an outline along x this is -z; with default direction z, m is -1 and d is turned to +z.
    Vector3 d = core::cross(frame->normal, tangent);
    if (!usable(d, kDegenerate)) continue;
    d = core::normalize(d);
    const double m = core::dot(d, default_direction);
    if (std::abs(m) < kEndInPlane) {
      return std::unexpected(api::KernelError::invalid(fmt::format(
          "loft {0} condition: the face next to the {0} section is tangent to the section plane, so the loft cannot "
          "leave the section along it",
          spec.label)));
    }
    if (m < 0.0) d = -d;
    double kappa = 0.0;
    if (spec.curvature) {
      const auto fail = [&] {
        return api::KernelError::invalid(
            fmt::format("loft {} condition: cannot evaluate the curvature of the adjacent face", spec.label));
      };
      const double e = frame->e;
      const double f = frame->f;
      const double g = frame->g;
      // The frame keeps the second form negated; the condition bends the loft
      // the way the side face bends, so it takes S_uu . n_f itself.
      const double l = -frame->l;
      const double mm = -frame->m;
      const double n = -frame->n;
      // Zero where du and dv are parallel or one vanishes; the division below needs it positive.
      const double det = e * g - f * f;
      if (!(det > 0.0) || frame->regularity < kMinRegularity) return std::unexpected(fail());
      const double su_d = core::dot(frame->du, d);
      const double sv_d = core::dot(frame->dv, d);
      // Solves for d in the basis of the surface derivatives. With e = 4, f = 0, g = 1 and d along
      // frame->du, su_d is 2 and du becomes 0.5, which scales that derivative back to unit length.
      const double du = (g * su_d - f * sv_d) / det;
      const double dv = (e * sv_d - f * su_d) / det;
      const double first = e * du * du + 2.0 * f * du * dv + g * dv * dv;
      if (!(first > 0.0)) return std::unexpected(fail());
      // Second form over first form is the normal curvature along d. A cylinder of radius 5 yields
      // magnitude 0.2 around and 0 along its axis.
      kappa = (l * du * du + 2.0 * mm * du * dv + n * dv * dv) / first;
      if (!std::isfinite(kappa)) return std::unexpected(fail());
    }
    answer = BoundaryDirection{d, frame->normal, kappa};
  }
  // With two side faces the result would depend on their order in the edge's list, so the point is
  // refused.
  if (side_faces > 1) {
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "loft {0} condition: the {0} section's edge at {1} lies on an edge between two side faces; sketch the section "
        "on the face the loft continues from",
        spec.label, coordinates(point))));
  }
  if (!answer) return std::unexpected(not_on_face(spec.label, point));
  return *answer;
}

std::expected<BoundaryDirection, api::KernelError> curve_end_condition(const LoftEndSpec& spec,
                                                                      Vector3 default_direction,
                                                                      const geometry::NurbsCurve& curve, bool at_end) {
  // front() and back() below are undefined on an empty vector, and this is thrown rather than
  // returned as invalid input.
  if (curve.knot_vec.empty()) throw core::KernelFault("a section curve has an empty knot vector");
  const double t0 = curve.knot_vec.front();
  const double t1 = curve.knot_vec.back();
  const double h = kProbeFraction * (t1 - t0);
  const double at = at_end ? t1 : t0;
  // For a range of 0 to 1 the probe is at 0.02 or 0.98, while the condition itself is evaluated at
  // the end.
  const double probe_at = at_end ? t1 - h : t0 + h;
  const auto pt = curve_point_and_tangent(curve, at);
  if (!pt) return std::unexpected(api::KernelError::invalid("loft end condition: degenerate section curve"));
  return face_condition_at_point(spec, pt->first, curve_point(curve, probe_at), pt->second, default_direction);
}

std::expected<std::vector<BoundaryDirection>, api::KernelError> section_vertex_conditions(
    const LoftEndSpec& spec, Vector3 default_direction, const std::vector<geometry::NurbsCurve>& curves) {
  std::vector<BoundaryDirection> out;
  const std::size_t n = curves.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The curve before vertex i, wrapping round: with four curves, vertex 0 uses the end of curve
    // 3. Adding n first keeps the unsigned index from going below zero. Curves must therefore be
    // in outline order; an empty list returns an empty result.
    const auto a = curve_end_condition(spec, default_direction, curves[(i + n - 1) % n], true);
    if (!a) return std::unexpected(a.error());
    const auto b = curve_end_condition(spec, default_direction, curves[i], false);
    if (!b) return std::unexpected(b.error());
    BoundaryDirection v;
    // Where two side faces meet at an angle, the one direction tangent to both is the cross
    // product of their normals: walls with normals x and y give z. Its sign follows the two
    // curves' own directions.
    const Vector3 x = core::cross(a->normal, b->normal);
    const double xl = core::magnitude(x);
    if (xl > kCrease) {
      v.direction = x / xl;
      if (core::dot(x, a->direction + b->direction) < 0.0) v.direction = -v.direction;
    } else {
      // Nearly parallel normals give no reliable cross product, so the directions are averaged; if
      // they cancel, the previous curve's is kept.
      const Vector3 s = a->direction + b->direction;
      v.direction = usable(s, kDegenerate) ? core::normalize(s) : a->direction;
    }
    // Opposed normals describe the same bend with opposite signs, so b's normal and curvature are
    // flipped together. Normals x and -x with curvatures 0.2 and -0.2 average to x and 0.2.
    const double sigma = core::dot(a->normal, b->normal) < 0.0 ? -1.0 : 1.0;
    const Vector3 nv = a->normal + b->normal * sigma;
    v.normal = usable(nv, kDegenerate) ? core::normalize(nv) : a->normal;
    v.curvature = (a->curvature + sigma * b->curvature) / 2.0;
    out.push_back(v);
  }
  return out;
}

}  // namespace lv::modeling
