#pragma once
// Whether two operands lie apart, proved on coarse meshes: two balls whose
// boxes overlap but that never meet need no fine mesh, no face pair and no
// curve; the result is theirs by classification alone. A triangle of a
// mesh made at chord tolerance c strays from its face by no more than c,
// so meshes whose triangles all lie farther apart than both bounds plus a
// margin belong to faces that do not meet.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/face_sheet.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

using Corners = std::array<core::Point3, 3>;

// Whether the triangles lie farther than `gap` apart: separated along an
// axis by more than gap, or neither crossing the other and every corner of
// each and every pair of their sides farther than gap from the other. A
// triangle with a corner that is not finite is never apart.
[[nodiscard]] bool triangles_farther_than(const Corners& a, const Corners& b, double gap);

// Whether every triangle of the first faces' meshes lies farther than `gap`
// from every triangle of the second faces' meshes. False where a face has
// no mesh or a corner is not finite. Only triangles within gap of the other
// operand's box are compared, through a grid over where the boxes meet.
[[nodiscard]] bool meshes_lie_apart(std::span<const MeshedFace> first, std::span<const MeshedFace> second,
                                    double gap);

// Whether a planar face and the mesh of another face meet at most along
// both faces' boundaries, where the mesh crosses the plane: every vertex of
// the mesh lies on the plane (within rounding) or farther than `tau` from
// it, those off it all on one side; no triangle lies in the plane, and each
// triangle with corners on it crosses it at no less than 30 degrees, its
// corners and sides there within tau of both faces' boundaries. Such a
// pair's meshes meet only along those sides, which the curve split drops
// as running along both boundaries; a face that stays beyond tau of the
// plane has no vertex on it and meets nothing. A cylinder standing on a
// box (its rim on the box's imprinted top) crossed the meshes along the
// whole rim only for every piece to be dropped. False where a value is not
// a number.
[[nodiscard]] bool meets_plane_along_boundaries(const geometry::Plane& plane, const mesh::IndexedMesh& mesh,
                                                const BoundaryIndex& plane_face, const BoundaryIndex& other_face,
                                                double tau);

// How near to and how far from a reference a face's mesh comes: from an
// axis (the distance from the line) or from a centre.
struct RadialReach {
  double nearest = std::numeric_limits<double>::infinity();
  double farthest = 0.0;
};

// Whether two sheets are nested more than `gap` apart, as meshes_apart
// asks of them before it reads their faces' meshes: two spheres whose radii
// differ by more than their centres' distance and the gap, two cylinders
// about parallel axes whose radii differ by more than the axes' offset and
// the gap.
[[nodiscard]] bool sheets_nested(const FaceSheet& sa, const FaceSheet& sb, double gap);

// Whether the meshes of two curved faces lie apart about the axis of the
// first's cylinder (where the second is a cylinder about a parallel axis)
// or the centre of the first's sphere (where the second is a sphere): one
// inside a round bar or ball that the other stays out of by more than
// `gap`. Coaxial cylinder sides of unlike radii are the common case; their
// boxes meet and their strips of triangles, each the length of the side,
// give many pairs of boxes that meet. The meshes are read only where the
// sheets themselves lie that far apart (radii that differ by more than the
// axes' or centres' offset), which meshes on them need. `own_a` and
// `own_b`, where given, are the faces' own reaches (own_radial_reach), read
// once for all the pairs a face is in: the first's stands for its mesh, the
// second's, widened by the offset of two spheres' centres, decides where
// that alone tells them apart.
[[nodiscard]] bool meshes_apart(const MeshedFace& a, const FaceSheet& sa, const MeshedFace& b, const FaceSheet& sb,
                                double gap, const RadialReach* own_a = nullptr, const RadialReach* own_b = nullptr);

// The reach of the mesh of a face on a cylinder about its axis, or on a
// sphere about its centre (`sheet` the face's); none for other sheets,
// without a mesh or where a value is not a number.
[[nodiscard]] std::optional<RadialReach> own_radial_reach(const MeshedFace& curved, const FaceSheet& sheet);

class PlanarMeshIndex;

// Whether a planar face's mesh lies apart from the mesh of a face on a
// cylinder or a sphere (`sheet`, its mesh's own reach `curved_reach`) by
// more than `gap`, as meshes_apart tells for two curved faces: wholly
// inside the round bar or ball the curved mesh stays out of, or wholly
// beyond its reach. The end of a cylinder inside a coaxial one of a larger
// radius is the common case: its box meets those of the other's side
// strips, each the length of the side. The planar mesh is read only until
// it has come both nearer and farther than that allows; the curved reach
// is read once for all the planar faces its face is tried against.
//
// The walk first reads the triangles of the planar mesh about the point
// where the curved face's axis pierces the plane (or its centre stands
// over it), as `index` lists them: these come nearest, so that a plate's
// face tried against each of a thousand tools' sides stops within the
// triangles about the tool. The answer is the whole walk's: the reach only
// widens as triangles are read. Without an index the triangles are read in
// their order.
[[nodiscard]] bool plane_mesh_apart(const MeshedFace& plane_face, const FaceSheet& sheet,
                                    const RadialReach& curved_reach, double gap,
                                    const PlanarMeshIndex* index = nullptr);

// The triangles of a planar face's mesh over a grid of cells in its plane,
// each cell listing the triangles that meet it (or come within a share of a
// cell of it: a cell lists no triangle its box misses), so that those about
// a point are read without reading the mesh. Built once for a face that is
// tried against many others.
class PlanarMeshIndex {
 public:
  // None where the face has no mesh or no triangle.
  [[nodiscard]] static std::optional<PlanarMeshIndex> of(const MeshedFace& face, const FacePlane& plane);

  [[nodiscard]] const FacePlane& plane() const { return plane_; }

  // Calls visit(corners) for the triangles of the cells that meet the
  // square of half side `half` about the point (projected along the
  // plane's normal), a triangle once for each such cell; none where the
  // square misses the grid, is not a number or meets more than
  // `most_cells` cells.
  template <class Visit>
  void visit_about(core::Point3 p, double half, std::size_t most_cells, const Visit& visit) const {
    const core::Point2 q = frame_.project(p);
    const double x0 = (q.x - half - low_.x) / cell_;
    const double x1 = (q.x + half - low_.x) / cell_;
    const double y0 = (q.y - half - low_.y) / cell_;
    const double y1 = (q.y + half - low_.y) / cell_;
    if (!(x1 >= 0.0) || !(y1 >= 0.0) || !(x0 < static_cast<double>(columns_)) ||
        !(y0 < static_cast<double>(rows_))) {
      return;
    }
    const auto clamp = [](double c, std::size_t n) {
      return static_cast<std::size_t>(std::min(std::max(c, 0.0), static_cast<double>(n - 1)));
    };
    const std::size_t i0 = clamp(x0, columns_), i1 = clamp(x1, columns_);
    const std::size_t j0 = clamp(y0, rows_), j1 = clamp(y1, rows_);
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > most_cells) return;
    for (std::size_t j = j0; j <= j1; ++j) {
      for (std::size_t i = i0; i <= i1; ++i) {
        const std::size_t k = j * columns_ + i;
        for (std::uint32_t n = starts_[k]; n < starts_[k + 1]; ++n) visit(triangles_[items_[n]]);
      }
    }
  }

 private:
  FacePlane plane_;
  PlaneFrame frame_;
  std::vector<std::array<core::Point3, 3>> triangles_;
  core::Point2 low_;
  double cell_ = 1.0;
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  // The triangles of cell (i, j) are items_[starts_[k] .. starts_[k + 1])
  // for k = j * columns_ + i.
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> items_;
};

// The one sphere all the faces lie on (within `tol` of the first face's),
// all facing the same way; none where a face lies on another surface or
// the faces face both ways, or there are none (`scale` the model's size,
// as face_sheet reads it).
[[nodiscard]] std::optional<SphereSheet> faces_sphere(std::span<const topology::Face> faces, double scale,
                                                      double tol);

// For operands each of whose faces lie on one sphere, all facing the same
// way (a ball, or the space outside one: a cut's tool), whether each lies
// inside the other operand, where their spheres lie apart, or one inside
// the other, by more than `gap`: their faces then never meet, and each
// operand's faces lie wholly inside or wholly outside the other, which the
// centres and radii tell without a mesh. None for any other operands, or
// where the spheres come within gap (`scale` the model's size, as
// face_sheet reads it).
struct SphereOperandSides {
  bool first_inside = false;
  bool second_inside = false;
};
[[nodiscard]] std::optional<SphereOperandSides> sphere_operand_sides(std::span<const topology::Face> first,
                                                                     std::span<const topology::Face> second,
                                                                     double scale, double gap);

}  // namespace lv::boolean
