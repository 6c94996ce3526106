#include "kernel/boolean/feature_tolerance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"

namespace lv::boolean {

// Named, not anonymous: the loop measure's record holds these boxes.
namespace feature_tolerance_impl {

// Samples of a curved edge, both ends included: enough to see the extent of
// an arc up to a full turn.
constexpr std::size_t kFeatureEdgeSamples = 9;

struct FeatureBox {
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  bool finite = true;

  void add(const core::Point3& p) {
    if (!core::all_finite(p)) {
      finite = false;
      return;
    }
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// The box of a curved edge's samples, and how far they stray from the
// segment between its ends (not a number where a sample is not finite:
// the loop then measures nothing). Small enough for the curve's cell to
// keep.
struct CurvedEdgeShape {
  core::Point3 lo;
  core::Point3 hi;
  double bulge = 0.0;
};

// A curved edge's shape, with the vector area between its samples' polyline
// and the segment between its ends, along the curve's direction: a loop's
// own area is that of its vertices' polygon and these of its curved edges.
struct CurvedEdgeRecord {
  CurvedEdgeShape shape;
  core::Vector3 bow{0.0, 0.0, 0.0};
};

// The shape of an edge's samples; nothing for a straight line (its vertices
// stand for it).
std::optional<CurvedEdgeRecord> curved_edge_shape(const geometry::Curve& curve) {
  if (std::holds_alternative<geometry::Line>(curve)) return std::nullopt;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  std::array<double, kFeatureEdgeSamples> ts{};
  for (std::size_t i = 0; i < kFeatureEdgeSamples; ++i) {
    ts[i] = t0 + (t1 - t0) * (static_cast<double>(i) / static_cast<double>(kFeatureEdgeSamples - 1));
  }
  const std::vector<core::Point3> points = geometry::curve_points_along(curve, ts);
  FeatureBox box;
  double bulge = 0.0;
  core::Vector3 bow{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const core::Point3& p = points[i];
    box.add(p);
    bulge = std::max(bulge, core::segment_distance(p, points.front(), points.back()));
    if (i + 1 < points.size()) bow = bow + core::cross(p - points.front(), points[i + 1] - points.front()) * 0.5;
  }
  if (!box.finite) return CurvedEdgeRecord{{box.lo, box.hi, std::numeric_limits<double>::quiet_NaN()}, bow};
  return CurvedEdgeRecord{{box.lo, box.hi, bulge}, bow};
}

// The box of a curved edge's samples by its curve's content (the digest
// its cell keeps): a body cut one tool after another keeps most of its
// edges, and every cut measures the loops of both operands again. At most
// this many bytes.
constexpr std::size_t kCurvedEdgeBoxMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::optional<CurvedEdgeRecord>>& curved_edge_box_memo() {
  static geometry::DigestMemo<std::optional<CurvedEdgeRecord>> memo(kCurvedEdgeBoxMemoBytes);
  return memo;
}

// The same box and bow as the curve's cell keeps them, each a measure of
// its own (the parameter is the count).
inline constexpr topology::CellMeasure<std::optional<CurvedEdgeShape>> kCurvedEdgeBox{};
inline constexpr topology::CellMeasure<core::Vector3> kCurvedEdgeBow{};

std::optional<CurvedEdgeRecord> memo_curved_edge_record(const topology::Edge& edge) {
  const geometry::WideDigest curve = edge.curve_cell.digest();
  const std::uint64_t words[3] = {kFeatureEdgeSamples, curve.low, curve.high};
  const geometry::WideDigest key = geometry::wide_digest_of(words, sizeof words);
  if (auto known = curved_edge_box_memo().find(key)) return *known;
  auto record = curved_edge_shape(edge.curve());
  curved_edge_box_memo().store(key, record, 64 + sizeof record + sizeof key);
  return record;
}

std::optional<CurvedEdgeRecord> remembered_curved_edge_box(const topology::Edge& edge) {
  // A line has no box, and knowing so costs less than the look-up.
  const bool line =
      edge.curve_cell.with([](const geometry::Curve& c) { return std::holds_alternative<geometry::Line>(c); });
  if (line) return std::nullopt;
  // The curve's cell keeps them for the next cut of the body, which keeps
  // most of its edges' cells.
  std::optional<CurvedEdgeRecord> record;
  const std::optional<CurvedEdgeShape> shape = edge.curve_cell.measure(kCurvedEdgeBox, kFeatureEdgeSamples, [&] {
    record = memo_curved_edge_record(edge);
    return record ? std::optional(record->shape) : std::nullopt;
  });
  if (!shape) return std::nullopt;
  const core::Vector3 bow = edge.curve_cell.measure(kCurvedEdgeBow, kFeatureEdgeSamples, [&] {
    if (!record) record = memo_curved_edge_record(edge);
    return record ? record->bow : core::Vector3{0.0, 0.0, 0.0};
  });
  return CurvedEdgeRecord{*shape, bow};
}

}  // namespace feature_tolerance_impl

using feature_tolerance_impl::remembered_curved_edge_box;
using feature_tolerance_impl::CurvedEdgeRecord;
using feature_tolerance_impl::CurvedEdgeShape;
using feature_tolerance_impl::FeatureBox;

struct CurvedLoopMeasure::EdgeBoxes {
  // Lookup only: the answer is a minimum, whatever the order.
  std::unordered_map<const void*, std::optional<CurvedEdgeRecord>> boxes;
};

CurvedLoopMeasure::CurvedLoopMeasure() : edges_(std::make_unique<EdgeBoxes>()) {}
CurvedLoopMeasure::~CurvedLoopMeasure() = default;

std::optional<double> CurvedLoopMeasure::extent(const topology::Wire& wire) {
  const std::optional<CurvedLoopSize> measured = size(wire);
  return measured ? std::optional(measured->extent) : std::nullopt;
}

std::optional<CurvedLoopSize> CurvedLoopMeasure::size(const topology::Wire& wire) {
  FeatureBox loop;
  bool curved = false;
  double bulge = 0.0;
  // The loop's vector area: its vertices' polygon about its first vertex,
  // with the bows of its curved edges as it walks them.
  core::Vector3 area{0.0, 0.0, 0.0};
  const core::Point3 origin = wire.edges.empty() ? core::Point3{} : wire.edges.front().front().point();
  for (const topology::Edge& edge : wire.edges) {
    auto it = edges_->boxes.find(edge.identity());
    if (it == edges_->boxes.end()) it = edges_->boxes.emplace(edge.identity(), remembered_curved_edge_box(edge)).first;
    loop.add(edge.vertices[0].point());
    loop.add(edge.vertices[1].point());
    area = area + core::cross(edge.front().point() - origin, edge.back().point() - origin) * 0.5;
    if (it->second) {
      curved = true;
      const CurvedEdgeShape& shape = it->second->shape;
      area = edge.orientation ? area + it->second->bow : area - it->second->bow;
      if (std::isnan(shape.bulge)) {
        loop.finite = false;
      } else if (shape.lo.x <= shape.hi.x) {
        loop.add(shape.lo);
        loop.add(shape.hi);
        bulge = std::max(bulge, shape.bulge);
      }
    }
  }
  if (!curved || !loop.finite) return std::nullopt;
  const double extent = core::magnitude(loop.hi - loop.lo);
  // A loop that samples to one point says nothing about a size.
  if (!(extent > 0.0)) return std::nullopt;
  // A loop whose curved edges lie within the bound's share of its extent
  // from the segments between their ends is meshed that near at any
  // tolerance (no chord across a part of such an edge strays farther from
  // it): only its width asks for a finer run, kFlatLoopShare of it. A
  // sliver of a ball's face 1.4e-4 across, where the ball's seam passes a
  // box's corner (its arcs bow out by 1.6e-10), made every face of both
  // operands mesh a hundred times finer than the rung that cuts it right.
  // Such a loop's width is read from its area: twice the area over the
  // extent, the width of a sliver as long as the extent (the extent itself
  // for a square along the axes).
  if (!(bulge > kCurvedLoopShare * extent)) {
    const double flat = kFlatLoopShare / kCurvedLoopShare;
    return CurvedLoopSize{extent * flat, std::min(extent, 2.0 * core::magnitude(area) / extent) * flat};
  }
  return CurvedLoopSize{extent, extent};
}

std::optional<double> smallest_curved_loop(std::span<const topology::Face> a, std::span<const topology::Face> b) {
  std::optional<double> smallest;
  // Each edge is sampled once, however many loops use it.
  CurvedLoopMeasure measure;
  for (const auto faces : {a, b}) {
    for (const topology::Face& face : faces) {
      cancel::check_cancelled();
      for (const topology::Wire& wire : face.boundaries) {
        const auto extent = measure.extent(wire);
        if (extent && (!smallest || *extent < *smallest)) smallest = extent;
      }
    }
  }
  return smallest;
}

double feature_bounded_tolerance(std::span<const topology::Face> a, std::span<const topology::Face> b, double tol) {
  // A loop that bounds the run by its extent bounds it by its width: a ball
  // whose seam cuts off the corner where a box's edge, 0.034 inside its
  // sphere of 7.8, pierces the ball leaves a wedge 3.4e-4 long between the
  // box's side and top, under 9e-5 wide where the seam closes it; bounded by
  // its extent, every rung took the seam's two ends for one point, folding
  // the wedge onto its long sides off the top's plane, and each union of
  // the piece with another piece of the ball, which keeps that wedge, was
  // refused. A loop its extent leaves out stays out however narrow (a small
  // round's strip along a large block, whose short arcs sit at the ends of
  // long straight sides): the rungs below the run's tolerance see it.
  std::optional<double> bound;
  CurvedLoopMeasure measure;
  for (const auto faces : {a, b}) {
    for (const topology::Face& face : faces) {
      cancel::check_cancelled();
      for (const topology::Wire& wire : face.boundaries) {
        const auto size = measure.size(wire);
        if (!size) continue;
        double loop = kCurvedLoopShare * size->extent;
        if (loop < tol) loop = kCurvedLoopShare * size->width;
        if (!bound || loop < *bound) bound = loop;
      }
    }
  }
  if (!bound) return tol;
  return std::min(tol, std::max(*bound, tol / kMostTightening));
}

}  // namespace lv::boolean
