#include "kernel/meshing/piece_summary.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/api/crash_guard.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/mesh/mesh_ops.hpp"
#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

constexpr double kLumpToleranceFactor = 0.005;
constexpr double kMinLumpTolerance = 0.001;
// The box of an enclosing shell is widened by this fraction of its diagonal.
constexpr double kEnclosureMargin = 1e-6;

double diagonal(const api::BoundingBox& box) {
  const double dx = box.max.x - box.min.x;
  const double dy = box.max.y - box.min.y;
  const double dz = box.max.z - box.min.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double lump_tolerance(const api::BoundingBox& box) {
  return std::max(kLumpToleranceFactor * diagonal(box), kMinLumpTolerance);
}

std::optional<api::BoundingBox> shell_box(const topology::Shell& shell) {
  topology::Solid single;
  single.boundaries = {shell};
  return solid_bounding_box(single);
}

std::optional<core::Point3> first_vertex(const topology::Shell& shell) {
  for (const auto& face : shell.faces) {
    for (const auto& wire : face.boundaries) {
      if (!wire.edges.empty()) return wire.edges.front().front().point();
    }
  }
  return std::nullopt;
}

struct ShellProbe {
  std::optional<api::BoundingBox> box;
  mesh::IndexedMesh mesh;
  std::optional<core::Point3> vertex;
};

// Whether shell a encloses shell b: b's box within a's widened box, and a
// majority of three rays from b's first vertex crossing a's mesh an odd
// number of times.
bool encloses(const ShellProbe& a, const ShellProbe& b) {
  if (!a.box || !b.box || !b.vertex) return false;
  const double m = kEnclosureMargin * diagonal(*a.box);
  const auto within = [&](double lo, double hi, double alo, double ahi) { return lo >= alo - m && hi <= ahi + m; };
  if (!(within(b.box->min.x, b.box->max.x, a.box->min.x, a.box->max.x) &&
        within(b.box->min.y, b.box->max.y, a.box->min.y, a.box->max.y) &&
        within(b.box->min.z, b.box->max.z, a.box->min.z, a.box->max.z))) {
    return false;
  }
  // Directions off the axes so that rays rarely graze edges of boxes.
  const core::Vector3 directions[3] = {{0.5773, 0.5774, 0.5775}, {-0.6001, 0.3002, 0.7411}, {0.2003, -0.9004, 0.3863}};
  int inside = 0;
  for (const auto& d : directions) inside += mesh::ray_crossing_count(a.mesh, *b.vertex, d) != 0 ? 1 : 0;
  return inside >= 2;
}

}  // namespace

MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance) {
  TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = topology::model_tolerance(faces);
  TessellationParams fallback = params;
  fallback.model_tolerance = 0.0;
  return run_shell_passes(faces, params, fallback);
}

double face_mesh_volume(const FaceMesh& mesh, bool orientation) {
  return mesh::face_mesh_integrals(mesh, orientation).volume;
}

double shells_volume(std::span<const topology::Shell> shells, double chord_tolerance) {
  double volume = -0.0;
  for (const auto& shell : shells) {
    const MeshedShell sampled = sample_faces(shell.faces, chord_tolerance);
    for (const auto& face : sampled.faces) {
      if (!face.mesh) continue;
      if (const auto mesh = face.mesh->copy()) volume += face_mesh_volume(*mesh, face.orientation);
    }
  }
  return volume;
}

std::optional<std::vector<topology::Solid>> solid_lumps(const topology::Solid& solid) {
  const std::size_t n = solid.boundaries.size();
  if (n < 2) return std::nullopt;
  std::vector<ShellProbe> probes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& shell = solid.boundaries[i];
    probes[i].box = shell_box(shell);
    probes[i].vertex = first_vertex(shell);
    if (probes[i].box) {
      probes[i].mesh = mesh::mesh_of_faces(sample_faces(shell.faces, lump_tolerance(*probes[i].box)).faces);
    }
  }
  // enclosed_by[j]: the shells that enclose shell j.
  std::vector<std::vector<std::size_t>> enclosed_by(n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i != j && encloses(probes[i], probes[j])) enclosed_by[j].push_back(i);
    }
  }
  std::vector<std::size_t> lump_of(n, n);
  std::vector<topology::Solid> lumps;
  for (std::size_t i = 0; i < n; ++i) {
    if (!enclosed_by[i].empty()) continue;
    lump_of[i] = lumps.size();
    topology::Solid lump;
    lump.boundaries.push_back(solid.boundaries[i]);
    lumps.push_back(std::move(lump));
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (enclosed_by[j].empty()) continue;
    // The direct encloser is the one that every other encloser encloses too.
    std::optional<std::size_t> direct;
    for (const std::size_t i : enclosed_by[j]) {
      const bool innermost = std::all_of(enclosed_by[j].begin(), enclosed_by[j].end(), [&](std::size_t k) {
        return k == i || std::find(enclosed_by[i].begin(), enclosed_by[i].end(), k) != enclosed_by[i].end();
      });
      if (innermost) direct = i;
    }
    if (!direct || lump_of[*direct] == n) return std::nullopt;
    lumps[lump_of[*direct]].boundaries.push_back(solid.boundaries[j]);
  }
  return lumps;
}

std::expected<std::vector<PieceSummary>, api::KernelError> piece_count(const api::BodyHandle& body) {
  if (body.as<api::MeshOnlyBody>()) return std::vector<PieceSummary>{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kPieceCountLabel, [&]() {
    std::vector<PieceSummary> pieces;
    const auto lumps = solid_lumps(**solid);
    if (!lumps) return pieces;
    for (const auto& lump : *lumps) {
      const auto box = solid_bounding_box(lump);
      if (!box) continue;
      PieceSummary piece;
      piece.bbox_min = box->min;
      piece.bbox_max = box->max;
      for (const auto& shell : lump.boundaries) piece.face_count += shell.faces.size();
      piece.volume = shells_volume(lump.boundaries, lump_tolerance(*box));
      pieces.push_back(piece);
    }
    // Largest first by the total order of doubles; equal volumes keep the
    // lumps' order.
    std::stable_sort(pieces.begin(), pieces.end(), [](const PieceSummary& a, const PieceSummary& b) {
      return core::total_order_less(b.volume, a.volume);
    });
    return pieces;
  });
}

}  // namespace lv::meshing
