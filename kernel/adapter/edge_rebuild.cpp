/*
 * Computes replacement curves for edges whose surroundings were edited, trying exact results
 * before sampled ones. Both rebuild_edge_curve and merged_edge_curve end in the same path:
 * estimate a start point per sample, let meet_faces_at_point pull it onto the faces, then hand the
 * points to fit_edge_curve. The vertices must already be placed, because the new end positions are
 * taken as given and never adjusted here. The first failure ends the work and its text is passed
 * up unchanged. No state is kept between calls; the surfaces are borrowed pointers that must be
 * non-null and stay alive during the call.
 */
#include "kernel/adapter/edge_rebuild.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_meeting.hpp"
#include "kernel/adapter/point_text.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

bool is_plane(const geometry::Surface* s) {
  return std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(*s));
}

// Keeps the order of the faces, as ids_of does, so that entry i of both lists describes the same
// face.
std::vector<const geometry::Surface*> surfaces_of(const std::vector<EdgeFaceState>& faces) {
  std::vector<const geometry::Surface*> out;
  for (const EdgeFaceState& f : faces) out.push_back(f.surface);
  return out;
}

std::vector<std::uint32_t> ids_of(const std::vector<EdgeFaceState>& faces) {
  std::vector<std::uint32_t> out;
  for (const EdgeFaceState& f : faces) out.push_back(f.face_id);
  return out;
}

// The cast avoids an integer division, which would give 0 for every interior i; i = 4 gives 0.25.
double fraction(int i) { return static_cast<double>(i) / kEdgeSampleSteps; }

}  // namespace

std::expected<geometry::Curve, std::string> rebuild_edge_curve(const KeptEdge& edge, double size) {
  const auto& faces = edge.faces;
  // 1. Nothing around the edge changed.
  const bool any_changed = std::any_of(faces.begin(), faces.end(), [](const EdgeFaceState& f) { return f.changed; });
  // The ends are tested too, since a vertex can move through another face that meets it while this
  // edge's own faces stay as they were.
  if (!any_changed && !edge.front.moved && !edge.back.moved) return edge.curve;

  // 2. Everything around the edge moved together.
  if (edge.front.rigid && edge.back.rigid && edge.front.transform && edge.back.transform &&
      same_matrix(*edge.front.transform, *edge.back.transform)) {
    const core::Matrix4& t = *edge.front.transform;
    // A replaced face rules this out even if it carries a move: the transformed old curve need not
    // lie on the replacement surface.
    const bool all_moved = std::all_of(faces.begin(), faces.end(), [&](const EdgeFaceState& f) {
      return !f.replaced && f.move && same_matrix(*f.move, t);
    });
    if (all_moved) return geometry::curve_transformed(edge.curve, t);
  }

  // 3. Both ends fall into one vertex.
  if (edge.distinct_ends && edge.front.group == edge.back.group) {
    return std::unexpected(fmt::format("the edge from {} to {} would collapse", point_text(edge.old_front, 2),
                                       point_text(edge.old_back, 2)));
  }

  const Vector3 d_old = edge.old_back - edge.old_front;
  const Vector3 d_new = edge.back.position - edge.front.position;

  // 4. A straight edge between two planes stays straight.
  const bool line = std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(edge.curve));
  // The face count is tested first because the next operands index both faces.
  if (faces.size() == 2 && is_plane(faces[0].surface) && is_plane(faces[1].surface) && line && edge.distinct_ends) {
    // With an old chord of length 10 the limit is 1e-9 * 100 = 1e-7, so a new chord that is
    // reversed, perpendicular or zero is refused.
    if (core::dot(d_new, d_old) <= kEdgeFlip * core::magnitude2(d_old)) {
      return std::unexpected(fmt::format("the edge from {} to {} collapses or flips", point_text(edge.old_front, 2),
                                         point_text(edge.old_back, 2)));
    }
    return geometry::Curve{geometry::Line{edge.front.position, edge.back.position}};
  }

  // 5. Sampled onto the new faces.
  std::optional<core::Matrix4> common;
  for (const EdgeFaceState& f : faces) {
    if (f.move) {
      common = f.move;
      break;
    }
  }
  // One transform serves as the estimate only if every face has it; a single face without a move,
  // or with another one, falls back to blending the end shifts.
  if (common) {
    const bool all_same = std::all_of(faces.begin(), faces.end(), [&](const EdgeFaceState& f) {
      return f.move && same_matrix(*f.move, *common);
    });
    if (!all_same) common.reset();
  }
  const auto surfaces = surfaces_of(faces);
  const auto ids = ids_of(faces);
  const auto [t0, t1] = geometry::curve_range_tuple(edge.curve);
  std::vector<Point3> points{edge.front.position};
  for (int i = 1; i < kEdgeSampleSteps; ++i) {
    const double t = fraction(i);
    const Point3 q = geometry::curve_subs(edge.curve, t0 + t * (t1 - t0));
    // The blended estimate weights each end's shift by nearness: with ends shifted by 2 and 4
    // along z, the sample at t = 0.25 starts 2 * 0.75 + 4 * 0.25 = 2.5 higher.
    const Point3 start = common ? core::transform_point(*common, q)
                                : q + (edge.front.position - edge.old_front) * (1.0 - t) +
                                      (edge.back.position - edge.old_back) * t;
    auto p = meet_faces_at_point(start, surfaces, ids, size);
    if (!p) return std::unexpected(p.error());
    points.push_back(*p);
  }
  points.push_back(edge.back.position);
  // Closed edges and very short old chords are exempt, as their chord gives no usable direction.
  if (edge.distinct_ends && core::magnitude(d_old) > kEdgeFlip * size && core::dot(d_old, d_new) <= 0.0) {
    return std::unexpected(fmt::format("an edge near {} collapses or flips", point_text(edge.old_front, 2)));
  }
  auto fitted = fit_edge_curve(points, edge.old_front, size);
  if (!fitted) return std::unexpected(fitted.error());
  return geometry::Curve{std::move(*fitted)};
}

std::expected<EdgeFaceState, std::string> side_face(const std::vector<EdgeFaceState>& faces) {
  const EdgeFaceState* kept = nullptr;
  std::size_t count = 0;
  // The count tells none from several: both are refused, so `kept` is dereferenced only when it is
  // the sole remaining face.
  for (const EdgeFaceState& f : faces) {
    if (f.removed) continue;
    ++count;
    kept = &f;
  }
  if (count != 1) return std::unexpected(std::string("a removed blend side is not shared with exactly one remaining face"));
  return *kept;
}

std::expected<geometry::Curve, std::string> merged_edge_curve(const MergedSides& sides, double size) {
  const auto fa = side_face(sides.faces_a);
  if (!fa) return std::unexpected(fa.error());
  const auto fb = side_face(sides.faces_b);
  if (!fb) return std::unexpected(fb.error());
  const Point3 p0 = sides.front.position;
  const Point3 p1 = sides.back.position;

  if (is_plane(fa->surface) && sides.front.group != sides.back.group && is_plane(fb->surface)) {
    // Only the success of the meeting matters here; the point itself is dropped, since the line is
    // fixed by its ends.
    if (auto met = meet_two_faces(core::midpoint(p0, p1), *fa->surface, *fb->surface, fa->face_id, fb->face_id, size);
        !met) {
      return std::unexpected(met.error());
    }
    if (core::distance(p0, p1) <= kEdgeFlip * size) {
      return std::unexpected(std::string("a merged edge would have zero length"));
    }
    return geometry::Curve{geometry::Line{p0, p1}};
  }

  const auto [a0, a1] = geometry::curve_range_tuple(sides.side_a);
  const auto [b0, b1] = geometry::curve_range_tuple(sides.side_b);
  const auto mid = [&](double t) {
    const Point3 a = geometry::curve_subs(sides.side_a, a0 + t * (a1 - a0));
    // Opposed sides are read from opposite ends, so that t = 0.25 pairs side_a's first quarter
    // point with side_b's three-quarter point and the midpoints run across the strip.
    const double tb = sides.same_direction ? b0 + t * (b1 - b0) : b0 + (1.0 - t) * (b1 - b0);
    return core::midpoint(a, geometry::curve_subs(sides.side_b, tb));
  };
  // The gaps between the strip's middle line and the new vertices; fading d0 out and d1 in makes
  // the estimates start at p0 and finish at p1.
  const Vector3 d0 = p0 - mid(0.0);
  const Vector3 d1 = p1 - mid(1.0);
  // Probes the halfway estimate first, so that faces which fail to meet there are reported before
  // any sampling.
  if (auto met = meet_two_faces(mid(0.5) + d0 / 2.0 + d1 / 2.0, *fa->surface, *fb->surface, fa->face_id,
                                fb->face_id, size);
      !met) {
    return std::unexpected(met.error());
  }
  const std::array<const geometry::Surface*, 2> surfaces{fa->surface, fb->surface};
  const std::array<std::uint32_t, 2> ids{fa->face_id, fb->face_id};
  std::vector<Point3> points{p0};
  for (int i = 1; i < kEdgeSampleSteps; ++i) {
    const double t = fraction(i);
    auto p = meet_faces_at_point(mid(t) + d0 * (1.0 - t) + d1 * t, surfaces, ids, size);
    if (!p) return std::unexpected(p.error());
    points.push_back(*p);
  }
  points.push_back(p1);
  auto fitted = fit_edge_curve(points, p0, size);
  if (!fitted) return std::unexpected(fitted.error());
  return geometry::Curve{std::move(*fitted)};
}

}  // namespace lv::adapter
