/*
 * Checks the parameter checks for commands that concern the user interface: the drawing export
 * format, optional flags, the scope of a render and the items of a selection. Each row's JSON goes
 * through one check, and its error text must match exactly or, where the row's text is empty,
 * there must be no error. Rows with several faults fix the order in which the checks run.
 */
#include "bindings/desktop-plugin/control/ui_param_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/tests/check_fixture.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::testing::parse_json;
using testing::expect_check;

// `n` selection items, the last one `last`.
std::string items(std::size_t n, std::string_view last = R"({"modelId": "m1", "kind": "body", "bodyId": "b1"})") {
  // Writes n - 1 faces and then `last`, so `last` sits at index n - 1. The loop compares i + 1
  // with n because n - 1 would wrap around for an unsigned zero; with n = 0 the result is an empty
  // array.
  std::string out = R"({"items": [)";
  for (std::size_t i = 0; i + 1 < n; ++i) out += R"({"modelId": "m1", "kind": "face", "bodyId": "b1", "id": 3},)";
  if (n > 0) out += last;
  return out + "]}";
}

TEST(UiParamChecks, DrawingExportFormatAndFlags) {
  struct Case {
    std::string_view params;
    std::optional<drawing::DrawingExportFormat> format;
    std::string_view error;
  };
  // The format is trimmed and matched without regard to case, but the message quotes the text as
  // it was given, spaces included: " Png " stays " Png ". A missing or null format is reported
  // like an empty text, while a number gets an error about its type.
  const Case cases[] = {
      {R"({"format": " PDF "})", drawing::DrawingExportFormat::Pdf, ""},
      {R"({"format": "SVG"})", drawing::DrawingExportFormat::Svg, ""},
      {R"({"format": "\tdxf\n"})", drawing::DrawingExportFormat::Dxf, ""},
      {R"({"format": "png"})", std::nullopt, R"(parameter 'format' must be "pdf", "dxf" or "svg" (got "png"))"},
      {R"({"format": " Png "})", std::nullopt, R"(parameter 'format' must be "pdf", "dxf" or "svg" (got " Png "))"},
      {"{}", std::nullopt, R"(parameter 'format' must be "pdf", "dxf" or "svg" (got ""))"},
      {R"({"format": null})", std::nullopt, R"(parameter 'format' must be "pdf", "dxf" or "svg" (got ""))"},
      {R"({"format": 1})", std::nullopt, "parameter 'format' must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto format = export_drawing_format_param(parse_json(c.params));
    if (c.format) {
      ASSERT_TRUE(format.has_value()) << format.error().message;
      EXPECT_EQ(*format, *c.format);
    } else {
      ASSERT_FALSE(format.has_value());
      EXPECT_EQ(format.error(), bad_request_error(std::string(c.error)));
    }
  }
  // Null reads as no value, which is kept apart from an explicit false, so a caller can tell a
  // flag that was not given from one that was switched off.
  EXPECT_EQ(optional_flag_param(parse_json(R"({"bomTable": null})"), "bomTable").value(), std::nullopt);
  EXPECT_EQ(optional_flag_param(parse_json(R"({"bomTable": false})"), "bomTable").value(), false);
  EXPECT_EQ(optional_flag_param(parse_json(R"({"bomTable": "yes"})"), "bomTable").error(),
            bad_request_error("parameter 'bomTable' must be a boolean"));
}

TEST(UiParamChecks, RenderScope) {
  constexpr std::string_view kScene =
      "scene: true renders every open model; do not combine it with modelId, isolate or hide";
  struct Case {
    std::string_view params;
    std::string_view error;
  };
  // With scene true, a null `hide` counts as not given, but an empty array counts as given and is
  // refused. The type of modelId is checked before that of scene. Members this check does not deal
  // with, such as width, pass with any value, and so do parameters that are not an object.
  const Case cases[] = {
      {R"({"scene": true, "hide": null})", ""},
      {R"({"scene": true, "hide": []})", kScene},
      {R"({"scene": true, "modelId": "m1"})", kScene},
      {R"({"scene": false, "modelId": "m1"})", ""},
      {R"({"scene": "yes"})", "scene must be a boolean"},
      {R"({"modelId": 1, "scene": "yes"})", "modelId must be a string"},
      {R"({"isolate": {"bodies": ["b1"]}})", ""},
      {R"({"isolate": {"bodies": []}})", "isolate.bodies must name at least one body"},
      {R"({"isolate": {"bodies": ["b1", ""]}})", "isolate.bodies must be an array of body ids"},
      {R"({"isolate": {"bodies": [1]}})", "isolate.bodies must be an array of body ids"},
      {R"({"isolate": {"bodies": null}})", "isolate.bodies must be an array of body ids"},
      {R"({"isolate": ["b1"]})", "isolate must be {bodies: [body ids]}"},
      {R"({"isolate": {}})", "isolate must be {bodies: [body ids]}"},
      {R"({"hide": []})", ""},
      {R"({"hide": "b1"})", "hide must be an array of body ids"},
      {R"({"width": "wide"})", ""},
      {"[1]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    expect_check(check_render_scope(parse_json(c.params)), c.error);
  }
}

TEST(UiParamChecks, SelectionItems) {
  // Expected for each face row below that lacks a usable bodyId or id, whichever of the two is at
  // fault.
  constexpr std::string_view kFaceNeedsId = "items[0]: a face needs bodyId and a numeric id";
  struct Case {
    std::string params;
    std::string_view error;
  };
  // The number of items is checked before the items themselves: 501 items ending in a bare 7 give
  // the error about the limit of 500. After that the first bad item is reported by its index from
  // zero, its modelId before its kind. An id has to be written as a non-negative integer, so 3.0
  // and 3e0 are refused although their value is whole.
  const Case cases[] = {
      {R"({"items": []})", ""},
      {"{}", "missing array parameter 'items' (empty to clear the selection)"},
      {R"({"items": null})", "missing array parameter 'items' (empty to clear the selection)"},
      {"[]", "missing array parameter 'items' (empty to clear the selection)"},
      {items(500), ""},
      {items(501, "7"), "at most 500 items"},
      {R"({"items": [{"modelId": "m1", "kind": "face", "bodyId": "b1", "id": 3}]})", ""},
      {R"({"items": [{"modelId": "m1", "kind": "face", "bodyId": "b1", "id": 3.0}]})", kFaceNeedsId},
      {R"({"items": [{"modelId": "m1", "kind": "face", "bodyId": "b1", "id": -3}]})", kFaceNeedsId},
      {R"({"items": [{"modelId": "m1", "kind": "face", "bodyId": "b1", "id": "3"}]})", kFaceNeedsId},
      {R"({"items": [{"modelId": "m1", "kind": "face", "bodyId": "b1", "id": 3e0}]})", kFaceNeedsId},
      {R"({"items": [{"modelId": "m1", "kind": "face", "id": 3}]})", kFaceNeedsId},
      {R"({"items": [{"modelId": "m1", "kind": "vertex", "bodyId": "b1"}]})",
       "items[0]: a vertex needs bodyId and a numeric id"},
      {R"({"items": [{"modelId": "m1", "kind": "body", "bodyId": "b1", "extra": 1}]})", ""},
      {R"({"items": [{"modelId": "m1", "kind": "body"}]})", "items[0]: a body needs bodyId"},
      {R"({"items": [{"modelId": "m1", "kind": "Face", "bodyId": "b1", "id": 3}]})",
       "items[0]: kind must be body, face, edge or vertex"},
      {R"({"items": [{"kind": "face"}]})", "items[0]: missing modelId"},
      {R"({"items": ["m1"]})", "items[0]: missing modelId"},
      {items(3, R"({"modelId": "m1", "kind": "edge", "bodyId": "b1"})"), "items[2]: a edge needs bodyId and a numeric id"},
      {R"({"items": [{"modelId": 1}, {"kind": 2}]})", "items[0]: missing modelId"},
  };
  for (const Case& c : cases) {
    // The rows with about 500 items are very long, so the trace shows only their first 160
    // characters.
    SCOPED_TRACE(c.params.substr(0, 160));
    expect_check(check_selection_items(parse_json(c.params)), c.error);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin::control
