// Files of kinds other systems write that once imported as mesh-only
// bodies or came out short, each kept small in tests/data/import-cases
// (written by OCCT or by hand): every one imports as exact, valid solids
// with the volume of its closed form.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/piece_count.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::adapter {
namespace {

std::string case_bytes(const std::string& name) {
  std::ifstream in(LV_TEST_DATA_DIR + "/import-cases/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two cones turned from one profile that touches the axis between them,
// r 4 h 6 below the apex and r 3 h 5 above: one closed shell that meets
// itself at the apex, a vertex of two fans of faces. It is one solid of
// two lumps, each with its cone's volume.
TEST(StepImportCases, ShellTouchingItselfAtAVertexIsASolidOfTwoLumps) {
  const auto imported = import_step(case_bytes("hourglass.step"));
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_TRUE(imported->warnings.empty()) << imported->warnings.front();
  const ImportedBody& body = imported->bodies.front();
  ASSERT_TRUE(body.exact);
  const ValidityReport report = check_validity(body.body);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto mass = body_mass_properties(body.body);
  ASSERT_TRUE(mass.has_value());
  const double lower = core::kPi * 16 * 6 / 3;
  const double upper = core::kPi * 9 * 5 / 3;
  EXPECT_NEAR(mass->volume, lower + upper, 1e-9 * (lower + upper));
  const auto pieces = piece_count(body.body);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 2u);
  // The pieces are measured on a coarse mesh, the larger first.
  EXPECT_NEAR((*pieces)[0].volume, lower, 0.01 * lower);
  EXPECT_NEAR((*pieces)[1].volume, upper, 0.01 * upper);
}

}  // namespace
}  // namespace lv::adapter
