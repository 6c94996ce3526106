#pragma once
// Records that pass between the stages of the tessellation.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/mesh/mesh_ops.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

class FaceDigests;

// Where a mesh has to follow its surface closely: within the chord
// tolerance inside the box [lo, hi] (model coordinates), within
// `far_chord_tolerance` elsewhere. A tool much larger than the body it is
// cut from meets that body only near it; its faces are meshed finely there
// and coarsely beyond. An empty box (lo above hi on some axis) holds no
// point: the whole face is then meshed at the far tolerance. Where `parts`
// are given, the near points are those in one of their boxes, each within
// [lo, hi]: a face beside two walls of a tool is fine along each wall, not
// over the box about both.
//
// A part may also name the closed-form surface of the face it was made
// for (`sheet`, in model coordinates): a point is then near only where it
// lies in the part's box and within the sheet's reach of that surface. A
// ball cut by a ring meets it along two curves; most of the ring that lies
// in the ball's box lies far from the ball's surface, and is meshed coarsely.
struct NearSheet {
  enum class Kind : std::uint8_t { Plane, Cone, Sphere, Torus };
  Kind kind = Kind::Plane;
  // Plane: a point and the unit normal. Cone (a cylinder where the slope
  // is 0): a point of the axis, the unit axis, the radius there and its
  // growth per unit of height along the axis. Sphere: the centre and the
  // radius. Torus: the centre, the unit axis, the radius of the tube's
  // middle circle (`radius`) and the tube's (`minor`).
  core::Point3 origin;
  core::Vector3 axis;
  double radius = 0.0;
  double slope = 0.0;
  double minor = 0.0;
  // Points farther than this from the surface are far from the part.
  double reach = 0.0;
};
struct NearBox {
  core::Point3 lo;
  core::Point3 hi;
  std::optional<NearSheet> sheet = std::nullopt;
};
// Where `beyond` is given, the far part is graded in turn: within the far
// tolerance over `beyond`'s near part, within `beyond`'s own far
// tolerance elsewhere (and so on down the chain). Its parts are those of
// this region with a reach as many times as wide as its far tolerance is
// coarser: a face whose points far from the other operand's faces only
// have to keep those faces' points on their side of it strays from the
// face by a share of their distance, finer near them and coarser beyond.
struct NearRegion {
  core::Point3 lo;
  core::Point3 hi;
  double far_chord_tolerance = 0.0;
  std::vector<NearBox> parts = {};
  std::shared_ptr<const NearRegion> beyond = nullptr;
};

// The settings every pass receives; the defaults are those of display meshes
// (the driver sets the chord and model tolerances).
struct TessellationParams {
  // Largest turn (radians) of an edge polyline's tangent and of the surface
  // normal between grid samples; none for face sampling.
  std::optional<double> angle_limit = 0.20943951023931953;  // 12 degrees
  // Settings of the optional quadrangulation filter, inert while post_filter
  // is 0 (as every caller sets it).
  double quad_plane_tolerance = 0.01;
  double quad_score_tolerance = 1.0;
  double filter_normal_angle = 0.7853981633974483;  // 45 degrees
  double filter_min_area = 1e-12;
  double filter_max_corner_angle = 3.0543261909900763;  // 175 degrees
  std::uint8_t post_filter = 0;
  double chord_tolerance = 0.0;
  // The length a body's meshes are judged at: 1 for a body of unit size and
  // more, its size below (geometry::loops_judging_length of its box's
  // diagonal). Triangles count as degenerate against appended_area_floor of
  // it, so that a small body's mesh keeps the triangles it keeps at unit
  // size. Display meshes of bodies set it; others keep 1.
  double judging_length = 1.0;
  // Trial count of the parameter searches.
  std::uint64_t search_iterations = 100;
  double model_tolerance = 0.0;
  // Without an angle limit: a face on an extrusion gets no grid rows along
  // its rulings, only across them (the Boolean's meshes; see
  // chord_division in face_triangulation.cpp).
  bool extrusions_by_ends = false;
  // Whether a triangulated face's vertices get the surface normal there.
  // The Boolean's meshes go without: it reads their positions only, and the
  // normals were an evaluation per vertex (a tenth of a curved operand's
  // meshing). Without them a mesh's normals are zero vectors.
  bool vertex_normals = true;
  // Whether a face is triangulated and its vertices read out of its
  // surface (their points, and their normals where asked). A test of whether
  // faces mesh reads only whether each gets a mesh, which past the carrying
  // of its boundary into the domain only the size of its interior grid
  // decides. Without it the interior grid is divided and held to the cap (a
  // face whose grid is over it still gets no mesh) and nothing is
  // triangulated: the mesh of a face that meshes is empty (no vertices, no
  // triangles), no mesh to show or measure.
  bool read_out_vertices = true;
  // Whether edges whose curves are arcs of circles (rational quadratic
  // spans, each an arc) are divided by the arcs' closed form: equal angles
  // within the chord tolerance and the turn limit
  // (geometry::rational_circle_division), fewer points than the adaptive
  // division and none of its test points. Their polylines then differ from
  // the adaptive ones: set only where no mesh is kept (the test of whether
  // faces mesh), never for display meshes or the Boolean's.
  bool closed_form_arcs = false;
  // Whether faces of the shell that are translates of one another (a tool of
  // many equal cylinders) are meshed once: the first of each set is meshed
  // and the others take its mesh moved (face_translates.hpp). Set by the
  // Boolean, whose meshes live for one run; display meshes are each the
  // face's own, remembered by its content.
  bool place_translates = false;
  // None: the chord tolerance holds over the whole face.
  std::optional<NearRegion> near;
  // Where given, face i of the shell takes entry i as its near region in
  // place of `near` (none beyond the list's end): faces of one operand lie
  // near the other or apart from it each on its own. Shared, so that each
  // face's copy of the settings stays small.
  std::shared_ptr<const std::vector<std::optional<NearRegion>>> face_near;
  // Where given, face i of the shell is face face_digest_base + i of the
  // body these digests belong to: its content digest, part of its mesh's
  // key, is read there (taken and kept there when not yet known), so that
  // the faces a body kept from the one it was cut from are not hashed
  // again, and the body's box and checks find the rest.
  std::shared_ptr<const FaceDigests> face_digests;
  std::size_t face_digest_base = 0;
};

// The mesh of one face in the face's own parameterisation. Display meshes
// keep positions, uvs and normals of equal length, and every corner's three
// indices name the same vertex.
using FaceMesh = lv::mesh::IndexedMesh;

// One boundary wire of a face carried into the face's parameter domain.
using ParameterPolyline = std::vector<ParameterPoint>;

// An edge curve's division with the curve parameter of each point (empty
// when the curve's division gave no parameters).
struct EdgeDivision {
  std::vector<lv::core::Point3> points;
  std::vector<double> parameters;
};

// How an edge's circular arcs are divided (TessellationParams::closed_form_arcs).
enum class EdgeArcs { Adaptive, ClosedForm };

// Where an edge's point lies on the two surfaces of its intersection curve,
// read from the curve's parameter-space curves at the point's parameter:
// candidates for a face's boundary projection, which takes one only where
// its face's surface lifts it onto the point. NaN where unknown.
struct EdgePointParameters {
  std::array<lv::core::Point2, 2> uv;
};

// The division of an edge's curve into points, from the edge's front vertex
// to its back vertex, shared by the faces on both sides of the edge; locked
// only while its points are copied. The known parameters are empty or one
// entry per point.
class EdgePolyline {
 public:
  explicit EdgePolyline(std::vector<lv::core::Point3> points = {}, std::vector<EdgePointParameters> known = {})
      : points_(std::move(points)), known_(std::move(known)) {}
  std::vector<lv::core::Point3> copy_points() const {
    const std::lock_guard lock(mutex_);
    return points_;
  }
  // The points with their known parameters (empty when none are known).
  std::pair<std::vector<lv::core::Point3>, std::vector<EdgePointParameters>> copy_points_and_parameters() const {
    const std::lock_guard lock(mutex_);
    return {points_, known_};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<lv::core::Point3> points_;
  std::vector<EdgePointParameters> known_;
};

// A face mesh slot: filled once at creation, afterwards read under its lock.
using FaceMeshSlot = lv::mesh::MeshSlot;

// One edge use of a meshed face's wire.
struct MeshedEdge {
  lv::topology::StableId id = 0;  // the kernel edge's id
  // The edge's two end vertices: the same vertex objects for every face
  // that uses the edge.
  std::array<lv::topology::Vertex, 2> vertices;
  bool orientation = true;  // the edge's orientation within the wire
  std::shared_ptr<EdgePolyline> polyline;  // shared by every use of the edge
};

// A face of a meshed shell: its wires in input order, its orientation and
// its mesh slot (empty when the face could not be meshed).
struct MeshedFace {
  std::vector<std::vector<MeshedEdge>> wires;
  bool orientation = true;
  std::shared_ptr<FaceMeshSlot> mesh;
  // The settings' judging_length, which its display triangles are judged at.
  double judging_length = 1.0;
};

// One meshed face per input face, in input order.
struct MeshedShell {
  std::vector<MeshedFace> faces;
};

// The period of the angle parameters of periodic surfaces.
inline constexpr double kAngleParameterPeriod = 6.283185307179586;

// Which parameter directions of a surface are angles (periodic with period
// 2*pi): the revolution angle of a surface of revolution and the longitude
// of a sphere (v when the processor's orientation is true, u otherwise),
// both directions of a torus, none for the other kinds.
struct AngleDirections {
  bool u = false;
  bool v = false;
  friend bool operator==(const AngleDirections&, const AngleDirections&) = default;
};

AngleDirections surface_angle_directions(const lv::geometry::Surface& surface);

// Full type names of the two surface types the tessellation serves, for
// diagnostic lines.
inline constexpr std::string_view kModelingSurfaceTypeName =
    "lumovessa_kernel_modeling::geometry::surface::Surface";
inline constexpr std::string_view kStepSurfaceTypeName =
    "lumovessa_kernel_io::step::load::step_geometry::Surface";

// Negates every normal when, summed over all polygons (triangles, quads and
// the rest), the normals point against the polygons' winding; the winding
// stays.
void orient_mesh_normals(FaceMesh& mesh);

}  // namespace lv::meshing
