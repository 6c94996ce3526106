#include "kernel/adapter/mass_properties.hpp"

#include <cmath>
#include <exception>
#include <optional>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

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

std::expected<MassSums, api::KernelError> shell_pass(const topology::Shell& shell, double tol,
                                                    const meshing::TessellationPasses& passes) {
  const meshing::TessellationParams params = measuring_params(tol, topology::model_tolerance(shell.faces));
  const meshing::TessellationParams fallback = measuring_params(tol, 0.0);
  std::optional<meshing::MeshedShell> first;
  try {
    first = passes.first(shell.faces, params);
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
      add(sums, mesh::face_mesh_integrals(*m, face.orientation));
    }
    return sums;
  }
  for (std::size_t i = 0; i < first->faces.size(); ++i) {
    const meshing::MeshedFace& face = first->faces[i];
    const auto integrals = [&](const std::optional<mesh::IndexedMesh>& m) {
      return m ? std::optional(mesh::face_mesh_integrals(*m, face.orientation)) : std::nullopt;
    };
    std::optional<MassSums> face_sums;
    if (face.mesh) face_sums = face.mesh->read(integrals);
    if (!face_sums) {
      const meshing::MeshedShell single = passes.fallback(std::span(shell.faces).subspan(i, 1), fallback);
      cancel::check_cancelled();
      if (!single.faces.empty() && single.faces[0].mesh) {
        const meshing::MeshedFace& again = single.faces[0];
        face_sums = again.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          return m ? std::optional(mesh::face_mesh_integrals(*m, again.orientation)) : std::nullopt;
        });
      }
    }
    if (!face_sums) return std::unexpected(untessellated);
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
                                                             const meshing::TessellationPasses& passes) {
  MassSums sums;
  for (const topology::Shell& shell : solid.boundaries) {
    auto part = shell_pass(shell, chord_tolerance, passes);
    if (!part) return std::unexpected(std::move(part.error()));
    add(sums, *part);
  }
  return sums;
}

std::expected<api::MassProperties, api::KernelError> body_mass_properties(const api::BodyHandle& body) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
    if (mesh_only->box().is_empty()) {
      return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptyMeshOnlyBodyMessage)));
    }
    return mesh_only->mass_properties;
  }
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kMassPropertiesLabel, [&]() -> std::expected<api::MassProperties, api::KernelError> {
    const auto box = meshing::solid_bounding_box(**solid);
    if (!box) return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
    const double t = mass_chord_tolerance(core::distance(box->min, box->max));
    // Both halves run under the caller's token (the pool installs it in
    // every job); the coarse half runs on the calling thread.
    auto [coarse, fine] = pool::join([&] { return mass_integrals_pass(**solid, kCoarseMassFactor * t); },
                                     [&] { return mass_integrals_pass(**solid, t); });
    const auto combined = combine_mass_passes(coarse, fine);
    if (!combined) return std::unexpected(combined.error());
    const MassSums& sums = *combined;
    api::MassProperties result;
    result.bbox_min = box->min;
    result.bbox_max = box->max;
    result.volume = sums.volume;
    result.area = sums.area;
    // Exact comparison: only a volume of exactly zero has no centroid.
    if (sums.volume != 0.0) {
      result.centroid = {sums.moment.x / sums.volume, sums.moment.y / sums.volume, sums.moment.z / sums.volume};
    }
    return result;
  });
}

}  // namespace lv::adapter
