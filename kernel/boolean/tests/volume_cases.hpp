#pragma once
// Boolean cases stated by the volume each operation must give: every result
// is a valid solid whose volume is within 1e-6 of the expected one.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/boolean/boolean_driver.hpp"

namespace lv::boolean::test {

constexpr double kVolumeTolerance = 1e-6;

struct Expected {
  BooleanOp op;
  double volume;
};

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
