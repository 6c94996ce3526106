/*
 * Gives each vertex of a display mesh the principal curvatures of the body face it belongs to.
 * vertex_faces maps vertices to face ids; surface_curvature groups them by face and cuts the
 * groups into runs, which run_curvatures projects in parallel before the values are written back
 * by vertex index. A vertex for which a step yields nothing keeps the NaN pair, so the answer has
 * one pair per vertex.
 */
#include "kernel/analysis/surface_curvature.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <span>

#include "kernel/analysis/face_quality.hpp"
#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::analysis {

namespace {

using lv::core::kNaN;
constexpr CurvaturePair kNoValue{kNaN, kNaN};

// A run of one face's vertices, ascending.
struct VertexRun {
  std::uint32_t face = 0;
  std::span<const std::uint32_t> vertices;
};

core::Point3 vertex_position(const api::MeshBuffers& mesh, std::uint32_t v) {
  // Widened before multiplying: in 32 bits, vertex 1431655766 times 3 would wrap to 2.
  const std::size_t k = std::size_t{v} * 3;
  return {mesh.positions[k], mesh.positions[k + 1], mesh.positions[k + 2]};
}

// The vertices of a run projected one after the other onto the face, each
// hinted by the last success.
std::vector<CurvaturePair> run_curvatures(const VertexRun& run, const FaceAnalysisContext& context,
                                          const api::MeshBuffers& mesh) {
  std::vector<CurvaturePair> out(run.vertices.size(), kNoValue);
  if (context.planar) {
    std::fill(out.begin(), out.end(), CurvaturePair{0.0, 0.0});
    return out;
  }
  const modeling::FaceView view = face_view(context);
  // The hint starts empty in each run, so runs do not depend on each other and can be computed in
  // any order.
  std::optional<modeling::ParameterPair> hint;
  for (std::size_t k = 0; k < run.vertices.size(); ++k) {
    const core::Point3 p = vertex_position(mesh, run.vertices[k]);
    // A position read from a file may be no point at all.
    if (!core::all_finite(p)) continue;
    // The accepted gap grows with the distance from the origin, as floating-point rounding of
    // coordinates does; at the origin only the floor is left.
    const double accept = core::magnitude(core::to_vector(p)) * kVertexAcceptanceFactor + kVertexAcceptanceFloor;
    const auto uv = modeling::face_point_parameters(view, p, hint, accept);
    if (!uv) continue;
    hint = uv;
    if (const auto sample = curvature_sample(view, *uv)) out[k] = {sample->k_max, sample->k_min};
  }
  return out;
}

}  // namespace

// Where ranges share a vertex, the last one wins: if vertex 12 is named under face 4 and later
// under face 9, it gets 9. Vertices in no accepted range stay empty.
std::vector<std::optional<std::uint32_t>> vertex_faces(const api::MeshBuffers& mesh) {
  const std::size_t vertices = mesh.positions.size() / 3;
  std::vector<std::optional<std::uint32_t>> faces(vertices);
  const std::size_t ranges = std::min(mesh.face_ranges.size(), mesh.face_ids.size());
  for (std::size_t i = 0; i < ranges; ++i) {
    const api::IndexRange range = mesh.face_ranges[i];
    // The end in 64 bits: a range whose end overflows 32 bits is refused,
    // not wrapped.
    const std::uint64_t end = std::uint64_t{range.start} + range.count;
    // A start of 4294967290 with count 10 ends at 4294967300 and is skipped; in 32 bits the end
    // would wrap to 4. A range is skipped whole, even if its first indices exist.
    if (range.count == 0 || end > std::numeric_limits<std::uint32_t>::max() || end > mesh.indices.size()) continue;
    for (std::uint64_t j = range.start; j < end; ++j) {
      const std::uint32_t v = mesh.indices[j];
      if (v < vertices) faces[v] = mesh.face_ids[i];
    }
  }
  return faces;
}

std::expected<std::vector<CurvaturePair>, api::KernelError> surface_curvature(const api::BodyHandle& body,
                                                                              const api::MeshBuffers& mesh) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kSurfaceCurvatureLabel, [&]() -> std::expected<std::vector<CurvaturePair>, api::KernelError> {
    auto prepared =
        prepare_solid_faces(**solid, adapter::face_lookup_table((*solid)->boundaries), std::nullopt);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const std::vector<std::optional<std::uint32_t>> faces = vertex_faces(mesh);

    // Each face's vertices ascending, the faces in id order; vertices of a
    // face the body lacks are left out.
    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (std::size_t v = 0; v < faces.size(); ++v) {
      if (faces[v] && *faces[v] < prepared->contexts.size()) groups[*faces[v]].push_back(static_cast<std::uint32_t>(v));
    }
    // The runs hold spans into the vectors of `groups`, which must stay unchanged until the values
    // are written back. With a run length of 4, 10 vertices would give runs of 4, 4 and 2.
    std::vector<VertexRun> runs;
    for (const auto& [face, vertices] : groups) {
      for (std::size_t k = 0; k < vertices.size(); k += kVertexRun) {
        const std::size_t n = std::min(kVertexRun, vertices.size() - k);
        runs.push_back({face, std::span<const std::uint32_t>(vertices).subspan(k, n)});
      }
    }
    const auto values = pool::parallel_map_index(runs.size(), [&](std::size_t i) {
      const std::optional<FaceAnalysisContext>& context = prepared->contexts[runs[i].face];
      return context ? run_curvatures(runs[i], *context, mesh)
                     : std::vector<CurvaturePair>(runs[i].vertices.size(), kNoValue);
    });
    // Each vertex has at most one face and so sits in at most one run; no value overwrites
    // another.
    std::vector<CurvaturePair> result(faces.size(), kNoValue);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      for (std::size_t k = 0; k < runs[i].vertices.size(); ++k) result[runs[i].vertices[k]] = values[i][k];
    }
    return result;
  });
}

}  // namespace lv::analysis
