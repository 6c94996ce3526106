#include "kernel/meshing/solid_box.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_set>
#include <variant>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

bool is_finite(const core::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void extend(api::BoundingBox& box, const core::Point3& p) {
  if (!is_finite(p)) return;
  box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
  box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
}

// The box samples of an edge by its curve's content (as its cell keeps the
// digest), its direction and the count: the edges a body cut again and
// again leaves untouched are measured for each result's seam tolerance and
// again for the next cut's scale, and are sampled once. The samples are a
// function of that content (intersection curves locate each from the one
// before, in order). At most this many bytes.
constexpr std::size_t kBoxSampleMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::vector<core::Point3>>& box_sample_memo() {
  static geometry::DigestMemo<std::vector<core::Point3>> memo(kBoxSampleMemoBytes);
  return memo;
}

std::vector<core::Point3> remembered_box_samples(const topology::Edge& edge, std::size_t n) {
  // A line's samples cost less than the look-up.
  const bool line = edge.curve_cell.with([](const geometry::Curve& c) {
    return std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(c));
  });
  if (line) return edge_sample_points(edge, n);
  geometry::ContentHasher h(true);
  const std::uint64_t words[2] = {edge.orientation ? 1u : 0u, n};
  h.write(words, sizeof words);
  h.write(edge.curve_cell.digest());
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = box_sample_memo().find(key)) return std::move(*known);
  std::vector<core::Point3> points = edge_sample_points(edge, n);
  box_sample_memo().store(key, points, 64 + points.size() * sizeof(core::Point3));
  return points;
}

}  // namespace

std::vector<std::vector<topology::Edge>> shell_edge_lists(std::span<const topology::Shell> shells) {
  std::vector<std::vector<topology::Edge>> lists;
  lists.reserve(shells.size());
  for (const auto& shell : shells) {
    std::vector<topology::Edge> edges;
    // Membership only: the output order is the walk's order.
    std::unordered_set<const void*> seen;
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          if (seen.insert(edge.identity()).second) edges.push_back(edge);
        }
      }
    }
    lists.push_back(std::move(edges));
  }
  return lists;
}

std::vector<core::Point3> edge_sample_points(const topology::Edge& edge, std::size_t n) {
  if (n == 0) n = 1;
  geometry::Curve curve = edge.curve();
  if (!edge.orientation) geometry::curve_invert(curve);
  const auto range = geometry::curve_parameter_range(curve);
  if (range.first.kind == geometry::ParameterBound::Kind::Unbounded ||
      range.second.kind == geometry::ParameterBound::Kind::Unbounded) {
    throw core::KernelFault("edge curve has an unbounded parameter range");
  }
  const double start = range.first.value;
  const double end = range.second.value;
  std::vector<double> ts;
  ts.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) ts.push_back(start + static_cast<double>(i) * (end - start) / static_cast<double>(n));
  return geometry::curve_points_along(curve, ts);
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
  // The edges are sampled on the worker pool; the samples are then taken in
  // the edge lists' order, so that even the sign of a zero bound does not
  // depend on which job ended first.
  std::vector<topology::Edge> edges;
  for (auto& list : shell_edge_lists(shells)) {
    edges.insert(edges.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  const auto samples =
      pool::parallel_map(edges, [](const topology::Edge& edge) {
        cancel::check_cancelled();
        return remembered_box_samples(edge, kBoxEdgeSegments);
      });
  for (const auto& points : samples) {
    for (const auto& p : points) extend(box, p);
  }
  if (box.is_empty()) return std::nullopt;
  return box;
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
