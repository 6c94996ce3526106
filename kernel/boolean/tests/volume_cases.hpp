#pragma once
// Boolean cases stated by the volume each operation must give: every result
// is a valid solid whose volume is within 1e-6 of the expected one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/boolean/boolean_driver.hpp"

namespace lv::boolean::test {

constexpr double kVolumeTolerance = 1e-6;

struct Expected {
  BooleanOp op;
  double volume;
};

// The one body of an exchange-file sample of the adapter's tests.
inline api::BodyHandle imported(const std::string& name) {
  const auto path = (std::filesystem::path(LV_TEST_DATA_DIR) / "../../../adapter/tests/data/step-samples" / name)
                        .lexically_normal();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto r = adapter::import_step(bytes);
  if (!r || r->bodies.size() != 1) throw std::runtime_error("cannot import " + name);
  return r->bodies.front().body;
}

// Each operation of a and b gives a valid solid of the expected volume.
inline void expect_volumes(const api::BodyHandle& a, const api::BodyHandle& b, std::initializer_list<Expected> cases) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(std::string(boolean_op_word(c.op)));
    const auto r = boolean(a, b, c.op);
    ASSERT_TRUE(r) << r.error().message;
    const auto report = adapter::check_solid_validity(solid(*r));
    EXPECT_TRUE(report.valid) << report.problem.value_or("");
    const auto props = adapter::body_mass_properties(*r);
    ASSERT_TRUE(props);
    EXPECT_NEAR(props->volume, c.volume, kVolumeTolerance);
  }
}

}  // namespace lv::boolean::test
