/*
 * Turns a list of planar profiles into the skin input of a loft, with loops matched from section
 * to section. build_loft first refuses unusable lists and computes the section centroids, which
 * give both the loop orientation and the section parameters. It then handles one loop index at a
 * time, the outer loop before the holes: a reference section is prepared, and the others follow
 * outwards from it, each lined up with its finished neighbour. Loops with differing segment counts
 * are rebuilt to a common structure before everything is assembled and checked. Bad input comes
 * back as text, while a broken processing order throws a KernelFault.
 */
#include "kernel/modeling/sections/loft_sections.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/core.h>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/modeling/sections/loop_matching.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/profile_range.hpp"

namespace lv::sections {

namespace {

using core::Point3;
using core::Vector3;

// Two section centroids closer than this, relative to the later one's
// distance from the origin (plus 1), are one position.
constexpr double kSameSectionPosition = 1e-9;
// Segments of a circle loop.
constexpr std::size_t kCircleSegments = 4;

// Index 0 is the outer loop and index i is hole i - 1. Callers rely on the equal hole counts
// checked at the start of build_loft.
const ProfilePath& loop_of(const PlanarProfile& p, std::size_t index) {
  return index == 0 ? p.outer : p.holes.at(index - 1);
}

bool is_circle(const ProfilePath& p) { return std::holds_alternative<profile::Circle>(p); }

// Only the starting segment changes, not the direction: start 2 of four segments gives 2, 3, 0, 1.
SectionLoop rotated(const SectionLoop& loop, std::size_t start) {
  SectionLoop out;
  out.reserve(loop.size());
  for (std::size_t i = 0; i < loop.size(); ++i) out.push_back(loop[(start + i) % loop.size()]);
  return out;
}

// The start vertex of `loop` that lines it up with `neighbour`.
std::size_t alignment_offset(const SectionLoop& loop, const SectionLoop& neighbour, bool equal) {
  const std::vector<Vector3> mine = normalized_loop_vertices(loop);
  const std::vector<Vector3> theirs = normalized_loop_vertices(neighbour);
  if (mine.empty() || theirs.empty()) return 0;
  std::size_t best = 0;
  double best_score = 0.0;
  // With equal counts vertex i of one loop pairs with vertex i of the other, so every cyclic shift
  // is scored by the sum of squared distances over all pairs. The size test also keeps `theirs[i]`
  // in range. On a tie the lowest shift stays.
  if (equal && mine.size() == theirs.size()) {
    const std::size_t count = mine.size();
    for (std::size_t s = 0; s < count; ++s) {
      double score = 0.0;
      for (std::size_t i = 0; i < count; ++i) score += core::magnitude2(theirs[i] - mine[(s + i) % count]);
      if (s == 0 || core::total_order_less(score, best_score)) {
        best = s;
        best_score = score;
      }
    }
    return best;
  }
  // With differing counts there is no pairing of vertices, so just the vertex nearest to the
  // neighbour's start is chosen.
  for (std::size_t s = 0; s < mine.size(); ++s) {
    const double d = core::magnitude2(theirs[0] - mine[s]);
    if (s == 0 || core::total_order_less(d, best_score)) {
      best = s;
      best_score = d;
    }
  }
  return best;
}

}  // namespace

std::expected<SkinInput, std::string> build_loft(const std::vector<PlanarProfile>& sections, bool ruled) {
  const std::size_t n = sections.size();
  if (n < 2) return std::unexpected(fmt::format("a loft needs at least 2 sections (got {})", n));
  const std::size_t holes = sections[0].holes.size();
  for (std::size_t k = 1; k < n; ++k) {
    // Holes are matched by their index, so each section must supply the same number.
    if (sections[k].holes.size() != holes) {
      return std::unexpected(fmt::format(
          "section {} has {} hole(s) but section 0 has {}; every section needs the same number", k,
          sections[k].holes.size(), holes));
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (auto error = profile_range_error(sections[k], fmt::format("section {}", k))) return std::unexpected(std::move(*error));
  }

  std::vector<Point3> centroids;
  centroids.reserve(n);
  for (const PlanarProfile& s : sections) {
    // A circle's centroid is its centre placed in the plane, so no segments need to be built for
    // it.
    if (const auto* c = std::get_if<profile::Circle>(&s.outer)) {
      centroids.push_back(plane_point(s.plane, c->center));
      continue;
    }
    auto loop = profile_loop_segments(s.plane, s.outer);
    if (!loop) return std::unexpected(std::move(loop.error()));
    centroids.push_back(loop_centroid_and_area(*loop).centroid);
  }
  for (std::size_t k = 1; k < n; ++k) {
    // The limit scales with the distance from the origin: a centroid 999 away gives 1e-6. The
    // added 1 keeps it above zero at the origin.
    const double limit = (core::magnitude(core::to_vector(centroids[k])) + 1.0) * kSameSectionPosition;
    if (core::distance(centroids[k], centroids[k - 1]) < limit) {
      return std::unexpected(fmt::format("sections {} and {} are at the same position", k - 1, k));
    }
  }

  // The loft's local direction runs from the previous centroid to the next; the end sections use
  // their one neighbour. For three sections, section 1 gets centroid 2 minus centroid 0.
  const auto direction = [&](std::size_t k) {
    return centroids[std::min(k + 1, n - 1)] - centroids[k == 0 ? 0 : k - 1];
  };

  std::vector<std::vector<SectionLoop>> section_loops(n);
  for (std::size_t index = 0; index <= holes; ++index) {
    const bool outer = index == 0;
    const auto label = [&](std::size_t k) {
      return outer ? fmt::format("section {}", k) : fmt::format("hole {} of section {}", index, k);
    };
    // Builds the loop in space and orients it along the local direction. A seam is passed for
    // circles only, to choose where their first segment starts.
    const auto prepare = [&](std::size_t k,
                             std::optional<Vector3> seam) -> std::expected<SectionLoop, std::string> {
      auto loop = profile_loop_segments(sections[k].plane, loop_of(sections[k], index), seam);
      if (!loop) return std::unexpected(std::move(loop.error()));
      return orient_loop(std::move(*loop), direction(k), outer, label(k));
    };

    // The first section that is not a circle leads, since its vertices are fixed while a circle
    // can be split anywhere. If all are circles, section 0 leads.
    std::size_t reference = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (!is_circle(loop_of(sections[k], index))) {
        reference = k;
        break;
      }
    }
    std::vector<std::optional<SectionLoop>> slots(n);
    auto ref = prepare(reference, std::nullopt);
    if (!ref) return std::unexpected(std::move(ref.error()));
    slots[reference] = std::move(*ref);

    std::vector<std::size_t> counts(n);
    for (std::size_t k = 0; k < n; ++k) {
      const ProfilePath& p = loop_of(sections[k], index);
      if (is_circle(p)) {
        counts[k] = kCircleSegments;
        continue;
      }
      auto loop = profile_loop_segments(sections[k].plane, p);
      if (!loop) return std::unexpected(std::move(loop.error()));
      counts[k] = loop->size();
    }
    const bool equal = std::all_of(counts.begin(), counts.end(), [&](std::size_t c) { return c == counts[0]; });

    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // With reference 2 of 5 sections the order is (3,2), (4,3), (1,2), (0,1), so each neighbour is
    // finished before it is needed.
    for (std::size_t k = reference + 1; k < n; ++k) pairs.emplace_back(k, k - 1);
    for (std::size_t k = reference; k-- > 0;) pairs.emplace_back(k, k + 1);
    for (const auto& [k, neighbour_index] : pairs) {
      if (!slots[neighbour_index]) throw core::KernelFault("reference processed first");
      const SectionLoop& neighbour = *slots[neighbour_index];
      if (is_circle(loop_of(sections[k], index))) {
        // The seam points from the neighbour's centroid to its start vertex, so the circle is
        // split to begin on the same side.
        const Vector3 seam = segment_start(neighbour.front()) - loop_centroid_and_area(neighbour).centroid;
        auto loop = prepare(k, seam);
        if (!loop) return std::unexpected(std::move(loop.error()));
        slots[k] = std::move(*loop);
        continue;
      }
      auto loop = prepare(k, std::nullopt);
      if (!loop) return std::unexpected(std::move(loop.error()));
      slots[k] = rotated(*loop, alignment_offset(*loop, neighbour, equal));
    }

    std::vector<SectionLoop> loops;
    loops.reserve(n);
    for (auto& slot : slots) {
      if (!slot) throw core::KernelFault("all sections processed");
      loops.push_back(std::move(*slot));
    }

    if (!equal) {
      const VertexClusters clusters = cluster_vertex_parameters(loop_vertex_parameters(loops));
      const std::size_t k_common = clusters.parameters.size();
      const std::size_t m = *std::max_element(counts.begin(), counts.end());
      const bool any_cubic = std::any_of(loops.begin(), loops.end(), [](const SectionLoop& l) {
        return std::any_of(l.begin(), l.end(),
                           [](const Segment3& s) { return std::holds_alternative<segment::Cubic>(s); });
      });
      std::optional<std::vector<SectionLoop>> matched;
      // Biarcs are tried only for smooth loops without cubics whose vertices would merge into more
      // than 1.5 times the largest count. With a largest count of 4, 7 clusters qualify (14 > 12)
      // and 6 do not. In the other cases the loops are resampled.
      if (!any_cubic && 2 * k_common > 3 * m && loops_are_smooth(loops)) matched = approximate_loops_by_biarcs(loops);
      if (!matched) {
        auto resampled = resample_loops(loops);
        if (!resampled) return std::unexpected(std::move(resampled.error()));
        matched = std::move(*resampled);
      }
      loops = std::move(*matched);
    }
    // Indices are handled in rising order, so every section lists its outer loop first and then
    // its holes.
    for (std::size_t k = 0; k < n; ++k) section_loops[k].push_back(std::move(loops[k]));
  }

  SkinInput input;
  input.sections = skin_sections_from_loops(std::move(section_loops));
  // A ruled loft breaks at every section, a smooth one at its two ends only: four sections give
  // true, false, false, true.
  input.breaks.assign(n, ruled);
  input.breaks.front() = true;
  input.breaks.back() = true;
  input.params.reserve(n);
  double running = 0.0;
  // Parameters are running centroid distances: centroids at heights 0, 3 and 7 give 0, 3 and 7.
  input.params.push_back(0.0);
  for (std::size_t k = 1; k < n; ++k) {
    running += core::distance(centroids[k], centroids[k - 1]);
    input.params.push_back(running);
  }
  input.closed = false;
  if (auto problem = check_skin_input(input)) return std::unexpected(std::move(*problem));
  return input;
}

}  // namespace lv::sections
