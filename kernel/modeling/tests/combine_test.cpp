#include "kernel/modeling/combine.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/shell_containment.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {
namespace {

using core::Point3;

TEST(CombineBodies, FacesOfEveryInputInOrder) {
  const auto a = make_box({0, 0, 0}, {1, 1, 1}).value();
  const auto b = make_box({5, 0, 0}, {6, 1, 1}).value();
  const api::BodyHandle inputs[] = {a, b};
  const auto combined = combine_bodies(inputs);
  ASSERT_TRUE(combined.has_value());
  const auto& s = *topology::solid_of(*combined).value();
  ASSERT_EQ(s.boundaries.size(), 1u);
  const auto& faces = s.boundaries[0].faces;
  ASSERT_EQ(faces.size(), 12u);
  const auto& fa = topology::solid_of(a).value()->boundaries[0].faces;
  const auto& fb = topology::solid_of(b).value()->boundaries[0].faces;
  for (std::size_t i = 0; i < 6; ++i) {
    // Shared surfaces and edges, the first box first.
    EXPECT_EQ(faces[i].identity(), fa[i].identity());
    EXPECT_EQ(faces[6 + i].identity(), fb[i].identity());
    EXPECT_TRUE(faces[i].boundaries[0].edges[0].same(fa[i].boundaries[0].edges[0]));
    EXPECT_EQ(faces[i].orientation, fa[i].orientation);
  }
  // Every face keeps its own face attributes under a number of its own,
  // even where the inputs' ids repeat.
  topology::Solid with_ids = *topology::solid_of(a).value();
  std::uint64_t id = 1;
  for (auto& f : with_ids.boundaries[0].faces) {
    f.id = id;
    with_ids.attributes.faces.attrs["name"].values[id] = std::string("a") + std::to_string(id);
    ++id;
  }
  topology::Solid other = with_ids;
  for (auto& [key, value] : other.attributes.faces.attrs["name"].values) value = std::string("b") + std::to_string(key);
  const api::BodyHandle twice[] = {solid_handle(with_ids), solid_handle(other)};
  const auto doubled = combine_bodies(twice).value();
  const auto& combined_solid = *topology::solid_of(doubled).value();
  const auto& doubled_faces = combined_solid.boundaries[0].faces;
  ASSERT_EQ(doubled_faces.size(), 12u);
  const auto& names = combined_solid.attributes.faces.attrs.at("name").values;
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(doubled_faces[i].id, i + 1);
    EXPECT_EQ(std::get<std::string>(names.at(i + 1)), (i < 6 ? "a" : "b") + std::to_string(i % 6 + 1));
  }
  EXPECT_EQ(combined_solid.id_allocator.next, 13u);
}

TEST(CombineBodies, EmptyListAndRefusedInputs) {
  const auto empty = combine_bodies({});
  ASSERT_TRUE(empty.has_value());
  const auto& s = *topology::solid_of(*empty).value();
  ASSERT_EQ(s.boundaries.size(), 1u);
  EXPECT_TRUE(s.boundaries[0].faces.empty());

  struct Other : api::Body {};
  const PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = face_from_profile(xy, profile::Circle{{0, 0}, 1}, {}).value();
  const auto box = make_box({0, 0, 0}, {1, 1, 1}).value();
  const auto mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "x");
  for (const auto& bad : {face, mesh, api::BodyHandle::make<Other>()}) {
    const api::BodyHandle inputs[] = {box, bad};
    EXPECT_FALSE(combine_bodies(inputs).has_value());
  }
}

// Five triangles whose edge starts are the 15 points, in order.
std::vector<topology::Face> triangles_through(const std::vector<Point3>& points) {
  std::vector<topology::Face> faces;
  for (std::size_t k = 0; k + 2 < points.size(); k += 3) {
    const topology::Vertex a(points[k]), b(points[k + 1]), c(points[k + 2]);
    auto face = attach_plane({topology::Wire{{new_edge_checked(a, b), new_edge_checked(b, c), new_edge_checked(c, a)}}});
    faces.push_back(face.value());
  }
  return faces;
}

TEST(ContainingShells, MajorityOfFifteenSamples) {
  const auto cube = topology::solid_of(make_box({0, 0, 0}, {10, 10, 10}).value()).value()->boundaries[0].faces;
  const api::BoundingBox cube_box{{0, 0, 0}, {10, 10, 10}};
  const api::BoundingBox small{{4, 4, 4}, {6, 6, 6}};
  // The first n of the 15 points inside the cube, the rest outside; the
  // tested shell's box is given inside the cube either way.
  const auto points = [](int inside) {
    std::vector<Point3> out;
    for (int k = 0; k < 15; ++k) {
      const double t = 1.0 + 0.37 * k;
      out.push_back(k < inside ? Point3{t, 5.0 + 3.0 * std::sin(2.0 * k), 5.0 + 3.0 * std::cos(1.0 * k)} : Point3{20.0 + t, 5.0 + 2.0 * std::sin(k), 3.0 + std::cos(3.0 * k)});
    }
    return out;
  };
  for (const int inside : {8, 7, 15, 0}) {
    SCOPED_TRACE(inside);
    ShellSet set{{cube, triangles_through(points(inside))}, {cube_box, small}, {}};
    ContainingShells containing(set, 1, 0, 2);
    const auto found = containing.next();
    EXPECT_EQ(found.has_value(), inside >= 8);
    EXPECT_EQ(found.value_or(0), 0u);
    EXPECT_FALSE(containing.next().has_value());
    // The candidate's classifier was built, the tested shell's was not.
    ASSERT_EQ(set.classifiers.size(), 2u);
    EXPECT_TRUE(set.classifiers[0].has_value());
    EXPECT_FALSE(set.classifiers[1].has_value());
  }
}

TEST(ContainingShells, BoxTestAndOrder) {
  // Three nested cubes and one beside them.
  const auto cube = [](double lo, double hi) {
    return topology::solid_of(make_box({lo, lo, lo}, {hi, hi, hi}).value()).value()->boundaries[0].faces;
  };
  const auto box = [](double lo, double hi) { return api::BoundingBox{{lo, lo, lo}, {hi, hi, hi}}; };
  ShellSet set{{cube(0, 10), cube(1, 9), cube(2, 8), cube(20, 21)},
               {box(0, 10), box(1, 9), box(2, 8), box(20, 21)},
               {}};
  ContainingShells innermost(set, 2, 0, 4);
  EXPECT_EQ(innermost.next(), std::optional<std::size_t>(0));
  EXPECT_EQ(innermost.next(), std::optional<std::size_t>(1));
  EXPECT_EQ(innermost.next(), std::nullopt);
  // Never itself, and only within the range.
  ContainingShells self(set, 0, 0, 4);
  EXPECT_EQ(self.next(), std::nullopt);
  ContainingShells ranged(set, 2, 1, 2);
  EXPECT_EQ(ranged.next(), std::optional<std::size_t>(1));
  EXPECT_EQ(ranged.next(), std::nullopt);
  // The beside cube was never a candidate past the box test.
  EXPECT_FALSE(set.classifiers[3].has_value());

  // A box that touches the candidate's within the slack (1e-6 of the
  // diagonal, about 1.7e-5 here) passes; one that sticks out beyond it on
  // one axis does not.
  ShellSet touching{{cube(0, 10), cube(1, 9)}, {box(0, 10), api::BoundingBox{{1, 1, 1}, {9, 9, 10 + 1.7e-5}}}, {}};
  EXPECT_EQ(ContainingShells(touching, 1, 0, 2).next(), std::optional<std::size_t>(0));
  ShellSet sticking{{cube(0, 10), cube(1, 9)}, {box(0, 10), api::BoundingBox{{1, 1, 1}, {9, 9, 10 + 1.8e-5}}}, {}};
  EXPECT_EQ(ContainingShells(sticking, 1, 0, 2).next(), std::nullopt);
  // No box, no answer; ranges beyond the lists hold no shells.
  ShellSet boxless{{cube(0, 10), cube(1, 9)}, {box(0, 10), std::nullopt}, {}};
  EXPECT_EQ(ContainingShells(boxless, 1, 0, 2).next(), std::nullopt);
  EXPECT_EQ(ContainingShells(set, 2, 0, 100).next(), std::optional<std::size_t>(0));
  EXPECT_EQ(ContainingShells(set, 50, 0, 4).next(), std::nullopt);
}

}  // namespace
}  // namespace lv::modeling
