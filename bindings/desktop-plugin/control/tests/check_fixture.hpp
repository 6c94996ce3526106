#pragma once
// What the tests of the request checks share: a check's answer against the
// message it should refuse with (empty: it passes).

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_params.hpp"

namespace lv::desktop_plugin::control::testing {

inline void expect_check(const std::expected<void, ControlError>& checked, std::string_view error) {
  if (error.empty()) {
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
  } else {
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), bad_request_error(std::string(error)));
  }
}

}  // namespace lv::desktop_plugin::control::testing
