/*
 * Turns a kernel's face classification into numbered holes, bosses, fillets, chamfers and planes.
 * `classify_recognized_faces` builds one `Body` of lookups by id and runs the phases over it in a
 * fixed order: cylinders, fillets, chamfers, then planes. The phases share the `used` set: faces
 * claimed by a hole or boss are not offered again as a fillet or chamfer, so the order affects the
 * result. Reported measures are rounded to six decimals, and sorting by position or id keeps the
 * numbering stable. `annotate_wizard_holes` is a separate, later step that matches finished holes
 * to a part's stored hole and thread records.
 */
#include "core/part/recognize/recognized_features.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "core/check/check_numbers.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part::recognize {

namespace {

using adapter::EdgeDescription;
using adapter::FaceClass;
using adapter::FaceKind;
using adapter::FaceOutline;
using check::round_six_decimals;
using core::Point3;
using core::Vector3;

constexpr double kDegreesPerRadian = 57.29577951308232;
// Cylinders are one group when their axes agree this closely.
constexpr double kCoaxialDot = 0.9999;
// A hole must be walled round at least this many degrees.
constexpr double kMinHoleCoverage = 270.0;
// Faces inside a hole lie within this factor of its radius (plus tol).
constexpr double kInsideRadiusFactor = 1.001;
// Fillet strips chain when their radii differ by less than this.
constexpr double kChainRadius = 0.001;
// The chord formula needs the rails' planes at least this far apart.
constexpr double kMinBlendAngle = 0.001;
constexpr double kOneDegree = 0.017453292519943295;
constexpr double kTwoDegrees = 0.03490658503988659;
// Range in degrees for the angle between a chamfer's normal and each neighbour's. An even chamfer
// on a square corner has 45 on both sides.
constexpr double kMinChamferAngle = 10.0;
constexpr double kMaxChamferAngle = 80.0;
constexpr double kWizardAxisDot = 0.999999;
// Multiplied by the diameter, taken as at least 1: a 10 mm hole matches within 0.01, a 0.5 mm hole
// within 0.001.
constexpr double kWizardTolerancePerMm = 0.001;

// What every phase reads: the lists with their lookups by id.
struct Body {
  // Held by reference, and the pointer lists below point into the caller's spans, so a `Body` must
  // not outlive the classification call.
  const adapter::FaceClassification& cls;
  std::vector<const FaceOutline*> outline_of;      // by face id
  std::vector<const EdgeDescription*> edge_of;     // by edge id
  // By face id, ascending and distinct, so that flood order never depends
  // on hashing.
  std::vector<std::vector<std::uint32_t>> neighbours;
  // Faces already claimed by a feature. The fillet and chamfer phases skip them; the cylinder and
  // plane phases do not look here.
  std::set<std::uint32_t> used;
  // The flood's visited marks by face id, with the faces marked so far so
  // that each group clears only what it touched.
  std::vector<std::uint8_t> visited;
  std::vector<std::uint32_t> touched;
  // Length tolerance for comparing axes, radii and reach, set once from the body's diagonal.
  double tol = 0.0;

  // Looks up by position, so the classification must list face n at index n. Ids out of range give
  // null here and in the lookups below, and callers have to test for it.
  const FaceClass* face(std::uint32_t id) const { return id < cls.faces.size() ? &cls.faces[id] : nullptr; }
  const adapter::EdgeClass* edge(std::uint32_t id) const { return id < cls.edges.size() ? &cls.edges[id] : nullptr; }
  const EdgeDescription* measured(std::uint32_t id) const { return id < edge_of.size() ? edge_of[id] : nullptr; }
  const FaceOutline* outline(std::uint32_t id) const { return id < outline_of.size() ? outline_of[id] : nullptr; }

  // The first face of the edge that is not `face`.
  std::optional<std::uint32_t> across(std::uint32_t edge_id, std::uint32_t face) const {
    const adapter::EdgeClass* e = edge(edge_id);
    if (!e) return std::nullopt;
    for (const std::uint32_t f : e->faces) {
      if (f != face) return f;
    }
    return std::nullopt;
  }
};

// Expects unit vectors and returns radians. The clamp matters for parallel normals, whose dot
// product can round to just above 1, where acos would return NaN.
double angle_between(const Vector3& a, const Vector3& b) { return std::acos(std::clamp(core::dot(a, b), -1.0, 1.0)); }

// One sample per id, in the order of `ids`, so the result lines up with the face list it was made
// from. Each id must be a valid face, as the lookup is dereferenced unchecked.
std::vector<Point3> rounded_samples(const Body& body, const std::vector<std::uint32_t>& ids) {
  std::vector<Point3> out;
  out.reserve(ids.size());
  for (const std::uint32_t id : ids) out.push_back(round_six_decimals(body.face(id)->point));
  return out;
}

// The largest-magnitude component made positive (ties between x and y to y;
// z wins at least equal to both).
Vector3 canonical_axis(Vector3 a) {
  const double ax = std::abs(a.x);
  const double ay = std::abs(a.y);
  double c = ay >= ax ? a.y : a.x;
  if (std::abs(a.z) >= std::max(ax, ay)) c = a.z;
  return c < 0 ? -a : a;
}

// The length of the cross product equals the distance only when `a` has unit length.
double distance_from_line(const Point3& p, const Point3& o, const Vector3& a) {
  return core::magnitude(core::cross(a, p - o));
}

// Degrees of the circle the points cover round the axis: 360 less the largest
// gap between neighbouring angles; none with fewer than two angles.
std::optional<double> coverage_degrees(const std::vector<Point3>& points, const Point3& o, const Vector3& a) {
  // Builds two directions `u` and `v` across the axis to measure angles in. The helper is X unless
  // the axis lies close to X, where the projection would almost vanish.
  const Vector3 h = std::abs(a.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  Vector3 u = h - a * core::dot(a, h);
  const double len = core::magnitude(u);
  u = std::isfinite(len) && len > 1e-300 ? u / len : Vector3{0, 0, 1};
  const Vector3 v = core::cross(a, u);
  std::vector<double> angles;
  angles.reserve(points.size());
  for (const Point3& p : points) {
    const Vector3 d = p - o;
    const double x = core::dot(d, u);
    const double y = core::dot(d, v);
    // A point on the axis has no meaningful angle, and counting it would shrink a gap at random.
    if (x * x + y * y <= 1e-18) continue;
    angles.push_back(std::atan2(y, x) * kDegreesPerRadian);
  }
  if (angles.size() < 2) return std::nullopt;
  std::sort(angles.begin(), angles.end(), core::total_order_less);
  // Starts with the gap that wraps past 180 degrees, which the loop over sorted neighbours cannot
  // see. Angles -90, 0, 90 and 180 have gaps of 90 throughout and cover 270; the three angles 0,
  // 90 and 180 leave a wrap gap of 180 and cover only 180.
  double gap = angles.front() + 360.0 - angles.back();
  for (std::size_t i = 1; i < angles.size(); ++i) gap = std::fmax(gap, angles[i] - angles[i - 1]);
  const double coverage = 360.0 - gap;
  return coverage > 0 ? coverage : 0.0;
}

struct Cylinder {
  Vector3 axis;
  Point3 point;
  double radius = 0.0;
  std::uint32_t face = 0;
};

// One hole or boss before numbering.
struct CylinderGroup {
  // Walls and inside faces together, sorted by id; `wall_face_ids` is the subset that lies on the
  // cylinder itself.
  std::vector<std::uint32_t> face_ids;
  std::vector<std::uint32_t> wall_face_ids;
  Vector3 axis;
  Point3 center;
  double diameter = 0.0;
  // Length of the walls along the axis, reported as depth for a hole and as height for a boss.
  double extent = 0.0;
  bool through = false;
};

// Tests the sample point and every outline point, since a large face can have its sample near the
// axis and still reach far outside. A face without an outline is judged by its sample alone.
bool within(const Body& body, std::uint32_t id, const Point3& o, const Vector3& a, double reach) {
  const FaceClass* f = body.face(id);
  if (!f || distance_from_line(f->point, o, a) > reach) return false;
  if (const FaceOutline* outline = body.outline(id)) {
    for (const auto& loop : outline->loops) {
      for (const Point3& p : loop) {
        // Written as a negated comparison so that a NaN distance counts as outside.
        if (!(distance_from_line(p, o, a) <= reach)) return false;
      }
    }
  }
  return true;
}

// The connected faces beyond the walls that lie wholly within the radius.
std::vector<std::uint32_t> inside_faces(Body& body, const std::vector<std::uint32_t>& walls, const Point3& o,
                                        const Vector3& a, double r) {
  const double reach = r * kInsideRadiusFactor + body.tol;
  const auto visit = [&](std::uint32_t f) {
    if (f >= body.visited.size() || body.visited[f]) return false;
    body.visited[f] = 1;
    body.touched.push_back(f);
    return true;
  };
  // Walls are marked first, so the flood cannot cross them and each component is what lies beyond
  // the walls.
  for (const std::uint32_t wall : walls) visit(wall);
  std::vector<std::uint32_t> inside;
  std::vector<std::uint32_t> component;
  for (const std::uint32_t wall : walls) {
    if (wall >= body.neighbours.size()) continue;
    for (const std::uint32_t start : body.neighbours[wall]) {
      if (!visit(start)) continue;
      component.assign(1, start);
      // `component` is both queue and result: it grows while the index walks it, which is why the
      // loop goes by index and not by iterator.
      for (std::size_t i = 0; i < component.size(); ++i) {
        for (const std::uint32_t n : body.neighbours[component[i]]) {
          if (visit(n)) component.push_back(n);
        }
      }
      // All or nothing per component. A blind hole's floor, alone in its component, is inside; the
      // faces round a through hole's rim lead to the outer body, so that whole component is
      // rejected.
      const bool all_inside =
          std::all_of(component.begin(), component.end(), [&](std::uint32_t f) { return within(body, f, o, a, reach); });
      if (all_inside) inside.insert(inside.end(), component.begin(), component.end());
    }
  }
  // Sets only the touched marks back to 0, so the next group starts clean without a sweep over all
  // faces.
  for (const std::uint32_t f : body.touched) body.visited[f] = 0;
  body.touched.clear();
  return inside;
}

// Finds holes (inward cylinders) or bosses (outward ones) in three steps: group coaxial faces of
// equal radius, keep groups that go far enough round, then add the faces enclosed by them. `used`
// is written but not read, so a pin standing on a blind hole's floor is listed among the hole's
// faces and also as a boss.
std::vector<CylinderGroup> cylinder_pass(Body& body, bool holes) {
  std::vector<Cylinder> candidates;
  for (const FaceClass& f : body.cls.faces) {
    if (f.kind != FaceKind::Cylinder || !f.axis || !f.origin || !f.radius || f.inward != holes) continue;
    candidates.push_back({canonical_axis(*f.axis), *f.origin, *f.radius, f.face});
  }
  std::vector<std::vector<std::size_t>> groups;
  std::vector<bool> grouped(candidates.size(), false);
  for (std::size_t s = 0; s < candidates.size(); ++s) {
    if (grouped[s]) continue;
    grouped[s] = true;
    const Cylinder& seed = candidates[s];
    std::vector<std::size_t> group{s};
    for (std::size_t c = s + 1; c < candidates.size(); ++c) {
      if (grouped[c]) continue;
      const Cylinder& other = candidates[c];
      // Each candidate is compared with the seed and not with the last member added, so small
      // differences cannot add up along a group. A cylinder split into two half faces is joined
      // here and then covers the full circle as one.
      if (std::abs(core::dot(other.axis, seed.axis)) > kCoaxialDot &&
          distance_from_line(other.point, seed.point, seed.axis) < body.tol &&
          std::abs(other.radius - seed.radius) < body.tol) {
        grouped[c] = true;
        group.push_back(c);
      }
    }
    groups.push_back(std::move(group));
  }

  std::vector<CylinderGroup> out;
  for (const std::vector<std::size_t>& group : groups) {
    const Cylinder& seed = candidates[group.front()];
    const Vector3 a = seed.axis;
    const Point3 o = seed.point;
    const double r = seed.radius;
    std::vector<std::uint32_t> walls;
    std::vector<Point3> points;
    for (const std::size_t c : group) {
      walls.push_back(candidates[c].face);
      if (const FaceOutline* outline = body.outline(candidates[c].face)) {
        for (const auto& loop : outline->loops) points.insert(points.end(), loop.begin(), loop.end());
      }
    }
    const auto coverage = coverage_degrees(points, o, a);
    // This drops partial cylinders such as a quarter-round fillet, which covers about 90 degrees
    // and stays free for the fillet phase. Exactly 270 passes.
    if (!coverage || *coverage < kMinHoleCoverage) continue;
    double tmin = std::numeric_limits<double>::infinity();
    double tmax = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (const Point3& p : points) {
      const double t = core::dot(p - o, a);
      if (std::isnan(t)) continue;
      tmin = std::min(tmin, t);
      tmax = std::max(tmax, t);
      any = true;
    }
    // With no usable point the range would still be infinite, and center and extent would be
    // meaningless.
    if (!any) continue;
    const std::vector<std::uint32_t> inside = inside_faces(body, walls, o, a, r);

    CylinderGroup g;
    g.wall_face_ids = walls;
    std::sort(g.wall_face_ids.begin(), g.wall_face_ids.end());
    g.face_ids = walls;
    g.face_ids.insert(g.face_ids.end(), inside.begin(), inside.end());
    std::sort(g.face_ids.begin(), g.face_ids.end());
    g.diameter = round_six_decimals(2 * r);
    g.axis = round_six_decimals(a);
    // Midpoint of the walls along the axis, whatever point the kernel gave as origin. With
    // positions from -5 to 15 the center is `o` moved by 5, and the extent is 20.
    g.center = round_six_decimals(o + a * ((tmin + tmax) / 2));
    g.extent = round_six_decimals(tmax - tmin);
    // No enclosed floor or end cap means open at both ends. This is worked out for bosses too, but
    // only holes pass it on.
    g.through = inside.empty();
    body.used.insert(g.face_ids.begin(), g.face_ids.end());
    out.push_back(std::move(g));
  }
  // Numbered by position, whatever the face order.
  std::stable_sort(out.begin(), out.end(), [](const CylinderGroup& x, const CylinderGroup& y) {
    for (const auto& [p, q] : {std::pair{x.center.x, y.center.x}, std::pair{x.center.y, y.center.y},
                               std::pair{x.center.z, y.center.z}, std::pair{x.diameter, y.diameter}}) {
      if (const int c = core::total_order_compare(p, q); c != 0) return c < 0;
    }
    return false;
  });
  return out;
}

struct BlendStrip {
  // Empty when it could not be worked out; the strip is still a fillet, and chains only with
  // others whose radius is also unknown.
  std::optional<double> radius;
  bool convex = false;
  // The two edges across which the strip may continue; empty for a closed ring.
  std::vector<std::uint32_t> end_edges;
};

// False for a seam, where the same face lies on both sides, and for an edge with one face or more
// than two.
bool two_sided(const Body& body, std::uint32_t edge_id) {
  const adapter::EdgeClass* e = body.edge(edge_id);
  return e && e->faces.size() == 2 && e->faces[0] != e->faces[1];
}

// The middle sample of the edge's points, not its midpoint by length. Null when the edge is
// missing or has no points.
const Point3* middle_point(const EdgeDescription* e) {
  return e && !e->points.empty() ? &e->points[e->points.size() / 2] : nullptr;
}

// Decides whether a curved face is a blend: two opposite edges, its rails, must both run tangent
// into their neighbours. Returns nothing for any other face.
std::optional<BlendStrip> blend_strip(const Body& body, const FaceClass& f) {
  struct Rails {
    std::uint32_t first, second;
    std::vector<std::uint32_t> ends;
  };
  std::vector<Rails> pairs;
  // A four-edged strip has two ways to pair opposite edges; whichever pair is the rails, the other
  // pair is where the strip ends.
  if (f.loops.size() == 1 && f.loops[0].size() == 4) {
    const auto& l = f.loops[0];
    const bool pair02 = two_sided(body, l[0]) && two_sided(body, l[2]);
    const bool pair13 = two_sided(body, l[1]) && two_sided(body, l[3]);
    if (!pair02 && !pair13) return std::nullopt;
    pairs.push_back({l[0], l[2], {l[1], l[3]}});
    pairs.push_back({l[1], l[3], {l[2], l[0]}});
  } else if (f.loops.size() == 2 && f.loops[0].size() == 1 && f.loops[1].size() == 1) {
    // A ring, such as the fillet round a circular edge, has one closed edge per loop. Both are
    // rails, so there are no ends to chain over.
    pairs.push_back({f.loops[0][0], f.loops[1][0], {}});
  } else {
    return std::nullopt;
  }
  const Rails* rails = nullptr;
  for (const Rails& p : pairs) {
    const adapter::EdgeClass* a = body.edge(p.first);
    const adapter::EdgeClass* b = body.edge(p.second);
    if (a && b && a->tangent && b->tangent) {
      rails = &p;
      break;
    }
  }
  if (!rails) return std::nullopt;

  BlendStrip strip;
  strip.convex = !f.inward;
  strip.end_edges = rails->ends;
  if (f.kind == FaceKind::Cylinder || f.kind == FaceKind::Torus) {
    strip.radius = f.radius;
  } else {
    // Other surface kinds get their radius from the chord between the rails, using the normals of
    // the planes on either side. An arc of radius r turning through theta has a chord of 2 r
    // sin(theta / 2): a chord of 7.071 at 90 degrees gives 7.071 / 1.4142, about 5.
    const auto na = body.across(rails->first, f.face);
    const auto nb = body.across(rails->second, f.face);
    const FaceClass* fa = na ? body.face(*na) : nullptr;
    const FaceClass* fb = nb ? body.face(*nb) : nullptr;
    const Point3* m1 = middle_point(body.measured(rails->first));
    const Point3* m2 = middle_point(body.measured(rails->second));
    if (fa && fb && fa->normal && fb->normal && m1 && m2) {
      const double theta = angle_between(*fa->normal, *fb->normal);
      // Near-parallel planes make the divisor approach zero, so the radius is left unknown.
      if (theta > kMinBlendAngle) strip.radius = core::distance(*m1, *m2) / (2 * std::sin(theta / 2));
    }
  }
  return strip;
}

// Collects all strips first, then joins those that meet end to end into one fillet. The map is
// ordered by face id, so each chain starts at its lowest free face and the numbering is
// repeatable.
std::vector<RecognizedFillet> fillet_phase(Body& body) {
  std::map<std::uint32_t, BlendStrip> strips;
  for (const FaceClass& f : body.cls.faces) {
    if (f.kind == FaceKind::Plane || body.used.contains(f.face)) continue;
    if (auto strip = blend_strip(body, f)) strips.emplace(f.face, std::move(*strip));
  }
  std::vector<RecognizedFillet> out;
  std::set<std::uint32_t> visited;
  for (const auto& [seed_id, seed] : strips) {
    if (!visited.insert(seed_id).second) continue;
    std::vector<std::uint32_t> faces{seed_id};
    for (std::size_t i = 0; i < faces.size(); ++i) {
      // Every id in `faces` came from `strips`, so `at` cannot throw. The list grows during the
      // walk and so follows the chain in both directions.
      for (const std::uint32_t end : strips.at(faces[i]).end_edges) {
        const auto next = body.across(end, faces[i]);
        if (!next || visited.contains(*next)) continue;
        const auto it = strips.find(*next);
        if (it == strips.end() || it->second.convex != seed.convex) continue;
        const auto& r = it->second.radius;
        // Measured against the seed's radius: beside a seed of 2.0, a strip of 2.0005 joins and
        // one of 2.002 begins or joins another fillet.
        const bool same = (!r && !seed.radius) || (r && seed.radius && std::abs(*r - *seed.radius) < kChainRadius);
        if (!same) continue;
        visited.insert(*next);
        faces.push_back(*next);
      }
    }
    std::sort(faces.begin(), faces.end());
    RecognizedFillet fillet;
    fillet.id = fmt::format("r{}", out.size() + 1);
    // Taken after the sort and before `faces` is moved away, so samples and ids match.
    fillet.near = rounded_samples(body, faces);
    if (seed.radius) fillet.radius = round_six_decimals(*seed.radius);
    fillet.convex = seed.convex;
    body.used.insert(faces.begin(), faces.end());
    fillet.face_ids = std::move(faces);
    out.push_back(std::move(fillet));
  }
  return out;
}

// Tests one pair of opposite edges as the rails of a chamfer and measures it. `f` must have a
// normal, which the caller checks; a failed test returns nothing, so that the other pair can be
// tried.
std::optional<RecognizedChamfer> chamfer_across(const Body& body, const FaceClass& f, std::uint32_t a_id,
                                                std::uint32_t b_id, double diagonal) {
  const adapter::EdgeClass* ea = body.edge(a_id);
  const adapter::EdgeClass* eb = body.edge(b_id);
  // The opposite of the fillet test: a chamfer meets its neighbours at a crease, and both creases
  // must bend the same way.
  if (!ea || !eb || ea->tangent || eb->tangent) return std::nullopt;
  using adapter::Convexity;
  if (ea->convexity == Convexity::Undefined || ea->convexity != eb->convexity) return std::nullopt;
  const auto na = body.across(a_id, f.face);
  const auto nb = body.across(b_id, f.face);
  const FaceClass* fa = na ? body.face(*na) : nullptr;
  const FaceClass* fb = nb ? body.face(*nb) : nullptr;
  if (!fa || !fb || !fa->normal || !fb->normal) return std::nullopt;
  const double alpha = angle_between(*f.normal, *fa->normal);
  const double beta = angle_between(*f.normal, *fb->normal);
  // The face must lean equally to both neighbours, so only chamfers with equal setbacks are
  // recognized. The negated form also rejects NaN.
  if (!(std::abs(alpha - beta) <= kOneDegree)) return std::nullopt;
  const double alpha_degrees = alpha * kDegreesPerRadian;
  if (!(alpha_degrees >= kMinChamferAngle && alpha_degrees <= kMaxChamferAngle)) return std::nullopt;
  const EdgeDescription* ma = body.measured(a_id);
  const EdgeDescription* mb = body.measured(b_id);
  const Point3* m = middle_point(ma);
  if (!m || !mb || mb->points.empty()) return std::nullopt;
  // With a straight rail the distance is taken to its line, so the two middle samples need not lie
  // opposite each other. Otherwise it is the distance between the samples.
  const double w = mb->direction ? distance_from_line(*m, mb->start, *mb->direction)
                                 : core::distance(*m, *middle_point(mb));
  // A chamfer is a narrow strip, at most half as wide as its shorter rail is long; this rules out
  // ordinary faces that merely slope. A width of 3 needs rails of at least 6.
  if (!(w > 0 && w <= 0.5 * std::min(ma->length, mb->length))) return std::nullopt;
  const double gamma = angle_between(*fa->normal, *fb->normal);
  // The chamfer's normal must lie between the neighbours' normals, so that the two angles add up:
  // 45 and 45 need neighbours about 90 degrees apart.
  if (!(std::abs(gamma - (alpha + beta)) <= kTwoDegrees)) return std::nullopt;
  // Setback along each neighbour, from the width across the cut. On a square corner, a width of
  // 1.414214 gives 1.414214 / (2 cos 45), about 1.
  const double d = w / (2 * std::cos(gamma / 2));
  if (!std::isfinite(d) || !(d <= diagonal / 2)) return std::nullopt;
  RecognizedChamfer chamfer;
  chamfer.face_ids = {f.face};
  chamfer.near = {round_six_decimals(f.point)};
  chamfer.width = round_six_decimals(w);
  chamfer.distance = round_six_decimals(d);
  chamfer.convex = ea->convexity == Convexity::Convex;
  return chamfer;
}

// Examines the planar four-edged faces not claimed yet and tries both pairs of opposite edges. The
// first pair that passes wins, and each chamfer is a single face.
std::vector<RecognizedChamfer> chamfer_phase(Body& body, double diagonal) {
  std::vector<RecognizedChamfer> out;
  for (const FaceClass& f : body.cls.faces) {
    if (body.used.contains(f.face) || f.kind != FaceKind::Plane || !f.normal) continue;
    if (f.loops.size() != 1 || f.loops[0].size() != 4) continue;
    const auto& l = f.loops[0];
    auto chamfer = chamfer_across(body, f, l[0], l[2], diagonal);
    if (!chamfer) chamfer = chamfer_across(body, f, l[1], l[3], diagonal);
    if (!chamfer) continue;
    chamfer->id = fmt::format("c{}", out.size() + 1);
    body.used.insert(f.face);
    out.push_back(std::move(*chamfer));
  }
  return out;
}

// Lists planar faces even when a hole floor or chamfer already contains them, so `used` is not
// consulted. A plane without a normal is reported with a zero vector.
void plane_phase(const Body& body, BodyFeatures& out) {
  std::vector<PlanarFace> planes;
  for (const FaceClass& f : body.cls.faces) {
    if (f.kind != FaceKind::Plane) continue;
    planes.push_back({f.face, round_six_decimals(f.normal.value_or(Vector3{0, 0, 0})), round_six_decimals(f.area),
                      round_six_decimals(f.point)});
  }
  list_largest_planes(std::move(planes), out);
}

}  // namespace

// Used by both the exact and the mesh reading, so the two order and cut their planes alike:
// largest area first, equal areas by ascending face id.
void list_largest_planes(std::vector<PlanarFace> planes, BodyFeatures& out) {
  std::stable_sort(planes.begin(), planes.end(), [](const PlanarFace& x, const PlanarFace& y) {
    if (const int c = core::total_order_compare(y.area, x.area); c != 0) return c < 0;
    return x.face_id < y.face_id;
  });
  out.planes_omitted = 0;
  // The count is taken before the resize, which discards the smallest planes. At exactly the limit
  // nothing is dropped and the count stays 0.
  if (planes.size() >= kMaxListedPlanes) {
    out.planes_omitted = planes.size() - kMaxListedPlanes;
    planes.resize(kMaxListedPlanes);
  }
  out.planes = std::move(planes);
}

BodyFeatures classify_recognized_faces(std::string_view body_id, const adapter::FaceClassification& classification,
                                       std::span<const adapter::FaceOutline> outlines,
                                       std::span<const adapter::EdgeDescription> edges, double diagonal) {
  // The tolerance has a fixed part, so it stays above zero for tiny or empty bodies: a diagonal of
  // 100 gives 0.0001 + 0.0001 = 0.0002.
  Body body{classification, {}, {}, {}, {}, {}, {}, diagonal * 1e-6 + 1e-4};
  const std::size_t face_count = classification.faces.size();
  body.outline_of.assign(face_count, nullptr);
  for (const FaceOutline& o : outlines) {
    // Ids beyond the classification are ignored, and of duplicates the first is kept.
    if (o.face_id < face_count && !body.outline_of[o.face_id]) body.outline_of[o.face_id] = &o;
  }
  body.edge_of.assign(classification.edges.size(), nullptr);
  for (const EdgeDescription& e : edges) {
    if (e.edge_id < body.edge_of.size() && !body.edge_of[e.edge_id]) body.edge_of[e.edge_id] = &e;
  }
  body.neighbours.resize(face_count);
  for (const adapter::EdgeClass& e : classification.edges) {
    // Only an edge between two different faces links neighbours; seams and edges with another
    // number of faces would add false links.
    if (e.faces.size() != 2 || e.faces[0] == e.faces[1]) continue;
    if (e.faces[0] >= face_count || e.faces[1] >= face_count) continue;
    body.neighbours[e.faces[0]].push_back(e.faces[1]);
    body.neighbours[e.faces[1]].push_back(e.faces[0]);
  }
  for (std::vector<std::uint32_t>& n : body.neighbours) {
    // Two faces sharing several edges were added once per edge, so sorting and removing repeats
    // leaves each neighbour once.
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
  }
  body.visited.assign(face_count, 0);

  BodyFeatures out;
  out.body_id = std::string(body_id);
  out.faces = face_count;
  // Both cylinder passes must come before the fillet and chamfer phases, so that the walls and
  // floors of holes and bosses are already marked as used.
  std::vector<CylinderGroup> holes = cylinder_pass(body, true);
  std::vector<CylinderGroup> bosses = cylinder_pass(body, false);
  for (CylinderGroup& g : holes) {
    RecognizedHole h;
    h.id = fmt::format("h{}", out.holes.size() + 1);
    // Must come before the next line moves the ids out of the group.
    h.near = rounded_samples(body, g.face_ids);
    h.face_ids = std::move(g.face_ids);
    h.wall_face_ids = std::move(g.wall_face_ids);
    h.diameter = g.diameter;
    h.axis = g.axis;
    h.center = g.center;
    h.depth = g.extent;
    h.through = g.through;
    out.holes.push_back(std::move(h));
  }
  for (CylinderGroup& g : bosses) {
    RecognizedBoss b;
    b.id = fmt::format("b{}", out.bosses.size() + 1);
    b.near = rounded_samples(body, g.face_ids);
    b.face_ids = std::move(g.face_ids);
    b.wall_face_ids = std::move(g.wall_face_ids);
    b.diameter = g.diameter;
    b.axis = g.axis;
    b.center = g.center;
    b.height = g.extent;
    out.bosses.push_back(std::move(b));
  }
  out.fillets = fillet_phase(body);
  out.chamfers = chamfer_phase(body, diagonal);
  plane_phase(body, out);
  return out;
}

// Adds to each hole the first stored record and the first thread that fit it. Position along the
// axis is not compared, so the order of the records decides between several that fit.
void annotate_wizard_holes(std::vector<RecognizedHole>& holes, std::string_view body_id,
                           std::span<const CachedHole> hole_records, std::span<const CachedThread> threads) {
  for (RecognizedHole& hole : holes) {
    const double d = hole.diameter;
    const double y = std::max(d, 1.0) * kWizardTolerancePerMm;
    for (const CachedHole& record : hole_records) {
      if (record.body != body_id || !record.wizard) continue;
      // The absolute value lets axes pointing in opposite directions match, as the recognized axis
      // has been turned to its canonical sense.
      if (!(std::abs(core::dot(record.axis, hole.axis)) > kWizardAxisDot)) continue;
      if (!(distance_from_line(hole.center, record.origin, record.axis) < y)) continue;
      const char* role = nullptr;
      bool through = false;
      // One record can describe several recognized cylinders: the drill and a wider counterbore or
      // counterdrill each become a hole of their own, and the diameter tells which role this one
      // plays.
      if (std::abs(record.diameter - d) < y) {
        role = "drill";
        through = record.through;
      } else if (record.counterbore && std::abs((*record.counterbore)[0] - d) < y) {
        role = "counterbore";
      } else if (record.counterdrill && std::abs((*record.counterdrill)[0] - d) < y) {
        role = "counterdrill";
      } else {
        continue;
      }
      // The record's flag is taken over for the drill role only; the other two roles set `through`
      // to false, replacing what the geometry gave.
      hole.through = through;
      hole.wizard = HoleWizardRef{record.feature, record.kind, record.standard, record.size,
                                  record.fit,     role,        record.callout};
      break;
    }
    for (const CachedThread& t : threads) {
      if (t.body != body_id || !t.internal) continue;
      // `wall` is compared as a radius: a thread with wall 4.25 fits a hole of diameter 8.5. A
      // thread can be set on a hole that matched no wizard record.
      if (!(std::abs(2 * t.wall - d) < y)) continue;
      if (!(std::abs(core::dot(t.axis, hole.axis)) > kWizardAxisDot)) continue;
      if (!(distance_from_line(hole.center, t.origin, t.axis) < y)) continue;
      hole.thread = fmt::format("{} - {}", t.designation, t.thread_class);
      break;
    }
  }
}

}  // namespace lv::part::recognize
