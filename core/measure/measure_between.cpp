/*
 * Measures one picked entity or the relation between two: distance, centre distance and angle.
 * measure_between resolves the picks and hands the targets to measure_targets, which fills one
 * MeasureResult. The distance starts as a search over two trees of tessellation primitives; when
 * both targets are exact, the best candidates are then projected onto their analytic shapes. Along
 * the way `exact` can only go from true to false, and the tolerance is filled in last because it
 * depends on that flag.
 */
#include "core/measure/measure_between.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::measure {

namespace {

using core::Point3;
using core::Vector3;

constexpr std::string_view kFreeFormWarning = "distance involves free-form geometry: accurate to about {} mm";
constexpr std::string_view kTessellationWarning =
    "computed from the display tessellation (imported model): values are approximate";

// Distance from the coordinate origin, used to scale tolerances with the size of the coordinates.
double norm(const Point3& p) { return core::magnitude(core::to_vector(p)); }

const MeasureShape& shape_at(const MeasureTarget& target, std::uint32_t owner) {
  // Static because a reference is returned; it stands in for any owner index beyond the target's
  // shapes.
  static const MeasureShape kNone = NoShape{};
  return owner < target.shapes.size() ? target.shapes[owner] : kNone;
}

// A refined pair of closest points and whether both settled on analytic
// shapes.
struct RefinedPair {
  double distance = 0.0;
  Point3 a;
  Point3 b;
  bool analytic = false;
};

// Projects the candidate's points back and forth onto its two shapes; the
// pair, or nothing when both shapes are none or the pair strays too far.
std::optional<RefinedPair> refine(const MeasureCandidate& c, const MeasureShape& sa, const MeasureShape& sb, double t) {
  const bool on_a = is_analytic(sa);
  const bool on_b = is_analytic(sb);
  if (!on_a && !on_b) return std::nullopt;
  // How far projection may move a point. The relative part grows with the coordinates, where
  // doubles are coarser, and the added 1.0 keeps it from vanishing at the origin.
  const double g = std::max(kAcceptanceTolerances * t, kAcceptanceRelative * (norm(c.point_a) + 1.0));
  Point3 p = c.point_a;
  Point3 q = c.point_b;
  for (int round = 0; round < kMaxProjectionRounds; ++round) {
    // A side without an analytic shape keeps its point. The second projection starts from the new
    // p2, not the old p, so each round builds on the one before.
    const Point3 p2 = on_a ? closest_point_on_shape(sa, q) : p;
    const Point3 q2 = on_b ? closest_point_on_shape(sb, p2) : q;
    const bool settled = core::distance(p2, p) + core::distance(q2, q) <= (norm(p2) + 1.0) * kProjectionSettled;
    p = p2;
    q = q2;
    if (settled) break;
  }
  const double d = core::distance(p, q);
  // Written as a negated "all within" so that a NaN distance is rejected as well. With g at 0.1
  // and a candidate distance of 5, a refined distance of 5.05 passes and 5.2 does not.
  if (!(core::distance(p, c.point_a) <= g && core::distance(q, c.point_b) <= g && d <= c.distance + g)) {
    return std::nullopt;
  }
  return RefinedPair{d, p, q, on_a && on_b};
}

// The refined pair kept among the first candidates: the first accepted, then
// one clearly nearer, or an equally near one settled on analytic shapes where
// the kept one is not.
std::optional<RefinedPair> refine_candidates(const std::vector<MeasureCandidate>& candidates, const MeasureTarget& a,
                                             const MeasureTarget& b, double t) {
  std::optional<RefinedPair> kept;
  const std::size_t n = std::min(candidates.size(), kRefinedCandidates);
  for (std::size_t i = 0; i < n; ++i) {
    const MeasureCandidate& c = candidates[i];
    auto r = refine(c, shape_at(a, c.owner_a), shape_at(b, c.owner_b), t);
    if (!r) continue;
    // The near-equal case can replace the kept pair by a very slightly farther one; this is worth
    // it because an analytic pair spares the result the free-form warning.
    if (!kept || r->distance < kept->distance - kEqualRefinedDistance ||
        (std::abs(r->distance - kept->distance) <= kEqualRefinedDistance && r->analytic && !kept->analytic)) {
      kept = *r;
    }
  }
  return kept;
}

std::string free_form_warning(double t) {
  return fmt::format(fmt::runtime(kFreeFormWarning), core::format_fixed(t, 4));
}

// The last member is the vector from a's point to b's.
MeasureDistance distance_of(double value, const Point3& a, const Point3& b) { return {value, a, b, b - a}; }

// The distance member and its effect on the flags.
void measure_distance(const MeasureTarget& a, const MeasureTarget& b, double t, MeasureResult& result) {
  // The distance stays unset when either side has no primitives; centre distance and angle can
  // still be given.
  if (a.primitives.empty() || b.primitives.empty()) return;
  const PrimitiveBvh tree_a = build_primitive_tree(a.primitives);
  const PrimitiveBvh tree_b = build_primitive_tree(b.primitives);
  const std::vector<MeasureCandidate> candidates = search_candidates(a, tree_a, b, tree_b, t);
  if (candidates.empty()) return;
  const MeasureCandidate& first = candidates.front();
  const double d0 = first.distance;

  // Without two exact targets there is no refinement, and the search's own points are reported.
  // The warning for this case is added in measure_targets.
  if (!(a.exact && b.exact)) {
    result.distance = distance_of(d0, first.point_a, first.point_b);
    result.exact = false;
    return;
  }
  const std::optional<RefinedPair> kept = refine_candidates(candidates, a, b, t);
  // A kept pair farther than the search's result allows is as good as none.
  if (kept && kept->distance <= 2.0 * t + d0) {
    // Touching tessellations with a partly free-form pair count as contact: the distance is
    // exactly 0, with no warning and `exact` untouched. A fully analytic pair skips this and
    // reports its own computed distance.
    if (d0 <= kTouchingDistance && !kept->analytic) {
      result.distance = distance_of(0.0, kept->a, kept->b);
      return;
    }
    result.distance = distance_of(kept->distance, kept->a, kept->b);
    if (!kept->analytic) {
      result.warnings.push_back(free_form_warning(t));
      result.exact = false;
    }
    return;
  }
  if (d0 <= kTouchingDistance) {
    result.distance = distance_of(0.0, first.point_a, first.point_b);
    return;
  }
  // Nothing could be refined and the bodies are apart, so the tessellation's distance is given,
  // marked as approximate.
  result.distance = distance_of(d0, first.point_a, first.point_b);
  result.warnings.push_back(free_form_warning(t));
  result.exact = false;
}

// Other geometry, such as a line, plane or cylinder, has no centre here, so no centre distance is
// reported for it.
std::optional<Point3> center_of(const MeasuredEntity& e) {
  if (e.geometry == "arc" || e.geometry == "circle" || e.geometry == "sphere") return e.center;
  if (e.geometry == "point") return e.point;
  return std::nullopt;
}

std::optional<MeasureAngle> angle_of(const MeasuredEntity& a, const MeasuredEntity& b) {
  const auto da = summary_direction(a);
  const auto db = summary_direction(b);
  if (!da || !db) return std::nullopt;
  // The absolute value ignores which way each direction points, and the cap at 1 keeps rounding
  // from pushing acos into NaN.
  const double k = std::min(1.0, std::abs(core::dot(da->vector, db->vector)));
  const double x = std::acos(k) * kDegreesPerRadian;
  MeasureAngle angle;
  double value = x;
  if (da->plane_normal && db->plane_normal) {
    angle.between = AngleBetween::Planes;
  } else if (da->plane_normal || db->plane_normal) {
    angle.between = AngleBetween::LinePlane;
    // x is measured from the plane's normal, so the angle to the plane itself is its complement. A
    // dot product of 0.5 gives x = 60, hence 30 degrees and a supplement of 150; a line along the
    // normal gives 90.
    value = 90.0 - x;
  } else {
    // Both must be straight edges to count as lines; one cylinder is enough to make the pair axes.
    angle.between = a.geometry == "line" && b.geometry == "line" ? AngleBetween::Lines : AngleBetween::Axes;
  }
  angle.degrees = std::clamp(value, 0.0, 90.0);
  angle.supplement = 180.0 - angle.degrees;
  return angle;
}

}  // namespace

std::string_view measure_method_word(MeasureMethod method) {
  return method == MeasureMethod::Kernel ? "kernel" : "tessellation";
}

std::string_view angle_between_word(AngleBetween between) {
  switch (between) {
    case AngleBetween::Planes: return "planes";
    case AngleBetween::LinePlane: return "line_plane";
    case AngleBetween::Lines: return "lines";
    case AngleBetween::Axes: break;
  }
  return "axes";
}

// Branch and bound over pairs of tree nodes, keeping the nearest primitive pair for each pair of
// owners. Each tree must have been built from its own target's primitives, since `order` holds
// indices into them. The result is empty when either tree is.
std::vector<MeasureCandidate> search_candidates(const MeasureTarget& a, const PrimitiveBvh& tree_a,
                                                const MeasureTarget& b, const PrimitiveBvh& tree_b, double t) {
  struct NodePair {
    std::uint32_t a;
    std::uint32_t b;
    double distance2;
  };
  // Infinite at first, so nothing is skipped until a primitive pair has been measured. The margin
  // of 2t leaves room for an error of t on each side: with t = 0.05 and a best of 3, pairs up to
  // 3.1 stay in play.
  double best = INFINITY;
  double bound = 2.0 * t + best;
  // One candidate per owner pair, in an ordered map so that the candidates
  // come out in the same order on every run.
  std::map<std::pair<std::uint32_t, std::uint32_t>, MeasureCandidate> by_owner;
  std::vector<NodePair> stack;
  if (tree_a.nodes.empty() || tree_b.nodes.empty()) return {};
  stack.push_back({0, 0, box_distance2(tree_a.nodes[0].box, tree_b.nodes[0].box)});

  while (!stack.empty()) {
    const NodePair pair = stack.back();
    stack.pop_back();
    // Tested when popped, since the bound may have shrunk after the push. Both sides are squared.
    if (pair.distance2 > bound * bound) continue;
    const BvhNode& na = tree_a.nodes[pair.a];
    const BvhNode& nb = tree_b.nodes[pair.b];
    // Every primitive pair below lies at least the box distance apart: when
    // they all belong to one owner pair whose candidate is already that
    // near, none of them could replace it (only a strictly nearer one
    // would), nor lower the best distance. Skipping them keeps parallel
    // faces, where every pair is equally near, from testing every pair.
    if (na.owner != kMixedOwners && nb.owner != kMixedOwners) {
      const auto known = by_owner.find({na.owner, nb.owner});
      if (known != by_owner.end() && known->second.distance * known->second.distance <= pair.distance2) continue;
    }
    if (na.leaf && nb.leaf) {
      for (std::uint32_t i = na.first; i < na.first + na.count; ++i) {
        const MeasurePrimitive& pa = a.primitives[tree_a.order[i]];
        for (std::uint32_t j = nb.first; j < nb.first + nb.count; ++j) {
          const MeasurePrimitive& pb = b.primitives[tree_b.order[j]];
          const auto [p, q] = closest_points_primitives(pa, pb);
          const double d = core::distance(p, q);
          // This form also drops a NaN distance, which would otherwise be stored as a candidate.
          if (!(d <= bound)) continue;
          best = std::min(best, d);
          const MeasureCandidate c{d, p, q, pa.owner, pb.owner};
          auto [it, inserted] = by_owner.try_emplace({pa.owner, pb.owner}, c);
          if (!inserted && d < it->second.distance) it->second = c;
          bound = 2.0 * t + best;
        }
      }
      continue;
    }
    // Splits the node with more primitives, or the only one that can be split. Two leaves were
    // handled above, so the chosen node has children. Counts of 8 and 3 split a.
    const bool split_a = nb.leaf || (!na.leaf && na.count >= nb.count);
    NodePair first;
    NodePair second;
    if (split_a) {
      first = {na.left, pair.b, box_distance2(tree_a.nodes[na.left].box, nb.box)};
      second = {na.right, pair.b, box_distance2(tree_a.nodes[na.right].box, nb.box)};
    } else {
      first = {pair.a, nb.left, box_distance2(na.box, tree_b.nodes[nb.left].box)};
      second = {pair.a, nb.right, box_distance2(na.box, tree_b.nodes[nb.right].box)};
    }
    // The nearer pair is popped first, the first child's on a tie.
    if (first.distance2 <= second.distance2) {
      // The stack is last in, first out, so the nearer pair goes on last; visiting it first
      // tightens the bound sooner.
      stack.push_back(second);
      stack.push_back(first);
    } else {
      stack.push_back(first);
      stack.push_back(second);
    }
  }

  // Candidates stored early passed a looser bound, so they are filtered again with the final best.
  // With t = 0.05, one stored at 10 is dropped once the best is 3.
  std::vector<MeasureCandidate> candidates;
  for (const auto& [owners, c] : by_owner) {
    if (c.distance <= best + 2.0 * t) candidates.push_back(c);
  }
  sort_candidates(candidates);
  return candidates;
}

// A null b means a single entity: no distance, centre distance or angle is set, but its flags and
// warnings are.
MeasureResult measure_targets(const MeasureTarget& a, const MeasureTarget* b) {
  MeasureResult result;
  const bool both_exact = a.exact && (b == nullptr || b->exact);
  result.exact = both_exact;
  // Settled here from the targets alone; the method stays Kernel even if free-form geometry later
  // clears `exact`.
  result.method = both_exact ? MeasureMethod::Kernel : MeasureMethod::Tessellation;
  const double t = b != nullptr ? std::max(a.tolerance, b->tolerance) : std::max(a.tolerance, 0.0);
  result.a = a.entity;
  if (b != nullptr) {
    result.b = b->entity;
    measure_distance(a, *b, t, result);
    const auto ca = center_of(a.entity);
    const auto cb = center_of(b->entity);
    if (ca && cb) result.center_distance = core::distance(*ca, *cb);
    result.angle = angle_of(a.entity, b->entity);
  }
  if (!both_exact) result.warnings.emplace_back(kTessellationWarning);
  for (const MeasureTarget* target : {&a, b}) {
    if (target == nullptr || target->approximate.empty()) continue;
    result.exact = false;
    result.warnings.push_back(target->approximate);
  }
  // Has to follow the distance step and the loop above, since both can clear `exact`.
  if (!result.exact) result.tolerance = t;
  return result;
}

std::expected<MeasureResult, document::CommandError> measure_between(const PickResolver& resolve, const EntityRef& a,
                                                                     const std::optional<EntityRef>& b) {
  // Covers the resolver as well as the measuring, so an exception from either becomes an error
  // value for the caller.
  try {
    auto target_a = resolve(a);
    // A failure of the first pick returns at once, and the second is not resolved.
    if (!target_a) return std::unexpected(std::move(target_a.error()));
    std::optional<MeasureTarget> target_b;
    if (b) {
      auto r = resolve(*b);
      if (!r) return std::unexpected(std::move(r.error()));
      target_b = std::move(*r);
    }
    return measure_targets(*target_a, target_b ? &*target_b : nullptr);
  } catch (...) {
    // std::current_exception is only meaningful inside the handler, so the text has to be made
    // here.
    return std::unexpected(document::command_error(
        document::ErrorKind::Panic, fmt::format("measurement crashed: {}", api::crash_text(std::current_exception()))));
  }
}

}  // namespace lv::measure
