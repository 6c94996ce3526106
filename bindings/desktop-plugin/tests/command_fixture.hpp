#pragma once
// What the command tests share: a program state over the real kernel,
// replies read as JSON values and a scratch folder per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bindings/desktop-plugin/loopback.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::desktop_plugin::testing {

inline std::shared_ptr<document::LumovessaState> fresh_state(std::shared_ptr<const interface::Kernel> kernel = nullptr) {
  return document::make_lumovessa_state(kernel ? std::move(kernel) : std::make_shared<interface::KernelObject>());
}

inline json::JsonValue reply_value(const Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.json;
  return document::testing::parse_json(reply.json);
}

using test_support::TempFolder;

}  // namespace lv::desktop_plugin::testing
