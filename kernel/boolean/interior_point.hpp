#pragma once
// A point of a face clear of its boundary, for the inside vote of a face
// piece: a 2D search in the plane of a planar face, else the widest span of
// scan lines over the face's parameter domain, else the centroid of the
// largest triangle of its mesh, else its first boundary vertex.

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/mesh/mesh_ops.hpp"

namespace lv::boolean {

// The mesh slots of the pipeline's faces, keyed by the identity of the
// BooleanFace's surface cell (lookups only). The slots are the meshed
// faces' own, read in place: only a face left without a planar or domain
// point reads its mesh, so copying every mesh up front would be waste.
using FaceMeshMap = std::unordered_map<const void*, std::shared_ptr<const mesh::MeshSlot>>;

// Scan lines per parameter direction of the domain search.
inline constexpr int kDomainScanLines = 12;

// The closed polygon of each boundary wire as stored in the surface's
// parameter space, as the face division takes it (parameter_polyline: every
// edge divided with `tol` in its direction of use, each point searched from
// the previous one, unwrapped across an angle's period). None when a wire
// has no edges, a point cannot be placed or a wire gives at most 2 points.
[[nodiscard]] std::optional<std::vector<Polygon2>> wire_uv_polygons(const BooleanFace& face,
                                                                    const geometry::Surface& surface, double tol);

// The face's interior point (see the file comment). Internal faults: an
// edge division refused ("tolerance must be no less than 1e-6"), a mesh
// corner beyond the positions, and a face reaching the last stage without a
// boundary vertex ("out of bounds access").
[[nodiscard]] core::Point3 face_interior_point(const FaceMeshMap& meshes, double tol, const BooleanFace& face);

}  // namespace lv::boolean
