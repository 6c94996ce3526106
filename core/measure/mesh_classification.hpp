#pragma once
// Faces and edges of a body that exists only as a display mesh, classified
// from the mesh: an edge's polyline as a line, a circle, an arc or a curve,
// a face's triangles as a plane, a cylinder, a sphere or a surface, each as a
// measure target with the mesh's pieces for distances. The words and members
// are those of exact bodies, so that reports and mates read both alike.

#include <cstdint>
#include <optional>
#include <span>

#include "core/measure/measure_target.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure {

// Mesh fits accept distances of this fraction of the samples' box diagonal
// (at least 1 mm), and normals within 3 degrees.
inline constexpr double kMeshFitFactor = 2e-5;
inline constexpr double kMeshFitAngle = 0.05235987755982989;
// A fitted circle whose first and last points lie within this fraction of
// max(r, 1) of each other is closed.
inline constexpr double kClosedCircleGap = 1e-6;

// 2e-5 times the larger of 1 and the diagonal of the box of the points whose
// three coordinates are all finite; 2e-5 when there is none.
double mesh_fit_tolerance(std::span<const core::Point3> points);

// The edge's target (the first edge of that id), or nothing when the mesh
// has no such edge or its point range is empty. Ranges reaching past the
// mesh's buffers count as absent too.
std::optional<MeasureTarget> classify_edge_curve(const api::MeshBuffers& mesh, std::uint32_t edge_id);

// The face's target (the first face of that id), or nothing when the mesh
// has no such face. An empty range gives a "surface" without triangles.
std::optional<MeasureTarget> face_geometry_summary(const api::MeshBuffers& mesh, std::uint32_t face_id);

}  // namespace lv::measure
