/*
 * Narrows a body's faces by filters and then chooses among the survivors, giving back sorted ids
 * or an error text. resolve_face_selector turns the selector's expressions into numbers through
 * the scope, runs each face through passes, and ranks what remains by distance to each near point.
 * Distances come from the provider where its table covers the face id, otherwise from
 * face_point_distance, which builds on the polyline distance and the even-odd test. Nothing is
 * kept between calls.
 */
#include "core/part/values/face_selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/part/values/plane.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"

namespace lv::part {

namespace {

constexpr double kRadiusTolerance = 0.01;
// Half of kRadiusTolerance because the comparison is made on radii: a radius off by 0.005 is a
// diameter off by 0.01. A diameter of 10 therefore accepts radii from about 4.995 to 5.005.
constexpr double kDiameterRadiusTolerance = 0.005;
// A cosine bound for unit vectors, about 0.08 degrees of deviation.
constexpr double kDirectionDot = 0.999999;
constexpr double kBoxSideTolerance = 0.01;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

constexpr std::string_view kNoClassification =
    "this geometry kernel cannot classify faces (surface/radius/diameter/concave/axis)";

// Whether a point lies within the tolerance of the box side.
bool on_side(const core::Point3& p, BoundsSide side, const SelectorBox& box) {
  // Box entries 0 to 2 are the minima and 3 to 5 the maxima, so each side reads its axis index,
  // plus 3 for a maximum. A NaN coordinate fails the comparison and counts as off the side.
  switch (side) {
    case BoundsSide::MaxX: return std::fabs(p.x - box[3]) <= kBoxSideTolerance;
    case BoundsSide::MinX: return std::fabs(p.x - box[0]) <= kBoxSideTolerance;
    case BoundsSide::MaxY: return std::fabs(p.y - box[4]) <= kBoxSideTolerance;
    case BoundsSide::MinY: return std::fabs(p.y - box[1]) <= kBoxSideTolerance;
    case BoundsSide::MaxZ: return std::fabs(p.z - box[5]) <= kBoxSideTolerance;
    case BoundsSide::MinZ: return std::fabs(p.z - box[2]) <= kBoxSideTolerance;
  }
  return false;
}

// Even-odd test of (u, v) against a loop given in plane coordinates.
bool inside_loop(std::span<const std::array<double, 2>> loop, double u, double v) {
  // Fewer than three points enclose no area; returning here also keeps size() - 1 from wrapping on
  // an empty loop.
  if (loop.size() < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const auto& a = loop[i];
    const auto& b = loop[j];
    // An end exactly at v counts as not above, so a vertex shared by two edges is treated alike in
    // both. The test also guarantees a[1] != b[1], which the division below needs. For the square
    // (0,0) (4,0) (4,4) (0,4) and the point (1,2), the edges cross at u = 4 and u = 0; only 4
    // exceeds 1, so one flip means inside.
    if ((a[1] > v) != (b[1] > v)) {
      const double cross_u = a[0] + (v - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
      if (cross_u > u) inside = !inside;
    }
  }
  return inside;
}

// Whether one face passes every present filter, in the Part's order.
bool passes(const FaceSelector& s, const SelectorFace& face, std::span<const SelectorFaceClass> classes,
            bool classifying, std::optional<double> target_radius, const SelectorBox& box) {
  if (classifying) {
    const auto found = std::find_if(classes.begin(), classes.end(),
                                    [&](const SelectorFaceClass& c) { return c.id == face.id; });
    // A face the classification does not list cannot satisfy a classification filter.
    if (found == classes.end()) return false;
    const SelectorFaceClass& c = *found;
    if (s.surface && c.kind != *s.surface) return false;
    if (target_radius) {
      const double tolerance = s.radius ? kRadiusTolerance : kDiameterRadiusTolerance;
      // Written as a negated <= so that a NaN difference rejects the face instead of letting it
      // through.
      if (!c.radius || !(std::fabs(*c.radius - *target_radius) <= tolerance)) return false;
    }
    // Planes fail whichever concavity is asked for, so a request for concave = false yields convex
    // curved faces and no flat ones.
    if (s.concave && (c.kind == SurfaceKind::Plane || c.concave != *s.concave)) return false;
    // The absolute value accepts an axis pointing either way along the named direction; the normal
    // filter below keeps the sign.
    if (s.axis && (!c.axis || !(std::fabs(axis_component(*c.axis, *s.axis)) > kDirectionDot))) return false;
  }
  if (s.plane) {
    for (const auto& loop : face.loops) {
      for (const core::Point3& p : loop) {
        if (!on_side(p, *s.plane, box)) return false;
      }
    }
  }
  if (s.normal) {
    if (!face.planar || !face.normal) return false;
    if (!(core::dot(*face.normal, signed_axis_vector(*s.normal)) > kDirectionDot)) return false;
  }
  return true;
}

}  // namespace

double selector_point_distance(std::span<const core::Point3> points, const core::Point3& p) {
  if (points.empty()) return kInfinity;
  // One point forms no segment, so the loop below would leave the result at infinity.
  if (points.size() == 1) return core::distance(points[0], p);
  double best = kInfinity;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // A segment with an end that is not a number measures nothing (the
    // shared distance would measure it to its other end).
    if (!core::all_finite(points[i]) || !core::all_finite(points[i + 1])) continue;
    const double d = core::segment_distance(p, points[i], points[i + 1]);
    if (!std::isnan(d) && d < best) best = d;
  }
  return best;
}

double face_point_distance(const SelectorFace& face, const core::Point3& p) {
  double boundary = kInfinity;
  for (const auto& loop : face.loops) {
    double d = kInfinity;
    if (!loop.empty()) {
      // The polyline distance does not join the last point to the first, so a copy with the first
      // point repeated supplies the closing edge.
      std::vector<core::Point3> closed(loop);
      closed.push_back(loop.front());
      d = selector_point_distance(closed, p);
    }
    if (!std::isnan(d) && d < boundary) boundary = d;
  }
  if (face.planar && face.normal && face.plane_point && !face.loops.empty()) {
    // Without a usable frame the inside test is skipped and the boundary distance stands.
    const auto frame = frame_from_normal(*face.plane_point, *face.normal, std::nullopt);
    if (frame) {
      const auto to_plane = [&](const core::Point3& q) {
        const core::Vector3 d{q.x - frame->origin.x, q.y - frame->origin.y, q.z - frame->origin.z};
        return std::array<double, 2>{core::dot(d, frame->u), core::dot(d, frame->v)};
      };
      const auto [u, v] = to_plane(p);
      bool inside = true;
      for (std::size_t k = 0; k < face.loops.size() && inside; ++k) {
        std::vector<std::array<double, 2>> loop;
        loop.reserve(face.loops[k].size());
        for (const core::Point3& q : face.loops[k]) loop.push_back(to_plane(q));
        const bool in = inside_loop(loop, u, v);
        // The point must lie in loop 0 and outside each later loop, and the walk stops at the
        // first failure. Over a plate with a hole, a point 3 above solid material gets 3, while
        // one above the hole gets its distance to the nearest edge.
        inside = k == 0 ? in : !in;
      }
      if (inside) {
        const core::Vector3 d{p.x - face.plane_point->x, p.y - face.plane_point->y, p.z - face.plane_point->z};
        return std::fabs(core::dot(*face.normal, d));
      }
    }
  }
  return boundary;
}

std::expected<std::vector<std::uint32_t>, std::string> resolve_face_selector(
    const FaceSelector& s, std::span<const SelectorFace> faces,
    std::optional<std::span<const SelectorFaceClass>> classes, const FaceDistanceProvider& distances,
    const SelectorBox& box, const ParameterScope& scope, const PickNaming* naming, std::vector<PickResolution>* picks) {
  // Cleared before the first return, so entries of an earlier call never survive. An error in a
  // later near point leaves the entries already added.
  if (picks != nullptr) picks->clear();
  const bool has_near = s.near && !s.near->empty();
  const bool has_ids = s.ids && !s.ids->empty();
  // Tests presence, not value, so concave = false also needs classes. Keep this list in step with
  // selector_needs_classification.
  const bool classifying = s.surface || s.radius || s.diameter || s.concave || s.axis;
  const bool filtering = classifying || s.plane || s.normal;
  if (!filtering && !has_near && !has_ids) return std::unexpected(std::string(kEmptyFaceSelectorMessage));
  if (classifying && !classes) return std::unexpected(std::string(kNoClassification));
  if (s.radius && s.diameter) return std::unexpected(std::string("give either radius or diameter, not both"));
  std::optional<double> target_radius;
  if (s.radius) {
    const auto r = expr_to_number(scope, *s.radius);
    if (!r) return std::unexpected(fmt::format("faces.radius: {}", r.error()));
    target_radius = *r;
  } else if (s.diameter) {
    const auto d = expr_to_number(scope, *s.diameter);
    if (!d) return std::unexpected(fmt::format("faces.diameter: {}", d.error()));
    // Classes carry radii, so a diameter of 8 is compared as 4.
    target_radius = *d / 2.0;
  }

  const std::span<const SelectorFaceClass> class_list = classes ? *classes : std::span<const SelectorFaceClass>{};
  std::vector<const SelectorFace*> passing;
  // Keeps pointers into faces in the given order, which later settles ties.
  for (const SelectorFace& face : faces) {
    if (passes(s, face, class_list, classifying, target_radius, box)) passing.push_back(&face);
  }

  std::vector<std::uint32_t> selected;
  if (has_near || has_ids) {
    if (has_near) {
      for (std::size_t i = 0; i < s.near->size(); ++i) {
        const ExprPoint3& near = (*s.near)[i];
        std::array<double, 3> xyz{};
        const Expr* components[] = {&near.x, &near.y, &near.z};
        for (std::size_t k = 0; k < 3; ++k) {
          const auto value = expr_to_number(scope, *components[k]);
          if (!value) return std::unexpected(fmt::format("face.near[{}]: {}", i, value.error()));
          xyz[k] = *value;
        }
        const std::optional<core::Point3> point = core::Point3{xyz[0], xyz[1], xyz[2]};
        // Asked once per near point; the answer then serves every candidate face.
        const std::optional<std::vector<double>> given = distances ? distances(*point) : std::nullopt;
        const auto distance_of = [&](const SelectorFace& face) {
          // A table too short for this id falls back to the geometric distance for this face
          // alone.
          if (given && given->size() > face.id) return (*given)[face.id];
          return face_point_distance(face, *point);
        };
        const std::optional<PickName>* named =
            naming != nullptr && s.names && i < s.names->size() ? &(*s.names)[i] : nullptr;
        if (named != nullptr && named->has_value()) {
          std::vector<std::uint32_t> candidates;
          candidates.reserve(passing.size());
          for (const SelectorFace* f : passing) candidates.push_back(f->id);
          const auto by_id = [&](std::uint32_t id) {
            const auto it =
                std::find_if(passing.begin(), passing.end(), [&](const SelectorFace* f) { return f->id == id; });
            return it == passing.end() ? std::numeric_limits<double>::infinity() : distance_of(**it);
          };
          const PickResolution r = resolve_named_pick(**named, candidates, *naming, by_id);
          // Recorded even when no element was found, so entry i of picks belongs to near point i.
          if (picks != nullptr) picks->push_back(r);
          if (r.element) selected.push_back(*r.element);
          continue;
        }
        if (passing.empty()) {
          // A default entry keeps picks aligned with the near points when no face passed.
          if (picks != nullptr) picks->push_back({});
          continue;
        }
        const SelectorFace* best = passing.front();
        if (passing.size() > 1) {
          double best_distance = distance_of(*best);
          for (std::size_t k = 1; k < passing.size(); ++k) {
            const double d = distance_of(*passing[k]);
            // Strictly less, so ties keep the earlier face: distances 2.0, 1.5, 1.5 select the
            // second.
            if (core::total_order_less(d, best_distance)) {
              best = passing[k];
              best_distance = d;
            }
          }
        }
        selected.push_back(best->id);
        if (picks != nullptr) picks->push_back({best->id, PickHow::Point, 0});
      }
    }
    if (has_ids) {
      for (const std::uint32_t id : *s.ids) {
        // Existence is checked against all faces, not just the passing ones: an unknown id is an
        // error, while a known id that the filters rejected is dropped quietly.
        const bool exists =
            std::any_of(faces.begin(), faces.end(), [&](const SelectorFace& f) { return f.id == id; });
        if (!exists) {
          return std::unexpected(fmt::format("face id {} does not exist (body has {} faces)", id, faces.size()));
        }
        if (std::any_of(passing.begin(), passing.end(), [&](const SelectorFace* f) { return f->id == id; })) {
          selected.push_back(id);
        }
      }
    }
  } else {
    for (const SelectorFace* face : passing) selected.push_back(face->id);
  }
  // Near points and ids can select the same face. unique removes only adjacent repeats, so the
  // sort must come first: 7, 3, 7 becomes 3, 7.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (selected.empty()) {
    return std::unexpected(fmt::format("face selector matched no faces (body has {} faces, {} pass the filters)",
                                       faces.size(), passing.size()));
  }
  return selected;
}

core::Vector3 signed_axis_vector(SignedAxis a) {
  switch (a) {
    case SignedAxis::PlusX: return {1, 0, 0};
    case SignedAxis::MinusX: return {-1, 0, 0};
    case SignedAxis::PlusY: return {0, 1, 0};
    case SignedAxis::MinusY: return {0, -1, 0};
    case SignedAxis::PlusZ: return {0, 0, 1};
    case SignedAxis::MinusZ: return {0, 0, -1};
  }
  // Reached only by a value outside the six enumerators.
  return {0, 0, 1};
}

double axis_component(const core::Vector3& v, AxisName a) {
  switch (a) {
    case AxisName::X: return v.x;
    case AxisName::Y: return v.y;
    case AxisName::Z: return v.z;
  }
  return v.z;
}

// Lets a caller learn beforehand whether resolve_face_selector will refuse to run without classes.
bool selector_needs_classification(const FaceSelector& s) {
  return s.surface || s.radius || s.diameter || s.concave || s.axis;
}

}  // namespace lv::part
