// The viewport and selection tools through the server and a scripted
// desktop: argument reading, the refusals that send nothing, the requests
// sent, and the texts and images built from the replies.
#include "ai/mcp-server/src/server/view_tools.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Lead of each refusal made after the arguments were read but before anything is sent. The case
// tables leave it out and the checks add it back.
constexpr std::string_view kBadRequest = "Invalid arguments [bad_request]: ";

// The params of the one request a call sent, or "" when it sent none.
std::string sent_params(const ServerFixture& f) {
  const auto lines = f.requests();
  if (lines.empty()) return "";
  // Non-fatal, so a call that sent several requests is reported here and the last one is still
  // returned for comparison.
  EXPECT_EQ(lines.size(), 1u);
  // The text is compacted so that spacing does not matter. The expected params in the tables have
  // their keys in alphabetical order, whatever order the arguments came in.
  return compact(*parse(lines.back()).find("params"));
}

// The members are plain pointers. A case built from a std::string, such as the 501-item list,
// needs that string to outlive the table.
struct Exchange {
  const char* tool;
  const char* arguments;
  // The params sent, or "" when the call is refused before sending.
  const char* params;
  // The answer text (for a refusal: the message after the bad-request lead).
  const char* text;
};

// Runs each case on a fresh server whose desktop answers `reply`.
void check_exchanges(std::span<const Exchange> cases, const char* reply) {
  for (const Exchange& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.arguments));
    // A new fixture for each case keeps requests() down to this call's own traffic, which
    // sent_params relies on when it expects one line.
    ServerFixture f;
    const std::string answer = reply;
    // The reply is only the "result" or "error" member of the answer, not a whole message. The
    // handler captures its own copy of the text.
    f.serve([answer](const std::string&, const JsonValue&) { return answer; });
    const auto o = f.call(c.tool, c.arguments);
    // A failed ASSERT returns from this helper only: the remaining cases of the table are skipped,
    // but the calling test goes on with its next table.
    ASSERT_TRUE(o) << o.error().message;
    // For a refusal this compares "" with "", which proves that nothing went out to the desktop.
    EXPECT_EQ(sent_params(f), c.params);
    // Empty params mark the case as a refusal. A refusal still arrives as a normal tool result
    // with is_error set, not as a failed call, which is why the ASSERT above holds for both kinds.
    if (std::string_view(c.params).empty()) {
      EXPECT_TRUE(o->is_error);
      EXPECT_EQ(result_text(o), std::string(kBadRequest) + c.text);
    } else {
      EXPECT_FALSE(o->is_error);
      EXPECT_EQ(result_text(o), c.text);
    }
  }
}

// Covers arguments whose shape or type cannot be read at all. Values that read well but break a
// rule, such as a width of 63, belong to the request tests below and carry the bad-request lead.
TEST(ViewTools, ArgumentReadingFailuresSendNothing) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // The snake_case and camelCase spellings are one field, so giving both is a duplicate even when
  // the values agree. Records may also come as arrays, but then with every element: ["x",1] fails
  // for a section of three. Whole-number fields refuse 24.0 as well as 24.5, and names match
  // case-sensitively.
  const Case cases[] = {
      {"render_views", R"({"views":["front","under"]})", "data did not match any variant of untagged enum ViewSpec"},
      {"render_views", R"({"views":[{"from":[1,2]}]})", "data did not match any variant of untagged enum ViewSpec"},
      {"render_views", R"({"quality":"Render"})", "unknown variant `Render`, expected `standard` or `render`"},
      {"render_views", R"({"width":1024.5})", "invalid type: floating point `1024.5`, expected u32"},
      {"render_views", R"({"width":-1})", "invalid value: integer `-1`, expected u32"},
      {"render_views", R"({"isolate":{}})", "missing field `bodies`"},
      {"render_views", R"({"model_id":"m1","modelId":"m1"})", "duplicate field `model_id`"},
      {"set_view", R"({"view":"Front"})",
       "unknown variant `Front`, expected one of `front`, `back`, `left`, `right`, `top`, `bottom`, `iso`"},
      {"set_view", R"({"view":3})", "invalid type: integer `3`, expected string or map"},
      {"set_view", R"({"from":[1,2]})", "invalid length 2, expected an array of length 3"},
      {"set_view", R"({"from":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {"set_view", R"({"projection":"iso"})", "unknown variant `iso`, expected `ortho` or `persp`"},
      {"set_view", R"({"section":{"offset":5}})", "missing field `axis`"},
      {"set_view", R"({"section":["x",1]})", "invalid length 2, expected struct SectionArgs with 3 elements"},
      {"set_view", R"({"section":["x",1,true,4]})", "invalid length 4, expected fewer elements in array"},
      {"set_view", R"({"section":"x"})", "invalid type: string \"x\", expected struct SectionArgs"},
      {"set_view", R"({"fit":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"set_view", R"({"model_id":"m1","modelId":"m2"})", "duplicate field `model_id`"},
      // Members are read in key order: `fit` is reported before `view`.
      {"set_view", R"({"view":"Top","fit":1})", "invalid type: integer `1`, expected a boolean"},
      {"set_display_mode", "{}", "missing field `mode`"},
      {"set_display_mode", R"({"mode":"Zebra"})",
       "unknown variant `Zebra`, expected one of `shaded-edges`, `shaded`, `wireframe`, `hidden-lines`, `zebra`, "
       "`curvature`"},
      {"set_display_mode", R"({"mode":{"zebra":1}})", "invalid type: integer `1`, expected unit"},
      {"set_display_mode", R"({"mode":{"zebra":null,"shaded":null}})",
       "invalid value: map, expected map with a single key"},
      {"set_display_mode", R"({"mode":"curvature","kind":"MEAN"})",
       "unknown variant `MEAN`, expected one of `Gaussian`, `gaussian`, `Mean`, `mean`, `Max`, `max`, `Min`, `min`, "
       "`maxAbs`, `max_abs`"},
      {"set_display_mode", R"({"mode":"zebra","direction":"diagonal"})",
       "unknown variant `diagonal`, expected `vertical` or `horizontal`"},
      {"set_display_mode", R"({"mode":"zebra","stripes":-1})", "invalid value: integer `-1`, expected u32"},
      {"set_display_mode", R"({"mode":"zebra","stripes":24.0})", "invalid type: floating point `24.0`, expected u32"},
      {"set_display_mode", R"({"mode":"curvature","auto_range":true,"autoRange":true})",
       "duplicate field `auto_range`"},
      {"fit_view", R"({"model_id":"m1","modelId":"m1"})", "duplicate field `model_id`"},
      {"fit_view", R"({"model_id":7})", "invalid type: integer `7`, expected a string"},
      {"set_selection", "{}", "missing field `items`"},
      {"set_selection", R"({"items":"b0"})", "invalid type: string \"b0\", expected a sequence"},
      {"set_selection", R"({"items":["b0"]})", "invalid type: string \"b0\", expected struct SelectItem"},
      {"set_selection", R"({"items":[["m1","body","b0"]]})",
       "invalid length 3, expected struct SelectItem with 4 elements"},
      {"set_selection", R"({"items":[["m1","body","b0",null,1]]})",
       "invalid length 5, expected fewer elements in array"},
      {"set_selection", R"({"items":[{"model_id":"m1","modelId":"m1","kind":"body","body_id":"b0"}]})",
       "duplicate field `model_id`"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":"face","body_id":"b0","id":"12"}]})",
       "invalid type: string \"12\", expected u64"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":"face","body_id":"b0","id":12.5}]})",
       "invalid type: floating point `12.5`, expected u64"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":"face","body_id":"b0","id":-3}]})",
       "invalid value: integer `-3`, expected u64"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":"face"}]})", "missing field `body_id`"},
  };
  // One server serves the whole table, since no case may reach the desktop and so no traffic can
  // build up between them.
  ServerFixture f;
  // The handler would answer with success, so a call that got through would show up in requests()
  // below instead of being hidden by a failed reply.
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  for (const Case& c : cases) f.expect_unreadable(c.tool, c.arguments, c.message);
  EXPECT_TRUE(f.requests().empty());
}

// Checks which render_views calls go out and in what form. Repeated views are dropped before the
// limit of 8 is applied, defaults such as 800x600 are not sent, and ids, sizes and option
// combinations are checked first.
TEST(ViewTools, RenderViewsRequests) {
  // Twelve entries of which the last four repeat earlier ones (iso, top, the same direction and
  // front), so eight distinct views remain and the call is allowed.
  const std::string twelve_to_eight =
      R"({"views":["iso","front","top","right","left","back","bottom",{"from":[0,0,-1]},"iso","top",)"
      R"({"from":[0,0,-1]},"front"]})";
  // Nine entries with no repeat, because the two custom directions differ. One over the limit, and
  // the refusal reports the count 9.
  const std::string nine =
      R"({"views":["iso","front","top","right","left","back","bottom",{"from":[0,0,-1]},{"from":[1,0,0]}]})";
  // Size bounds are inclusive: 64 and 2048 pass, 63 and 2049 do not, and width is checked before
  // height. A direction counts as zero at 1e-10 but not at 2e-9. A model id is sent trimmed, while
  // a body id such as " b1" is only checked for being blank and goes out as given. A false scene
  // is left out of the params and does not clash with a model id.
  const Exchange cases[] = {
      {"render_views", "{}", "{}", "800x600"},
      {"render_views", R"({"views":["top","top","iso"]})", R"({"views":["top","iso"]})", "800x600"},
      {"render_views", twelve_to_eight.c_str(),
       R"({"views":["iso","front","top","right","left","back","bottom",{"from":[0.0,0.0,-1.0]}]})", "800x600"},
      {"render_views", nine.c_str(), "", "at most 8 views per call (got 9)"},
      // Same direction without names is one view; different names are two.
      {"render_views", R"({"views":[{"from":[0,0,-1]},{"from":[0,0,-1]}]})", R"({"views":[{"from":[0.0,0.0,-1.0]}]})",
       "800x600"},
      {"render_views", R"({"views":[{"from":[0,0,-1],"name":"a"},{"from":[0,0,-1],"name":"b"}]})",
       R"({"views":[{"from":[0.0,0.0,-1.0],"name":"a"},{"from":[0.0,0.0,-1.0],"name":"b"}]})", "800x600"},
      {"render_views", R"({"views":[{"from":[0,0,0]}]})", "",
       "a custom view needs a non-zero direction \"from\": [x, y, z]"},
      {"render_views", R"({"views":[{"from":[1e-10,0,0]}]})", "",
       "a custom view needs a non-zero direction \"from\": [x, y, z]"},
      {"render_views", R"({"views":[{"from":[2e-9,0,0]}]})", R"({"views":[{"from":[2e-9,0.0,0.0]}]})", "800x600"},
      // A bad direction in a repeat still refuses the call.
      {"render_views", R"({"views":[{"from":[1,0,0]},{"from":[1,0,0]},{"from":[0,0,0]}]})", "",
       "a custom view needs a non-zero direction \"from\": [x, y, z]"},
      {"render_views", R"({"width":64,"height":2048})", R"({"height":2048,"width":64})", "64x2048"},
      {"render_views", R"({"width":63})", "", "width must be between 64 and 2048 pixels (got 63)"},
      {"render_views", R"({"width":2049,"height":10})", "", "width must be between 64 and 2048 pixels (got 2049)"},
      {"render_views", R"({"height":63})", "", "height must be between 64 and 2048 pixels (got 63)"},
      {"render_views", R"({"scene":true,"model_id":"m1"})", "",
       "scene: true renders every open model; do not combine it with model_id, isolate or hide"},
      {"render_views", R"({"scene":true})", R"({"scene":true})", "800x600"},
      {"render_views", R"({"scene":false,"modelId":" m1 "})", R"({"modelId":"m1"})", "800x600"},
      {"render_views", R"({"model_id":"   "})", "", "model_id must not be empty"},
      {"render_views", R"({"isolate":{"bodies":[]}})", "", "isolate.bodies must name at least one body"},
      {"render_views", R"({"isolate":{"bodies":[" "]}})", "",
       "isolate.bodies must list body ids (get_model_info bodies[].id)"},
      {"render_views", R"({"isolate":{"bodies":[" b1"]},"hide":[]})", R"({"hide":[],"isolate":{"bodies":[" b1"]}})",
       "800x600"},
      {"render_views", R"({"hide":["b0",""]})", "", "hide must list body ids (get_model_info bodies[].id)"},
      {"render_views", R"({"environment":"outdoor"})", "",
       "environment only applies to quality \"render\"; add quality: \"render\""},
      {"render_views", R"({"environment":"outdoor","quality":"standard"})", "",
       "environment only applies to quality \"render\"; add quality: \"render\""},
      {"render_views", R"({"environment":"outdoor","quality":"render","background":"transparent"})",
       R"({"background":"transparent","environment":"outdoor","quality":"render"})", "800x600"},
      {"render_views", R"({"background":"environment","quality":"standard","includeReferences":false})",
       R"({"background":"environment","includeReferences":false,"quality":"standard"})", "800x600"},
      {"render_views", R"({"include_selection":true})", R"({"includeSelection":true})", "800x600"},
      {"render_views", R"({"section":{"axis":"z","offset":2.5},"projection":"persp"})",
       R"({"projection":"persp","section":{"axis":"z","offset":2.5}})", "800x600"},
  };
  // The text is checked only for the size it names.
  for (const Exchange& c : cases) {
    SCOPED_TRACE(c.arguments);
    ServerFixture f;
    // Every case gets the same single image, whatever views it asked for, because only the request
    // and the size in the text matter here.
    f.serve([](const std::string&, const JsonValue&) {
      return std::string(R"("result":{"images":[{"data":"iVBO","view":"iso"}]})");
    });
    const auto o = f.call(c.tool, c.arguments);
    ASSERT_TRUE(o);
    EXPECT_EQ(sent_params(f), c.params);
    // The text comes first in the content and the images follow, so index 0 works for a refusal
    // and for a success alike.
    const std::string text = std::get<protocol::TextContent>(o->content.at(0)).text;
    if (std::string_view(c.params).empty()) {
      EXPECT_EQ(text, std::string(kBadRequest) + c.text);
    } else {
      // The surrounding words pin the whole size: " at 64x2048 px," would not match a text that
      // says 164x2048. The size comes from the arguments and defaults, as the canned reply names
      // none.
      EXPECT_NE(text.find(fmt::format(" at {} px,", c.text)), std::string::npos) << text;
    }
  }
}

// Checks how a render_views reply is read: malformed ones become a protocol error, good ones
// become a text followed by the images in reply order, and a desktop error keeps its own code.
TEST(ViewTools, RenderViewsReplies) {
  const std::string protocol_lead = "Error [protocol_error]: unexpected reply from Lumovessa: ";
  const std::string protocol_hint =
      "\nHint: This is likely a version mismatch between lumovessa-mcp and Lumovessa. Retry once; if it persists, "
      "report it to the user.";
  struct Case {
    const char* result;
    const char* message;
  };
  // Image indexes count from zero, so a missing `data` in the second image is reported as image 1.
  // One bad image rejects the whole reply, even though the image before it was good. An empty
  // `data` string counts as missing.
  const Case failures[] = {
      {R"([])", "render_views result has no `images` array"},
      {R"({})", "render_views result has no `images` array"},
      {R"({"images":{}})", "render_views result has no `images` array"},
      {R"({"images":[]})", "render_views returned no images"},
      {R"({"images":[{"data":"AAAA"},{"mimeType":"image/png"}]})", "image 1 has no base64 `data`"},
      {R"({"images":[{"data":""}]})", "image 0 has no base64 `data`"},
      {R"({"images":["AAAA"]})", "image 0 has no base64 `data`"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.result);
    ServerFixture f;
    // The braces inside c.result need no escaping, since fmt only interprets the format string and
    // not its arguments.
    const std::string answer = fmt::format(R"("result":{})", c.result);
    f.serve([answer](const std::string&, const JsonValue&) { return answer; });
    const auto o = f.call("render_views");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->is_error);
    EXPECT_EQ(result_text(o), protocol_lead + c.message + protocol_hint);
  }

  ServerFixture f;
  // The first image has no mimeType and must come out as image/png. The second has a number as its
  // view, which the text names as "unknown" instead of rejecting the reply.
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("result":{"images":[{"data":"iVBORw0K","view":"iso"},)"
                       R"({"data":"/9j/4AAQ","mimeType":"image/jpeg","view":7}]})");
  });
  // Only the width is given, so the height keeps its default of 600 and the text reads 1024x600.
  const auto o = f.call("render_views", R"({"width":1024})");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->is_error);
  // One text and two images. This check is fatal because the lines below index the content
  // directly.
  ASSERT_EQ(o->content.size(), 3u);
  EXPECT_EQ(std::get<protocol::TextContent>(o->content[0]).text,
            "Rendered 2 view(s) of the current Lumovessa scene at 1024x600 px, in this order: iso, unknown. (Units mm, "
            "Z up; front looks along +Y.)");
  const auto& first = std::get<protocol::ImageContent>(o->content[1]);
  const auto& second = std::get<protocol::ImageContent>(o->content[2]);
  // The base64 text must come through character for character.
  EXPECT_EQ(first.base64_data, "iVBORw0K");
  EXPECT_EQ(first.mime_type, "image/png");
  EXPECT_EQ(second.base64_data, "/9j/4AAQ");
  EXPECT_EQ(second.mime_type, "image/jpeg");

  // A desktop error passes unchanged with its hint.
  ServerFixture g;
  // The handler gives an "error" member instead of a "result", which makes the fixture's desktop
  // refuse the call.
  g.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"ui_unavailable","message":"the Lumovessa window is not ready yet"})");
  });
  EXPECT_EQ(result_text(g.call("render_views")),
            "Lumovessa error [ui_unavailable]: the Lumovessa window is not ready yet\nHint: The Lumovessa window is "
            "not ready (still starting, or the window is closed). Wait a few seconds and retry, or ask the user to "
            "bring the Lumovessa window to the front.");
}

// Checks set_view in three rounds that differ in the desktop's reply, since parts of the answer
// text come from that reply and not from the arguments.
TEST(ViewTools, SetViewRequestsAndAnswers) {
  // Neither an empty call nor fit alone changes anything, so both are refused, and null counts as
  // not given. A length of 1e-9 is still a direction here, 1e-10 is not. Numbers are spelled
  // differently in the two outputs: 2.5e16 is sent as 2.5e+16 but shown as 2.5e16. The model id is
  // trimmed in the params, while the text shows it as typed. An axis of "off" sends just "off" and
  // drops the offset.
  const Exchange plain[] = {
      {"set_view", "{}", "", "nothing to change: give view, from, projection, section or model_id"},
      {"set_view", R"({"fit":true})", "", "nothing to change: give view, from, projection, section or model_id"},
      {"set_view", R"({"view":"front","from":[0,0,1]})", "", "give either view or from, not both"},
      {"set_view", R"({"view":"front","from":null})", R"({"view":"front"})",
       "In the user's Lumovessa window: the camera shows the front view."},
      {"set_view", R"({"view":{"top":null},"fit":false})", R"({"fit":false,"view":"top"})",
       "In the user's Lumovessa window: the camera shows the top view."},
      {"set_view", R"({"from":[0,0,0]})", "", "from must be a non-zero direction [x, y, z]"},
      {"set_view", R"({"from":[0,0,1e-10]})", "", "from must be a non-zero direction [x, y, z]"},
      {"set_view", R"({"from":[0.00001,-1,2.5e16]})", R"({"from":[0.00001,-1.0,2.5e+16]})",
       "In the user's Lumovessa window: the camera looks from direction [1e-5, -1.0, 2.5e16]."},
      {"set_view", R"({"from":[0,0,1e-9]})", R"({"from":[0.0,0.0,1e-9]})",
       "In the user's Lumovessa window: the camera looks from direction [0.0, 0.0, 1e-9]."},
      {"set_view", R"({"model_id":"   "})", "", "model_id must not be empty"},
      {"set_view", R"({"model_id":"m1","fit":false})", "",
       "model_id zooms to that model, which needs fit (leave fit out or true)"},
      {"set_view", R"({"model_id":" m1 "})", R"({"modelId":"m1"})",
       "In the user's Lumovessa window: zoomed to fit model  m1 ."},
      // No string `projection` in the reply: the piece is left out.
      {"set_view", R"({"projection":"persp"})", R"({"projection":"persp"})", "In the user's Lumovessa window: ."},
      {"set_view", R"({"section":{"axis":"off","offset":5}})", R"({"section":"off"})",
       "In the user's Lumovessa window: section view off."},
      {"set_view", R"({"section":["x",10,true]})", R"({"section":{"axis":"x","flip":true,"offset":10.0}})",
       "In the user's Lumovessa window: section view off."},
  };
  // This reply has neither a projection nor a section. The text therefore says "section view off"
  // even for the call that asked for a section on x.
  check_exchanges(plain, R"("result":{"ok":true})");

  // Pieces appear in a fixed order, joined by semicolons, and only for what the call asked about.
  // The first case says nothing of the section in the reply, the second nothing of the projection.
  // The offset of 12.5 was not requested, which shows that the section text is the desktop's own
  // state.
  const Exchange answered[] = {
      {"set_view", R"({"view":"iso","model_id":"m2","projection":"ortho"})",
       R"({"modelId":"m2","projection":"ortho","view":"iso"})",
       "In the user's Lumovessa window: the camera shows the iso view; zoomed to fit model m2; projection ortho."},
      {"set_view", R"({"section":{"axis":"x"}})", R"({"section":{"axis":"x"}})",
       "In the user's Lumovessa window: section view on ({\n  \"axis\": \"x\",\n  \"offset\": 12.5\n})."},
  };
  check_exchanges(answered, R"("result":{"projection":"ortho","section":{"axis":"x","offset":12.5}})");
  // A null section in the reply reads the same as a missing one.
  const Exchange null_section[] = {
      {"set_view", R"({"section":{"axis":"x"}})", R"({"section":{"axis":"x"}})",
       "In the user's Lumovessa window: section view off."},
  };
  check_exchanges(null_section, R"("result":{"section":null})");
}

// Checks set_display_mode: which options go with which mode, their ranges, the names sent to the
// desktop, and the extra sentence for curvature that depends on the reply.
TEST(ViewTools, DisplayModeRequests) {
  // An option counts as given even when it is false: zebra with auto_range false is refused with
  // this text. Null does not count, so shaded with a null kind passes.
  const char* curvature_only = "kind, min, max and auto_range apply to mode \"curvature\" only";
  const char* zebra_only = "stripes, width, direction and invert apply to mode \"zebra\" only";
  // Zebra and curvature add the advice to go back to shaded-edges, while plain shaded gets only
  // the first sentence.
  const char* zebra_text = "Display mode set to zebra. Call render_views to see it; set shaded-edges again when done.";
  const char* curvature_text =
      "Display mode set to curvature. Call render_views to see it; set shaded-edges again when done.";
  // Curvature kinds are sent in one spelling, so "max_abs" goes out as "maxAbs" and "Mean" as
  // "mean". A true auto_range is sent as "auto" and a false one is left out. Stripes run from 4 to
  // 96 and width from 0.1 to 0.9, ends included, but min must be strictly below max, so 0.5 with
  // 0.5 fails. A fixed min or max excludes the automatic range.
  const Exchange cases[] = {
      {"set_display_mode", R"({"mode":"shaded"})", R"({"mode":"shaded"})", "Display mode set to shaded."},
      {"set_display_mode", R"({"mode":"shaded","kind":null,"stripes":null})", R"({"mode":"shaded"})",
       "Display mode set to shaded."},
      {"set_display_mode", R"({"mode":"zebra"})", R"({"mode":"zebra"})", zebra_text},
      {"set_display_mode", R"({"mode":{"zebra":null},"stripes":4,"width":0.9,"direction":"horizontal","invert":true})",
       R"({"direction":"horizontal","invert":true,"mode":"zebra","stripes":4,"width":0.9})", zebra_text},
      {"set_display_mode", R"({"mode":"curvature","kind":"max_abs"})", R"({"kind":"maxAbs","mode":"curvature"})",
       curvature_text},
      {"set_display_mode", R"({"mode":"curvature","kind":"Mean","min":-0.01,"max":0.01})",
       R"({"kind":"mean","max":0.01,"min":-0.01,"mode":"curvature"})", curvature_text},
      {"set_display_mode", R"({"mode":"curvature","min":0})", R"({"min":0.0,"mode":"curvature"})", curvature_text},
      {"set_display_mode", R"({"mode":"curvature","autoRange":true})", R"({"auto":true,"mode":"curvature"})",
       curvature_text},
      {"set_display_mode", R"({"mode":"curvature","auto_range":false})", R"({"mode":"curvature"})", curvature_text},
      {"set_display_mode", R"({"mode":"zebra","auto_range":false})", "", curvature_only},
      {"set_display_mode", R"({"mode":"curvature","invert":true})", "", zebra_only},
      {"set_display_mode", R"({"mode":"zebra","kind":"mean","stripes":10})", "", curvature_only},
      {"set_display_mode", R"({"mode":"curvature","kind":"mean","stripes":10})", "", zebra_only},
      {"set_display_mode", R"({"mode":"curvature","min":0.5,"max":0.5})", "", "min must be smaller than max"},
      {"set_display_mode", R"({"mode":"curvature","auto_range":true,"max":1})", "",
       "auto_range cannot be combined with min / max"},
      {"set_display_mode", R"({"mode":"zebra","stripes":96})", R"({"mode":"zebra","stripes":96})", zebra_text},
      {"set_display_mode", R"({"mode":"zebra","stripes":3})", "", "stripes must be between 4 and 96"},
      {"set_display_mode", R"({"mode":"zebra","stripes":97})", "", "stripes must be between 4 and 96"},
      {"set_display_mode", R"({"mode":"zebra","stripes":0})", "", "stripes must be between 4 and 96"},
      {"set_display_mode", R"({"mode":"zebra","width":0.1})", R"({"mode":"zebra","width":0.1})", zebra_text},
      {"set_display_mode", R"({"mode":"zebra","width":0.09})", "", "width must be between 0.1 and 0.9"},
      {"set_display_mode", R"({"mode":"zebra","width":1})", "", "width must be between 0.1 and 0.9"},
      {"set_display_mode", R"({"mode":"curvature","model_id":"  "})", "", "model_id must not be empty"},
  };
  // With no modelId in the reply, the curvature text says nothing about a model. The next two
  // tables add that member.
  check_exchanges(cases, R"("result":{})");
  // The window names the model the curvature map is on (or that none is open).
  const Exchange mapped[] = {
      {"set_display_mode", R"({"mode":"curvature","modelId":" m2 "})", R"({"mode":"curvature","modelId":"m2"})",
       "Display mode set to curvature. The curvature map is on model m2 (the active model); render_views of another "
       "model shows its own map. Call render_views to see it; set shaded-edges again when done."},
  };
  check_exchanges(mapped, R"("result":{"modelId":"m2"})");
  // A null modelId is not the same as a missing one: it produces the sentence that no model is
  // open.
  const Exchange none[] = {
      {"set_display_mode", R"({"mode":"curvature"})", R"({"mode":"curvature"})",
       "Display mode set to curvature. No model is open to map. Call render_views to see it; set shaded-edges again "
       "when done."},
  };
  check_exchanges(none, R"("result":{"modelId":null})");
}

// Checks the JSON text that get_selection builds from the reply, and then the requests and answers
// of fit_view.
TEST(ViewTools, SelectionAndFit) {
  // Starts with two spaces because it is pasted as the first member of the indented object in the
  // expected texts. It appears only in the cases with a count of 0.
  const std::string note =
      R"(  "note": "Nothing is selected. Ask the user to click the face, edge or body in the Lumovessa CAD window )"
      R"((Ctrl/Cmd-click for several), then call get_selection again.",)";
  struct Case {
    const char* result;
    std::string text;
  };
  // The reply may be a bare array or an object with `items`. A missing `items` is shown as [], but
  // a null one stays null. Members are put in a fixed order, with ids before kind and measures.
  // Fractions are rounded to four decimals: 123.456789 gives 123.4568, 0.00005 gives 0.0001, and
  // -0.00004 gives 0.0 without a minus sign. The integer 1 stays 1, and the point stays on one
  // line.
  const Case cases[] = {
      {R"({"items":[]})", "{\n" + note + "\n  \"count\": 0,\n  \"items\": []\n}"},
      {R"({"items":null})", "{\n" + note + "\n  \"count\": 0,\n  \"items\": null\n}"},
      {R"({"selected":3})", "{\n" + note + "\n  \"count\": 0,\n  \"items\": []\n}"},
      {R"([{"modelId":"m1","kind":"body","bodyId":"b0","bodyName":"Plate"},{"modelId":"m1","kind":"face",)"
       R"("bodyId":"b0","bodyName":"b0","id":4000000000,"area":123.456789}])",
       "{\n  \"count\": 2,\n  \"items\": [\n    {\n      \"modelId\": \"m1\",\n      \"bodyId\": \"b0\",\n      "
       "\"bodyName\": \"Plate\",\n      \"kind\": \"body\"\n    },\n    {\n      \"modelId\": \"m1\",\n      "
       "\"bodyId\": \"b0\",\n      \"bodyName\": \"b0\",\n      \"id\": 4000000000,\n      \"kind\": \"face\",\n      "
       "\"area\": 123.4568\n    }\n  ]\n}"},
      {R"({"items":[{"kind":"vertex","length":2.00004,"point":[-0.00004,0.00005,1]}]})",
       "{\n  \"count\": 1,\n  \"items\": [\n    {\n      \"kind\": \"vertex\",\n      \"length\": 2.0,\n      "
       "\"point\": [0.0, 0.0001, 1]\n    }\n  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ServerFixture f;
    const std::string answer = fmt::format(R"("result":{})", c.result);
    f.serve([answer](const std::string&, const JsonValue&) { return answer; });
    // Arguments are ignored.
    EXPECT_EQ(result_text(f.call("get_selection", R"({"model_id":"m1"})")), c.text);
    // The model_id passed in the call must not show up in the request.
    EXPECT_EQ(sent_params(f), "{}");
  }

  // A null id means all models. An empty id is sent as it is and leaves a gap in the text, unlike
  // in set_view and render_views, where a blank id is refused.
  const Exchange fits[] = {
      {"fit_view", "{}", "{}", "Zoomed the user's view to fit all models."},
      {"fit_view", R"({"model_id":null})", "{}", "Zoomed the user's view to fit all models."},
      {"fit_view", R"({"modelId":"m2"})", R"({"modelId":"m2"})", "Zoomed the user's view to fit model m2."},
      {"fit_view", R"({"model_id":""})", R"({"modelId":""})", "Zoomed the user's view to fit model ."},
  };
  // A null result is enough for success, since the text is built from the arguments alone.
  check_exchanges(fits, R"("result":null)");
}

// Checks set_selection: the limit of 500 items, the rules for each item, the params sent, and the
// answer worked out from the requested and the selected counts.
TEST(ViewTools, SetSelectionRequests) {
  // Left open at the end on purpose, so that both the 500-item and the 501-item list can be
  // finished from it.
  std::string five_hundred = R"({"items":[)";
  // Doubled braces are literal ones in the format string. The first placeholder is the comma, left
  // empty for item 0, so the ids run from b0 to b499.
  for (int i = 0; i < 500; ++i) five_hundred += fmt::format(R"({}{{"modelId":"m1","kind":"body","bodyId":"b{}"}})", i ? "," : "", i);
  // Has to be built before the next line closes the shorter list, or the extra item would land
  // after the end of the JSON.
  const std::string five_hundred_one = five_hundred + R"(,{"modelId":"m1","kind":"body","bodyId":"x"}]})";
  five_hundred += "]}";
  // The message names the offending item by its zero-based index. In the second case the body
  // needs no id and the edge, given as an array, has one, so the fault is at items[2], whose null
  // id counts as missing. Kinds are compared exactly, so "Edge" and " body" are both refused.
  const Exchange refusals[] = {
      {"set_selection", five_hundred_one.c_str(), "", "at most 500 items"},
      {"set_selection",
       R"({"items":[{"model_id":"m1","kind":"body","body_id":"b0"},["m1","edge","b0",3],)"
       R"({"model_id":"m1","kind":"face","body_id":"b0","id":null}]})",
       "", "items[2]: a face needs its numeric id"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":"Edge","body_id":"b0","id":1}]})", "",
       "items[0]: kind \"Edge\" must be body, face, edge or vertex"},
      {"set_selection", R"({"items":[{"model_id":"m1","kind":" body","body_id":"b0"}]})", "",
       "items[0]: kind \" body\" must be body, face, edge or vertex"},
  };
  check_exchanges(refusals, R"("result":{"selected":2})");

  // A body's id is dropped from the request, since only faces, edges and vertices use one. An id
  // of 0 is valid, and 18446744073709551615, the largest 64-bit value, must arrive without losing
  // digits. The reply always says 2 selected: for one requested item nothing is reported as
  // skipped, for three the text says 3 - 2 = 1 was.
  const Exchange sent[] = {
      {"set_selection", R"({"items":[]})", R"({"items":[]})", "Cleared the selection in the user's Lumovessa window."},
      {"set_selection", R"({"items":[{"modelId":"m1","kind":"body","bodyId":"b0","id":7}]})",
       R"({"items":[{"bodyId":"b0","kind":"body","modelId":"m1"}]})",
       "Selected 2 item(s) in the user's Lumovessa window."},
      {"set_selection",
       R"({"items":[{"model_id":"m1","kind":"face","body_id":"b0","id":0},["m1","edge","c1/b0",3],)"
       R"({"model_id":"m1","kind":"vertex","body_id":"b0","id":18446744073709551615}]})",
       R"({"items":[{"bodyId":"b0","id":0,"kind":"face","modelId":"m1"},{"bodyId":"c1/b0","id":3,"kind":"edge",)"
       R"("modelId":"m1"},{"bodyId":"b0","id":18446744073709551615,"kind":"vertex","modelId":"m1"}]})",
       "Selected 2 item(s) in the user's Lumovessa window; 1 unknown id(s) were skipped (ids change when the model "
       "regenerates; get them again)."},
  };
  check_exchanges(sent, R"("result":{"selected":2})");
  {
    ServerFixture f;
    f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{"selected":2})"); });
    // Exactly 500 items is still allowed and goes out as a single request, not in batches.
    const auto o = f.call("set_selection", five_hundred);
    EXPECT_FALSE(o->is_error);
    EXPECT_EQ(f.requests().size(), 1u);
  }

  // The count read leniently: no count, or 2.0, is 0; more than requested has no skipped clause.
  struct Count {
    const char* result;
    const char* text;
  };
  // Three items are requested each time, so a count read as 0 gives 3 skipped. A count of 4
  // exceeds the request and must not lead to a negative number of skipped ids.
  const Count counts[] = {
      {"{}", "Selected 0 item(s) in the user's Lumovessa window; 3 unknown id(s) were skipped (ids change when the "
             "model regenerates; get them again)."},
      {R"({"selected":2.0})", "Selected 0 item(s) in the user's Lumovessa window; 3 unknown id(s) were skipped (ids "
                              "change when the model regenerates; get them again)."},
      {R"({"selected":4})", "Selected 4 item(s) in the user's Lumovessa window."},
      {R"([])", "Selected 0 item(s) in the user's Lumovessa window; 3 unknown id(s) were skipped (ids change when "
                "the model regenerates; get them again)."},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.result);
    // Calls the text builder directly, as these replies only matter for the wording and need no
    // server.
    EXPECT_EQ(set_selection_text(3, parse(c.result)), c.text);
  }
  // With nothing requested the answer is the cleared text, even if the reply claims a count.
  EXPECT_EQ(set_selection_text(0, parse(R"({"selected":4})")), "Cleared the selection in the user's Lumovessa window.");
}

// Checks what the server advertises for these six tools: the annotations a client uses to judge a
// call, and the shape of the input schemas.
TEST(ViewTools, Catalogue) {
  ServerFixture f;
  struct Entry {
    const char* name;
    const char* title;
    // An empty optional means the hint must be left unset, which is not the same as false. The two
    // read-only tools leave the destructive and idempotent hints unset, and the four that change
    // the window state both.
    std::optional<bool> read_only, destructive, idempotent;
  };
  const Entry entries[] = {
      {"render_views", "Render views", true, std::nullopt, std::nullopt},
      {"set_view", "Set view", false, false, true},
      {"set_display_mode", "Set display mode", false, false, true},
      {"fit_view", "Fit view", false, false, true},
      {"get_selection", "Get user selection", true, std::nullopt, std::nullopt},
      {"set_selection", "Set user selection", false, false, true},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const ToolEntry* entry = f.server->registry().find(e.name);
    // Fatal, like the next check, because the lines after them dereference the entry and its
    // annotations.
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->definition.annotations);
    const auto& a = *entry->definition.annotations;
    EXPECT_EQ(a.title, e.title);
    EXPECT_EQ(a.read_only_hint, e.read_only);
    EXPECT_EQ(a.destructive_hint, e.destructive);
    EXPECT_EQ(a.idempotent_hint, e.idempotent);
    EXPECT_EQ(a.open_world_hint, false);
  }
  // The explicit return type matters: without it the lambda would return a copy of the schema. The
  // reference points into the registry of f.server, so it is valid only while the fixture lives.
  // The tool name must exist, as the lookup is not checked.
  const auto schema = [&](const char* name) -> const JsonValue& {
    return *f.server->registry().find(name)->definition.input_schema;
  };
  // Keeps the keys in stored order, so the comparisons below check the order too. It dereferences
  // `$defs`, so tools without definitions are tested with find instead.
  const auto defs = [&](const char* name) {
    std::vector<std::string> keys;
    for (const auto& m : *schema(name).find("$defs")->as_object()) keys.push_back(m.key);
    return keys;
  };
  // The schema offers no arguments, although a call that passes some still succeeds, as
  // SelectionAndFit shows.
  EXPECT_EQ(compact(schema("get_selection")), R"({"properties":{},"type":"object"})");
  // Enumerations are written where they are used; records and unions stay
  // definitions.
  EXPECT_EQ(defs("set_view"), (std::vector<std::string>{"SectionArgs"}));
  EXPECT_EQ(defs("render_views"), (std::vector<std::string>{"CustomView", "IsolateArgs", "SectionArgs", "ViewSpec"}));
  // The options of this tool that have fixed names are enumerations, so no definitions remain.
  EXPECT_EQ(schema("set_display_mode").find("$defs"), nullptr);
  EXPECT_EQ(defs("set_selection"), (std::vector<std::string>{"SelectItem"}));
  // The schema states the lower bound of 0 that the reader enforces when it refuses -3.
  EXPECT_EQ(compact(*schema("set_selection").find("$defs")->find("SelectItem")->find("properties")->find("id")),
            R"({"description":"Face, edge or vertex id.","minimum":0,"type":"integer"})");
  // The id is not listed because a body has none. That a face needs one is checked only when the
  // call runs. The names are the snake_case ones, though the camelCase spellings are read as well.
  EXPECT_EQ(compact(*schema("set_selection").find("$defs")->find("SelectItem")->find("required")),
            R"(["model_id","kind","body_id"])");
  // No single member is required. The rule that at least one change must be given is enforced by
  // the call itself with the "nothing to change" refusal.
  EXPECT_EQ(schema("set_view").find("required"), nullptr);
  EXPECT_EQ(schema("fit_view").find("$defs"), nullptr);
  // Only model_id is advertised. The modelId spelling works in a call but does not appear in the
  // schema.
  EXPECT_EQ(compact(*schema("fit_view").find("properties")),
            R"({"model_id":{"description":"The model to fit. Default: everything.","type":"string"}})");
}

}  // namespace
}  // namespace lv::mcp
