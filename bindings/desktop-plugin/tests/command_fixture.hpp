#pragma once
// What the command tests share: a program state over the real kernel,
// replies read as JSON values and a scratch folder per test.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/loopback.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/model_open.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"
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

// Opens the assembly "two.lvasm" written to the folder: a fixed box c1 from
// the part file "block.lvcad" beside it and a free embedded box c2 ("lid")
// 20 mm along x, both 10 mm cubes. Answers its model id ("" when it does not
// open, which fails the test).
inline std::string open_two_boxes(document::LumovessaState& state, const TempFolder& folder) {
  const auto part_text = [](std::string_view name) {
    return fmt::format(R"({{"schema": "lumovessa.part/1", "name": "{}", "units": "mm", "parameters": [], )"
                       R"("features": [{{"id": "f1", "type": "box", "size": [10, 10, 10], "corner": [0, 0, 0]}}]}})",
                       name);
  };
  auto doc = part::read_part_document(document::testing::parse_json(part_text("block")));
  EXPECT_FALSE(part::validate_part_document(*doc).has_value());
  folder.write("block.lvcad", part::serialize_part_file(*doc, {}, std::nullopt).value());
  const std::filesystem::path file = folder.write(
      "two.lvasm", fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Two", "components": [
            {{"id": "c1", "source": {{"path": "block.lvcad"}}, "fixed": true}},
            {{"id": "c2", "source": {{"part": {}}}, "transform": {{"position": [20, 0, 0]}}}}]}})",
                               part_text("lid")));
  auto opened = document::open_model_file(state, file);
  EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
  return opened ? opened->model_id : "";
}

}  // namespace lv::desktop_plugin::testing
