#include "kernel/boolean/edge_polylines.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <variant>

#include "kernel/boolean/parallel_division.hpp"
#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

// The divisions of slow intersection curves, remembered by what they are
// made of (both surfaces, the leader's points and their parameters) and the
// tolerance: the division is a function of those alone, its points the
// same bits on any thread count. The operations on one pair of operands
// (a - b, b - a, the intersection and the union), whose normalised copies
// are the same, trace the same curves at the same rungs and divided each
// anew: a cylinder and its copy turned 2e-5 rad about a line across its
// middle spent three quarters of its time dividing curves, more than half
// of it on divisions made before. A division that ran out of its splits
// by its own count is remembered as such (it runs out on every run); one
// given up because another division ran out is not remembered. The memo
// is bypassed while a trace or debug switch is present, and the surface
// search's switch is part of the key, as for the face meshes.
constexpr std::size_t kSlowDivisionMemoBytes = std::size_t{64} << 20;
constexpr std::size_t kSlowDivisionMemoShards = 4;

using RememberedDivision = std::shared_ptr<const std::optional<std::vector<core::Point3>>>;

geometry::DigestMemo<RememberedDivision, kSlowDivisionMemoShards>& slow_division_memo() {
  static geometry::DigestMemo<RememberedDivision, kSlowDivisionMemoShards> memo(kSlowDivisionMemoBytes);
  return memo;
}

void put_bits(geometry::ContentHasher& h, double d) {
  const std::uint64_t v = std::bit_cast<std::uint64_t>(d);
  h.write(&v, sizeof v);
}

void put_count(geometry::ContentHasher& h, std::size_t n) {
  const std::uint64_t v = n;
  h.write(&v, sizeof v);
}

std::optional<geometry::WideDigest> slow_division_key(const IntersectionCurve& c, double tol,
                                                     const meshing::MemoSwitches& switches) {
  if (switches.traced) return std::nullopt;
  geometry::ContentHasher h(true);
  put_count(h, switches.revolution_fast_path ? 1 : 0);
  geometry::hash_surface(h, c.surface0);
  geometry::hash_surface(h, c.surface1);
  // The points and parameters as they lie in memory, numbers only: the
  // bits of each coordinate, in order, written at once.
  static_assert(sizeof(core::Point3) == 3 * sizeof(double));
  static_assert(sizeof(LeaderParameters) == 4 * sizeof(double));
  put_count(h, c.leader.points.size());
  h.write(c.leader.points.data(), c.leader.points.size() * sizeof(core::Point3));
  put_count(h, c.parameters.size());
  h.write(c.parameters.data(), c.parameters.size() * sizeof(LeaderParameters));
  put_count(h, c.corner_cut ? 1 : 0);
  put_bits(h, tol);
  return h.wide_digest();
}

std::size_t remembered_bytes(const std::optional<std::vector<core::Point3>>& points) {
  return 64 + (points ? points->size() * sizeof(core::Point3) : 0);
}

// `given_up`: as the parallel division takes it (none for divisions that
// stand alone); `switches` as read once for all the edges.
std::optional<std::vector<core::Point3>> divide_edge(const GeometricEdge& edge, double tol,
                                                     std::atomic<bool>* given_up,
                                                     const meshing::MemoSwitches& switches) {
  const BooleanCurve curve = edge.curve();
  const auto [t0, t1] = boolean_curve_range(curve);
  const auto* c = std::get_if<IntersectionCurve>(&curve);
  if (!c) return boolean_curve_division(curve, t0, t1, tol).points;
  geometry::require_division_tolerance(tol, geometry::ToleranceText::Exponent);
  if (slow_intersection_curve(*c)) {
    const std::optional<geometry::WideDigest> key = slow_division_key(*c, tol, switches);
    if (key) {
      if (const auto known = slow_division_memo().find(*key)) {
        if (!**known && given_up != nullptr) given_up->store(true, std::memory_order_relaxed);
        return **known;
      }
    }
    const core::Point3 p0 = boolean_curve_point(curve, t0);
    const core::Point3 p1 = boolean_curve_point(curve, t1);
    std::atomic<std::uint64_t> counter{0};
    auto parallel = divide_intersection_curve_parallel(*c, p0, p1, kParallelDivisionDepth, counter,
                                                       kParallelForkDepth, t0, t1, tol, cancel::current_cancel_token(),
                                                       given_up);
    if (parallel) {
      if (!key) return std::move(parallel->points);
      auto kept = std::make_shared<const std::optional<std::vector<core::Point3>>>(std::move(parallel->points));
      slow_division_memo().store(*key, kept, remembered_bytes(*kept));
      return **kept;
    }
    // The division needs more splits than one may make: the sequential
    // division halves by the same rule and would make the same splits one
    // by one (50 s for one torus pair's curve at a coarse tolerance, whose
    // points never came within it of their chords) only to stop short of
    // the tolerance where its splits ran out. A split past the limit
    // counted itself: the division's own splits ran out, whichever
    // branches ran first.
    if (key && counter.load(std::memory_order_relaxed) > kParallelSplitLimit) {
      const auto failed = std::make_shared<const std::optional<std::vector<core::Point3>>>();
      slow_division_memo().store(*key, failed, remembered_bytes(*failed));
    }
    return std::nullopt;
  }
  return boolean_curve_division(curve, t0, t1, tol).points;
}

// Chords of a lens edge's polyline (below), and the share of the tolerance
// its middle must stand off its chord to count as one.
constexpr int kLensChords = 8;
constexpr double kLensSagShare = 1e-3;

// Edges of one lens: two or more curves between the same two vertices
// (either way round). An edge of such a lens that the division leaves one
// chord, while its curve bows off that chord, is divided into kLensChords
// chords of equal parameter span instead: the lens it bounds with its
// partner (an arc where a ball meets a box's side, dipping under the side's
// straight edge by less than the tolerance) would otherwise be walked along
// the same chord there and back, of no area, and the face division would
// leave it out though it is wider than the tolerance's square.
void divide_lens_edges(std::span<const GeometricEdge> edges, std::vector<std::vector<core::Point3>>& points,
                       double tol) {
  std::map<std::pair<const void*, const void*>, std::vector<std::size_t>> between;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const void* a = edges[i].vertices[0].identity();
    const void* b = edges[i].vertices[1].identity();
    between[std::less<const void*>{}(a, b) ? std::pair{a, b} : std::pair{b, a}].push_back(i);
  }
  for (const auto& [ends, group] : between) {
    if (group.size() < 2) continue;
    for (const std::size_t i : group) {
      std::vector<core::Point3>& p = points[i];
      if (p.size() != 2) continue;
      const BooleanCurve curve = edges[i].curve();
      const auto [t0, t1] = boolean_curve_range(curve);
      const core::Point3 middle = boolean_curve_point(curve, 0.5 * (t0 + t1));
      if (!(core::segment_distance(middle, p.front(), p.back(), 0.0) > kLensSagShare * tol)) continue;
      std::vector<core::Point3> finer{p.front()};
      for (int k = 1; k < kLensChords; ++k) {
        finer.push_back(boolean_curve_point(curve, t0 + (t1 - t0) * static_cast<double>(k) / kLensChords));
      }
      finer.push_back(p.back());
      p = std::move(finer);
    }
  }
}

}  // namespace

bool slow_intersection_curve(const IntersectionCurve& curve) noexcept {
  return !std::holds_alternative<geometry::Plane>(curve.surface0) &&
         !std::holds_alternative<geometry::Plane>(curve.surface1);
}

namespace {

std::vector<std::pair<const void*, std::vector<core::Point3>>> divide_edges(
    std::span<const GeometricEdge> edges, double tol, const std::optional<cancel::CancelToken>& token,
    std::atomic<bool>* given_up) {
  const meshing::MemoSwitches switches = meshing::memo_switches();
  const auto divided = pool::parallel_map_index(edges.size(), [&](std::size_t i) {
    const cancel::ScopedCancelToken scope(token);
    return divide_edge(edges[i], tol, given_up, switches);
  });
  std::vector<std::pair<const void*, std::vector<core::Point3>>> out;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (divided[i]) out.emplace_back(edges[i].identity(), *divided[i]);
  }
  return out;
}

}  // namespace

std::vector<std::pair<const void*, std::vector<core::Point3>>> divide_edge_curves(
    std::span<const GeometricEdge> edges, double tol, const std::optional<cancel::CancelToken>& token) {
  return divide_edges(edges, tol, token, nullptr);
}

std::optional<EdgePolylineMap> edge_polyline_map(std::span<const GeometricEdge> edges, double tol,
                                                 const std::optional<cancel::CancelToken>& token) {
  // The map is none as soon as one division runs out of splits: the slow
  // divisions still running then give up at their next split instead of
  // running on to no use. The curves of a nearly tangent pair (a cylinder
  // and its copy turned 2e-5 rad about a line across its middle), whose
  // points jump between solutions a few ulps of parameter apart, ran out
  // of their 65,536 splits in two to four divisions of one run, each some
  // seconds, where the first to run out settles the run.
  std::atomic<bool> given_up{false};
  auto divided = divide_edges(edges, tol, token, &given_up);
  if (divided.size() != edges.size()) return std::nullopt;
  std::vector<std::vector<core::Point3>> points;
  points.reserve(divided.size());
  for (auto& d : divided) points.push_back(std::move(d.second));
  divide_lens_edges(edges, points, tol);
  for (std::size_t i = 0; i < divided.size(); ++i) divided[i].second = std::move(points[i]);
  EdgePolylineMap map;
  for (auto& [cell, points] : divided) map.insert_or_assign(cell, std::move(points));
  return map;
}

std::pair<std::optional<FacesClassification>, std::optional<FacesClassification>> divide_operands_in_parallel(
    const DivisionInput& first, const DivisionInput& second, const std::optional<cancel::CancelToken>& token) {
  const auto run = [&token](const DivisionInput& in) {
    const cancel::ScopedCancelToken scope(token);
    return divide_faces(in.faces, *in.loops, *in.polylines, in.tol);
  };
  return pool::join([&] { return run(first); }, [&] { return run(second); });
}

}  // namespace lv::boolean
