#pragma once
// How the Boolean driver recognises the configurations the face pipeline
// cannot handle: faces of both operands on one sphere, cylinder, cone or
// torus; a cylinder touching a plane or another cylinder along a straight
// line; planar faces of both operands in one plane. Faces are counted in
// face order (shells in order, faces of each shell in order, from 0).

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/api/bounding_box.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The kinds of analytic surface a face signature tells apart.
enum class SignatureKind : int { None = -1, Sphere = 0, Cylinder = 1, Cone = 2, Torus = 3 };

// The analytic surface that carries a face, by kind: a sphere (centre,
// radius), a cylinder (axis point, unit axis, radius), a cone (apex, unit
// axis, slope), a torus (centre, unit axis, major, minor radius).
// `fitted`: read off the analytic surface recognised in a free-form one,
// within the recognition's fit (kSameSurfaceShare of the model); otherwise
// read off the face's own surface, exact but for rounding.
struct FaceSignature {
  SignatureKind kind = SignatureKind::None;
  std::array<double, 8> values{};
  bool fitted = false;
};

// The box of a face's surface control net (B-spline and NURBS surfaces), or
// of a surface of revolution's profile control polygon turned a whole turn
// about its axis: a box holding the whole surface.
[[nodiscard]] std::optional<api::BoundingBox> face_control_box(const topology::Face& face);
// The box of all faces of the shells (planar faces by their boundary curves'
// end and control points); none as soon as one face has none.
[[nodiscard]] std::optional<api::BoundingBox> faces_box(std::span<const topology::Shell> shells);
// Per face of the shells: whether it may reach the box grown by margin.
[[nodiscard]] std::vector<bool> near_face_flags(std::span<const topology::Shell> shells,
                                                const std::optional<api::BoundingBox>& box, double margin);
[[nodiscard]] FaceSignature face_signature(const topology::Face& face, double scale);
// The torus of a face whose surface turns a circle about an axis in its
// plane and clear of it (a torus signature), else none. Only the coplanar stages
// read it: face_signature leaves such faces unrecognised.
[[nodiscard]] FaceSignature revolved_torus_signature(const topology::Face& face, double scale);

// The signatures of the faces of x near y, in face order, those of no kind
// dropped.
[[nodiscard]] std::vector<FaceSignature> surface_signatures(std::span<const topology::Shell> x,
                                                            std::span<const topology::Shell> y, double scale);
[[nodiscard]] bool same_surface(const FaceSignature& a, const FaceSignature& b, double e);
// The rounding of two signatures read off their faces' own surfaces: a few
// hundred units in the last place of their largest value (their centres'
// coordinates, their radii). Surfaces of two such signatures farther apart
// than this are two surfaces, however close.
[[nodiscard]] double signature_rounding(const FaceSignature& a, const FaceSignature& b);
// Whether a face of x and a face of y, each near the other operand, lie on
// one sphere, cylinder, cone or torus within `e` (the faces may still lie
// apart on it).
[[nodiscard]] bool share_curved_surface(const topology::Solid& x, const topology::Solid& y, double scale, double e);

struct ContactLine {
  std::string text;
  core::Point3 start;
  core::Point3 end;
};

// The section between two circles whose centres lie `between` apart and
// that cross a hair (a circle poking out of a larger one by the depth d, or
// two circles overlapping by d): to first order in d, 4/3 d sqrt(2 d / k),
// where k is the difference of the curvatures (the sum, for circles side by
// side). Zero where the circles do not cross, or lie within one another.
[[nodiscard]] double crossing_circles_section(double between, double r1, double r2);

// The segment along which a cylinder of one operand touches a plane or a
// cylinder of the other, with its sentence; nothing without one. A side
// sunk into a plane by more than the runs tell apart crosses it and does
// not touch it. `scale` is boolean_scale of the two, when the caller
// measured it already. Parallel sides that cross a hair along two lines
// touch along neither where the sliver between them (their
// crossing_circles_section times the length they share) holds more than
// `sliver_floor`: they are no line contact, and a result that keeps the
// sliver keeps it whole.
[[nodiscard]] std::optional<ContactLine> tangent_contact_line(
    const topology::Solid& a, const topology::Solid& b, std::optional<double> scale = std::nullopt,
    double sliver_floor = std::numeric_limits<double>::infinity());
// The contact line's sentence when the result's faces meet back to back
// along it (`scale` and `sliver_floor` as for tangent_contact_line).
[[nodiscard]] std::optional<std::string> check_tangent_contact(
    const topology::Solid& a, const topology::Solid& b, std::span<const topology::Shell> result,
    std::optional<double> scale = std::nullopt, double sliver_floor = std::numeric_limits<double>::infinity());

struct PlanarFaceRecord {
  bool planar = false;
  core::Point3 point;
  core::Vector3 normal;
};
[[nodiscard]] std::vector<PlanarFaceRecord> planar_face_records(std::span<const topology::Shell> shells);
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> coplanar_face_pairs(
    std::span<const PlanarFaceRecord> a, std::span<const PlanarFaceRecord> b, double tol);

// Whether two faces' boxes lie farther than `margin` apart along an axis
// (a face without a box is near everything).
[[nodiscard]] bool boxes_apart(const std::optional<api::BoundingBox>& x, const std::optional<api::BoundingBox>& y,
                               double margin);

// Whether two planar faces cross each other: the corners of either lie
// farther than `tol` on both sides of the other's plane. Faces whose
// normals agree to nine places (the coplanar pair test) may still cross
// so: a box and its copy turned by 1e-6 rad.
[[nodiscard]] bool planar_faces_cross(const topology::Face& face_a, const PlanarFaceRecord& plane_a,
                                      const topology::Face& face_b, const PlanarFaceRecord& plane_b, double tol);
// Whether two planar faces lie at an angle: the corners of either reach
// across more than `tol` of the other's plane, on both sides of it (they
// cross) or on one (they meet along a line, as a copy turned about an edge
// does with its original's face there), where parallel faces' corners all
// lie as far from it.
[[nodiscard]] bool planar_faces_tilted(const topology::Face& face_a, const PlanarFaceRecord& plane_a,
                                       const topology::Face& face_b, const PlanarFaceRecord& plane_b, double tol);

// The smallest distance between `above` and `below` of two parallel planar
// faces, one of each solid, whose boxes come within `below` of each other
// (a face without a box always does): `closest`. The faces of a thin
// overlap, or of a near miss, lie closer than a run's tolerance sees: this
// is how fine a run must be to tell them apart. `overlapping` is the
// smallest such distance of faces whose boxes also overlap across the
// plane: a run that takes those two faces for one plane moves material by
// the gap over their common area (a face without a box counts as
// overlapping). Faces that cross each other beyond `above`
// (planar_faces_cross) have no gap. A cylinder side whose axis runs along a
// plane of the other solid has the gap between its radius and the axis's
// height above the plane: sunk into the plane's face or clear of it by that
// much, it meets the face across a thin strip. Two cylinder sides with
// parallel axes, not coaxial, have the gap between the distance of their
// axes and the sum or the difference of their radii (their rims on a
// plane square to the axes come that near), and a straight edge between
// planar faces parallel to a side's axis the gap between its distance from
// the axis and the radius, where those are above four times the tolerance
// within which the two touch; so has a line of a curved face (a cylinder's
// seam) parallel to a planar face of the other solid, beside the face, the
// gap of its height over the plane. `edge_contact` is the widest gap of an
// edge between planar faces along a side, as above, that lies within that
// bound (and above `above`): no rung
// is run for it, and every rung takes the two for touching; the material
// between the edge's faces and the side is a sliver whose section is a
// triangle as high as the gap. `side_contact` is the least gap of two such
// sides that lies within that bound (and above `above`): the rungs take
// the sides for touching, and a rung fine enough to tell them apart is
// asked for only after every other has failed (alone where the sliver
// between sides that cross is material). `cap` is the smallest such
// gap of a sphere face and a plane face of the other whose boxes overlap
// across the plane: the height of the cap the plane cuts off the sphere
// face (or of the face's near miss), which the runs measure as they come
// and `closest` and `overlapping` leave out. A solid's faces on one sphere
// count together; where none holds the sphere's point farthest across the
// plane they reach only as far as their rims: the part of a cap beside
// another face of the solid is as thin.
struct PlaneGaps {
  std::optional<double> closest;
  std::optional<double> overlapping;
  std::optional<double> cap;
  std::optional<double> edge_contact;
  std::optional<double> side_contact;
  // The most material between two such sides that cross (their
  // crossing_circles_section times the span they share along the axis, or
  // the scale where a side has no box): what a rung taking them for
  // touching may lose.
  std::optional<double> side_contact_sliver;
  // `closest` where it is the gap of the rims of coaxial sides meeting end
  // to end (the others may be closer still).
  std::optional<double> rims;
  // The least height (between `above` and `below`) of a planar edge
  // between curved faces (a cylinder's seam, a torus's or a ball's meridian
  // or parallel circle) over a parallel planar face of the other solid
  // beside it: the plane crosses those faces that far from the edge, and a
  // run that takes the edge for standing on the plane takes that crossing
  // for the edge. The lines of curved faces count in `closest` as well.
  std::optional<double> edge_beside;
};
// Coaxial cylinder sides meeting end to end never touch, whatever their
// radii: their gap counts down to `rims_above` (`above` where none is
// given), the finest a run tells apart, rather than to the depth at which
// faces only touch.
[[nodiscard]] PlaneGaps closest_plane_gap(const topology::Solid& a, const topology::Solid& b, double above,
                                          double below, std::optional<double> rims_above = std::nullopt);

// Planar faces of the two solids that cross each other at a small angle
// (the sine of their normals' angle below `max_sine` and at least 1e-8,
// below which where they cross is lost in rounding; the rim of one
// reaches both sides of the other's plane, and their boxes come within
// the spread of each other): the smallest spread of such a pair, the
// farthest either face's rims reach from the other's plane (its corners,
// and the extremes of its circular arcs in closed form). A box and its
// copy turned by a hair cross so along every face; none where no faces
// cross so. `hair`: the same of the faces that cross so at a sine below
// 1e-8 but above 1e-12 (above the rounding of faces on one plane), which
// every run takes for one plane. `corner`: the least height of a corner of
// either face of a pair that crosses so at a sine of 1e-8 and more over the
// other's plane, leaving out corners that lie on their crossing (within a
// thousandth of the pair's spread of that plane): the thinnest sliver a
// corner of such a pair stands in.
struct TiltedCrossing {
  std::optional<double> spread;
  std::optional<double> hair;
  std::optional<double> corner;
};
[[nodiscard]] TiltedCrossing tilted_plane_crossing(const topology::Solid& a, const topology::Solid& b,
                                                   double max_sine);

// Of planar faces of the two solids that cross each other at a small angle
// (as tilted_plane_crossing takes them, the sine of their normals' angle in
// [1e-8, `max_sine`)): the least distance above `above` and below `below`
// of a corner of either face from a straight edge of the other. A corner of
// one operand that near an edge of the other stands that near the point
// where the edge crosses the corner's faces: a run whose tolerance spans
// it joins the two, and the faces through the joined point tent by as
// much. None where no corner lies so near.
[[nodiscard]] std::optional<double> tilted_corner_gap(const topology::Solid& a, const topology::Solid& b,
                                                      double max_sine, double above, double below);

using Triangle2 = std::array<core::Point2, 3>;
[[nodiscard]] std::vector<Triangle2> project_triangles(std::span<const Triangle> triangles, const core::Point3& origin,
                                                       const core::Vector3& first, const core::Vector3& second);

// The driver's scale measure of a solid: its box diagonal, 1 without a box.
[[nodiscard]] double solid_diagonal(std::span<const topology::Shell> shells);
// The same for a solid whose body keeps its box in `memo` (taken from there
// when an earlier operation measured it, kept there otherwise); without a
// memo measured.
[[nodiscard]] double solid_diagonal(const topology::Solid& solid, const topology::SolidMemo* memo);
// max(diagonals, 0.001), a NaN diagonal ignored.
[[nodiscard]] double boolean_scale(std::span<const topology::Shell> a, std::span<const topology::Shell> b);
[[nodiscard]] double boolean_scale(double diagonal_a, double diagonal_b);

}  // namespace lv::boolean
