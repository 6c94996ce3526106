/*
 * Checks how measured edges and faces become the primitives that mates work on: axes, circles,
 * planes and points. Hand-written inputs go through the edge and face conversions first, then
 * lists of finished geometries go through unique_selector_geometry, which must reduce them to one
 * or refuse. The last test takes its faces from a cylinder mesh made by the kernel. Results arrive
 * as std::expected, so most checks compare a label on success and an error text on failure.
 */
#include "core/measure/mate_geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;

// Comparisons with NaN are false, so a plain "length below a limit" test would let such a
// direction through. One line case guards against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Folds success and failure into one string, so a single table column can expect either a label or
// an error.
std::string outcome(const std::expected<MateGeometry, std::string>& r) { return r ? r->label : r.error(); }

TEST(MateGeometry, EdgesAndFaces) {
  struct EdgeCase {
    EdgeGeometryInput input;
    const char* outcome;
  };
  // An absent vector and an unusable one give different texts: no direction at all is "without a
  // direction", while a zero or NaN one "has no direction". Each refused circle lacks one input or
  // has a zero axis, so the text shows which check fired.
  const EdgeCase edges[] = {
      {{.word = "line", .direction = Vector3{0, 0, 2}}, "line"},
      {{.word = "line"}, "line without a direction"},
      {{.word = "line", .direction = Vector3{0, 0, 0}}, "line has no direction"},
      {{.word = "line", .direction = Vector3{kNaN, 0, 1}}, "line has no direction"},
      {{.word = "circle", .centre = Point3{}, .radius = 2.0, .axis = Vector3{0, 0, 1}}, "circle"},
      {{.word = "arc", .centre = Point3{}, .radius = 2.0, .axis = Vector3{0, 0, 1}}, "arc"},
      {{.word = "circle", .radius = 2.0, .axis = Vector3{0, 0, 1}}, "circle without a centre"},
      {{.word = "circle", .centre = Point3{}, .radius = 2.0}, "circle without an axis"},
      {{.word = "circle", .centre = Point3{}, .radius = 2.0, .axis = Vector3{}}, "circle axis has no direction"},
      {{.word = "circle", .centre = Point3{}, .axis = Vector3{0, 0, 1}}, "circle without a radius"},
      // A curve word is refused even for a straight one.
      {{.word = "curve", .direction = Vector3{1, 0, 0}}, "mates need a straight or circular edge (this edge is free-form)"},
  };
  for (const EdgeCase& c : edges) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(outcome(edge_mate_geometry(c.input)), c.outcome);
  }
  // The direction of length 2 comes back as the unit vector (0, 0, 1), the point is kept, and the
  // axis of a line has no radius.
  const auto line = edge_mate_geometry({.word = "line", .point = {1, 2, 3}, .direction = Vector3{0, 0, 2}});
  EXPECT_EQ(std::get<MateAxis>(line->primitive), (MateAxis{std::nullopt, {1, 2, 3}, {0, 0, 1}}));

  struct FaceCase {
    FaceGeometryInput input;
    const char* outcome;
  };
  // Neither the cylinder nor the sphere needs a radius to be accepted, but both need a centre.
  const FaceCase faces[] = {
      {{.kind = FaceGeometryKind::Plane, .normal = Vector3{0, 3, 0}}, "plane"},
      {{.kind = FaceGeometryKind::Plane}, "planar face without a normal"},
      {{.kind = FaceGeometryKind::Plane, .normal = Vector3{}}, "face normal has no direction"},
      {{.kind = FaceGeometryKind::Cylinder, .axis = Vector3{0, 0, 1}, .centre = Point3{}}, "cylinder"},
      {{.kind = FaceGeometryKind::Cylinder, .axis = Vector3{0, 0, 1}}, "cylinder without an axis point"},
      {{.kind = FaceGeometryKind::Cylinder, .centre = Point3{}}, "cylinder without an axis"},
      {{.kind = FaceGeometryKind::Cylinder, .axis = Vector3{}, .centre = Point3{}}, "cylinder axis has no direction"},
      {{.kind = FaceGeometryKind::Sphere, .centre = Point3{}}, "sphere"},
      {{.kind = FaceGeometryKind::Sphere}, "sphere without a centre"},
      {{.kind = FaceGeometryKind::Other}, "mates need a planar, cylindrical or spherical face (this face is free-form)"},
  };
  for (const FaceCase& c : faces) {
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(outcome(face_mate_geometry(c.input)), c.outcome);
  }
  // A cylinder without a radius keeps it absent.
  const auto bare = face_mate_geometry({.kind = FaceGeometryKind::Cylinder, .axis = Vector3{0, 0, 1}, .centre = Point3{}});
  EXPECT_FALSE(std::get<MateAxis>(bare->primitive).radius.has_value());
}

TEST(MateGeometry, OneGeometryPerSelector) {
  const auto plane = [](Point3 o, Vector3 n) { return MateGeometry{MatePlane{o, n}, "plane"}; };
  const auto cyl = [](Point3 o, std::optional<double> r) { return MateGeometry{MateAxis{r, o, {0, 0, 1}}, "cylinder"}; };
  const auto sphere = [](Point3 c, double r) { return MateGeometry{MatePoint{r, c}, "sphere"}; };
  const auto circle = [](Point3 c, double r, const char* label) {
    return MateGeometry{MateCircle{c, {0, 0, 1}, r}, label};
  };
  struct Case {
    const char* name;
    std::vector<MateGeometry> matches;
    bool agree;
  };
  // Planes agree when the normals match and the origins differ only within the plane: (9, 9, 5)
  // and (0, 0, 5) do. Cylinders may slide along their common axis, as from z = 0 to z = 9, but not
  // sideways. Radii 5 and 5.0000001 differ by 1e-7, under the 1e-6 passed in, whereas a known
  // radius never matches an absent one. Spheres compare by centre alone, so radii 2 and 3 agree.
  const Case cases[] = {
      {"coplanar, same normal", {plane({0, 0, 5}, {0, 0, 1}), plane({9, 9, 5}, {0, 0, 1})}, true},
      {"coplanar, opposite normals", {plane({0, 0, 5}, {0, 0, 1}), plane({9, 9, 5}, {0, 0, -1})}, false},
      {"radii 5 and 5.0000001", {cyl({0, 0, 0}, 5.0), cyl({0, 0, 9}, 5.0000001)}, true},
      {"radius and none", {cyl({0, 0, 0}, 5.0), cyl({0, 0, 9}, std::nullopt)}, false},
      {"parallel, off axis", {cyl({0, 0, 0}, 5.0), cyl({1, 0, 0}, 5.0)}, false},
      {"spheres, one centre", {sphere({1, 1, 1}, 2), sphere({1, 1, 1}, 3)}, true},
      {"full circle and arc", {circle({0, 0, 0}, 4, "circle"), circle({0, 0, 0}, 4, "arc")}, true},
      {"two rims of a hole", {circle({0, 0, 0}, 4, "circle"), circle({0, 0, 10}, 4, "circle")}, false},
      {"plane and axis", {plane({0, 0, 0}, {0, 0, 1}), cyl({0, 0, 0}, 1.0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = unique_selector_geometry(c.matches, "edge", 1e-6);
    EXPECT_EQ(merged.has_value(), c.agree);
    // The merged geometry is the first match, not an average, so the order of the matches decides
    // which origin and radius the mate gets.
    if (merged) { EXPECT_EQ(*merged, c.matches.front()); }
    if (!merged) {
      // Every case holds two matches, hence the fixed count, and the noun comes from the second
      // argument.
      EXPECT_EQ(merged.error(),
                "the edge selector matched 2 edges with different geometry; a mate needs one (add near, normal, plane or "
                "radius)");
    }
  }
  EXPECT_EQ(unique_selector_geometry({}, "face", 1e-6).error(), "the face selector matched nothing");
}

TEST(MateGeometry, MeshFaces) {
  const interface::KernelObject kernel;
  const api::MeshBuffers mesh =
      kernel.tessellate_body(kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4.0, 10.0).value(), 0.01).value();
  bool cylinder = false;
  bool plane = false;
  for (const std::uint32_t id : mesh.face_ids) {
    const auto g = mesh_face_mate_geometry(mesh, id);
    ASSERT_TRUE(g.has_value()) << g.error();
    if (const auto* axis = std::get_if<MateAxis>(&g->primitive)) {
      cylinder = true;
      EXPECT_EQ(g->label, "cylinder");
      // The radius is recovered from flat triangles, so it is compared within 0.01 and not
      // exactly.
      EXPECT_NEAR(*axis->radius, 4.0, 0.01);
    } else {
      plane = std::holds_alternative<MatePlane>(g->primitive);
    }
  }
  // Without these two flags the loop would also pass on a mesh whose face_ids is empty.
  EXPECT_TRUE(cylinder);
  EXPECT_TRUE(plane);
  EXPECT_EQ(mesh_face_mate_geometry(mesh, 9999).error(), "no face 9999");
}

}  // namespace
}  // namespace lv::measure
