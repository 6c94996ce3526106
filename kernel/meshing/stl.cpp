/*
 * Turns a list of bodies into the bytes of one binary STL. Meshes are gathered in list order,
 * stored ones as they are and solids tessellated, and the writer runs once after the last. A solid
 * is boxed first, because the box's diagonal sets the chord tolerance of its tessellation.
 */
#include "kernel/meshing/stl.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

constexpr double kUnboxedTolerance = 0.01;
constexpr double kMinExportTolerance = 0.001;
constexpr double kExportDiagonalFactor = 2e-4;

// The box that sizes an export's tolerance: none when computing it failed,
// the empty box when the solid has no point to box.
std::optional<api::BoundingBox> export_box(const topology::Solid& solid) {
  try {
    return solid_bounding_box(solid).value_or(api::BoundingBox::empty());
  } catch (const std::exception&) {
    // A failed box does not end the export: the solid is still tessellated, at the fixed fallback
    // tolerance.
    return std::nullopt;
  }
}

}  // namespace

double stl_chord_tolerance(const std::optional<api::BoundingBox>& box) {
  if (!box) return kUnboxedTolerance;
  if (box->is_empty()) return kMinExportTolerance;
  const double dx = box->max.x - box->min.x;
  const double dy = box->max.y - box->min.y;
  const double dz = box->max.z - box->min.z;
  const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The floor holds up to a diagonal of 5: a 3 x 4 x 12 box has diagonal 13 and gets 0.0026, while
  // diagonal 2 gives 0.0004, raised to 0.001.
  return std::max(kMinExportTolerance, kExportDiagonalFactor * diagonal);
}

std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(std::span<const api::BodyHandle> bodies,
                                                                            std::string_view name) {
  if (bodies.empty()) return std::unexpected(api::KernelError::invalid(std::string(kNothingToExportMessage)));
  std::vector<api::MeshBuffers> meshes;
  meshes.reserve(bodies.size());
  for (const auto& body : bodies) {
    if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) {
      meshes.push_back(mesh_only->mesh);
      continue;
    }
    const auto solid = topology::solid_of(body);
    if (!solid) return std::unexpected(solid.error());
    // Sized per body, so a small solid keeps its finer tolerance beside a large one.
    const double tolerance = stl_chord_tolerance(export_box(**solid));
    auto mesh = tessellate_body(body, tolerance);
    if (!mesh) return std::unexpected(std::move(mesh).error());
    meshes.push_back(std::move(*mesh));
  }
  return write_binary_stl(meshes, name);
}

}  // namespace lv::meshing
