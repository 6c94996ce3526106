/*
 * Tests the functions that look inside a body handle: solid_of and face_of, which give a pointer
 * or an error, solid_memo_of and open_shell_of, which give a pointer or null, and
 * mesh_only_reason. The refusal tests run a table of bodies and compare message, hint and error
 * kind literally, so a change of wording in the kernel has to be made here too. Further tests
 * cover what a solid's memo keeps and the tolerance that model_tolerance derives from a list of
 * faces.
 */
#include "kernel/topology/body.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "kernel/topology/mesh_only_shell.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::topology {
namespace {

// The accepted solid comes first, so that the refusals below cannot pass merely because solid_of
// refuses everything.
TEST(Body, SolidOfRefusals) {
  struct Other : api::Body {};
  const auto face = Face::try_new({}, geometry::Plane{}).value();
  const auto solid = api::BodyHandle::make<SolidBody>(Solid::make({Shell{testing::box_faces()}}));
  auto ok = solid_of(solid);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->boundaries[0].faces.size(), 6u);

  struct Case { api::BodyHandle body; const char* message; std::optional<std::string> hint; api::KernelErrorKind kind; };
  // The mesh-only body has an error kind of its own and a hint; the other two share WrongBodyKind
  // and differ in the message.
  const Case cases[] = {
      {api::BodyHandle::make<Other>(), "shape belongs to another kernel", std::nullopt, api::KernelErrorKind::WrongBodyKind},
      {api::BodyHandle::make<FaceBody>(face), "expected a solid, got a face", std::nullopt,
       api::KernelErrorKind::WrongBodyKind},
      {api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), ""),
       "this body is mesh-only (it could not be converted to an exact solid: )",
       "a mesh-only body can be viewed, measured and exported but not edited", api::KernelErrorKind::MeshOnlyBody},
  };
  for (const auto& c : cases) {
    auto r = solid_of(c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().hint, c.hint);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

// The steps build on each other through the EdgeBox slot: the throw must leave it empty, the next
// call fills it with 7, and the call after that must return the stored 7 instead of computing 8.
TEST(Body, SolidMemoKeepsTheFirstFinishedValuePerSlot) {
  using Slot = SolidMemo::Slot;
  const auto body = api::BodyHandle::make<SolidBody>(Solid::make({Shell{testing::box_faces()}}));
  const SolidMemo* memo = solid_memo_of(body);
  ASSERT_NE(memo, nullptr);
  int computed = 0;
  // Counts its runs, so that computed == 1 shows the value came from a single run.
  const auto seven = [&] { ++computed; return 7; };
  // A computation that unwinds stores nothing.
  EXPECT_THROW((void)memo->get<int>(Slot::EdgeBox, []() -> int { throw std::runtime_error("stopped"); }),
               std::runtime_error);
  EXPECT_EQ(*memo->get<int>(Slot::EdgeBox, seven), 7);
  EXPECT_EQ(*memo->get<int>(Slot::EdgeBox, [] { return 8; }), 7);
  EXPECT_EQ(computed, 1);
  // Slots are apart, and a copy of the body's memo starts empty.
  EXPECT_EQ(*memo->get<int>(Slot::ExactIntegrals, [] { return 9; }), 9);
  // Copied while EdgeBox holds 7, so the 8 from the copy proves that the value was not taken
  // along.
  const SolidMemo copy = *memo;
  EXPECT_EQ(*copy.get<int>(Slot::EdgeBox, [] { return 8; }), 8);
  // Only a solid body has one.
  EXPECT_EQ(solid_memo_of(api::BodyHandle::make<FaceBody>(Face::try_new({}, geometry::Plane{}).value())), nullptr);
  EXPECT_EQ(solid_memo_of(api::BodyHandle{}), nullptr);
}

TEST(Body, FaceOfAndMeshOnlyReason) {
  struct Other : api::Body {};
  const auto face = api::BodyHandle::make<FaceBody>(Face::try_new({}, geometry::Plane{{0, 0, 7}, {1, 0, 7}, {0, 1, 7}}).value());
  auto ok = face_of(face);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(std::get<geometry::Plane>((*ok)->surface()).o, (core::Point3{0, 0, 7}));

  const auto solid = api::BodyHandle::make<SolidBody>(Solid::make({Shell{testing::box_faces()}}));
  const auto mesh = api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(),
                                                             "open shell");
  struct Case { const char* name; api::BodyHandle body; const char* message; std::optional<std::string> hint;
                api::KernelErrorKind kind; std::optional<std::string> reason; };
  const Case cases[] = {
      {"empty handle", api::BodyHandle{}, "shape belongs to another kernel", std::nullopt,
       api::KernelErrorKind::WrongBodyKind, std::nullopt},
      {"other kernel", api::BodyHandle::make<Other>(), "shape belongs to another kernel", std::nullopt,
       api::KernelErrorKind::WrongBodyKind, std::nullopt},
      {"solid", solid, "expected a face, got a solid", std::nullopt, api::KernelErrorKind::WrongBodyKind, std::nullopt},
      {"mesh-only", mesh, "this body is mesh-only (it could not be converted to an exact solid: open shell)",
       "a mesh-only body can be viewed, measured and exported but not edited", api::KernelErrorKind::MeshOnlyBody,
       "open shell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = face_of(c.body);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().hint, c.hint);
    EXPECT_EQ(r.error().kind, c.kind);
    // A reason comes back for the mesh-only body; the other rows give nullopt, the empty handle
    // included.
    EXPECT_EQ(mesh_only_reason(c.body), c.reason);
  }
  EXPECT_EQ(mesh_only_reason(face), std::nullopt);
}

// The nonzero expectations equal 1e-4 times the diagonal of the box around the vertices: 100 *
// 1e-4 = 0.01, and sqrt(1 + 1 + 1) * 1e-4 for the unit box. With no vertices, no extent or an
// infinite coordinate the tolerance is 0, not infinity or NaN.
TEST(Body, ModelTolerance) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A wire there and back between two vertices closes with just two edges, so a and b alone set
  // the extent of the face.
  const auto segment = [](core::Point3 a, core::Point3 b) {
    testing::PolyhedronBuilder builder({a, b});
    const geometry::Surface plane = geometry::Plane{};
    Wire w{{builder.edge(0, 1), builder.edge(1, 0)}};
    return Face::try_new({w}, plane).value();
  };
  struct Case { const char* name; std::vector<Face> faces; double expected; };
  const std::vector<Case> cases = {
      {"no faces", {}, 0.0},
      {"face without wires", {Face::try_new({}, geometry::Plane{}).value()}, 0.0},
      {"100 x 0 x 0", {segment({0, 0, 0}, {100, 0, 0})}, 0.01},
      {"unit box", testing::box_faces(), std::sqrt(3.0) * 1e-4},
      {"coinciding vertices", {segment({1, 1, 1}, {1, 1, 1})}, 0.0},
      {"infinite coordinate", {segment({0, 0, 0}, {kInf, 0, 0})}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Equal within 4 units in the last place, as the expected value for the box is itself rounded.
    EXPECT_DOUBLE_EQ(model_tolerance(c.faces), c.expected);
  }
}

TEST(Body, MeshOnlyOpenShell) {
  api::MeshOnlyBody bare(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "open surface");
  EXPECT_EQ(open_shell_of(bare), nullptr);

  // Another layer's shell type is not taken for an index-form shell.
  struct Foreign : api::MeshOnlyShell {};
  // Derived from api::MeshOnlyShell, so a test for a non-null pointer would not be enough:
  // open_shell_of has to tell the types apart.
  bare.open_shell = std::make_shared<const Foreign>();
  EXPECT_EQ(open_shell_of(bare), nullptr);

  const CompressedShell shell = compress_shell(testing::box_faces());
  bare.open_shell = make_mesh_only_shell(shell);
  const CompressedShell* kept = open_shell_of(bare);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->vertices, shell.vertices);
  EXPECT_EQ(kept->faces.size(), 6u);
}

}  // namespace
}  // namespace lv::topology
