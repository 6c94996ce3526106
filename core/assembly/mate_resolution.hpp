#pragma once
// Mate references resolved to geometry: one reference (a face, edge or
// vertex of a component body, a point, a datum axis or plane) becomes a
// plane, axis, point or circle in the component's own coordinates, with a
// label saying where it came from; a cam mate's face becomes its triangles.
// Exact bodies are read through the kernel (listings, measurements and the
// face classification, each asked once per body); bodies that exist only as
// a display mesh are read from the mesh, by `near` points and ids only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/component_model.hpp"
#include "core/assembly/mate_ref.hpp"
#include "core/assembly/solver/mate_residuals.hpp"
#include "core/measure/mate_geometry.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

using measure::MateGeometry;
using measure::MatePrimitive;

// The reference's primitive and label in the model's coordinates, or the
// message. Every expression is evaluated against `scope`.
std::expected<MateGeometry, std::string> resolve_mate_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const MateRef& ref, const part::ParameterScope& scope);

// The triangles of a cam mate's face reference, in the cam's coordinates.
std::expected<solver::CamMesh, std::string> resolve_cam_faces(const interface::Kernel& kernel,
                                                              const ComponentModel& model, const MateRef& ref,
                                                              const part::ParameterScope& scope);

// How reports name a resolved reference: "datum axis", "plane", "line",
// "cylinder", "axis", "sphere", "vertex", "point", "circle", "arc".
std::string reference_kind_name(const MatePrimitive& primitive, std::string_view label);

struct PlacedGeometry {
  std::size_t component = 0;
  MateGeometry geometry;
};
// Appends the name of every reference, in order.
void extend_name_list(std::vector<std::string>& names, std::span<const PlacedGeometry> references);

// ---- The steps ----------------------------------------------------------------

// x, y, z evaluated in this order; a failure gives "{label}: {failure}".
std::expected<core::Point3, std::string> eval_ref_point(const part::ParameterScope& scope,
                                                        const part::ExprPoint3& point, std::string_view label);
// The first body with the id, or the first body without one; "'{}' has no
// body '{}' (bodies: {})", "'{}' has no bodies".
std::expected<const ModelBody*, std::string> body_by_id(const ComponentModel& model,
                                                        const std::optional<std::string>& id);
// The body whose box is nearest the reference's first hint point (its
// vertex, else its face's first near point, else its edge's); the first body
// without a hint.
std::expected<const ModelBody*, std::string> nearest_body_to_hint(const ComponentModel& model, const MateRef& ref,
                                                                   const part::ParameterScope& scope);
// 0 for an empty box.
double bbox_diagonal(const api::BoundingBox& box);
// The body's listings, computed once and shared.
const std::expected<BodyTopology, std::string>& body_topology(const interface::Kernel& kernel, const ModelBody& body);
// The face selector resolved on an exact body's listing.
std::expected<std::vector<std::uint32_t>, std::string> select_body_faces(const interface::Kernel& kernel,
                                                                         const ModelBody& body,
                                                                         std::span<const adapter::FaceOutline> faces,
                                                                         const part::FaceSelector& selector,
                                                                         const part::ParameterScope& scope);
std::expected<MateGeometry, std::string> resolve_face_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const ModelBody& body, const part::FaceSelector& selector,
                                                          double scale, const part::ParameterScope& scope);
std::expected<MateGeometry, std::string> resolve_edge_ref(const interface::Kernel& kernel, const ComponentModel& model,
                                                          const ModelBody& body, const part::EdgeSelector& selector,
                                                          double scale, const part::ParameterScope& scope);
// The distance from p to the triangle (a, b, c): the height over its inside,
// else the nearest of its three sides.
double point_triangle_distance(const core::Point3& a, const core::Point3& b, const core::Point3& c,
                               const core::Point3& p);

}  // namespace lv::assembly
