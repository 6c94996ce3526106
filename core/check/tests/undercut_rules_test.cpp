#include "core/check/undercut_rules.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cmath>
#include <map>

#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Vector3;
using testing::block;
using testing::cut;
using testing::kernel_model;

// A 40 x 40 x 20 block with a T-slot along y machined from the top: a 6 mm
// neck over a 16 mm groove 6 mm high.
CheckModel t_slot() {
  api::BodyHandle body = cut(block({0, 0, 0}, {40, 40, 20}), block({17, -1, 12}, {23, 41, 21}));
  return kernel_model(cut(body, block({12, -1, 6}, {28, 41, 12})));
}

std::vector<CheckIssue> undercuts(const CheckModel& model, const std::vector<Vector3>& setups, Process process) {
  std::vector<CheckIssue> issues;
  check_undercuts(model, setups, Vector3::unit_z(), process, 0.1, issues);
  return issues;
}

// The face of the model whose plane normal is n and whose box holds p.
std::uint32_t face_at(const CheckModel& model, const Vector3& n, const core::Point3& p) {
  for (const CheckFace& f : model.faces) {
    if (!f.normal || core::dot(*f.normal, n) < 0.999) continue;
    if (p.x >= f.box_min.x - 1e-6 && p.x <= f.box_max.x + 1e-6 && p.y >= f.box_min.y - 1e-6 &&
        p.y <= f.box_max.y + 1e-6 && p.z >= f.box_min.z - 1e-6 && p.z <= f.box_max.z + 1e-6) {
      return f.face_id;
    }
  }
  ADD_FAILURE() << "no face";
  return 0;
}

TEST(UndercutRules, TSlotGrooveIsReachedFromNeitherSide) {
  const CheckModel model = t_slot();
  const std::vector<Vector3> setups{Vector3::unit_z(), Vector3{0, 0, -1}};
  const std::vector<CheckIssue> issues = undercuts(model, setups, Process::Cnc);
  const std::uint32_t left = face_at(model, Vector3::unit_x(), {12, 20, 9});
  const std::uint32_t right = face_at(model, -Vector3::unit_x(), {28, 20, 9});
  const std::uint32_t outer = face_at(model, Vector3::unit_x(), {40, 20, 10});
  std::map<std::uint32_t, const CheckIssue*> by_face;
  for (const CheckIssue& issue : issues) by_face[*issue.location.face_id] = &issue;
  for (const std::uint32_t face : {left, right}) {
    SCOPED_TRACE(face);
    ASSERT_TRUE(by_face.contains(face));
    const CheckIssue& issue = *by_face[face];
    EXPECT_EQ(issue.rule, "undercut");
    EXPECT_EQ(issue.severity, Severity::Warning);
    EXPECT_EQ(issue.message,
              fmt::format("Face {} cannot be reached by a tool along the setup directions [0, 0, 1], [0, 0, -1]", face));
    EXPECT_EQ(issue.suggestion,
              "Open the region to the tool (avoid overhanging lips, T-slots, internal grooves), or plan an extra setup "
              "(params.setups) or a special cutter.");
    EXPECT_EQ(issue.value, 100.0);
    EXPECT_FALSE(issue.limit.has_value());
    EXPECT_NEAR(*issue.location.size, std::hypot(40.0, 6.0), 1e-9);
    EXPECT_GT(issue.location.point.z, 6.0);
    EXPECT_LT(issue.location.point.z, 12.0);
  }
  // The outer walls and the neck see the tool.
  EXPECT_FALSE(by_face.contains(outer));
  EXPECT_FALSE(by_face.contains(face_at(model, Vector3::unit_x(), {17, 20, 16})));

  // Injection names the pull direction whatever the setups.
  const std::vector<CheckIssue> moulded = undercuts(model, {Vector3::unit_z()}, Process::Injection);
  ASSERT_FALSE(moulded.empty());
  EXPECT_EQ(moulded[0].message.substr(moulded[0].message.find(" is ")),
            " is an undercut: it cannot release along the pull direction ±[0, 0, 1]");
  EXPECT_EQ(moulded[0].suggestion,
            "Redesign so the face is visible from the parting line (open the feature to the top or bottom), or plan "
            "a side action / lifter.");

  // Along the slot a single setup reaches the groove walls; the faces that
  // look away from it are listed with that one direction.
  const std::vector<CheckIssue> along = undercuts(model, {Vector3::unit_y()}, Process::Cnc);
  ASSERT_FALSE(along.empty());
  for (const CheckIssue& issue : along) {
    EXPECT_NE(*issue.location.face_id, left);
    EXPECT_NE(*issue.location.face_id, right);
    EXPECT_TRUE(issue.message.ends_with("the setup directions [0, 1, 0]"));
  }
}

TEST(UndercutRules, PlainBlockAndHoles) {
  // Drilled holes are the hole rules' business; a plain block is open.
  const CheckModel model =
      kernel_model(cut(block({0, 0, 0}, {40, 40, 20}), testing::cylinder({-1, 20, 10}, Vector3::unit_x(), 3, 42)));
  ASSERT_EQ(model.holes.size(), 1u);
  EXPECT_TRUE(undercuts(model, {Vector3::unit_z(), -Vector3::unit_z()}, Process::Cnc).empty());
  // No direction at all: nothing reaches any face but the holes'.
  const std::vector<CheckIssue> none = undercuts(model, {}, Process::Cnc);
  EXPECT_EQ(none.size(), 6u);
  EXPECT_EQ(none[0].message, "Face " + std::to_string(*none[0].location.face_id) +
                                 " cannot be reached by a tool along the setup directions ");
}

}  // namespace
}  // namespace lv::check
