#include "kernel/adapter/mass_properties.hpp"

#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::adapter {
namespace {

meshing::TessellationParams measuring_params(double chord_tolerance, double model_tolerance) {
  meshing::TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = model_tolerance;
  return params;
}

void add(MassSums& sums, const MassSums& more) {
  sums.volume += more.volume;
  sums.area += more.area;
  sums.moment += more.moment;
}

std::uint64_t address_bits(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// What a face's measuring mesh and its integrals depend on: the pass
// settings, the reference point, the surface cell and orientation, and per
// wire the edges' curve cells, orientations and vertex cells.
FaceMassMemo::Key face_key(const topology::Face& face, const meshing::TessellationParams& params,
                           const core::Point3& reference) {
  FaceMassMemo::Key key{std::bit_cast<std::uint64_t>(params.chord_tolerance),
                        std::bit_cast<std::uint64_t>(params.model_tolerance),
                        std::bit_cast<std::uint64_t>(reference.x),
                        std::bit_cast<std::uint64_t>(reference.y),
                        std::bit_cast<std::uint64_t>(reference.z),
                        face.orientation ? 1u : 0u,
                        address_bits(face.identity()),
                        face.boundaries.size()};
  for (const topology::Wire& wire : face.boundaries) {
    key.push_back(wire.edges.size());
    for (const topology::Edge& e : wire.edges) {
      key.push_back(address_bits(e.identity()));
      key.push_back(e.orientation ? 1u : 0u);
      key.push_back(address_bits(e.vertices[0].identity()));
      key.push_back(address_bits(e.vertices[1].identity()));
    }
  }
  return key;
}

std::expected<MassSums, api::KernelError> shell_pass(const topology::Shell& shell, double tol,
                                                    const meshing::TessellationPasses& passes, FaceMassMemo* memo,
                                                    const core::Point3& reference) {
  const meshing::TessellationParams params = measuring_params(tol, topology::model_tolerance(shell.faces));
  const meshing::TessellationParams fallback = measuring_params(tol, 0.0);
  // With a memo the first pass meshes only the faces it does not hold; the
  // rest keep their integrals. Faces are meshed independently, so the pass
  // crashes exactly when it would have over the whole shell, and then the
  // whole shell goes to the fallback as without the memo.
  const std::size_t n = shell.faces.size();
  std::vector<FaceMassMemo::Key> keys;
  std::vector<std::optional<MassSums>> known(n);
  std::vector<topology::Face> unknown;
  if (memo != nullptr) {
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      keys.push_back(face_key(shell.faces[i], params, reference));
      known[i] = memo->find(keys[i]);
      if (!known[i]) unknown.push_back(shell.faces[i]);
    }
  }
  const std::span<const topology::Face> meshed =
      memo != nullptr ? std::span<const topology::Face>(unknown) : std::span<const topology::Face>(shell.faces);
  std::optional<meshing::MeshedShell> first;
  try {
    first = passes.first(meshed, params);
  } catch (const std::exception&) {
    // A crash of the first pass hands the whole shell to the fallback.
    first.reset();
  }
  cancel::check_cancelled();
  const api::KernelError untessellated = api::KernelError::invalid(std::string(kUntessellatedFaceMessage));

  MassSums sums;
  if (!first) {
    const meshing::MeshedShell all = passes.fallback(shell.faces, fallback);
    for (const meshing::MeshedFace& face : all.faces) {
      std::optional<mesh::IndexedMesh> m;
      if (face.mesh) m = face.mesh->copy();
      if (!m) return std::unexpected(untessellated);
      add(sums, mesh::face_mesh_integrals(*m, face.orientation, reference));
    }
    return sums;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (known[i]) {
      add(sums, *known[i]);
      continue;
    }
    const meshing::MeshedFace& face = first->faces.at(memo != nullptr ? next++ : i);
    const auto integrals = [&](const std::optional<mesh::IndexedMesh>& m) {
      return m ? std::optional(mesh::face_mesh_integrals(*m, face.orientation, reference)) : std::nullopt;
    };
    std::optional<MassSums> face_sums;
    if (face.mesh) face_sums = face.mesh->read(integrals);
    if (!face_sums) {
      const meshing::MeshedShell single = passes.fallback(std::span(shell.faces).subspan(i, 1), fallback);
      cancel::check_cancelled();
      if (!single.faces.empty() && single.faces[0].mesh) {
        const meshing::MeshedFace& again = single.faces[0];
        face_sums = again.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          return m ? std::optional(mesh::face_mesh_integrals(*m, again.orientation, reference)) : std::nullopt;
        });
      }
    }
    if (!face_sums) return std::unexpected(untessellated);
    if (memo != nullptr) memo->store(std::move(keys[i]), shell.faces[i], *face_sums);
    add(sums, *face_sums);
  }
  return sums;
}

bool same_sign(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  return std::signbit(a) == std::signbit(b);
}

double extrapolate(double fine, double coarse) { return fine + (fine - coarse) / 3.0; }

}  // namespace

core::Point3 FaceMassMemo::reference(const core::Point3& proposed) {
  const std::lock_guard lock(mutex_);
  if (!reference_) reference_ = proposed;
  return *reference_;
}

std::optional<MassSums> FaceMassMemo::find(const Key& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.sums;
}

void FaceMassMemo::store(Key key, const topology::Face& face, const MassSums& sums) {
  const std::lock_guard lock(mutex_);
  entries_.try_emplace(std::move(key), Entry{face, sums});
}

std::expected<MassSums, api::KernelError> combine_mass_passes(const std::expected<MassSums, api::KernelError>& coarse,
                                                             const std::expected<MassSums, api::KernelError>& fine) {
  if (!coarse) return std::unexpected(coarse.error());
  MassSums sums = *coarse;
  if (fine && same_sign(fine->volume, coarse->volume)) {
    sums.volume = extrapolate(fine->volume, coarse->volume);
    sums.area = extrapolate(fine->area, coarse->area);
    sums.moment = {extrapolate(fine->moment.x, coarse->moment.x), extrapolate(fine->moment.y, coarse->moment.y),
                   extrapolate(fine->moment.z, coarse->moment.z)};
  }
  return sums;
}

double mass_chord_tolerance(double diagonal) { return std::max(kMassToleranceFactor * diagonal, kMinMassTolerance); }

std::expected<MassSums, api::KernelError> mass_integrals_pass(const topology::Solid& solid, double chord_tolerance,
                                                             const meshing::TessellationPasses& passes,
                                                             FaceMassMemo* memo, const core::Point3& reference) {
  MassSums sums;
  for (const topology::Shell& shell : solid.boundaries) {
    auto part = shell_pass(shell, chord_tolerance, passes, memo, reference);
    if (!part) return std::unexpected(std::move(part.error()));
    add(sums, *part);
  }
  return sums;
}

namespace {

std::expected<api::MassProperties, api::KernelError> measure_body(const api::BodyHandle& body, FaceMassMemo* memo) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
    if (mesh_only->box().is_empty()) {
      return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptyMeshOnlyBodyMessage)));
    }
    return mesh_only->mass_properties;
  }
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  const topology::SolidMemo* body_memo = topology::solid_memo_of(body);
  // Searches without a start on one surface share its presearch grid (the
  // same answers).
  const geometry::PresearchCacheScope presearch_cache;
  return api::run_guarded(kMassPropertiesLabel, [&]() -> std::expected<api::MassProperties, api::KernelError> {
    const auto box = meshing::solid_bounding_box(**solid, body_memo);
    if (!box) return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
    const core::Point3 middle = core::midpoint(box->min, box->max);
    const core::Point3 reference = memo != nullptr ? memo->reference(middle) : middle;
    // The exact part about the middle of the body's box, as the body's
    // validity check measured it (its memo), moved to the reference of the
    // memo's bodies when that is another point.
    const auto measured = meshing::body_exact_integrals(**solid, body_memo);
    if (!measured) return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
    const meshing::ExactSolidIntegrals& exact = measured->integrals;
    MassSums sums = exact.sums;
    // A face the exact path left out because its boundary runs off its
    // surface within the solid's tolerance (a neighbour's edge where a
    // Boolean left out a sliver finer than that) is integrated along the
    // feet of that boundary, with the strip from the edges to their feet: it
    // then closes exactly onto the edges its neighbours share. The
    // measures that judge a Boolean's tries keep leaving such faces to
    // their meshes, so that their checks of edges off faces see them.
    std::vector<std::pair<std::size_t, std::size_t>> unserved;
    for (const auto& [s, f] : exact.unserved) {
      const auto along_feet = meshing::exact_face_integrals((*solid)->boundaries[s].faces[f], measured->reference,
                                                            meshing::OffSurfaceEdges::AlongFeet);
      if (along_feet) {
        sums = sums + *along_feet;
      } else {
        unserved.emplace_back(s, f);
      }
    }
    if (measured->reference != reference) sums.moment += (measured->reference - reference) * sums.volume;
    if (!unserved.empty()) {
      // Only the faces the exact path left out are meshed, at two
      // tolerances side by side, and their sums extrapolated.
      topology::Solid rest;
      const topology::Shell* last_shell = nullptr;
      for (const auto& [s, f] : unserved) {
        if (rest.boundaries.empty() || &(*solid)->boundaries[s] != last_shell) {
          rest.boundaries.emplace_back();
          last_shell = &(*solid)->boundaries[s];
        }
        rest.boundaries.back().faces.push_back((*solid)->boundaries[s].faces[f]);
      }
      // A body smaller than the tolerance's floor stands to (a few
      // micrometres across) is meshed on a copy magnified about the origin
      // by a power of two, to the size from which the tolerance is its
      // share of the diagonal, and its sums come back exactly: it is
      // measured as finely, for its size, as a part is. At the floor
      // itself a ball's piece 0.03 across took chords of 1e-4, its
      // volume a part in six thousand short.
      const double diagonal = core::distance(box->min, box->max);
      const double m = diagonal > 0.0 ? meshing::power_up_to(diagonal, kMinMassTolerance / kMassToleranceFactor) : 1.0;
      const core::Point3 at = m == 1.0 ? reference : core::Point3{reference.x * m, reference.y * m, reference.z * m};
      if (m != 1.0) {
        // One scope for all of them: an edge two of the faces share stays
        // one edge.
        topology::ElementCopy magnify(core::Matrix4::from_scale(m));
        for (topology::Shell& shell : rest.boundaries) {
          for (topology::Face& face : shell.faces) face = magnify.face(face);
        }
      }
      const double t = mass_chord_tolerance(diagonal * m);
      // Both halves run under the caller's token (the pool installs it in
      // every job); the coarse half runs on the calling thread.
      const meshing::TessellationPasses passes = meshing::default_passes();
      auto [coarse, fine] =
          pool::join([&] { return mass_integrals_pass(rest, kCoarseMassFactor * t, passes, memo, at); },
                     [&] { return mass_integrals_pass(rest, t, passes, memo, at); });
      const auto combined = combine_mass_passes(coarse, fine);
      if (!combined) return std::unexpected(combined.error());
      sums = sums + (m == 1.0 ? *combined : meshing::shrunk_integrals(*combined, m));
    }
    api::MassProperties result;
    result.bbox_min = box->min;
    result.bbox_max = box->max;
    result.volume = sums.volume;
    result.area = sums.area;
    // Exact comparison: only a volume of exactly zero has no centroid.
    if (sums.volume != 0.0) result.centroid = reference + sums.moment / sums.volume;
    return result;
  });
}

}  // namespace

std::expected<api::MassProperties, api::KernelError> body_mass_properties(const api::BodyHandle& body) {
  return measure_body(body, nullptr);
}

std::expected<api::MassProperties, api::KernelError> body_mass_properties(const api::BodyHandle& body,
                                                                         FaceMassMemo& memo) {
  return measure_body(body, &memo);
}

}  // namespace lv::adapter
