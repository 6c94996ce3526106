// The guards of the direct-edit operations: an internal fault inside the
// work comes back as a crash error carrying the operation's label.

#include <gtest/gtest.h>

#include <string>

#include "kernel/adapter/delete_faces.hpp"
#include "kernel/adapter/face_classification.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/tests/analysis_fixtures.hpp"

namespace lv::adapter {
namespace {

TEST(DirectEditGuards, FaultsBecomeCrashErrorsWithTheLabel) {
  // A face whose edge curve faults when its range is read.
  const api::BodyHandle broken = testing::broken_edge_body();
  struct Case {
    std::string label;
    std::optional<api::KernelError> error;
  };
  const std::vector<std::uint32_t> face{0};
  const Case cases[] = {
      {"edit faces", edit_faces(broken, std::vector<FaceOffset>{{0, 1}}, {}).error()},
      {"delete faces", delete_faces(broken, face).error()},
      {"face distances", face_distances(broken, {0, 0, 0}).error()},
      {"face classification", classify_faces(broken).error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind, api::KernelErrorKind::KernelCrashed);
    EXPECT_TRUE(c.error->message.starts_with("kernel crashed during " + c.label + ": ")) << c.error->message;
  }
}

}  // namespace
}  // namespace lv::adapter
