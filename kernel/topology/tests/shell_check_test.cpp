#include "kernel/topology/shell_check.hpp"

#include <gtest/gtest.h>

#include "kernel/core/fault.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

using testing::PolyhedronBuilder;

std::optional<TopologyError> check(const std::vector<Face>& faces) {
  auto r = shell_check(faces);
  if (r) return std::nullopt;
  return r.error();
}

TEST(ShellCheck, Box) {
  const auto box = testing::box_faces();
  EXPECT_EQ(check(box), std::nullopt);
  EXPECT_EQ(shell_condition(box), ShellCondition::Closed);
}

TEST(ShellCheck, FailuresInTestOrder) {
  struct Case { const char* name; std::vector<Face> faces; TopologyError error; std::optional<ShellCondition> condition; };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, TopologyError::EmptyShell, std::nullopt});
  {
    auto faces = testing::box_faces();
    faces[2].orientation = false;
    cases.push_back({"one flipped face", faces, TopologyError::NotClosedShell, ShellCondition::Regular});
  }
  {
    PolyhedronBuilder b(testing::unit_cube_points());
    cases.push_back({"single face", {b.face({0, 2, 3, 1})}, TopologyError::NotClosedShell, ShellCondition::Oriented});
  }
  {
    auto faces = testing::box_faces();
    faces.push_back(faces[0]);  // every edge of the bottom now used three times
    cases.push_back({"edge of three faces", faces, TopologyError::NotClosedShell, ShellCondition::Irregular});
  }
  {
    // Used four times: two matched pairs, still more than two faces at an edge.
    auto faces = testing::box_faces();
    faces.push_back(faces[0]);
    faces.push_back(faces[0]);
    faces.back().orientation = false;
    cases.push_back({"edge of four faces", faces, TopologyError::NotClosedShell, ShellCondition::Irregular});
  }
  {
    // Bottom and top flipped: their edges pair with the sides' in one
    // direction.
    auto faces = testing::box_faces();
    faces[0].orientation = false;
    faces[1].orientation = false;
    cases.push_back({"two flipped faces", faces, TopologyError::NotClosedShell, ShellCondition::Regular});
  }
  {
    auto faces = testing::box_faces();
    auto other = testing::box_faces(5.0);
    faces.insert(faces.end(), other.begin(), other.end());
    cases.push_back({"two boxes", faces, TopologyError::NotConnected, ShellCondition::Closed});
  }
  {
    // Two closed tetrahedra sharing one vertex cell: connected and closed,
    // but two fans meet at the shared vertex.
    PolyhedronBuilder first({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    std::vector<Vertex> shared{first.vertices[3], Vertex({1, 0, 2}), Vertex({0, 1, 2}), Vertex({0, 0, 3})};
    PolyhedronBuilder second(shared);
    auto faces = first.faces(testing::kTetrahedronFaces);
    auto more = second.faces(testing::kTetrahedronFaces);
    faces.insert(faces.end(), more.begin(), more.end());
    cases.push_back({"tetrahedra sharing a vertex", faces, TopologyError::NotManifold, ShellCondition::Closed});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.faces), c.error);
    if (c.condition) {
      EXPECT_EQ(shell_condition(c.faces), *c.condition);
    }
  }
  EXPECT_EQ(to_string(*check(cases[1].faces)), "This shell is not oriented and closed.");
  EXPECT_EQ(to_string(*check(cases.back().faces)), "This shell is not a manifold.");
}

TEST(ShellCheck, FacesWithoutWiresAndHolesAndSeams) {
  // A closed face with no boundary (a whole sphere) passes every test.
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1.0}};
  EXPECT_EQ(check({Face::try_new({}, sphere).value()}), std::nullopt);

  // A seam edge used twice by one face in opposite directions counts as two
  // opposite uses.
  Vertex a({1, 0, 0}), b({1, 0, 1});
  const Edge seam = Edge::make(a, b, geometry::Line{a.point(), b.point()});
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Face twice = Face::try_new({Wire{{seam, seam.inverse()}}}, plane).value();
  EXPECT_EQ(shell_condition(std::vector<Face>{twice}), ShellCondition::Closed);

  // A face with a hole whose vertices touch no edge of the outer wire.
  PolyhedronBuilder outer({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
  PolyhedronBuilder inner({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}});
  Face holed = Face::try_new({outer.loop({0, 1, 2, 3}), inner.loop({0, 3, 2, 1})}, plane).value();
  Face under = Face::try_new({outer.loop({0, 3, 2, 1}), inner.loop({0, 1, 2, 3})}, plane).value();
  EXPECT_EQ(check({holed, under}), std::nullopt);
}

TEST(ShellCheck, SolidMakeFaultsOnABadShell) {
  auto faces = testing::box_faces();
  faces[0].orientation = false;
  try {
    (void)Solid::make({Shell{faces}});
    FAIL() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "Solid::new: This shell is not oriented and closed.");
  }
}

TEST(ShellCheck, FaceComponents) {
  // Two boxes side by side (no vertex shared) and a face with a hole under
  // its mirror, interleaved: the holed pair hangs together through its
  // loops, and the components are numbered by the faces that first reach
  // them.
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  PolyhedronBuilder outer({{0, 0, -5}, {4, 0, -5}, {4, 4, -5}, {0, 4, -5}});
  PolyhedronBuilder inner({{1, 1, -5}, {2, 1, -5}, {2, 2, -5}, {1, 2, -5}});
  const Face holed = Face::try_new({outer.loop({0, 1, 2, 3}), inner.loop({0, 3, 2, 1})}, plane).value();
  const Face under = Face::try_new({outer.loop({0, 3, 2, 1}), inner.loop({0, 1, 2, 3})}, plane).value();
  const std::vector<Face> first = testing::box_faces();
  const std::vector<Face> second = testing::box_faces(3.0);
  std::vector<Face> faces{holed};
  std::vector<std::size_t> expected{0};
  for (std::size_t i = 0; i < first.size(); ++i) {
    faces.push_back(second[i]);
    expected.push_back(1);
    faces.push_back(first[i]);
    expected.push_back(2);
  }
  faces.push_back(under);
  expected.push_back(0);
  EXPECT_EQ(face_components(faces), expected);
  EXPECT_EQ(face_components(first), std::vector<std::size_t>(first.size(), 0));

  // A face without edges is a component of its own.
  const geometry::Surface sphere = geometry::SphericalSurface{geometry::Sphere{{9, 0, 0}, 1.0}};
  const std::vector<Face> with_sphere{first[0], Face::try_new({}, sphere).value(), first[2]};
  EXPECT_EQ(face_components(with_sphere), (std::vector<std::size_t>{0, 1, 0}));
}

}  // namespace
}  // namespace lv::topology
