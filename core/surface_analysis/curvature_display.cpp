/*
 * Turns curvature data into what a viewport can draw: combs along edges and one number per mesh
 * vertex. Combs are either copied from kernel results or estimated from the mesh's edge polylines,
 * three neighbouring points at a time. The vertex field reduces each curvature pair to one number,
 * counts the vertices left without a finite one, fills those from their faces, and then takes
 * range and percentiles over the filled list. No state is kept between calls.
 */
#include "core/surface_analysis/curvature_display.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::surface_analysis {

namespace {

using lv::core::kNaN;
constexpr double kLowPercentile = 0.05;
constexpr double kHighPercentile = 0.95;

// The points of an edge's range; a point whose coordinates would run past
// the buffer is left out.
std::vector<core::Point3> edge_polyline(const api::MeshBuffers& mesh, const api::IndexRange& range) {
  std::vector<core::Point3> points;
  const std::uint64_t floats = mesh.edge_points.size();
  for (std::uint64_t k = 0; k < range.count; ++k) {
    // The range counts points of three floats each, so start 4 and k 1 read floats 15 to 17.
    // Widening before the sum keeps large starts from wrapping.
    const std::uint64_t at = (std::uint64_t{range.start} + k) * 3;
    if (at + 3 > floats) continue;
    points.push_back({static_cast<double>(mesh.edge_points[at]), static_cast<double>(mesh.edge_points[at + 1]),
                      static_cast<double>(mesh.edge_points[at + 2])});
  }
  return points;
}

CurvatureComb polyline_comb(std::string_view body_id, std::uint32_t edge_id, std::vector<core::Point3> points) {
  // Taken before the points are moved into the comb, since the moved-from vector no longer has a
  // dependable size.
  const std::size_t n = points.size();
  CurvatureComb comb{.body_id = std::string(body_id), .edge_id = edge_id, .points = std::move(points)};
  comb.dirs.assign(n, core::Vector3::zero());
  comb.curvature.assign(n, 0.0);
  // Without an interior point there is nothing to measure or to copy to the ends, so the zeros
  // stand.
  if (n <= 2) return comb;
  const auto& p = comb.points;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const core::Vector3 a = p[i] - p[i - 1];
    const core::Vector3 b = p[i + 1] - p[i];
    // The curvature is that of the circle through the three points, 2|a × b| over the product of
    // the three side lengths. For (0,0), (1,0), (1,1) that is 2 / √2, about 1.41, a radius of
    // about 0.71. Coincident neighbours make the product zero and count as flat.
    const double d = core::distance(p[i - 1], p[i + 1]) * core::magnitude(a) * core::magnitude(b);
    const double k = d > 0 ? 2 * core::magnitude(core::cross(a, b)) / d : 0.0;
    comb.curvature[i] = k;
    if (k > kCombFlatCurvature) {
      // The middle of the neighbours' chord lies on the inner side of the bend, so the vector from
      // the point to it gives the tooth direction.
      const core::Point3 mid{(p[i - 1].x + p[i + 1].x) / 2, (p[i - 1].y + p[i + 1].y) / 2,
                             (p[i - 1].z + p[i + 1].z) / 2};
      const core::Vector3 toward = mid - p[i];
      const double length = core::magnitude(toward);
      comb.dirs[i] = length > 0 ? toward / length : toward;
    }
  }
  // An end point lacks a neighbour on one side and takes the values of the interior point next to
  // it. This must follow the loop that computes them.
  comb.curvature[0] = comb.curvature[1];
  comb.dirs[0] = comb.dirs[1];
  comb.curvature[n - 1] = comb.curvature[n - 2];
  comb.dirs[n - 1] = comb.dirs[n - 2];
  return comb;
}

// For k1 = 2 and k2 = -3 the kinds give -6, -0.5, 2, -3 and 3 in enum order. Gaussian and Mean
// turn NaN when either input is; the other kinds fall back to k1 when k2 is NaN.
double kind_value(CurvatureKind kind, double k1, double k2) {
  switch (kind) {
    case CurvatureKind::Gaussian: return k1 * k2;
    case CurvatureKind::Mean: return (k1 + k2) / 2;
    case CurvatureKind::Max: return std::isnan(k2) ? k1 : std::max(k1, k2);
    case CurvatureKind::Min: return std::isnan(k2) ? k1 : std::min(k1, k2);
    case CurvatureKind::MaxAbs: break;
  }
  const double a = std::fabs(k1);
  const double b = std::fabs(k2);
  return std::isnan(b) ? a : std::max(a, b);
}

// Fills the vertices without a finite value face by face.
void fill_unknown(const api::MeshBuffers& mesh, std::vector<double>& values) {
  const std::size_t n = values.size();
  const std::size_t faces = std::min(mesh.face_ranges.size(), mesh.face_ids.size());
  std::vector<std::uint32_t> corners;
  for (std::size_t f = 0; f < faces; ++f) {
    const api::IndexRange& range = mesh.face_ranges[f];
    // A range reaching past the index buffer drops the whole face; its vertices can still be
    // filled by another face.
    if (std::uint64_t{range.start} + range.count > mesh.indices.size()) continue;
    corners.clear();
    for (std::uint32_t k = 0; k < range.count; ++k) {
      const std::uint32_t v = mesh.indices[std::size_t{range.start} + k];
      // A vertex is kept once per corner, so shared corners weigh more in the mean. Triangles
      // 0,1,2 and 0,2,3 with values 4, 1, 4 and an unknown fourth give 17 / 5 = 3.4, not 3.
      if (v < n) corners.push_back(v);
    }
    double sum = 0.0;
    std::size_t known = 0;
    bool gaps = false;
    for (const std::uint32_t v : corners) {
      if (std::isfinite(values[v])) {
        sum += values[v];
        ++known;
      } else {
        gaps = true;
      }
    }
    if (!gaps) continue;
    // Filled values count as known for later faces, so the result depends on face order, and a 0
    // given to a face without known values can enter its neighbours' means.
    const double mean = known > 0 ? sum / static_cast<double>(known) : 0.0;
    for (const std::uint32_t v : corners) {
      if (!std::isfinite(values[v])) values[v] = mean;
    }
  }
  // Catches vertices that no usable face names and means whose sum overflowed, so that the caller
  // sorts finite values only.
  for (double& v : values) {
    if (!std::isfinite(v)) v = 0.0;
  }
}

// Single precision; values beyond its range become infinities rather than
// undefined conversions.
float narrow(double v) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (v > kLargest) return std::numeric_limits<float>::infinity();
  if (v < -kLargest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

std::size_t percentile_index(double q, std::size_t n) {
  // With n = 101 the two percentiles read indices 5 and 95. n must be at least 1, as n - 1 would
  // wrap at zero; the caller returns early for an empty mesh.
  const auto i = core::saturating_cast<std::size_t>(std::round(q * static_cast<double>(n - 1)));
  return std::min(i, n - 1);
}

}  // namespace

std::string_view curvature_kind_word(CurvatureKind kind) noexcept {
  // The enum value indexes the word table directly, so both must keep the same order. A value
  // outside the table gets the first word.
  const auto i = static_cast<std::size_t>(kind);
  return i < kCurvatureKindWords.size() ? kCurvatureKindWords[i] : kCurvatureKindWords[0];
}

std::expected<std::vector<CurvatureComb>, document::CommandError> curvature_comb_samples(
    std::string_view body_id, const api::MeshBuffers& mesh, std::span<const std::uint32_t> edge_ids) {
  std::vector<CurvatureComb> combs;
  combs.reserve(edge_ids.size());
  // Ids and ranges are parallel lists; an id beyond the shorter one has no range and counts as not
  // found.
  const std::size_t edges = std::min(mesh.edge_ids.size(), mesh.edge_ranges.size());
  for (const std::uint32_t id : edge_ids) {
    const auto end = mesh.edge_ids.begin() + static_cast<std::ptrdiff_t>(edges);
    const auto found = std::find(mesh.edge_ids.begin(), end, id);
    if (found == end) {
      return std::unexpected(document::not_found(fmt::format("no edge {} on body '{}'", id, body_id)));
    }
    const auto& range = mesh.edge_ranges[static_cast<std::size_t>(found - mesh.edge_ids.begin())];
    combs.push_back(polyline_comb(body_id, id, edge_polyline(mesh, range)));
  }
  return combs;
}

// The kernel's normals become the tooth directions as they are; the flatness threshold of
// polyline_comb is not applied here.
std::vector<CurvatureComb> tag_kernel_combs(std::string_view body_id, std::span<const analysis::CurvatureComb> combs) {
  std::vector<CurvatureComb> out;
  out.reserve(combs.size());
  for (const analysis::CurvatureComb& c : combs) {
    out.push_back({.body_id = std::string(body_id),
                   .edge_id = c.edge_id,
                   .points = c.points,
                   .dirs = c.normals,
                   .curvature = c.curvatures});
  }
  return out;
}

CurvatureField curvature_field_values(std::string_view body_id, const api::MeshBuffers& mesh,
                                      std::span<const PrincipalCurvatures> pairs, CurvatureKind kind, bool exact) {
  CurvatureField field{.body_id = std::string(body_id), .kind = kind, .exact = exact};
  const std::size_t n = mesh.positions.size() / 3;
  if (n == 0) return field;
  // Starting from NaN makes vertices beyond the end of the pairs count as unknown.
  std::vector<double> values(n, kNaN);
  for (std::size_t i = 0; i < n && i < pairs.size(); ++i) values[i] = kind_value(kind, pairs[i].first, pairs[i].second);
  // Counted before filling, because afterwards the gaps can no longer be told from real values.
  field.unknown = static_cast<std::uint64_t>(
      std::count_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }));
  if (field.unknown > 0) fill_unknown(mesh, values);

  // A copy is sorted, since the values themselves must stay in vertex order.
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end(), core::total_order_less);
  field.min = sorted.front();
  field.max = sorted.back();
  field.p5 = sorted[percentile_index(kLowPercentile, n)];
  field.p95 = sorted[percentile_index(kHighPercentile, n)];
  field.values.reserve(n);
  // Only the per-vertex values are narrowed; the range and percentiles stay in double precision.
  for (const double v : values) field.values.push_back(narrow(v));
  return field;
}

}  // namespace lv::surface_analysis
