#pragma once
// Bodies made by the real kernel for the check model's tests: blocks,
// cylinders and the Booleans between them, tessellated as the part
// regeneration does for display, with the kernel's edge list and face
// measurements when asked for.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/check/check_model.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::check::testing {

// The display meshes' chord tolerance (mm).
inline constexpr double kChord = 0.05;

inline const interface::KernelObject& kernel() {
  static const interface::KernelObject k;
  return k;
}

inline api::BodyHandle block(const core::Point3& lo, const core::Point3& hi) {
  return kernel().make_box(lo, hi).value();
}
inline api::BodyHandle cylinder(const core::Point3& base, const core::Vector3& axis, double radius, double height) {
  return kernel().make_cylinder(base, axis, radius, height).value();
}
inline api::BodyHandle cut(const api::BodyHandle& a, const api::BodyHandle& b) {
  return kernel().boolean(a, b, boolean::BooleanOp::Cut).value();
}
inline api::BodyHandle fuse(const api::BodyHandle& a, const api::BodyHandle& b) {
  return kernel().boolean(a, b, boolean::BooleanOp::Union).value();
}

inline api::MeshBuffers display_mesh(const api::BodyHandle& body) {
  return kernel().tessellate_body(body, kChord).value();
}

// The input of a body: its display mesh and, with `kernel_data`, its edge
// list and face measurements.
inline CheckBodyInput body_input(const api::BodyHandle& body, bool kernel_data) {
  CheckBodyInput input;
  input.body_id = "b1";
  input.body_name = "Body 1";
  input.mesh_path = "mesh/m/r1/b1";
  input.mesh = display_mesh(body);
  if (kernel_data) {
    input.edge_measurements = kernel().list_edges(body).value();
    input.face_measurements = std::make_shared<const adapter::BodyMeasurements>(kernel().body_measurements(body).value());
  }
  return input;
}

// The model of a kernel body with everything the run passes for it: display
// mesh, edges, face measurements, volume, validity and pieces.
inline CheckModel kernel_model(const api::BodyHandle& body) {
  CheckBodyInput input = body_input(body, true);
  input.volume = kernel().body_mass_properties(body).value().volume;
  input.validity = kernel().check_validity(body).value();
  input.pieces = kernel().piece_count(body).value();
  return build_check_model(input);
}

// A 60 x 40 x 5 plate with two 6 mm holes and one 10 mm hole through it.
inline api::MeshBuffers plate_with_holes_mesh() {
  api::BodyHandle plate = block({0, 0, 0}, {60, 40, 5});
  plate = cut(plate, cylinder({15, 20, -1}, {0, 0, 1}, 3, 7));
  plate = cut(plate, cylinder({30, 10, -1}, {0, 0, 1}, 3, 7));
  plate = cut(plate, cylinder({45, 25, -1}, {0, 0, 1}, 5, 7));
  return display_mesh(plate);
}

}  // namespace lv::check::testing
