/*
 * Resolves a selection of faces and edges, prepares the solid, then measures the chosen elements
 * in two parallel passes. analyze_body_surfaces builds the face table, turns the options into id
 * lists and gives the table to prepare_solid_faces, which samples the shells and builds the
 * contexts that the face and edge jobs then only read. Contexts are indexed by face id, while
 * results follow the selection. The two prepare functions install no guard, so what they throw, a
 * cancellation included, reaches the caller's.
 */
#include "kernel/analysis/surface_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::analysis {

namespace {

// Each shell's faces sampled at the tolerance, shell by shell; a shell
// whose sampling fails as a whole leaves its faces without meshes, while a
// cancellation unwinds.
std::vector<meshing::MeshedShell> sample_shells(const topology::Solid& solid, double tolerance) {
  std::vector<meshing::MeshedShell> shells;
  for (const topology::Shell& shell : solid.boundaries) {
    try {
      shells.push_back(meshing::sample_faces(shell.faces, tolerance));
    } catch (const core::Cancelled&) {
      throw;
    } catch (...) {
      // The empty entry holds the failed shell's place, because shells are looked up by index: if
      // shell 1 of 3 fails, shell 2 must still be found at index 2.
      shells.push_back(meshing::MeshedShell{});
    }
  }
  return shells;
}

// The face's context with its sample mesh, read in place under the mesh
// slot's lock.
FaceAnalysisContext face_context(const topology::Face& face, const meshing::MeshedFace* meshed) {
  geometry::Surface surface = face.surface();
  if (meshed == nullptr || !meshed->mesh) return prepare_face_analysis(std::move(surface), face.orientation, nullptr);
  // The pointer to the mesh is formed only inside the callback, while the slot is held. An empty
  // slot gives a null mesh, just as a missing one does above.
  return meshed->mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
    return prepare_face_analysis(std::move(surface), face.orientation, m ? &*m : nullptr);
  });
}

}  // namespace

std::expected<PreparedFaces, api::KernelError> prepare_solid_faces(const topology::Solid& solid,
                                                                   adapter::FaceTable table,
                                                                   std::optional<std::span<const std::uint32_t>> faces) {
  const auto box = meshing::solid_bounding_box(solid);
  if (!box) return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
  PreparedFaces prepared;
  prepared.diagonal = std::max(core::distance(box->min, box->max), kMinDiagonal);
  // A diagonal of 100 gives 0.1; one of 0.5 would give 0.0005 and is raised to 0.001; one of 2000
  // would give 2 and is lowered to 0.5.
  const double tolerance = std::min(std::max(kSamplingToleranceFactor * prepared.diagonal, kMinSamplingTolerance),
                                    kMaxSamplingTolerance);
  const std::vector<meshing::MeshedShell> shells = sample_shells(solid, tolerance);
  prepared.table = std::move(table);
  const adapter::FaceTable& t = prepared.table;
  prepared.contexts = pool::parallel_map_index(t.faces.size(), [&](std::size_t i) -> std::optional<FaceAnalysisContext> {
    // The search needs `faces` ascending; in an unsorted list it could miss a face that was asked
    // for. An empty list yields no contexts, an absent one yields them all.
    if (faces && !std::binary_search(faces->begin(), faces->end(), static_cast<std::uint32_t>(i))) return std::nullopt;
    const auto [shell, position] = t.locations[i];
    const meshing::MeshedFace* meshed = nullptr;
    // A shell that failed to sample has no entry at this position, so the pointer stays null and
    // the face still gets a context, only without a mesh.
    if (shell < shells.size() && position < shells[shell].faces.size()) meshed = &shells[shell].faces[position];
    return face_context(t.faces[i], meshed);
  });
  return prepared;
}

std::expected<PreparedFaces, api::KernelError> prepare_body_faces(const api::BodyHandle& body,
                                                                  std::optional<std::span<const std::uint32_t>> faces) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return prepare_solid_faces(**solid, adapter::face_lookup_table((*solid)->boundaries), faces);
}

std::expected<SurfaceAnalysis, api::KernelError> analyze_body_surfaces(const api::BodyHandle& body,
                                                                       const SurfaceAnalysisOptions& options) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kSurfaceAnalysisLabel, [&]() -> std::expected<SurfaceAnalysis, api::KernelError> {
    adapter::FaceTable table = adapter::face_lookup_table((*solid)->boundaries);
    const std::size_t face_count = table.faces.size();
    const std::size_t edge_count = table.edges.size();

    std::vector<std::uint32_t> faces;
    if (options.selected_faces) {
      // Order and repeats of the selection are kept: with 10 faces, {7, 2, 99} becomes {7, 2}.
      for (const std::uint32_t f : *options.selected_faces) {
        if (f < face_count) faces.push_back(f);
      }
    } else {
      for (std::size_t f = 0; f < face_count; ++f) faces.push_back(static_cast<std::uint32_t>(f));
    }
    std::vector<std::uint32_t> edges;
    if (options.selected_edges) {
      for (const std::uint32_t e : *options.selected_edges) {
        if (e < edge_count) edges.push_back(e);
      }
    } else if (options.edges_of_faces) {
      // A sorted copy serves the binary search; `faces` itself keeps its order, which the results
      // follow.
      std::vector<std::uint32_t> chosen = faces;
      std::sort(chosen.begin(), chosen.end());
      for (std::size_t e = 0; e < edge_count; ++e) {
        const auto& uses = table.edge_faces[e];
        const bool touches = std::any_of(uses.begin(), uses.end(), [&](std::uint32_t f) {
          return std::binary_search(chosen.begin(), chosen.end(), f);
        });
        if (touches) edges.push_back(static_cast<std::uint32_t>(e));
      }
    } else {
      for (std::size_t e = 0; e < edge_count; ++e) edges.push_back(static_cast<std::uint32_t>(e));
    }

    // The selected faces and every neighbour of a selected edge.
    std::vector<std::uint32_t> prepare = faces;
    // With face 4 selected and an edge between faces 4 and 9, both get contexts, yet only face 4
    // appears in the face results.
    for (const std::uint32_t e : edges) {
      prepare.insert(prepare.end(), table.edge_faces[e].begin(), table.edge_faces[e].end());
    }
    std::sort(prepare.begin(), prepare.end());
    prepare.erase(std::unique(prepare.begin(), prepare.end()), prepare.end());

    // The table is moved away here, so the counts are read earlier and the jobs below use p.table.
    auto prepared = prepare_solid_faces(**solid, std::move(table), std::span<const std::uint32_t>(prepare));
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const PreparedFaces& p = *prepared;
    SurfaceAnalysis result;
    result.faces = pool::parallel_map_index(
        faces.size(), [&](std::size_t i) { return analyze_face(faces[i], p.table, p.contexts, options); });
    result.edges = pool::parallel_map_index(
        edges.size(), [&](std::size_t i) { return analyze_edge(edges[i], p.table, p.contexts, options); });
    result.diagonal = p.diagonal;
    result.face_count = face_count;
    result.edge_count = edge_count;
    return result;
  });
}

}  // namespace lv::analysis
