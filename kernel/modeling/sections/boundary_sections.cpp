/*
 * Prepares the sections and guides of a boundary skin so that loops correspond segment by segment
 * and each guide starts at one vertex index shared by all sections. build_boundary_surface first
 * refuses non-finite and out-of-range input, then hands sections without guides to build_loft.
 * With guides it orients the outlines, finds where every guide crosses every section, splits the
 * outlines there, and reassembles them stretch by stretch from one guide to the next. Guide
 * points, split vertices and prepared guides are lists indexed by guide number, so their order has
 * to stay in step. A last pass measures the finished result against the guides.
 */
#include "kernel/modeling/sections/boundary_sections.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/core.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"
#include "kernel/modeling/sections/loop_matching.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/profile_range.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

// Scaled by the centroid's distance from the origin plus 1 where it is used, so it is not an
// absolute length.
constexpr double kSamePosition = 1e-9;
// Tolerances relative to the boundary's scale s.
constexpr double kSnap = 1e-7;
constexpr double kOutline = 1e-4;
constexpr double kChainFactor = 10.0;
constexpr double kChainFloor = 1e-9;
constexpr double kVertexCheck = 2e-4;
// Crossing distances closer than this fraction of max(L, 1) are one.
constexpr double kDuplicateCrossing = 1e-9;
// Plane-crossing search per guide segment, and its bisection steps.
constexpr std::size_t kCrossingSamples = 64;
// A hundred halvings shrink the interval below the resolution of a double, so the loop needs no
// separate stop test.
constexpr std::size_t kBisectionSteps = 100;

// Tests every coordinate of the path, including the inner points of arcs and cubics. The last
// branch of the visit takes the cubic, so a new segment kind would have to offer the same members
// or get its own branch.
bool finite_path(const ProfilePath& path) {
  if (const auto* c = std::get_if<profile::Circle>(&path)) return core::all_finite(c->center) && std::isfinite(c->radius);
  const auto& s = std::get<profile::Segments>(path);
  if (!core::all_finite(s.start)) return false;
  return std::all_of(s.segments.begin(), s.segments.end(), [](const ProfileSegment& seg) {
    return std::visit(
        [](const auto& g) {
          using T = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<T, profile::Line>) return core::all_finite(g.to);
          else if constexpr (std::is_same_v<T, profile::Arc>) return core::all_finite(g.through) && core::all_finite(g.to);
          else return core::all_finite(g.control1) && core::all_finite(g.control2) && core::all_finite(g.to);
        },
        seg);
  });
}

bool finite_profile(const PlanarProfile& p) {
  if (!core::all_finite(p.plane.origin) || !core::all_finite(p.plane.x_axis) || !core::all_finite(p.plane.y_axis) || !core::all_finite(p.plane.normal)) {
    return false;
  }
  if (!finite_path(p.outer)) return false;
  return std::all_of(p.holes.begin(), p.holes.end(), finite_path);
}

bool finite_segment(const Segment3& s) {
  return std::visit(
      [](const auto& g) {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, segment::Line>) return core::all_finite(g.from) && core::all_finite(g.to);
        else if constexpr (std::is_same_v<T, segment::Arc>) return core::all_finite(g.start) && core::all_finite(g.through) && core::all_finite(g.end);
        else return core::all_finite(g.p0) && core::all_finite(g.p1) && core::all_finite(g.p2) && core::all_finite(g.p3);
      },
      s);
}

// Scales the loop's area vector to unit length. The bound refuses loops that enclose next to
// nothing, where the direction would be noise, and the negated test covers NaN; k serves the
// message only.
std::expected<Vector3, std::string> unit_area(const SectionLoop& loop, std::size_t k) {
  const Vector3 a = loop_centroid_and_area(loop).area;
  const double len = core::magnitude(a);
  if (!(len > kDegenerateLength) || !std::isfinite(len)) {
    return std::unexpected(fmt::format("section {} encloses no area", k));
  }
  return a / len;
}

// Distances along the guide where it meets the plane (origin, unit normal).
std::vector<double> plane_crossings(const ChainEvaluator& guide, Point3 origin, Vector3 normal, double snap) {
  // Samples the signed height above the plane along each guide segment. A crossing is recorded
  // where a sample lies within snap of the plane, or where two neighbouring samples lie on
  // opposite sides and bisection narrows down the place between them. A guide running inside the
  // plane therefore yields many distances, from which the caller picks one. The normal must have
  // unit length for snap to be a distance.
  const ArcLengthTable& t = guide.lengths();
  const double total = t.total;
  const double duplicate = std::max(total, 1.0) * kDuplicateCrossing;
  const auto height = [&](double d) { return core::dot(guide.point_at_distance(d) - origin, normal); };
  std::vector<double> found;
  // The end of one segment is sampled again as the start of the next, so the same crossing can
  // turn up twice. For a guide of length 500, distances within 5e-7 are merged.
  const auto add = [&](double d) {
    for (const double x : found) {
      if (std::abs(x - d) <= duplicate) return;
    }
    found.push_back(d);
  };
  for (std::size_t i = 0; i + 1 < t.table.size(); ++i) {
    const double a = t.table[i];
    const double b = t.table[i + 1];
    double prev_d = a;
    double prev_h = height(a);
    if (std::abs(prev_h) <= snap) add(a);
    for (std::size_t j = 1; j <= kCrossingSamples; ++j) {
      // The clamp keeps rounding in the last step from asking for a point beyond the end of the
      // guide.
      const double d = std::clamp(a + static_cast<double>(j) * (b - a) / static_cast<double>(kCrossingSamples), 0.0,
                                  total);
      const double h = height(d);
      if (std::abs(h) <= snap) {
        add(d);
      } else if (std::abs(prev_h) > snap && ((prev_h < 0.0 && h > 0.0) || (prev_h > 0.0 && h < 0.0))) {
        double lo = prev_d;
        double hi = d;
        for (std::size_t k = 0; k < kBisectionSteps; ++k) {
          const double m = (lo + hi) / 2.0;
          // The lower bound stays on the side of the plane where the previous sample was, so the
          // crossing remains between lo and hi.
          if (height(m) * prev_h > 0.0) {
            lo = m;
          } else {
            hi = m;
          }
        }
        add((lo + hi) / 2.0);
      }
      prev_d = d;
      prev_h = h;
    }
  }
  return found;
}

}  // namespace

// Every refusal is a message returned before the skin is handed out, so the caller gets either a
// complete skin or none. Checks run from cheap to costly, and later steps rely on the earlier
// ones, such as at least two sections for the travel directions.
std::expected<BoundarySkin, std::string> build_boundary_surface(const std::vector<PlanarProfile>& sections,
                                                               const std::vector<GuideCurve>& guides) {
  const std::size_t n = sections.size();
  if (n < 2) return std::unexpected(fmt::format("a boundary needs at least 2 sections (got {})", n));
  // Non-finite input would reach the guide search's clamps as a crash.
  for (std::size_t k = 0; k < n; ++k) {
    if (!finite_profile(sections[k])) return std::unexpected(fmt::format("section {} has coordinates that are not finite", k));
  }
  for (std::size_t g = 0; g < guides.size(); ++g) {
    if (!std::all_of(guides[g].begin(), guides[g].end(), finite_segment)) {
      return std::unexpected(fmt::format("guide {} has coordinates that are not finite", g));
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (auto error = profile_range_error(sections[k], fmt::format("section {}", k))) return std::unexpected(std::move(*error));
  }
  for (std::size_t g = 0; g < guides.size(); ++g) {
    if (auto error = guide_range_error(guides[g], fmt::format("guide {}", g))) return std::unexpected(std::move(*error));
  }

  BoundarySkin skin;
  // Without guides, matching the loops and choosing the parameters is left to build_loft, and
  // holes are allowed. The normal of a section comes from its first loop alone, while the size is
  // measured over all loops.
  if (guides.empty()) {
    auto input = build_loft(sections, false);
    if (!input) return std::unexpected(std::move(input.error()));
    std::vector<SectionLoop> all;
    for (std::size_t k = 0; k < n; ++k) {
      auto normal = unit_area(input->sections[k].loops.front(), k);
      if (!normal) return std::unexpected(std::move(normal.error()));
      skin.normals.push_back(*normal);
      // The loops are copied for the size measurement before the next statement moves them out of
      // the input.
      all.insert(all.end(), input->sections[k].loops.begin(), input->sections[k].loops.end());
      skin.loops.push_back(std::move(input->sections[k].loops));
    }
    skin.params = std::move(input->params);
    skin.size = boundary_scale(all);
    return skin;
  }

  // Guides are matched against one outline per section, so holes would have no counterpart in the
  // steps below.
  for (std::size_t k = 0; k < n; ++k) {
    if (!sections[k].holes.empty()) {
      return std::unexpected(fmt::format("guides work with single-loop sections, but section {} has {} hole(s)", k,
                                         sections[k].holes.size()));
    }
  }
  std::vector<SectionLoop> loops;
  loops.reserve(n);
  for (const PlanarProfile& s : sections) {
    auto loop = profile_loop_segments(s.plane, s.outer);
    if (!loop) return std::unexpected(std::move(loop.error()));
    loops.push_back(std::move(*loop));
  }
  std::vector<Point3> centroids;
  for (const auto& loop : loops) centroids.push_back(loop_centroid_and_area(loop).centroid);
  // Only neighbours are compared. The limit grows with the distance from the origin: a centroid
  // 999 away gives (999 + 1) * 1e-9 = 1e-6. Coinciding neighbours would leave no travel direction
  // and no step in the parameters.
  for (std::size_t k = 1; k < n; ++k) {
    const double limit = (core::magnitude(core::to_vector(centroids[k])) + 1.0) * kSamePosition;
    if (core::distance(centroids[k], centroids[k - 1]) < limit) {
      return std::unexpected(fmt::format("sections {} and {} are at the same position", k - 1, k));
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    // Direction of travel through section k: from the previous to the next centroid inside,
    // one-sided at the ends. With three sections these are c1 - c0, c2 - c0 and c2 - c1. Orienting
    // the outlines by it comes before splitting, because the order of the guides around them is
    // compared later.
    const Vector3 travel = centroids[std::min(k + 1, n - 1)] - centroids[k == 0 ? 0 : k - 1];
    auto oriented = orient_loop(std::move(loops[k]), travel, true, fmt::format("section {}", k));
    if (!oriented) return std::unexpected(std::move(oriented.error()));
    loops[k] = std::move(*oriented);
  }

  const double size = boundary_scale(loops);
  // The floor of 1 keeps the tolerances from shrinking with very small shapes. For a scale of 100,
  // snap is 1e-5, the chain gap 1e-4, the outline tolerance 0.01 and the final vertex check 0.02.
  const double s = std::max(size, 1.0);
  const double snap = kSnap * s;
  const double outline = kOutline * s;
  const double chain = kChainFactor * std::max(kSnap * s, kChainFloor);
  const double vertex_check = kVertexCheck * s;

  std::vector<std::vector<Point3>> guide_points(n);
  std::vector<BoundaryGuide> prepared;
  for (std::size_t g = 0; g < guides.size(); ++g) {
    const GuideCurve& curve = guides[g];
    if (curve.empty()) return std::unexpected(fmt::format("guide {} has no curve", g));
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
      // Consecutive segments must meet end to start; the negated comparison also refuses a
      // distance that is NaN.
      if (!(core::distance(segment_end(curve[i]), segment_start(curve[i + 1])) <= chain)) {
        return std::unexpected(fmt::format("guide {} is not one connected chain of curves", g));
      }
    }
    // Works on a copy, since the guide may be reversed below while the caller's curves stay as
    // given.
    std::vector<Segment3> segs = curve;
    const ChainEvaluator chain_eval(segs);
    ArcLengthTable table = chain_eval.lengths();
    std::vector<double> p(n);
    std::vector<Point3> points(n);
    for (std::size_t k = 0; k < n; ++k) {
      // The plane's normal need not have unit length, so it is scaled here to make heights true
      // distances. A normal too short or too long to scale is replaced by the z direction.
      Vector3 normal = sections[k].plane.normal;
      const double len = core::magnitude(normal);
      normal = len > kDegenerateLength && std::isfinite(len) ? normal / len : Vector3::unit_z();
      std::vector<double> crossings = plane_crossings(chain_eval, sections[k].plane.origin, normal, snap);
      if (crossings.empty()) {
        return std::unexpected(fmt::format(
            "guide {} does not intersect section {}: it never reaches the section plane (extend it to touch every "
            "section)",
            g, k));
      }
      // Sorted crossings together with the strict comparison below mean that, of two equally near
      // crossings, the one earlier on the guide wins.
      std::stable_sort(crossings.begin(), crossings.end(), core::total_order_less);
      std::optional<std::size_t> best;
      double best_distance = 0.0;
      Point3 best_point;
      for (std::size_t c = 0; c < crossings.size(); ++c) {
        const Point3 at = chain_eval.point_at_distance(crossings[c]);
        // A guide may cross the plane several times, for instance once through the outline and
        // once far outside it, so the crossing nearest to the outline is taken.
        const double d = closest_point_on_loop(loops[k], at).distance;
        if (!best || d < best_distance) {
          best = c;
          best_distance = d;
          best_point = at;
        }
      }
      // Reaching the plane is not enough: the chosen crossing must also lie on the outline within
      // tolerance.
      if (!(best_distance <= outline)) {
        return std::unexpected(fmt::format(
            "guide {} does not intersect section {}: it crosses the section plane {} mm away from the outline (it "
            "must pass through the outline)",
            g, k, core::format_fixed(best_distance, 4)));
      }
      p[k] = crossings[*best];
      points[k] = best_point;
    }
    // Distances must be strictly monotone over the sections. 0, 40, 100 is kept, 100, 40, 0 is
    // turned round, and 0, 60, 40 or a repeated distance is refused.
    bool increasing = true;
    bool decreasing = true;
    for (std::size_t k = 1; k < n; ++k) {
      if (!(p[k] > p[k - 1])) increasing = false;
      if (!(p[k] < p[k - 1])) decreasing = false;
    }
    if (!increasing) {
      if (!decreasing) {
        return std::unexpected(
            fmt::format("guide {} must run from the first section to the last, crossing the sections in order", g));
      }
      // Reversing the guide turns each distance x into total - x: for a length of 100, distances
      // 100, 40, 0 become 0, 60, 100. The total is measured anew on the reversed segments, so the
      // result is held at 0 against rounding. The crossing points themselves do not change.
      segs = reverse_segments(segs);
      table = cumulative_lengths(segs);
      for (double& x : p) x = std::max(table.total - x, 0.0);
    }
    // Appended in guide order, so entry g of each section's list belongs to guide g. The vertex
    // indices from the split are read by the same number.
    for (std::size_t k = 0; k < n; ++k) guide_points[k].push_back(points[k]);
    prepared.push_back(BoundaryGuide{std::move(segs), std::move(p), 0});
  }

  const std::size_t guide_count = prepared.size();
  std::vector<SectionLoop> split(n);
  std::vector<std::vector<std::size_t>> vertex_of(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The split makes every guide point a vertex of the outline and reports its index per guide.
    // Two guides on one vertex would leave an empty stretch between them, so that is refused.
    auto [loop, indices] = split_loop_at_points(loops[k], guide_points[k], snap);
    for (std::size_t i = 0; i < guide_count; ++i) {
      for (std::size_t j = i + 1; j < guide_count; ++j) {
        if (indices[i] == indices[j]) {
          return std::unexpected(fmt::format("guides {} and {} meet section {} at the same point", i, j, k));
        }
      }
    }
    split[k] = std::move(loop);
    vertex_of[k] = std::move(indices);
  }

  // Lists the guide numbers in the order in which they are met when walking the outline of section
  // k.
  const auto sorted_by_vertex = [&](std::size_t k) {
    std::vector<std::size_t> order(guide_count);
    for (std::size_t i = 0; i < guide_count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return vertex_of[k][a] < vertex_of[k][b]; });
    return order;
  };
  const std::vector<std::size_t> order0 = sorted_by_vertex(0);
  for (std::size_t k = 1; k < n; ++k) {
    std::vector<std::size_t> order = sorted_by_vertex(k);
    const auto first = std::find(order.begin(), order.end(), order0.front());
    // Outlines may start at different places, so only the cyclic order counts and each list is
    // turned to begin with the same guide. Against the order 0, 2, 1 a section giving 1, 0, 2
    // turns into 0, 2, 1 and passes, whereas 0, 1, 2 is refused.
    std::rotate(order.begin(), first, order.end());
    if (order != order0) {
      return std::unexpected(fmt::format(
          "the guides meet section {} in a different order around the outline than section 0 (guides must not cross "
          "each other)",
          k));
    }
  }

  // Reassembles every outline from the stretches between neighbouring guides, in the order of
  // section 0. All outlines then start at the same guide, whatever their first segment was before.
  std::vector<SectionLoop> rebuilt(n);
  for (std::size_t j = 0; j < guide_count; ++j) {
    const std::size_t a = order0[j];
    const std::size_t b = order0[(j + 1) % guide_count];
    std::vector<SectionLoop> chains(n);
    for (std::size_t k = 0; k < n; ++k) {
      const SectionLoop& loop = split[k];
      const std::size_t m = loop.size();
      const std::size_t from = vertex_of[k][a];
      const std::size_t to = vertex_of[k][b];
      // Number of segments from guide a to guide b, wrapping past the end of the loop: with 8
      // segments, from 6 to 2 gives 4, namely 6, 7, 0 and 1. With a single guide both ends are the
      // same vertex and the formula would give 0, so the whole loop is taken.
      const std::size_t count = guide_count == 1 ? m : (to + m - from) % m;
      for (std::size_t i = 0; i < count; ++i) chains[k].push_back(loop[(from + i) % m]);
      if (chains[k].empty()) return std::unexpected(fmt::format("guides meet section {} at the same point", k));
    }
    const bool equal = std::all_of(chains.begin(), chains.end(),
                                   [&](const SectionLoop& c) { return c.size() == chains[0].size(); });
    // Stretches with equal counts keep their segments as they are; otherwise the stretch is
    // resampled in all sections together, without touching the other stretches.
    if (!equal) {
      auto resampled = resample_loops(chains);
      if (!resampled) return std::unexpected(std::move(resampled.error()));
      chains = std::move(*resampled);
    }
    // Taken before the stretch is appended, so it is the index of the stretch's first segment,
    // whose start is the guide's vertex. One index serves all sections because the stretches added
    // so far have matching counts.
    prepared[a].vertex = rebuilt[0].size();
    for (std::size_t k = 0; k < n; ++k) rebuilt[k].insert(rebuilt[k].end(), chains[k].begin(), chains[k].end());
  }

  // Parameters add up the distances between centroids: steps of 30 and 40 give 0, 30, 70. They are
  // separate from the distances stored along each guide.
  skin.params.push_back(0.0);
  for (std::size_t k = 1; k < n; ++k) skin.params.push_back(skin.params.back() + core::distance(centroids[k], centroids[k - 1]));
  for (std::size_t k = 0; k < n; ++k) {
    // Normals are measured on the rebuilt outlines, since resampling may have changed them, and
    // before those outlines are moved into the skin.
    auto normal = unit_area(rebuilt[k], k);
    if (!normal) return std::unexpected(std::move(normal.error()));
    skin.normals.push_back(*normal);
  }
  for (std::size_t k = 0; k < n; ++k) skin.loops.push_back({std::move(rebuilt[k])});
  skin.size = size;

  // Compares each stored guide distance with the vertex index stored beside it, after reversal,
  // splitting and resampling. The allowance is twice the outline tolerance, because a guide may
  // pass slightly beside the outline on which its vertex was placed.
  for (const BoundaryGuide& guide : prepared) {
    const ArcLengthTable table = cumulative_lengths(guide.segments);
    for (std::size_t k = 0; k < n; ++k) {
      const Point3 on_guide = loop_point_at_distance(guide.segments, table.table, guide.params[k]);
      const Point3 vertex = segment_start(skin.loops[k][0].at(guide.vertex));
      const double off = core::distance(on_guide, vertex);
      if (!(off <= vertex_check)) {
        return std::unexpected(
            fmt::format("internal: guide vertex of section {} is {} mm off the guide", k, core::format_fixed(off, 3)));
      }
    }
  }
  skin.guides = std::move(prepared);
  return skin;
}

}  // namespace lv::sections
