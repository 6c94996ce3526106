/*
 * Recognizes chamfers, pockets, cut-outs and bosses in one body from its classified faces and
 * edges and its sampled edge curves. The entry point wraps the input in a Body, which carries id
 * lookups and a length tolerance scaled to the model, and runs two independent searches over it.
 * The chamfer search first judges each face alone, then joins matching neighbours across tangent
 * end edges into chains. The pocket search starts from the loops of each plane, climbs down the
 * walls standing on them and looks for a single parallel plane at the other end. Wherever the
 * geometry is ambiguous or incomplete, the candidate is dropped rather than guessed.
 */
#include "core/drawing/source/body_features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

#include <fmt/format.h>

namespace lv::drawing::source {
namespace {

using adapter::Convexity;
using adapter::EdgeClass;
using adapter::EdgeDescription;
using adapter::EdgeShape;
using adapter::FaceClass;
using adapter::FaceKind;
using core::Point3;
using core::Vector3;

// |cos| of directions taken as parallel (about 0.8 degrees) and as
// perpendicular (about 1 degree).
constexpr double kParallel = 0.9999;
constexpr double kPerpendicular = 0.0175;
// Both ends of the range are allowed, and the angles against both neighbouring faces must lie in
// it.
constexpr double kMinChamferDegrees = 10.0;
constexpr double kMaxChamferDegrees = 80.0;
// The two angles leave the corner the chamfer cut away at least 10 degrees.
constexpr double kMaxChamferSum = 170.0;
constexpr double kAngleAgreement = 0.5;  // degrees
// Multiplying by this turns radians into degrees; dividing turns degrees back into radians.
constexpr double kDegrees = 180.0 / std::numbers::pi;
// The two are added in recognize_drawn_features: a diagonal of 500 gives 500 x 1e-6 + 1e-4 =
// 0.0006.
constexpr double kRelativeTolerance = 1e-6;
constexpr double kAbsoluteTolerance = 1e-4;
// Coaxial cylinders: axes and radii this many tolerances apart at most.
constexpr double kCoaxialTolerances = 10.0;

// Borrows the caller's data for the length of one recognition. Lookups by id return null when
// nothing matches, and callers test for that before use.
struct Body {
  std::string_view name;
  const adapter::FaceClassification& cls;
  std::span<const EdgeDescription> edges;
  double tol = 0.0;

  const FaceClass* face(std::uint32_t id) const {
    // Ids usually equal positions, so the matching slot is tried first; the stored id is checked
    // because the list may be sparse or reordered, in which case a linear search decides.
    if (id < cls.faces.size() && cls.faces[id].face == id) return &cls.faces[id];
    const auto it = std::find_if(cls.faces.begin(), cls.faces.end(), [&](const FaceClass& f) { return f.face == id; });
    return it == cls.faces.end() ? nullptr : &*it;
  }
  const EdgeClass* edge(std::uint32_t id) const {
    if (id < cls.edges.size() && cls.edges[id].edge == id) return &cls.edges[id];
    const auto it = std::find_if(cls.edges.begin(), cls.edges.end(), [&](const EdgeClass& e) { return e.edge == id; });
    return it == cls.edges.end() ? nullptr : &*it;
  }
  const EdgeDescription* measured(std::uint32_t id) const {
    // An edge without sample points counts as not measured. middle_sample and nearest_on depend on
    // this, as they index into the points without a check.
    if (id < edges.size() && edges[id].edge_id == id) return edges[id].points.empty() ? nullptr : &edges[id];
    const auto it =
        std::find_if(edges.begin(), edges.end(), [&](const EdgeDescription& e) { return e.edge_id == id; });
    return it == edges.end() || it->points.empty() ? nullptr : &*it;
  }
  // The other face of an edge between two different faces.
  std::optional<std::uint32_t> across(std::uint32_t edge_id, std::uint32_t from) const {
    const EdgeClass* e = edge(edge_id);
    // Leaves out border edges, edges shared by more than two faces, and seams where a face meets
    // itself, since none of these has one definite other side.
    if (e == nullptr || e->faces.size() != 2 || e->faces[0] == e->faces[1]) return std::nullopt;
    if (e->faces[0] == from) return e->faces[1];
    if (e->faces[1] == from) return e->faces[0];
    return std::nullopt;
  }
  // For a body named "b1", edge 12 becomes "b1:e12".
  std::string scene_id(std::uint32_t edge_id) const { return fmt::format("{}:e{}", name, edge_id); }
};

// A missing edge, a tangent one and one of undefined convexity all count as not sharp, so callers
// may pass the result of a lookup straight in.
bool sharp(const EdgeClass* e) { return e != nullptr && !e->tangent && e->convexity != Convexity::Undefined; }

Point3 middle_sample(const EdgeDescription& e) { return e.points[e.points.size() / 2]; }

// Treats the samples as a polyline and projects `p` onto every segment, which finds points between
// samples too. Needs at least one point; with exactly one, that point is the answer.
Point3 nearest_on(const EdgeDescription& e, Point3 p) {
  Point3 best = e.points.front();
  double best2 = core::distance2(best, p);
  for (std::size_t i = 1; i < e.points.size(); ++i) {
    const Point3 a = e.points[i - 1];
    const Vector3 ab = e.points[i] - a;
    const double l2 = core::dot(ab, ab);
    // Clamping keeps the foot of the perpendicular within the segment. Two equal consecutive
    // samples give a zero length, where t = 0 avoids dividing by zero.
    const double t = l2 > 0.0 ? std::clamp(core::dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
    const Point3 q = a + ab * t;
    const double d2 = core::distance2(q, p);
    if (d2 < best2) {
      best2 = d2;
      best = q;
    }
  }
  return best;
}

// The unit normal of a plane, or of a cylinder at a point (radial).
std::optional<Vector3> normal_at(const FaceClass& f, Point3 p) {
  if (f.kind == FaceKind::Plane && f.normal) return *f.normal;
  if (f.kind == FaceKind::Cylinder && f.axis && f.origin) {
    Vector3 v = p - *f.origin;
    // Taking away the part along the axis leaves the radial direction; this needs a unit axis. A
    // point on the axis has no radial direction and yields no normal.
    v = v - *f.axis * core::dot(v, *f.axis);
    const double len = core::magnitude(v);
    if (len > 0.0) return v / len;
  }
  return std::nullopt;
}

// Only these two kinds get a normal from normal_at, so only they can be the neighbours of a
// chamfer.
bool wall_kind(const FaceClass& f) { return f.kind == FaceKind::Plane || f.kind == FaceKind::Cylinder; }

// ---- Chamfers ----

struct ChamferFace {
  std::uint32_t face = 0;
  std::uint32_t rail_a = 0;  // against face_a
  std::uint32_t rail_b = 0;
  std::uint32_t face_a = 0;
  std::uint32_t face_b = 0;
  // The edges that are not rails, where the strip meets the next one or is cut off. Empty for a
  // face that runs all the way round.
  std::vector<std::uint32_t> ends;
  // The length the chamfer takes off face_a, measured from the corner that the two faces would
  // form without it.
  double leg_a = 0.0;  // along face_a
  double leg_b = 0.0;
  double angle_a = 0.0;  // between the chamfer and face_a, degrees
  double angle_b = 0.0;
  double width = 0.0;
  Convexity convexity = Convexity::Undefined;

  // The four pairs describe the same two sides and must change together. `ends`, `width` and
  // `convexity` belong to the strip as a whole and stay.
  void swap_sides() {
    std::swap(rail_a, rail_b);
    std::swap(face_a, face_b);
    std::swap(leg_a, leg_b);
    std::swap(angle_a, angle_b);
  }
};

// Tests `f` as a strip between the rails r1 and r2, and measures it in a cross-section at the
// middle of r1. With `narrow`, the strip may be at most half as wide as its shorter rail is long,
// which keeps ordinary four-sided faces from passing.
std::optional<ChamferFace> across_rails(const Body& b, const FaceClass& f, std::uint32_t r1, std::uint32_t r2,
                                        std::vector<std::uint32_t> ends, bool narrow) {
  const EdgeClass* e1 = b.edge(r1);
  const EdgeClass* e2 = b.edge(r2);
  // Both rails must turn the same way: a face with one convex and one concave rail is a step, not
  // a cut corner.
  if (!sharp(e1) || !sharp(e2) || e1->convexity != e2->convexity) return std::nullopt;
  const auto a_id = b.across(r1, f.face);
  const auto b_id = b.across(r2, f.face);
  if (!a_id || !b_id || *a_id == *b_id) return std::nullopt;
  const FaceClass* fa = b.face(*a_id);
  const FaceClass* fb = b.face(*b_id);
  const EdgeDescription* m1 = b.measured(r1);
  const EdgeDescription* m2 = b.measured(r2);
  if (fa == nullptr || fb == nullptr || m1 == nullptr || m2 == nullptr || !wall_kind(*fa) || !wall_kind(*fb)) {
    return std::nullopt;
  }
  const Point3 p1 = middle_sample(*m1);
  const Point3 p2 = nearest_on(*m2, p1);
  const double w = core::distance(p1, p2);
  // Written as a negated comparison so that NaN is refused as well; it also makes the division by
  // `w` below possible.
  if (!(w > b.tol)) return std::nullopt;
  if (narrow && !(w <= 0.5 * std::min(m1->length, m2->length))) return std::nullopt;
  const auto na = normal_at(*fa, p1);
  const auto nb = normal_at(*fb, p2);
  if (!na || !nb) return std::nullopt;
  const Vector3 d = (p2 - p1) / w;
  // The angle between the strip's direction and a face is the arcsine of the direction's component
  // along that face's normal. The cap at 1 keeps rounding from pushing asin out of its domain.
  const double ta = std::asin(std::min(1.0, std::fabs(core::dot(d, *na)))) * kDegrees;
  const double tb = std::asin(std::min(1.0, std::fabs(core::dot(d, *nb)))) * kDegrees;
  for (const double t : {ta, tb}) {
    if (!(t >= kMinChamferDegrees && t <= kMaxChamferDegrees)) return std::nullopt;
  }
  if (!(ta + tb <= kMaxChamferSum)) return std::nullopt;
  // Strip and legs form a triangle whose corner angle is 180 - ta - tb, and its sine equals sin(ta
  // + tb). By the law of sines, w = 2 with ta = 30 and tb = 60 gives leg_a = 2 x sin 60 / sin 90 =
  // 1.732 and leg_b = 1. The limits above keep this divisor well away from zero.
  const double s = std::sin((ta + tb) / kDegrees);
  ChamferFace out{.face = f.face,
                  .rail_a = r1,
                  .rail_b = r2,
                  .face_a = *a_id,
                  .face_b = *b_id,
                  .ends = std::move(ends),
                  .leg_a = w * std::sin(tb / kDegrees) / s,
                  .leg_b = w * std::sin(ta / kDegrees) / s,
                  .angle_a = ta,
                  .angle_b = tb,
                  .width = w,
                  .convexity = e1->convexity};
  // The first face is a plane where there is one, else the lower id.
  if (fa->kind != fb->kind ? fa->kind != FaceKind::Plane : *a_id > *b_id) out.swap_sides();
  return out;
}

std::optional<ChamferFace> chamfer_face(const Body& b, const FaceClass& f) {
  // Cylinders are turned away here, so a rounded edge is not taken for a chamfer.
  if (f.kind != FaceKind::Plane && f.kind != FaceKind::Cone && f.kind != FaceKind::Other) return std::nullopt;
  // Two loops of one edge each describe a band closed on itself, such as a cone round a hole's
  // mouth. It has no ends, and the width limit for strips is not applied.
  if (f.loops.size() == 2 && f.loops[0].size() == 1 && f.loops[1].size() == 1) {
    return across_rails(b, f, f.loops[0][0], f.loops[1][0], {}, false);
  }
  if (f.loops.size() != 1 || f.loops[0].size() != 4) return std::nullopt;
  const auto& l = f.loops[0];
  // In a loop of four edges, either opposite pair could be the rails, so both are tried with the
  // other pair as ends. If both qualify, the narrower strip wins, and a tie goes to the first
  // pair.
  auto first = across_rails(b, f, l[0], l[2], {l[1], l[3]}, true);
  auto second = across_rails(b, f, l[1], l[3], {l[0], l[2]}, true);
  if (first && second) return first->width <= second->width ? first : second;
  return first ? first : second;
}

// The same legs, either way round (two strips between planes may have
// taken their first faces differently).
bool same_chamfer(const ChamferFace& x, const ChamferFace& y) {
  // The tolerance grows with the longer leg of `x` but never falls below that for a leg of 1. It
  // is taken from `x` alone, so the result can depend on the order of the arguments.
  const double tol = std::max({x.leg_a, x.leg_b, 1.0}) * kChamferLegFactor;
  const auto agree = [&](double la, double lb, double aa) {
    return std::fabs(x.leg_a - la) <= tol && std::fabs(x.leg_b - lb) <= tol &&
           std::fabs(x.angle_a - aa) <= kAngleAgreement;
  };
  return x.convexity == y.convexity && (agree(y.leg_a, y.leg_b, y.angle_a) || agree(y.leg_b, y.leg_a, y.angle_b));
}

// The rim circle of a chain that goes round one axis: every face between a
// plane across the axis and a cylinder about it, and every end joined.
std::optional<ChamferRing> ring_of(const Body& b, std::span<const ChamferFace> chain, bool closed) {
  // An open chain covers only part of the circle, so it gets no ring.
  if (!closed) return std::nullopt;
  // across_rails puts a plane first when the kinds differ, so the cylinder is expected as face_b;
  // the chain must already have its sides aligned.
  const FaceClass* cyl = b.face(chain.front().face_b);
  if (cyl == nullptr || cyl->kind != FaceKind::Cylinder || !cyl->axis || !cyl->origin || !cyl->radius) {
    return std::nullopt;
  }
  const Vector3 axis = *cyl->axis;
  const Point3 origin = *cyl->origin;
  const double tol = b.tol * kCoaxialTolerances;
  for (const ChamferFace& c : chain) {
    const FaceClass* a = b.face(c.face_a);
    const FaceClass* other = b.face(c.face_b);
    if (a == nullptr || a->kind != FaceKind::Plane || !a->normal ||
        !(std::fabs(core::dot(*a->normal, axis)) > kParallel)) {
      return std::nullopt;
    }
    if (other == nullptr || other->kind != FaceKind::Cylinder || !other->axis || !other->origin || !other->radius) {
      return std::nullopt;
    }
    if (!(std::fabs(core::dot(*other->axis, axis)) > kParallel) || !(std::fabs(*other->radius - *cyl->radius) <= tol)) {
      return std::nullopt;
    }
    // Origins may lie anywhere along their axes, so the axial part is removed before the distance
    // between the two axes is compared.
    Vector3 off = *other->origin - origin;
    off = off - axis * core::dot(off, axis);
    if (!(core::magnitude(off) <= tol)) return std::nullopt;
  }
  double sum = 0.0;
  std::size_t n = 0;
  Point3 centre{};
  for (const ChamferFace& c : chain) {
    const EdgeDescription* rim = b.measured(c.rail_a);
    if (rim == nullptr) return std::nullopt;
    for (const Point3& p : rim->points) {
      Vector3 v = p - origin;
      const double along = core::dot(v, axis);
      v = v - axis * along;
      sum += core::magnitude(v);
      // The rim lies in a plane across the axis, so the axial position of the first sample serves
      // for the whole circle. The radius is averaged over all samples instead.
      if (n == 0) centre = origin + axis * along;
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return ChamferRing{.centre = centre, .axis = axis, .radius = sum / static_cast<double>(n)};
}

std::vector<SourceChamfer> find_chamfers(const Body& b) {
  // Ordered by face id, so the seeds, and with them the order of the result, do not depend on the
  // order of the face list.
  std::map<std::uint32_t, ChamferFace> candidates;
  for (const FaceClass& f : b.cls.faces) {
    if (auto c = chamfer_face(b, f)) candidates.emplace(f.face, std::move(*c));
  }
  std::vector<SourceChamfer> out;
  std::set<std::uint32_t> visited;
  for (const auto& [seed, first] : candidates) {
    if (!visited.insert(seed).second) continue;
    std::vector<ChamferFace> chain{first};
    // Stays true for a band without ends, since no end is left unjoined; a single such face can
    // therefore still yield a ring.
    bool closed = true;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      // Copied, not referenced: push_back below may reallocate the chain and leave a reference
      // into it dangling.
      const std::vector<std::uint32_t> ends = chain[i].ends;  // the chain grows
      const std::uint32_t face = chain[i].face;
      for (const std::uint32_t end : ends) {
        const EdgeClass* e = b.edge(end);
        const auto next = b.across(end, face);
        const auto it = next ? candidates.find(*next) : candidates.end();
        // Neighbours are compared with the seed, not with the strip just before, so small
        // differences cannot add up along the chain. Any end that fails marks the chain open, but
        // the remaining ends are still followed.
        if (e == nullptr || !e->tangent || it == candidates.end() || !same_chamfer(first, it->second)) {
          closed = false;
          continue;
        }
        // A neighbour seen before is not added twice, and `closed` is left as it is: this is how a
        // chain meets itself again after going round.
        if (visited.insert(*next).second) chain.push_back(it->second);
      }
    }
    // Strips between two planes take the first face the rest of the chain
    // takes, so that their rims lie on the same side.
    std::set<std::uint32_t> firsts;
    // Only strips between faces of different kinds have a definite first face, so they set the
    // side for the others. If the whole chain lies between planes, the set is empty and nothing is
    // swapped.
    for (const ChamferFace& c : chain) {
      const FaceClass* a = b.face(c.face_a);
      const FaceClass* other = b.face(c.face_b);
      if (a != nullptr && other != nullptr && a->kind != other->kind) firsts.insert(c.face_a);
    }
    for (ChamferFace& c : chain) {
      // A strip between planes 2 and 3 starts with face_a = 2 as the lower id. If another strip
      // runs between plane 3 and a cylinder, then `firsts` holds 3 and the sides are swapped to
      // face_a = 3.
      if (firsts.contains(c.face_b) && !firsts.contains(c.face_a)) c.swap_sides();
    }
    SourceChamfer chamfer;
    double legs = 0.0;
    double angles = 0.0;
    for (const ChamferFace& c : chain) {
      chamfer.rims.push_back(b.scene_id(c.rail_a));
      // A straight strip's ends against the faces that cut it off: seen
      // along the strip, each is the chamfer's section.
      const FaceClass* f = b.face(c.face);
      const EdgeDescription* ra = b.measured(c.rail_a);
      const EdgeDescription* rb = b.measured(c.rail_b);
      const bool straight =
          ra != nullptr && rb != nullptr && ra->shape == EdgeShape::Line && rb->shape == EdgeShape::Line;
      if (f != nullptr && f->kind == FaceKind::Plane && straight) {
        for (const std::uint32_t end : c.ends) {
          const EdgeClass* e = b.edge(end);
          const EdgeDescription* m = b.measured(end);
          if (e != nullptr && !e->tangent && m != nullptr && m->shape == EdgeShape::Line) {
            chamfer.bevels.push_back(b.scene_id(end));
          }
        }
      }
      // Summed after the sides are aligned, so that the averages below do not mix the legs of
      // opposite sides. The chain holds at least its seed, so the divisor is never zero.
      legs += c.leg_a;
      angles += c.angle_a;
    }
    chamfer.distance = legs / static_cast<double>(chain.size());
    chamfer.angle = angles / static_cast<double>(chain.size());
    chamfer.ring = ring_of(b, chain, closed);
    out.push_back(std::move(chamfer));
  }
  return out;
}

// ---- Pockets, cut-outs and bosses ----

struct Reach {
  // The plane at the far end of the walls, and in `far_edges` the edges where the walls meet it.
  std::uint32_t far_face = 0;
  std::vector<std::uint32_t> far_edges;
  Convexity far_convexity = Convexity::Undefined;
  // A set, so that the same walls compare equal whichever loop they were found from.
  std::set<std::uint32_t> walls;
};

// The walls standing on a loop of plane `p` along its normal, and the one
// plane their other sharp edges reach.
std::optional<Reach> walls_reach(const Body& b, const FaceClass& p, std::span<const std::uint32_t> loop,
                                 Convexity loop_convexity) {
  // The caller must have checked that `p` has a normal.
  const Vector3 n = *p.normal;
  Reach out;
  std::vector<const FaceClass*> walls;
  for (const std::uint32_t e : loop) {
    const EdgeClass* ec = b.edge(e);
    const auto w = b.across(e, p.face);
    if (!sharp(ec) || ec->convexity != loop_convexity || !w) return std::nullopt;
    const FaceClass* wall = b.face(*w);
    if (wall == nullptr) return std::nullopt;
    // A flat wall stands upright when its normal is perpendicular to that of the plane; a round
    // one when its axis is parallel to it. Drafted or otherwise slanted walls end the search.
    const bool flat =
        wall->kind == FaceKind::Plane && wall->normal && std::fabs(core::dot(*wall->normal, n)) <= kPerpendicular;
    const bool round =
        wall->kind == FaceKind::Cylinder && wall->axis && std::fabs(core::dot(*wall->axis, n)) >= kParallel;
    if (!flat && !round) return std::nullopt;
    // One wall may touch the loop along several edges; the set keeps it from being walked more
    // than once.
    if (out.walls.insert(*w).second) walls.push_back(wall);
  }
  if (walls.empty()) return std::nullopt;
  // One round wall all the way: a hole or a round boss.
  const bool all_round = std::all_of(walls.begin(), walls.end(), [&](const FaceClass* w) {
    return w->kind == FaceKind::Cylinder && w->radius && walls.front()->radius &&
           std::fabs(*w->radius - *walls.front()->radius) <= b.tol * kCoaxialTolerances;
  });
  // Only loops made entirely of cylinders of one radius are left out. A slot with rounded ends
  // also has flat walls and passes.
  if (all_round) return std::nullopt;
  const std::set<std::uint32_t> own(loop.begin(), loop.end());
  std::optional<std::uint32_t> far;
  for (const FaceClass* wall : walls) {
    for (const auto& l : wall->loops) {
      for (const std::uint32_t e : l) {
        if (own.contains(e)) continue;
        const auto x = b.across(e, wall->face);
        // Edges between two walls of the set and seams say nothing about the far end, so they are
        // skipped.
        if (!x || out.walls.contains(*x)) continue;
        const EdgeClass* ec = b.edge(e);
        // A tangent edge leading away from the walls, such as one into a fillet at the floor, ends
        // the search.
        if (!sharp(ec)) return std::nullopt;
        // The walls must all arrive at the same face, so a floor in two levels is refused; the
        // next test likewise refuses a mix of convex and concave edges.
        if (far && *far != *x) return std::nullopt;
        if (out.far_convexity != Convexity::Undefined && out.far_convexity != ec->convexity) return std::nullopt;
        far = *x;
        out.far_convexity = ec->convexity;
        if (std::find(out.far_edges.begin(), out.far_edges.end(), e) == out.far_edges.end()) out.far_edges.push_back(e);
      }
    }
  }
  if (!far) return std::nullopt;
  const FaceClass* x = b.face(*far);
  // Parallel in either sense is enough here; find_pockets uses the direction to tell a floor from
  // an opposite side.
  if (x == nullptr || x->kind != FaceKind::Plane || !x->normal || !(std::fabs(core::dot(*x->normal, n)) > kParallel)) {
    return std::nullopt;
  }
  out.far_face = *far;
  return out;
}

std::vector<std::string> scene_ids(const Body& b, std::span<const std::uint32_t> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const std::uint32_t e : ids) out.push_back(b.scene_id(e));
  return out;
}

std::vector<SourcePocket> find_pockets(const Body& b) {
  std::vector<SourcePocket> out;
  std::vector<std::set<std::uint32_t>> cutout_walls;
  for (const FaceClass& f : b.cls.faces) {
    if (f.kind != FaceKind::Plane || !f.normal || f.loops.empty()) continue;
    const Vector3 n = *f.normal;
    // The plane's signed distance from the origin along its own normal, so subtracting another
    // parallel plane's value gives the depth between them.
    const double offset = core::dot(core::to_vector(f.point), n);
    // Openings: the inner loops of a plane.
    for (std::size_t i = 1; i < f.loops.size(); ++i) {
      auto reach = walls_reach(b, f, f.loops[i], Convexity::Convex);
      if (!reach) continue;
      // Dereferenced without a check, since walls_reach only succeeds when the far face exists and
      // is a plane with a normal.
      const FaceClass& x = *b.face(reach->far_face);
      // With the rim at height 10 and the floor at 6, the depth is 10 - 6 = 4. A far face in front
      // of the rim gives a negative value and is refused.
      const double depth = offset - core::dot(core::to_vector(x.point), n);
      if (!(depth > b.tol)) continue;
      const bool facing = core::dot(*x.normal, n) > 0.0;
      // A floor faces the same way as the rim and meets the walls in concave edges. In a cut-out,
      // the far face looks the opposite way and its edges are convex.
      if (facing && reach->far_convexity == Convexity::Concave) {
        out.push_back({.kind = PocketKind::Pocket, .normal = n, .rim_offset = offset, .depth = depth,
                       .rims = scene_ids(b, f.loops[i]), .floors = scene_ids(b, reach->far_edges)});
      } else if (!facing && reach->far_convexity == Convexity::Convex) {
        // A cut-out opens on two planes and would be found from each. The one whose face comes
        // first in the list is kept, and it sets the normal and the rims.
        if (std::find(cutout_walls.begin(), cutout_walls.end(), reach->walls) != cutout_walls.end()) continue;
        cutout_walls.push_back(reach->walls);
        out.push_back({.kind = PocketKind::Cutout, .normal = n, .rim_offset = offset, .depth = depth,
                       .rims = scene_ids(b, f.loops[i]), .floors = scene_ids(b, reach->far_edges)});
      }
    }
    // Tops: the outer loop of a plane whose walls go down to a base.
    auto reach = walls_reach(b, f, f.loops[0], Convexity::Convex);
    // The top of a plain block also has upright walls, but they reach the underside over convex
    // edges, so the concave test rules it out.
    if (!reach || reach->far_convexity != Convexity::Concave) continue;
    const FaceClass& x = *b.face(reach->far_face);
    if (!(core::dot(*x.normal, n) > 0.0)) continue;
    const double height = offset - core::dot(core::to_vector(x.point), n);
    if (!(height > b.tol)) continue;
    out.push_back({.kind = PocketKind::Boss, .normal = n, .rim_offset = offset, .depth = height,
                   .rims = scene_ids(b, f.loops[0]), .floors = scene_ids(b, reach->far_edges)});
  }
  return out;
}

}  // namespace

SourceFeatures recognize_drawn_features(std::string_view body, const adapter::FaceClassification& classes,
                                        std::span<const adapter::EdgeDescription> edges, double diagonal) {
  // A negative diagonal counts as zero, which leaves the absolute part as the smallest tolerance.
  const Body b{.name = body,
               .cls = classes,
               .edges = edges,
               .tol = std::max(diagonal, 0.0) * kRelativeTolerance + kAbsoluteTolerance};
  return {.chamfers = find_chamfers(b), .pockets = find_pockets(b)};
}

}  // namespace lv::drawing::source
