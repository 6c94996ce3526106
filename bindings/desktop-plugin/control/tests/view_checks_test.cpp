/*
 * Runs the two view checks over tables of JSON texts, each paired with the exact refusal expected,
 * where an empty text means the request must be accepted. Each row is parsed, handed to the
 * validator and its outcome passed to expect_check together with that text. Because whole messages
 * are compared, rewording a refusal in the checks needs the same change here. Several rows hold
 * two mistakes at once and so also pin down which check runs first.
 */
#include "bindings/desktop-plugin/control/view_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/tests/check_fixture.hpp"
#include "core/document/tests/part_fixture.hpp"

namespace lv::desktop_plugin::control {
namespace {

using document::testing::parse_json;
using testing::expect_check;

// These texts are written out here and not shared with the checks' own constants, so a changed
// message shows up as a failing test.
constexpr std::string_view kNothing = "nothing to change: give view, from, projection, section or modelId";
constexpr std::string_view kBadView = "view must be front, back, left, right, top, bottom or iso";
constexpr std::string_view kNeedsFrom = R"(a custom view needs "from": [x, y, z] (finite numbers))";
constexpr std::string_view kZero = "a custom view direction must not be zero";

TEST(ViewChecks, SetViewSteps) {
  struct Case {
    std::string_view params;
    std::string_view error;
  };
  // Order matters in some rows: a modelId of 7 beside the view "nowhere" must report modelId, and
  // a projection of 1 beside the fit "yes" must report projection. A JSON null counts as absent,
  // so "from": null next to "top" is no conflict.
  const Case cases[] = {
      {R"({"view": "iso"})", ""},
      {R"({"view": "ISO"})", kBadView},
      {R"({"view": 3})", kBadView},
      {R"({"fit": false})", kNothing},
      {R"({"view": null, "fit": true})", kNothing},
      {"{}", kNothing},
      {"null", kNothing},
      {R"(["iso"])", kNothing},
      {R"({"modelId": "m1"})", ""},
      {R"({"view": "top", "from": [0, 0, 1]})", "give either view or from, not both"},
      {R"({"view": "top", "from": null})", ""},
      {R"({"modelId": 7, "view": "nowhere"})", "modelId must be a string"},
      {R"({"from": [1e-10, 0, 0]})", kZero},
      {R"({"from": [1e-9, 0, 0]})", ""},
      {R"({"from": [0, 0, -1], "name": 5})", ""},
      {R"({"from": [0, 0, 1, 0]})", kNeedsFrom},
      {R"({"from": "up"})", kNeedsFrom},
      {R"({"from": [0, "0", 1]})", kNeedsFrom},
      {R"({"projection": "perspective"})", R"(projection must be "ortho" or "persp")"},
      {R"({"projection": "persp", "fit": false})", ""},
      {R"({"section": {"axis": "X"}})", R"(invalid section: axis must be "x", "y" or "z")"},
      {R"({"section": "off"})", ""},
      {R"({"view": "top", "fit": "yes"})", "fit must be a boolean"},
      {R"({"view": "top", "projection": 1, "fit": "yes"})", R"(projection must be "ortho" or "persp")"},
  };
  for (const Case& c : cases) {
    // Names the JSON text in a failure message, since the rows share one assertion line.
    SCOPED_TRACE(c.params);
    expect_check(validate_set_view_params(parse_json(c.params)), c.error);
  }
}

TEST(ViewChecks, RenderViewEntries) {
  struct Case {
    std::string_view view;
    std::string_view error;
  };
  // An empty string is still a string, so it gets the unknown-view message with empty quotes,
  // while numbers, booleans, null and arrays get the general one. A null name passes but a numeric
  // name does not, and the extra member "zoom" is ignored.
  const Case cases[] = {
      {R"("front")", ""},
      {R"("iso")", ""},
      {R"("Front")",
       R"(unknown view 'Front'; use front, back, left, right, top, bottom, iso or {"from": [x, y, z]})"},
      {R"("")", R"(unknown view ''; use front, back, left, right, top, bottom, iso or {"from": [x, y, z]})"},
      {R"({"from": [1, -1, -1], "name": "under"})", ""},
      {R"({"from": [1, -1, -1], "name": null, "zoom": 2})", ""},
      {R"({"from": [1, -1, -1], "name": 4})", "a custom view name must be a string"},
      {R"({"name": "under"})", kNeedsFrom},
      {R"({"from": [0, 0, 0]})", kZero},
      {"4", R"(each view is a view name or {"from": [x, y, z]})"},
      {"true", R"(each view is a view name or {"from": [x, y, z]})"},
      {"null", R"(each view is a view name or {"from": [x, y, z]})"},
      {R"(["front"])", R"(each view is a view name or {"from": [x, y, z]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    expect_check(validate_view_spec(parse_json(c.view)), c.error);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin::control
