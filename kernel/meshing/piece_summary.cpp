/*
 * Meshes faces for measurement and derives counts and volumes from the results. The sampling
 * functions differ in the parameters they fill in and share one helper, which runs the shell
 * passes with a stricter fallback. The count of unmeshed faces runs the same passes with the
 * vertex output switched off, then inspects the shell they return.
 */
#include "kernel/meshing/piece_summary.hpp"

#include <algorithm>

#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {

namespace {

// The measuring pass: no angle limit; the fallback with model tolerance 0.
MeshedShell sampled(std::span<const topology::Face> faces, TessellationParams params) {
  // Cleared before the copy below, so that neither pass has an angle limit.
  params.angle_limit = std::nullopt;
  TessellationParams fallback = params;
  fallback.model_tolerance = 0.0;
  return run_shell_passes(faces, params, fallback);
}

}  // namespace

MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance) {
  // The tolerance comes from just the faces given, so a caller passing part of a shell needs the
  // overload that takes it explicitly.
  return sample_faces(faces, chord_tolerance, topology::model_tolerance(faces));
}

MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance, double model_tolerance) {
  TessellationParams params;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = model_tolerance;
  return sampled(faces, params);
}

MeshedShell sample_face_positions(std::span<const topology::Face> faces, double chord_tolerance,
                                  double model_tolerance) {
  TessellationParams params;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = model_tolerance;
  params.vertex_normals = false;
  return sampled(faces, params);
}

std::size_t unmeshed_face_count(std::span<const topology::Face> faces, double chord_tolerance) {
  TessellationParams params;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = topology::model_tolerance(faces);
  params.vertex_normals = false;
  params.read_out_vertices = false;
  // No mesh of the test is kept: its circular edges need no particular
  // polyline, only one within the tolerance.
  params.closed_form_arcs = true;
  // Picks the overload for a meshed shell; the sampled shell is a temporary that ends with this
  // statement.
  return unmeshed_face_count(sampled(faces, params));
}

std::size_t unmeshed_face_count(const MeshedShell& shell) {
  return static_cast<std::size_t>(std::count_if(shell.faces.begin(), shell.faces.end(), [](const MeshedFace& f) {
    // The first test guards the dereference in the second.
    return !f.mesh || !f.mesh->has_mesh();
  }));
}

double face_mesh_volume(const FaceMesh& mesh, bool orientation) {
  // Before the scope operator, mesh names the namespace, not the parameter.
  return mesh::face_mesh_integrals(mesh, orientation).volume;
}

double shells_volume(std::span<const topology::Shell> shells, double chord_tolerance) {
  // Negative zero is the neutral start of a floating-point sum: adding it to -0.0 keeps -0.0,
  // where +0.0 would give +0.0.
  if (shells.empty()) return -0.0;
  return solid_integrals(shells, chord_tolerance).volume;
}

}  // namespace lv::meshing
