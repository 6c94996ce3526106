/*
 * Checks how a BodyHandle resolves to a solid or a face, and how handles share ownership of a
 * body. Stub bodies replace real geometry; a table pairs each of them with the expected outcome of
 * resolve_solid and resolve_face, and the last test follows a body's lifetime through a weak_ptr.
 */
#include "kernel/api/body_handle.hpp"

#include <gtest/gtest.h>

namespace {

using lv::api::BodyHandle;
using lv::api::BodyKind;
using lv::api::KernelErrorKind;

struct TestSolid final : lv::api::KernelBody {
  BodyKind kind() const noexcept override { return BodyKind::Solid; }
};
struct TestFace final : lv::api::KernelBody {
  BodyKind kind() const noexcept override { return BodyKind::Face; }
};
// Derives from Body directly, not from KernelBody, which is what makes it a body of another
// kernel.
struct ForeignBody final : lv::api::Body {};

// The reason given here has to reappear inside the kMeshOnly text below.
BodyHandle mesh_only() {
  return BodyHandle::make<lv::api::MeshOnlyBody>(
      lv::api::MeshBuffers{}, lv::api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "shell 3 is open");
}

TEST(BodyHandle, ResolutionOfEachBodyKind) {
  constexpr const char* kMeshOnly =
      "this body is mesh-only (it could not be converted to an exact solid: shell 3 is open)";
  constexpr const char* kHint = "a mesh-only body can be viewed, measured and exported but not edited";
  struct Case {
    const char* name;
    BodyHandle body;
    const char* solid_error;  // nullptr: resolves
    KernelErrorKind solid_kind;
    const char* face_error;
    KernelErrorKind face_kind;
  };
  // Where the error is nullptr the kind beside it is only a filler and is not compared.
  const Case cases[] = {
      {"solid", BodyHandle::make<TestSolid>(), nullptr, {}, "expected a face, got a solid",
       KernelErrorKind::WrongBodyKind},
      {"face", BodyHandle::make<TestFace>(), "expected a solid, got a face", KernelErrorKind::WrongBodyKind,
       nullptr, {}},
      {"mesh-only", mesh_only(), kMeshOnly, KernelErrorKind::MeshOnlyBody, kMeshOnly,
       KernelErrorKind::MeshOnlyBody},
      {"other kernel", BodyHandle::make<ForeignBody>(), "shape belongs to another kernel",
       KernelErrorKind::WrongBodyKind, "shape belongs to another kernel", KernelErrorKind::WrongBodyKind},
      {"empty handle", BodyHandle(), "shape belongs to another kernel", KernelErrorKind::WrongBodyKind,
       "shape belongs to another kernel", KernelErrorKind::WrongBodyKind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto solid = lv::api::resolve_solid(c.body);
    const auto face = lv::api::resolve_face(c.body);
    // Runs the same checks over both results. The braced list needs one common tuple type, so the
    // two resolvers must return the same type.
    for (const auto& [result, error, kind] :
         {std::tuple{&solid, c.solid_error, c.solid_kind}, std::tuple{&face, c.face_error, c.face_kind}}) {
      if (error == nullptr) {
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, c.body.kernel_body());
        continue;
      }
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error().message, error);
      EXPECT_EQ(result->error().kind, kind);
      // Only mesh-only errors carry a hint; for the others its absence is checked too.
      if (kind == KernelErrorKind::MeshOnlyBody) {
        EXPECT_EQ(result->error().hint, kHint);
      } else {
        EXPECT_FALSE(result->error().hint.has_value());
      }
    }
  }
}

TEST(BodyHandle, ClonesShareTheBodyWhichDiesWithTheLastHandle) {
  std::weak_ptr<const lv::api::Body> watch;
  {
    auto body = std::make_shared<const TestSolid>();
    watch = body;
    // Moving the local pointer in leaves the handle as sole owner, so the count below is exactly 2
    // after one copy.
    BodyHandle a(std::move(body));
    BodyHandle b = a;
    EXPECT_TRUE(a.same_body(b));
    EXPECT_EQ(a.use_count(), 2);
    // A second body of the same type is not the same body: identity counts, not kind.
    EXPECT_FALSE(a.same_body(BodyHandle::make<TestSolid>()));
    EXPECT_NE(a.as<TestSolid>(), nullptr);
    EXPECT_EQ(a.as<TestFace>(), nullptr);
  }
  // Both handles ended with the block, and the weak_ptr does not keep the body alive.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
