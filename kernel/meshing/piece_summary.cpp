#include "kernel/meshing/piece_summary.hpp"

#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {

MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance) {
  return sample_faces(faces, chord_tolerance, topology::model_tolerance(faces));
}

MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance, double model_tolerance) {
  TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = model_tolerance;
  TessellationParams fallback = params;
  fallback.model_tolerance = 0.0;
  return run_shell_passes(faces, params, fallback);
}

double face_mesh_volume(const FaceMesh& mesh, bool orientation) {
  return mesh::face_mesh_integrals(mesh, orientation).volume;
}

double shells_volume(std::span<const topology::Shell> shells, double chord_tolerance) {
  if (shells.empty()) return -0.0;
  return solid_integrals(shells, chord_tolerance).volume;
}

}  // namespace lv::meshing
