#include "kernel/meshing/solid_box.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <iterator>
#include <memory>
#include <string>
#include <variant>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/first_use.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/surface_grid.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

bool is_finite(const core::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A bound moves only to a coordinate strictly beyond it: of equal values
// (a zero of either sign) the bound met first stays, as the NaN-skipping
// minimum and maximum answer their second operand on a tie; the samples of
// an edge extend the box as their own box (extend_by_box) only because a
// tie keeps the bound.
double lower(double bound, double x) { return core::fmin_skip_nan(x, bound); }
double higher(double bound, double x) { return core::fmax_skip_nan(x, bound); }

void extend(api::BoundingBox& box, const core::Point3& p) {
  if (!is_finite(p)) return;
  box.min = {lower(box.min.x, p.x), lower(box.min.y, p.y), lower(box.min.z, p.z)};
  box.max = {higher(box.max.x, p.x), higher(box.max.y, p.y), higher(box.max.z, p.z)};
}

// The box of an edge's samples, extended by each in turn.
api::BoundingBox samples_box(const std::vector<core::Point3>& points) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const auto& p : points) extend(box, p);
  return box;
}

// Extends the box by the box of an edge's samples: the same doubles as
// extending it by each sample in turn, since each bound of the samples' box
// is the first sample to reach that value and a bound the samples do not
// pass stays, ties included, either way.
void extend_by_box(api::BoundingBox& box, const api::BoundingBox& samples) {
  if (samples.is_empty()) return;
  for (std::size_t k = 0; k < 3; ++k) {
    box.min[k] = lower(box.min[k], samples.min[k]);
    box.max[k] = higher(box.max[k], samples.max[k]);
  }
}

// The box of an edge's samples by its curve's content (as its cell keeps
// the digest), its direction and the count: the edges a body cut again and
// again leaves untouched are measured for each result's seam tolerance and
// again for the next cut's scale, and are sampled once. The samples are a
// function of that content (intersection curves locate each from the one
// before, in order). At most this many bytes.
constexpr std::size_t kBoxSampleMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<api::BoundingBox>& box_sample_memo() {
  static geometry::DigestMemo<api::BoundingBox> memo(kBoxSampleMemoBytes);
  return memo;
}

// The same box as the curve's cell keeps it.
inline constexpr topology::CellMeasure<api::BoundingBox> kSamplesBox{};

// The box of a surface's points on a grid of kBoxEdgeSegments steps each
// way over its parameter range; empty where the range is unbounded.
api::BoundingBox whole_surface_samples_box(const geometry::Surface& surface) {
  const auto [ru, rv] = geometry::surface_parameter_range_in_geometry(surface);
  for (const geometry::ParameterBound& b : {ru.first, ru.second, rv.first, rv.second}) {
    if (b.kind == geometry::ParameterBound::Kind::Unbounded) return api::BoundingBox::empty();
  }
  const double u0 = geometry::bound_value(ru.first);
  const double u1 = geometry::bound_value(ru.second);
  const double v0 = geometry::bound_value(rv.first);
  const double v1 = geometry::bound_value(rv.second);
  constexpr std::size_t n = kBoxEdgeSegments;
  std::array<double, n + 1> us;
  std::array<double, n + 1> vs;
  for (std::size_t i = 0; i <= n; ++i) {
    us[i] = i == n ? u1 : u0 + (u1 - u0) * static_cast<double>(i) / static_cast<double>(n);
    vs[i] = i == n ? v1 : v0 + (v1 - v0) * static_cast<double>(i) / static_cast<double>(n);
  }
  // The grid's points are surface_subs's, u-major as the pairs were taken
  // one by one (a sphere's or torus's from each angle's sine and cosine
  // taken once).
  api::BoundingBox box = api::BoundingBox::empty();
  for (const core::Point3& p : geometry::surface_points_grid(surface, us, vs)) extend(box, p);
  return box;
}

// The box of a line's n + 1 samples from its two end samples (t = 0 and
// t = 1 are samples of every count): a line's point p0 + (p1 - p0) t moves
// monotonically in each coordinate with t (a product and a sum, each
// rounded monotonically), so the samples between lie between the ends, and
// one that equals an end's value has that end's bits: only zeros could
// differ, and a sample is -0 only as -0 + -0 (p0 a -0 and its step a -0),
// so a line's zero samples all have one sign. An end sample that is not
// finite leaves the samples to be taken one by one.
api::BoundingBox line_samples_box(const topology::Edge& edge, std::size_t n) {
  const std::vector<core::Point3> ends = edge_sample_points(edge, 1);
  if (!is_finite(ends.front()) || !is_finite(ends.back())) return samples_box(edge_sample_points(edge, n));
  return samples_box(ends);
}

api::BoundingBox remembered_samples_box(const topology::Edge& edge, std::size_t n) {
  // A line's box costs less than the look-up.
  const bool line = edge.curve_cell.with([](const geometry::Curve& c) {
    return std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(c));
  });
  if (line) return line_samples_box(edge, n);
  // The curve's cell keeps it for the next body that keeps the cell (a cut
  // keeps most of a body's edges); the parameter is the count and the
  // direction.
  const std::uint64_t parameter = 2 * static_cast<std::uint64_t>(n) + (edge.orientation ? 1u : 0u);
  return edge.curve_cell.measure(kSamplesBox, parameter, [&] {
    const geometry::WideDigest curve = edge.curve_cell.digest();
    const std::uint64_t words[4] = {edge.orientation ? 1u : 0u, n, curve.low, curve.high};
    const geometry::WideDigest key = geometry::wide_digest_of(words, sizeof words);
    if (auto known = box_sample_memo().find(key)) return *known;
    const api::BoundingBox box = samples_box(edge_sample_points(edge, n));
    box_sample_memo().store(key, box, 64 + sizeof(box));
    return box;
  });
}

}  // namespace

namespace {

// The edges of shell_edge_lists where the shells hold them.
std::vector<std::vector<const topology::Edge*>> shell_edge_places(std::span<const topology::Shell> shells) {
  std::vector<std::vector<const topology::Edge*>> lists;
  lists.reserve(shells.size());
  // Membership only: the output order is the walk's order.
  core::FirstUse seen;
  for (const auto& shell : shells) {
    std::size_t uses = 0;
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) uses += wire.edges.size();
    }
    seen.reset(uses);
    std::vector<const topology::Edge*> edges;
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          if (seen.number(edge.identity()).second) edges.push_back(&edge);
        }
      }
    }
    lists.push_back(std::move(edges));
  }
  return lists;
}

}  // namespace

std::vector<std::vector<topology::Edge>> shell_edge_lists(std::span<const topology::Shell> shells) {
  std::vector<std::vector<topology::Edge>> lists;
  lists.reserve(shells.size());
  for (const auto& places : shell_edge_places(shells)) {
    std::vector<topology::Edge> edges;
    edges.reserve(places.size());
    for (const topology::Edge* edge : places) edges.push_back(*edge);
    lists.push_back(std::move(edges));
  }
  return lists;
}

namespace {

bool bounded_range(const geometry::Curve& curve) {
  const auto range = geometry::curve_parameter_range(curve);
  return range.first.kind != geometry::ParameterBound::Kind::Unbounded &&
         range.second.kind != geometry::ParameterBound::Kind::Unbounded;
}

// The uniform parameters start + i (end - start) / n, i = 0 .. n.
std::vector<double> uniform_parameters(double start, double end, std::size_t n) {
  std::vector<double> ts;
  ts.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) ts.push_back(start + static_cast<double>(i) * (end - start) / static_cast<double>(n));
  return ts;
}

// n + 1 points of a curve with a bounded range at equal parameter steps.
std::vector<core::Point3> curve_points_at_steps(const geometry::Curve& curve, std::size_t n) {
  const auto range = geometry::curve_parameter_range(curve);
  return geometry::curve_points_along(curve, uniform_parameters(range.first.value, range.second.value, n));
}

// An intersection curve's points at kLocatedSegments equal steps over its
// range, in its own direction, located once for each curve content: the
// wire check, the boxes, the recognition, the preparation and the face
// parameter boxes ask an edge's samples at counts that divide 24 or 16 and
// take every k-th point of one walk (each located from the one before)
// instead of walking the curve again for each count and each use. The walk
// locates only the points those counts read (the steps that are multiples
// of 2 or of 3, 33 of the 49): the others would be located for no reader,
// and each point the walk skips costs it about one Newton step on the next.
// At most this many bytes.
constexpr std::size_t kLocatedSegments = 48;
constexpr std::size_t kLocatedMemoBytes = std::size_t{16} << 20;

// Whether the walk locates step i of kLocatedSegments.
constexpr bool located_step(std::size_t i) { return i % 2 == 0 || i % 3 == 0; }

// Bit n is set for each count n the located points serve: its every point
// is a located step (n divides 24 or 16). Asked for every edge sampled, so
// a table rather than divisions.
constexpr std::uint64_t kLocatedCounts = [] {
  std::uint64_t bits = 0;
  for (std::size_t n = 1; n <= kLocatedSegments; ++n) {
    if (kLocatedSegments % n == 0 && located_step(kLocatedSegments / n)) bits |= std::uint64_t{1} << n;
  }
  return bits;
}();
static_assert(kLocatedSegments < 64, "the counts' table holds a bit for each count up to the segments");

constexpr bool located_count(std::size_t n) { return n <= kLocatedSegments && ((kLocatedCounts >> n) & 1) != 0; }

// The located points with their parameters on the curve's two surfaces
// (u0, v0, u1, v1; NaN where the walk snapped the point to an end of its
// leader or located nothing there). A step the walk skips holds NaN
// everywhere and is never read.
struct Located {
  std::vector<core::Point3> points;
  std::vector<std::array<double, 4>> uv;
};
using LocatedPoints = std::shared_ptr<const Located>;

geometry::DigestMemo<LocatedPoints>& located_memo() {
  static geometry::DigestMemo<LocatedPoints> memo(kLocatedMemoBytes);
  return memo;
}

const geometry::IntersectionCurve* intersection_of(const geometry::Curve& c) {
  return std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(c));
}

bool is_intersection(const topology::Edge& edge) {
  return edge.curve_cell.with([](const geometry::Curve& c) { return intersection_of(c) != nullptr; });
}

// The edge's curve's located points (its range bounded): one walk at the
// steps curve_points_along takes (the same points), each point's
// parameters read from the walk where it located it.
LocatedPoints located_points(const topology::Edge& edge) {
  const geometry::WideDigest curve = edge.curve_cell.digest();
  const std::uint64_t words[3] = {kLocatedSegments, curve.low, curve.high};
  const geometry::WideDigest key = geometry::wide_digest_of(words, sizeof words);
  if (auto known = located_memo().find(key)) return *known;
  const geometry::Curve c = edge.curve();
  const geometry::IntersectionCurve& intersection = *intersection_of(c);
  const auto range = geometry::curve_parameter_range(c);
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  auto located = std::make_shared<Located>();
  located->points.reserve(kLocatedSegments + 1);
  located->uv.reserve(kLocatedSegments + 1);
  geometry::IntersectionCurveWalk walk(intersection);
  const std::vector<double> ts = uniform_parameters(range.first.value, range.second.value, kLocatedSegments);
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (!located_step(i)) {
      located->points.push_back(core::Point3{nan, nan, nan});
      located->uv.push_back({nan, nan, nan, nan});
      continue;
    }
    const double t = ts[i];
    located->points.push_back(walk.point(t));
    const geometry::ProjectionResult r = walk.located_at(t);
    located->uv.push_back(r ? std::array<double, 4>{r->uv0.first, r->uv0.second, r->uv1.first, r->uv1.second}
                            : std::array<double, 4>{nan, nan, nan, nan});
  }
  LocatedPoints points = std::move(located);
  located_memo().store(key, points,
                       64 + points->points.size() * (sizeof(core::Point3) + sizeof(std::array<double, 4>)));
  return points;
}

// The index of sample i of n + 1 among the located points.
std::size_t located_index(std::size_t i, std::size_t n, bool reversed) {
  const std::size_t step = kLocatedSegments / n;
  return reversed ? kLocatedSegments - i * step : i * step;
}

// The samples of a curve other than an intersection curve in its own
// direction (curve_points_at_steps), remembered by its content digest and
// the count: an edge's box, its faces' parameter boxes and the wire check
// sample it alike, each use the same points. At most this many bytes.
constexpr std::size_t kStepPointsMemoBytes = std::size_t{8} << 20;
// The first word of the key, apart from the other memos' keys of a digest
// and a count.
constexpr std::uint64_t kStepPointsKey = 0x73746570;

using StepPoints = std::shared_ptr<const std::vector<core::Point3>>;

geometry::DigestMemo<StepPoints>& step_points_memo() {
  static geometry::DigestMemo<StepPoints> memo(kStepPointsMemoBytes);
  return memo;
}

std::vector<core::Point3> remembered_points_at_steps(const topology::Edge& edge, const geometry::Curve& curve,
                                                     std::size_t n) {
  const geometry::WideDigest digest = edge.curve_cell.digest();
  const std::uint64_t words[4] = {kStepPointsKey, n, digest.low, digest.high};
  const geometry::WideDigest key = geometry::wide_digest_of(words, sizeof words);
  if (auto known = step_points_memo().find(key)) return **known;
  auto made = std::make_shared<const std::vector<core::Point3>>(curve_points_at_steps(curve, n));
  step_points_memo().store(key, made, 64 + sizeof(key) + made->size() * sizeof(core::Point3));
  return *made;
}

}  // namespace

std::vector<core::Point3> curve_sample_points(const topology::Edge& edge, std::size_t n, bool along_edge) {
  if (n == 0) n = 1;
  geometry::Curve curve = edge.curve();
  if (!bounded_range(curve)) throw core::KernelFault("edge curve has an unbounded parameter range");
  const bool reversed = along_edge && !edge.orientation;
  if (located_count(n) && is_intersection(edge)) {
    const LocatedPoints located = located_points(edge);
    std::vector<core::Point3> points;
    points.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) points.push_back(located->points[located_index(i, n, reversed)]);
    return points;
  }
  // A line's points cost less than the look-up.
  const bool line = std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(curve));
  if (reversed || line) {
    if (reversed) geometry::curve_invert(curve);
    return curve_points_at_steps(curve, n);
  }
  return remembered_points_at_steps(edge, curve, n);
}

std::vector<std::optional<std::pair<double, double>>> curve_sample_surface_parameters(
    const topology::Edge& edge, std::size_t n, bool along_edge, const geometry::NurbsSurface& surface) {
  if (n == 0) n = 1;
  if (!located_count(n) || !is_intersection(edge)) return {};
  int which = -1;
  edge.curve_cell.with([&](const geometry::Curve& c) {
    const geometry::IntersectionCurve& intersection = *intersection_of(c);
    for (int k = 0; k < 2 && which < 0; ++k) {
      const geometry::Surface& s = k == 0 ? *intersection.surface0 : *intersection.surface1;
      const auto* net = std::get_if<geometry::NurbsSurface>(&static_cast<const geometry::Surface::variant&>(s));
      if (net && *net == surface) which = k;
    }
  });
  if (which < 0 || !bounded_range(edge.curve())) return {};
  const LocatedPoints located = located_points(edge);
  const bool reversed = along_edge && !edge.orientation;
  const std::size_t k = which == 0 ? 0 : 2;
  std::vector<std::optional<std::pair<double, double>>> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const std::array<double, 4>& uv = located->uv[located_index(i, n, reversed)];
    if (std::isfinite(uv[k]) && std::isfinite(uv[k + 1])) {
      out.emplace_back(std::pair{uv[k], uv[k + 1]});
    } else {
      out.emplace_back();
    }
  }
  return out;
}

std::vector<std::array<double, 4>> curve_sample_walk_parameters(const topology::Edge& edge, std::size_t n,
                                                                bool along_edge) {
  if (n == 0) n = 1;
  if (!located_count(n) || !is_intersection(edge)) return {};
  if (!edge.curve_cell.with([](const geometry::Curve& c) { return bounded_range(c); })) return {};
  const LocatedPoints located = located_points(edge);
  const bool reversed = along_edge && !edge.orientation;
  std::vector<std::array<double, 4>> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) out.push_back(located->uv[located_index(i, n, reversed)]);
  return out;
}

std::vector<double> curve_sample_walk_steps(const topology::Edge& edge, std::size_t n, bool along_edge) {
  if (n == 0) n = 1;
  if (!located_count(n) || !is_intersection(edge)) return {};
  const auto range = edge.curve_cell.with([](const geometry::Curve& c) { return geometry::curve_parameter_range(c); });
  using Kind = geometry::ParameterBound::Kind;
  if (range.first.kind == Kind::Unbounded || range.second.kind == Kind::Unbounded) return {};
  const std::vector<double> ts = uniform_parameters(range.first.value, range.second.value, kLocatedSegments);
  const bool reversed = along_edge && !edge.orientation;
  std::vector<double> out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) out.push_back(ts[located_index(i, n, reversed)]);
  return out;
}

std::vector<core::Point3> edge_sample_points(const topology::Edge& edge, std::size_t n) {
  return curve_sample_points(edge, n, true);
}

std::optional<api::BoundingBox> compressed_shell_box(const topology::CompressedShell& shell) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const core::Point3& p : shell.vertices) extend(box, p);
  for (const topology::CompressedEdge& edge : shell.edges) {
    cancel::check_cancelled();
    if (bounded_range(edge.curve)) extend_by_box(box, samples_box(curve_points_at_steps(edge.curve, kBoxEdgeSegments)));
  }
  for (const topology::CompressedFace& face : shell.faces) {
    const bool has_edge = std::any_of(face.boundaries.begin(), face.boundaries.end(),
                                      [](const auto& loop) { return !loop.empty(); });
    // A plane's parameter square is where its frame's points lie, no extent
    // of a face: a plane face without edges bounds nothing.
    const bool plane =
        std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(face.surface));
    if (!has_edge && !plane) extend_by_box(box, whole_surface_samples_box(face.surface));
  }
  if (box.is_empty()) return std::nullopt;
  return box;
}

std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid) {
  return shells_bounding_box(solid.boundaries);
}

std::optional<api::BoundingBox> shells_bounding_box(std::span<const topology::Shell> shells) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) extend(box, edge.front().point());
      }
    }
  }
  // A face without edges (a whole closed surface: a ball or a turned
  // profile written as one face) has nothing else to sample.
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) {
      if (face.boundaries.empty()) extend_by_box(box, whole_surface_samples_box(face.surface()));
    }
  }
  // The edges are sampled on the worker pool; the samples are then taken in
  // the edge lists' order, so that even the sign of a zero bound does not
  // depend on which job ended first. The edges are pointed at where the
  // shells hold them: a body cut hole after hole is boxed after every cut,
  // and copies of its thousands of edges cost more than the look-ups of
  // their boxes.
  std::vector<const topology::Edge*> edges;
  for (const auto& list : shell_edge_places(shells)) edges.insert(edges.end(), list.begin(), list.end());
  const auto boxes = pool::parallel_map(edges, [](const topology::Edge* edge) {
    cancel::check_cancelled();
    return remembered_samples_box(*edge, kBoxEdgeSegments);
  });
  for (const auto& samples : boxes) extend_by_box(box, samples);
  if (box.is_empty()) return std::nullopt;
  return box;
}

namespace {

// The zeros of each sign among the bounds of a point or box met.
void note_zeros(WireBoxPart& part, const api::BoundingBox& met) {
  // Most points and boxes have no zero coordinate.
  if (met.min.x != 0.0 && met.min.y != 0.0 && met.min.z != 0.0 && met.max.x != 0.0 && met.max.y != 0.0 &&
      met.max.z != 0.0) {
    return;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const double ends[2] = {met.min[k], met.max[k]};
    for (std::size_t side = 0; side < 2; ++side) {
      if (ends[side] != 0.0) continue;
      const auto bit = static_cast<std::uint8_t>(1u << (3 * side + k));
      if (std::signbit(ends[side])) {
        part.negative_zeros |= bit;
      } else {
        part.positive_zeros |= bit;
      }
    }
  }
}

void add_part(WireBoxPart& to, const WireBoxPart& part) {
  extend_by_box(to.box, part.box);
  to.positive_zeros |= part.positive_zeros;
  to.negative_zeros |= part.negative_zeros;
}

}  // namespace

std::optional<api::BoundingBox> shells_bounding_box_from_parts(
    std::span<const topology::Shell> shells, std::vector<std::vector<std::optional<WireBoxPart>>>& parts) {
  std::size_t n = 0;
  for (const auto& shell : shells) n += shell.faces.size();
  parts.resize(n);
  // The wires without a part, and their edges numbered by first use: an
  // edge of two such wires is sampled (or looked up) once, as the walk
  // does.
  struct Missing {
    std::size_t face;
    std::size_t index;
    const topology::Wire* wire;
  };
  std::vector<Missing> missing;
  std::size_t uses = 0;
  n = 0;
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) {
      parts[n].resize(face.boundaries.size());
      for (std::size_t w = 0; w < face.boundaries.size(); ++w) {
        if (parts[n][w]) continue;
        missing.push_back({n, w, &face.boundaries[w]});
        uses += face.boundaries[w].edges.size();
      }
      ++n;
    }
  }
  core::FirstUse seen;
  seen.reset(uses);
  std::vector<const topology::Edge*> edges;
  std::vector<std::uint64_t> numbers;
  numbers.reserve(uses);
  for (const Missing& m : missing) {
    for (const auto& edge : m.wire->edges) {
      const auto [number, first] = seen.number(edge.identity());
      if (first) edges.push_back(&edge);
      numbers.push_back(number);
    }
  }
  // Sampled on the worker pool, taken in the edges' order.
  const auto boxes = pool::parallel_map(edges, [](const topology::Edge* edge) {
    cancel::check_cancelled();
    return remembered_samples_box(*edge, kBoxEdgeSegments);
  });
  std::size_t next = 0;
  for (const Missing& m : missing) {
    WireBoxPart part;
    for (const auto& edge : m.wire->edges) {
      const core::Point3 p = edge.front().point();
      if (!is_finite(p)) continue;
      extend(part.box, p);
      note_zeros(part, api::BoundingBox{p, p});
    }
    for (std::size_t k = 0; k < m.wire->edges.size(); ++k) {
      const api::BoundingBox& samples = boxes.at(numbers.at(next + k));
      if (samples.is_empty()) continue;
      extend_by_box(part.box, samples);
      note_zeros(part, samples);
    }
    next += m.wire->edges.size();
    parts[m.face][m.index] = part;
  }

  WireBoxPart all;
  n = 0;
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) {
      if (face.boundaries.empty()) {
        WireBoxPart whole;
        whole.box = whole_surface_samples_box(face.surface());
        if (!whole.box.is_empty()) note_zeros(whole, whole.box);
        add_part(all, whole);
      }
      for (const auto& part : parts[n]) add_part(all, *part);
      ++n;
    }
  }
  // The walk meets every vertex before the edges' samples, these parts each
  // wire's own first: a zero bound met with both signs may differ in sign.
  if (all.box.is_empty()) return std::nullopt;
  WireBoxPart bounds;
  note_zeros(bounds, all.box);
  const std::uint8_t zero_bounds = bounds.positive_zeros | bounds.negative_zeros;
  if ((all.positive_zeros & all.negative_zeros & zero_bounds) != 0) return shells_bounding_box(shells);
  return all.box;
}

std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid, const topology::SolidMemo* memo) {
  if (memo == nullptr) return solid_bounding_box(solid);
  return *memo->get<std::optional<api::BoundingBox>>(topology::SolidMemo::Slot::EdgeBox,
                                                     [&] { return solid_bounding_box(solid); });
}

std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
    if (mesh_only->box().is_empty()) return std::unexpected(api::KernelError::invalid(std::string(kEmptyMeshOnlyBodyMessage)));
    return mesh_only->box();
  }
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kBoundingBoxLabel, [&]() -> std::expected<api::BoundingBox, api::KernelError> {
    auto box = solid_bounding_box(**solid);
    if (!box) return std::unexpected(api::KernelError::invalid(std::string(kEmptySolidMessage)));
    return *box;
  });
}

}  // namespace lv::meshing
