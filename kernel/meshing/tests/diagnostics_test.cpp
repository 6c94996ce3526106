/*
 * Checks the meshing diagnostics through the process environment: which variables turn each switch
 * on, what the trace writes to stderr and how failure labels read. A guard object sets a variable
 * for one scope and puts the earlier state back, so cases do not leak into each other. The
 * environment belongs to the whole process, so the extra threads are joined at once.
 */
#include "kernel/meshing/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace lv::meshing {
namespace {

// Sets or clears one environment variable for the test's duration.
class EnvGuard {
 public:
  // A null value clears the variable, while "" sets it to an empty string, and the tests rely on
  // that difference. The old value is copied before setenv, which may invalidate the pointer
  // getenv returned.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, so the name must outlive the guard; the callers pass literals.
  const char* name_;
  // Empty when the variable was unset, so the destructor unsets it again instead of leaving an
  // empty value.
  std::optional<std::string> old_;
};

TEST(FaceDropTraceEnabled, EitherSwitchTurnsItOnAtEachCall) {
  struct Case {
    const char* face_drop;
    const char* mesh_trace;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {"", nullptr, true},
      {nullptr, "", true},
      {"1", "1", true},
  };
  for (const auto& c : cases) {
    EnvGuard a("KN_FACE_DROP", c.face_drop), b("KN_MESH_TRACE", c.mesh_trace);
    EXPECT_EQ(face_drop_trace_enabled(), c.expected);
    EXPECT_EQ(mesh_trace_enabled(), c.mesh_trace != nullptr);
  }
}

TEST(VerifiedFootpoint, OnlyAZeroTurnsItOffAndTheFirstReadSticks) {
  EXPECT_TRUE(verified_footpoint_from(nullptr));
  EXPECT_TRUE(verified_footpoint_from("1"));
  EXPECT_TRUE(verified_footpoint_from("00"));
  EXPECT_TRUE(verified_footpoint_from("false"));
  EXPECT_TRUE(verified_footpoint_from(""));
  EXPECT_TRUE(verified_footpoint_from("\xff"));
  EXPECT_FALSE(verified_footpoint_from("0"));
  // The flipped value is the opposite of the first answer, so a second read of the environment
  // would change the result whichever way it started.
  const bool first = verified_footpoint_enabled();
  EnvGuard flip("KN_MESH_VERIFIED_FOOTPOINT", first ? "0" : "1");
  EXPECT_EQ(verified_footpoint_enabled(), first);
}

TEST(BoundaryProjectionTrace, LabelsLinesWithThePerThreadFace) {
  // The face stays noted on a thread until the next face replaces it, so the
  // checks run on a thread of their own: a repeated run starts unlabelled.
  std::thread([] {
    {
      EnvGuard off("KN_DEBUG_BOUNDARY_PROJECTION", nullptr);
      note_current_face(7);  // not stored without the switch
      EXPECT_EQ(current_face_label(), "?");
      ::testing::internal::CaptureStderr();
      trace_boundary_projection_outcome(true);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    EnvGuard on("KN_DEBUG_BOUNDARY_PROJECTION", "");
    ::testing::internal::CaptureStderr();
    // Still "?" here, since face 7 was noted while the switch was off.
    trace_boundary_projection_outcome(false);
    note_current_face(12);
    trace_boundary_projection_outcome(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "BPROJ_OUTCOME face=? attempt=ladder ok=false\n"
              "BPROJ_OUTCOME face=12 attempt=ladder ok=true\n");
    std::string other;
    std::thread([&] { other = current_face_label(); }).join();
    EXPECT_EQ(other, "?");
    EXPECT_EQ(current_face_label(), "12");
  }).join();
}

TEST(FaceMeshFailure, Labels) {
  EXPECT_EQ(fmt::format("reason={}", FaceMeshFailure::UnboundedDomain), "reason=unbounded-domain");
  EXPECT_EQ(fmt::format("{}", FaceMeshFailure::BoundaryProjectionFailed),
            "boundary-projection-failed");
  EXPECT_EQ(face_failure_label(FaceMeshFailure::EmptyTessellation), "empty-tessellation");
}

}  // namespace
}  // namespace lv::meshing
