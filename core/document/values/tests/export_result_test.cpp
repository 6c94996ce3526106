/*
 * Checks that an export result is written as JSON with path and bytes first, and that warnings and
 * files appear only when their lists hold something.
 */
#include "core/document/values/export_result.hpp"

#include <gtest/gtest.h>

namespace lv::document {
namespace {

TEST(ExportResult, JsonLeavesOutEmptyLists) {
  std::string out;
  json::JsonWriter w(out);
  write_export_result(w, {"/tmp/a.dxf", 120, {}, {}});
  EXPECT_EQ(out, R"({"path":"/tmp/a.dxf","bytes":120})");
  std::string full;
  json::JsonWriter f(full);
  write_export_result(f, {"a.stl", 84, {"w"}, {"b.stl"}});
  EXPECT_EQ(full, R"({"path":"a.stl","bytes":84,"warnings":["w"],"files":["b.stl"]})");
}

}  // namespace
}  // namespace lv::document
