/*
 * Checks how a body becomes its finished form of mesh, box, volume and warning, how cached meshes
 * are reused, and how the profiling switch and its output line behave. Real bodies go through a
 * kernel whose answers a test can replace, so failures and bad data can be produced at will while
 * everything else stays real. The profiling tests run this program again as a child process, and
 * the two of them work as a pair through an environment variable and the exit status.
 */
#include "core/part/regen/finish_body.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {
namespace {

// Bodies are made directly from this one, so making them does not add to a TestKernel's count.
const interface::KernelObject kKernel;

// The real kernel with answers that a test replaces; counts the calls.
class TestKernel : public ModelerFinishKernel {
 public:
  TestKernel() : ModelerFinishKernel(kKernel) {}
  // Gets the real mesh and may alter it or return an error instead; it is not called when the real
  // tessellation fails.
  std::function<std::expected<api::MeshBuffers, api::KernelError>(api::MeshBuffers)> mesh_answer;
  // Two layers: an empty optional asks the real kernel, while a set one holds either a box or an
  // error to return. mass_answer works the same way.
  std::optional<std::expected<api::BoundingBox, api::KernelError>> box_answer;
  std::optional<std::expected<api::MassProperties, api::KernelError>> mass_answer;
  // Empty means that the real kernel is asked, so a test can force a reason but cannot force there
  // to be none.
  std::optional<std::string> reason_answer;
  // Counts tessellations, mass properties and validity checks; mesh_only_reason and bounding_box
  // do not add to it. Mutable because the overrides are const, atomic so that calls from several
  // threads are counted correctly.
  mutable std::atomic<int> calls{0};

  std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                    double tolerance) const override {
    ++calls;
    auto mesh = ModelerFinishKernel::tessellate_body(body, tolerance);
    if (mesh_answer && mesh) return mesh_answer(*mesh);
    return mesh;
  }
  std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const override {
    ++calls;
    return mass_answer ? *mass_answer : ModelerFinishKernel::body_mass_properties(body);
  }
  std::expected<adapter::ValidityReport, api::KernelError> check_validity(const api::BodyHandle& body) const override {
    ++calls;
    return ModelerFinishKernel::check_validity(body);
  }
  std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const override {
    return reason_answer ? reason_answer : ModelerFinishKernel::mesh_only_reason(body);
  }
  std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const override {
    return box_answer ? *box_answer : ModelerFinishKernel::bounding_box(body);
  }
};

BodyToFinish box_body() { return {"b0", "Body 1", kKernel.make_box({0, 0, 0}, {10, 20, 30}).value()}; }

// Needs f.mesh to be set, which the tests rely on even after a failed tessellation, where it
// decodes to an empty mesh.
api::MeshBuffers decoded(const FinishedBody& f) { return api::decode_kdm_mesh(*f.mesh).value(); }

// Whether every triangle side, taken by its end positions, is shared by an
// even number of triangles (faces carry their own copies of seam vertices).
bool closed(const api::MeshBuffers& m) {
  using Corner = std::array<float, 3>;
  // Compares positions, not indices, so copies of one vertex on two faces match only when their
  // floats are equal.
  const auto corner = [&](std::uint32_t i) { return Corner{m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]}; };
  std::map<std::pair<Corner, Corner>, int> sides;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      Corner a = corner(m.indices[t + k]);
      Corner b = corner(m.indices[t + (k + 1) % 3]);
      // A triangle with two equal corners, as can occur at a sphere's pole, has its other two
      // sides on the same segment. They count twice there, so skipping the zero-length side keeps
      // the count even.
      if (a == b) continue;
      // Neighbouring triangles may run along a shared side in opposite directions; ordering the
      // ends gives both the same key.
      if (b < a) std::swap(a, b);
      ++sides[{a, b}];
    }
  }
  for (const auto& [side, count] : sides) {
    // Even, not exactly two: four triangles may meet on one side.
    if (count % 2 != 0) return false;
  }
  // A mesh with no sides encloses nothing and so is not closed.
  return !sides.empty();
}

TEST(FinishBody, PrimitivesGetClosedMeshesAndTheirVolumes) {
  TestKernel kernel;
  struct Case {
    BodyToFinish body;
    double volume;
  };
  const Case cases[] = {
      {box_body(), 6000.0},
      {{"b1", "Body 2", kKernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, 5.0).value()}, std::numbers::pi * 20.0},
      {{"b2", "Body 3", kKernel.make_sphere({1, 2, 3}, 3.0).value()}, 4.0 / 3.0 * std::numbers::pi * 27.0},
  };
  for (const Case& c : cases) {
    const FinishedBody f = finish_body({kernel, {}}, c.body);
    EXPECT_EQ(f.id, c.body.id);
    EXPECT_EQ(f.name, c.body.name);
    EXPECT_TRUE(f.exact);
    EXPECT_EQ(f.warning, std::nullopt) << *f.warning;
    ASSERT_TRUE(f.volume.has_value()) << c.body.id;
    // The volume comes from the exact solid and so is held to 1e-12. The mesh volume below gets 2
    // percent, since flat triangles cut inside a curved face.
    EXPECT_NEAR(*f.volume, c.volume, 1e-12 * c.volume) << c.body.id;
    const api::MeshBuffers mesh = decoded(f);
    EXPECT_EQ(f.triangle_count, mesh.triangle_count());
    EXPECT_EQ(f.face_count, mesh.face_ranges.size());
    EXPECT_EQ(f.edge_count, mesh.edge_ranges.size());
    EXPECT_GT(f.triangle_count, 0u);
    EXPECT_TRUE(closed(mesh)) << c.body.id;
    const api::MeshBuffers meshes[] = {mesh};
    EXPECT_NEAR(api::mesh_mass_properties(meshes).volume, c.volume, 0.02 * c.volume) << c.body.id;
  }
}

// The solid's measure and the volume its display mesh encloses may differ by
// the mesh's chord tolerance times its area (the box's mesh is exact, its
// area 2200); a body whose faces measure more than that away from what its
// mesh encloses is not the solid it claims and says so.
TEST(FinishBody, AMeasureTheMeshDoesNotEncloseIsAWarning) {
  const BodyToFinish body = box_body();
  const api::MassProperties exact = kKernel.body_mass_properties(body.handle).value();
  // The area is 2 x (10 x 20 + 10 x 30 + 20 x 30) = 2200.
  const double allowance = kDisplayChordTolerance * 2200.0;
  struct Case {
    double volume;
    bool warned;
  };
  // 0.9 and 1.1 of the allowance lie just inside and just outside the limit, and the minus case
  // shows that the difference counts in both directions.
  for (const Case& c : {Case{6000.0, false}, Case{6000.0 + 0.9 * allowance, false},
                        Case{6000.0 - 0.9 * allowance, false}, Case{6000.0 + 1.1 * allowance, true},
                        Case{5000.0, true}}) {
    SCOPED_TRACE(c.volume);
    TestKernel kernel;
    api::MassProperties claimed = exact;
    claimed.volume = c.volume;
    kernel.mass_answer = claimed;
    const FinishedBody f = finish_body({kernel, {}}, body);
    ASSERT_TRUE(f.volume.has_value());
    // The claimed volume is reported as it is, with or without a warning.
    EXPECT_EQ(*f.volume, c.volume);
    if (!c.warned) {
      EXPECT_EQ(f.warning, std::nullopt) << *f.warning;
      continue;
    }
    // The mesh's volume comes first, then the claimed one, both with three decimals: "6000.000"
    // and "5000.000" in the last case.
    EXPECT_EQ(f.warning, fmt::format(fmt::runtime(kMeshVolumeMismatch), "6000.000", core::format_fixed(c.volume, 3)));
  }
}

TEST(FinishBody, KernelFailuresBecomeWarnings) {
  {
    TestKernel kernel;
    kernel.mesh_answer = [](api::MeshBuffers) -> std::expected<api::MeshBuffers, api::KernelError> {
      return std::unexpected(api::KernelError::cancelled());
    };
    kernel.box_answer = std::unexpected(api::KernelError::cancelled());
    const FinishedBody f = finish_body({kernel, {}}, box_body());
    EXPECT_EQ(f.warning, "tessellation failed: the operation was cancelled");
    EXPECT_EQ(decoded(f), api::MeshBuffers{});
    EXPECT_EQ(f.triangle_count, 0u);
    // The mass properties were not replaced, yet there is no volume once tessellation has failed.
    EXPECT_FALSE(f.volume.has_value());
    // With neither a kernel box nor mesh points to measure, the box stays empty.
    EXPECT_TRUE(f.bbox.is_empty());
  }
  {
    TestKernel kernel;
    kernel.mesh_answer = [](api::MeshBuffers m) -> std::expected<api::MeshBuffers, api::KernelError> {
      // A whole triple is added, so the number of indices stays a multiple of three; 999999 is far
      // beyond the vertices of a box mesh.
      m.indices.push_back(999999);
      m.indices.push_back(0);
      m.indices.push_back(1);
      return m;
    };
    const FinishedBody f = finish_body({kernel, {}}, box_body());
    ASSERT_TRUE(f.warning.has_value());
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // detail open.
    EXPECT_EQ(f.warning->rfind("render mesh invalid: ", 0), 0u) << *f.warning;
    EXPECT_EQ(f.triangle_count, 0u);
    EXPECT_EQ(f.bbox.max.z, 30.0);  // the kernel's box
  }
  {
    // Non-finite points: the warning, and the mesh box (the kernel's box is
    // unusable) ignores them.
    TestKernel kernel;
    kernel.mesh_answer = [](api::MeshBuffers m) -> std::expected<api::MeshBuffers, api::KernelError> {
      // Spoils x of the first vertex only. The other vertices still reach 0, 10 and 30, so the box
      // taken from the mesh comes out whole.
      m.positions[0] = std::numeric_limits<float>::quiet_NaN();
      return m;
    };
    kernel.box_answer = api::BoundingBox{{0, 0, 0}, {std::numeric_limits<double>::infinity(), 1, 1}};
    const FinishedBody f = finish_body({kernel, {}}, box_body());
    ASSERT_TRUE(f.warning.has_value());
    EXPECT_NE(f.warning->find("non-finite (NaN/infinite) coordinates were dropped"), std::string::npos);
    EXPECT_EQ(f.bbox.min.x, 0.0);
    EXPECT_EQ(f.bbox.max.x, 10.0);
    EXPECT_EQ(f.bbox.max.z, 30.0);
    // With another warning set, the non-finite text does not replace it.
    kernel.reason_answer = "no exact form";
    const FinishedBody g = finish_body({kernel, {}}, box_body());
    EXPECT_EQ(g.warning,
              "mesh-only body, it could not be converted to an exact solid (no exact form); it can be viewed, "
              "measured and exported but not edited");
    EXPECT_FALSE(g.exact);
  }
  {
    TestKernel kernel;
    kernel.box_answer = api::BoundingBox{{5, 0, 0}, {1, 1, 1}};  // min x above max x
    kernel.mass_answer = api::MassProperties{.volume = -3.0};
    // An inverted box is as unusable as an infinite one: the bounds checked below are those of the
    // mesh.
    const FinishedBody f = finish_body({kernel, {}}, box_body());
    EXPECT_EQ(f.bbox.min.x, 0.0);
    EXPECT_EQ(f.bbox.max.y, 20.0);
    EXPECT_FALSE(f.volume.has_value());  // a volume of 0 or less is absent
  }
}

TEST(FinishBody, ReusedBodiesComeFromTheFirstTableWithoutKernelCalls) {
  TestKernel kernel;
  const BodyToFinish body = box_body();
  FinishedBody first = finish_body({kernel, {}}, body);
  FinishedBody second = first;
  // Both tables hold the same body identity; the warning alone tells which of them answered.
  second.warning = "from the second table";
  const FinishedBodyTable a{{body_identity(body.handle), first}};
  const FinishedBodyTable b{{body_identity(body.handle), second}};
  // Read after the first finish, which makes calls of its own.
  const int before = kernel.calls.load();
  // Id and name come from the request, not from the table entry, since the same body can appear
  // under another name.
  const FinishedBody reused = finish_body({kernel, {&a, &b}}, {"b7", "Body 8", body.handle});
  EXPECT_EQ(kernel.calls.load(), before);
  EXPECT_EQ(reused.id, "b7");
  EXPECT_EQ(reused.name, "Body 8");
  EXPECT_EQ(reused.mesh, first.mesh);  // shared, not copied
  EXPECT_EQ(reused.warning, std::nullopt);
  EXPECT_EQ(reused.volume, first.volume);
  // With the tables swapped the other entry wins, so it is the order that decides and not what the
  // entries contain.
  EXPECT_EQ(finish_body({kernel, {&b, &a}}, body).warning, "from the second table");
}

TEST(MeshBodyToKdm, StoredBytesKeptOnlyWhenTheyDecode) {
  TestKernel kernel;
  const api::BodyHandle box = box_body().handle;
  const std::string text = kKernel.serialize_body(box).value();
  const auto fresh = mesh_body_to_kdm(kernel, text, {});
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  EXPECT_TRUE(fresh->tessellated_now);
  EXPECT_GT(fresh->triangle_count, 0u);

  const auto kept = mesh_body_to_kdm(kernel, text, fresh->mesh);
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->tessellated_now);
  EXPECT_EQ(kept->mesh, fresh->mesh);

  std::vector<std::uint8_t> damaged = fresh->mesh;
  // Half of the bytes no longer decode, so they must be replaced without an error.
  damaged.resize(damaged.size() / 2);
  const auto redone = mesh_body_to_kdm(kernel, text, damaged);
  ASSERT_TRUE(redone.has_value());
  EXPECT_TRUE(redone->tessellated_now);
  // Tessellating the same text again must give the same bytes.
  EXPECT_EQ(redone->mesh, fresh->mesh);

  const auto bad = mesh_body_to_kdm(kernel, "not a body", {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), kKernel.deserialize_body("not a body").error().message);

  kernel.mesh_answer = [](api::MeshBuffers) -> std::expected<api::MeshBuffers, api::KernelError> {
    return std::unexpected(api::KernelError::cancelled());
  };
  // With no stored mesh it has to tessellate, and the caller gets this fixed text instead of the
  // kernel's "cancelled".
  EXPECT_EQ(mesh_body_to_kdm(kernel, text, {}).error(), "the cached solid cannot be tessellated");
}

// The switch is read once per process: each value is tried in a fresh
// process (this test program run again for ProfilingChild.Report alone),
// which reads the switch, changes the variable and reads again.
constexpr const char* kChildMarker = "LV_PROFILE_TEST_CHILD";

TEST(ProfilingChild, Report) {
  // Skipped in a normal run; without the marker it would end the whole test program through _exit.
  if (std::getenv(kChildMarker) == nullptr) GTEST_SKIP() << "run by Profiling.SwitchIsReadOnce";
  // The variable is then set to the opposite value and read again. Exit status 1 means on, 0 off,
  // and 2 that the second reading differed; _exit keeps the test framework from setting a status
  // of its own.
  const bool first = profiling_enabled();
  ::setenv("LUMOVESSA_PROFILE", first ? "0" : "1", 1);
  ::_exit(first == profiling_enabled() ? (first ? 1 : 0) : 2);
}

TEST(Profiling, SwitchIsReadOnce) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  // Only an unset variable and exactly "0" mean off; "00" and even an empty value mean on.
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}, Case{"00", true},
                        Case{"yes", true}, Case{"", true}}) {
    // A fork alone would inherit a switch that this process may already have read, so the child
    // also replaces itself with a fresh run of the program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.value) {
        ::setenv("LUMOVESSA_PROFILE", c.value, 1);
      } else {
        ::unsetenv("LUMOVESSA_PROFILE");
      }
      ::setenv(kChildMarker, "1", 1);
      ::execl("/proc/self/exe", "profile-child", "--gtest_filter=ProfilingChild.Report", static_cast<char*>(nullptr));
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    // Status 3 comes from a failed exec and 2 from a changed reading, so neither can pass for on
    // or off.
    EXPECT_EQ(WEXITSTATUS(status), c.on ? 1 : 0) << (c.value ? c.value : "unset");
  }
}

TEST(Profiling, LineForm) {
  // Seconds are rounded to three decimals: 0.0125 becomes 0.013.
  EXPECT_EQ(profile_line("b0 tessellate", 0.0125), "  [profile] b0 tessellate: 0.013s\n");
  EXPECT_EQ(profile_line("b0 validity", 2.0), "  [profile] b0 validity: 2.000s\n");
}

}  // namespace
}  // namespace lv::part
