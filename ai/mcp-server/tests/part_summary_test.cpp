/*
 * Condenses what is known of a part into a short summary for a tool's reply. `part_summary` joins
 * the part's document with a rebuild report, and with an earlier report if one is given, to list
 * what changed; `body_digest` reduces a single body to the members worth showing. The tests feed
 * both with JSON text, including members of the wrong type, which must be dropped or shown as `?`
 * rather than cause a failure. Most results are compared as compact text with members in name
 * order, so the order of the reply is checked separately through `reply_json_text`.
 */
#include "ai/mcp-server/src/format/part_summary.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::format {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;

// `exact` is shown only when it is the boolean false, so its absence means an exact body. Volume,
// mass and opacity are rounded to four decimals (31094.99999 gives 31095.0), while counts pass
// through as they came, 12.0 included. A body that is no object is returned unchanged.
TEST(BodyDigest, Members) {
  struct Case {
    const char* body;
    const char* digest;
  };
  // A material reads as name and id, but just once if the two are equal, and with `?` for a
  // missing name. A box whose minimum exceeds its maximum, as with z from 5 to 1, becomes null;
  // otherwise its size is maximum minus minimum. An entry of faceAppearances that can't be read
  // keeps its place with null members.
  const Case cases[] = {
      {R"({"bodyId":"b0","name":"Plate","volume":31094.99999,"exact":true,"meshPath":"/x.bin"})",
       R"({"bodyId":"b0","name":"Plate","volume":31095.0})"},
      {R"({"bodyId":"b1","exact":false,"warning":"mesh only"})", R"({"bodyId":"b1","exact":false,"warning":"mesh only"})"},
      {R"({"exact":"false","warning":3})", "{}"},
      {R"({"material":{"name":"Aluminium 6061","id":"aluminium_6061"}})", R"j({"material":"Aluminium 6061 (aluminium_6061)"})j"},
      {R"({"material":{"name":"Steel","id":"Steel"}})", R"({"material":"Steel"})"},
      {R"({"material":{"name":"Steel"}})", R"({"material":"Steel"})"},
      {R"({"material":{"id":"pla"}})", R"j({"material":"? (pla)"})j"},
      {R"({"material":"steel"})", "{}"},
      {R"({"mass":12,"faceCount":7,"edgeCount":12.0})", R"({"edgeCount":12.0,"faceCount":7,"mass_g":12.0})"},
      {R"({"appearance":{"clearcoat":1}})", R"({"appearance":{}})"},
      {R"({"appearance":{"color":"#ff0000","finish":"satin","opacity":0.123456,"clearcoat":1}})",
       R"({"appearance":{"color":"#ff0000","finish":"satin","opacity":0.1235}})"},
      {R"({"faceAppearances":[]})", "{}"},
      {R"({"faceAppearances":[{"faceIds":[3,4],"appearance":{"color":"#00ff00"}},7]})",
       R"({"faceAppearances":[{"color":"#00ff00","faceIds":[3,4],"finish":null},{"color":null,"faceIds":null,"finish":null}]})"},
      {R"({"bbox":{"min":[0,0,5],"max":[1,1,1]}})", R"({"bbox":null})"},
      {R"({"bbox":{"min":[0,0,0],"max":[80,50,8]}})", R"({"bbox":{"max":[80,50,8],"min":[0,0,0],"size":[80.0,50.0,8.0]}})"},
      {R"("b0")", R"("b0")"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(compact(body_digest(parse(c.body))), c.digest);
  }
}

TEST(PartSummary, EmptyInputs) {
  EXPECT_EQ(compact(part_summary(JsonValue(), JsonValue())),
            R"({"bodies":[],"bodyCount":0,"errors":0,"features":[],"parameters":[]})");
  // Passing an earlier report is what brings in `changes`; the summary above has no such member.
  // When nothing differs the list holds a sentence instead of being empty.
  const JsonValue earlier = parse(R"({"bodies":[]})");
  EXPECT_EQ(compact(*part_summary(JsonValue(), JsonValue(), &earlier).find("changes")),
            R"(["no change in body sizes, volumes or face counts"])");
}

TEST(PartSummary, ParameterAndFeatureLines) {
  // A parameter without a unit is shown in mm, while an empty unit leaves the number bare, as for
  // `count`. Entries without a usable name or value still get a line, with `?` in the gaps.
  const JsonValue document = parse(R"({"name":"Plate","material":null,"parameters":[
      {"name":"width","value":80,"unit":"mm"},{"name":"half","value":"2*width"},{"name":"count","value":4,"unit":""},
      {"name":"angle","value":12.345678,"unit":"deg"},{"name":"flag","value":true},{"value":1},5],
    "features":[{"id":"base_sk","type":"sketch"},{"id":"base","type":"extrude"},{"id":"f1","type":"fillet"},
      {"id":"s9","type":"shell","suppressed":true},{"id":"x","type":"box"},{"type":7}]})");
  // Statuses are matched to the document's features by id. A feature the report leaves out reads
  // as suppressed if the document says so and otherwise as unknown; one known only to the report
  // comes last, without a type. Messages are trimmed and blank ones left out.
  const JsonValue report = parse(R"({"revision":3,"errors":2.0,"features":[
      {"id":"base_sk","status":"ok"},{"id":"base","status":"ok","message":"  "},
      {"id":"f1","status":"error","message":"  radius too large for edge 4 "},{"id":"extra","status":"skipped"},
      {"id":7,"status":3}]})");
  const JsonValue s = part_summary(document, report);
  EXPECT_EQ(compact(*s.find("parameters")),
            R"(["width = 80 mm","half = 2*width mm","count = 4","angle = 12.3457 deg","flag = true mm","? = 1 mm","? = ? mm"])");
  EXPECT_EQ(compact(*s.find("features")),
            R"j(["base_sk (sketch) ok","base (extrude) ok","f1 (fillet) ERROR: radius too large for edge 4",)j"
            R"j("s9 (shell) suppressed","x (box) unknown","? (?) unknown","extra skipped"])j");
  // The report feature with id 7 reads as "?", an id the document listed.
  EXPECT_EQ(compact(*s.find("errors")), "0");  // 2.0 is no whole count
  EXPECT_EQ(compact(*s.find("revision")), "3");
  // A null material in the document gives no member at all.
  EXPECT_EQ(s.find("material"), nullptr);
  EXPECT_EQ(s.find("totals"), nullptr);
}

TEST(PartSummary, TotalsMeshOnlyAndOrder) {
  // The volumes add up to 10 + 20.5 + 1 = 31.5, with a note naming b1 because its share is only
  // approximate.
  const JsonValue report = parse(R"({"revision":1,"errors":1,"appearanceWarnings":["w"],"bodies":[
      {"bodyId":"b0","name":"A","volume":10,"mass":2.5},{"bodyId":"b1","name":"B","volume":20.5,"exact":false,"mass":1},
      {"bodyId":"b2","volume":1}]})");
  const JsonValue s = part_summary(parse(R"({"name":"P","material":"steel"})"), report);
  // b2 has no mass: no mass total; b1's volume is its display mesh's.
  EXPECT_EQ(compact(*s.find("totals")),
            R"({"volume":31.5,"volumeApproximate":"approximate (display mesh): b1 has no exact solid and is measured )"
            R"(on its display mesh"})");
  EXPECT_EQ(compact(*s.find("meshOnlyBodies")), R"j(["B (b1)"])j");
  EXPECT_EQ(*s.find("meshOnlyNote")->as_string(),
            "mesh-only bodies could not be converted to exact solids (see each body's warning); they are shown, "
            "measured and exported like the others but every operation targeting them fails");
  EXPECT_EQ(compact(*s.find("material")), R"("steel")");
  EXPECT_EQ(compact(*s.find("appearanceWarnings")), R"(["w"])");
  // The mass total appears once every body has a mass: 1 + 2.25 = 3.25. Volumes that are missing
  // count as zero.
  const JsonValue all_masses = part_summary(JsonValue(), parse(R"({"bodies":[{"mass":1},{"mass":2.25}]})"));
  EXPECT_EQ(compact(*all_masses.find("totals")), R"({"mass_g":3.25,"volume":0.0})");
  // The reply order: identity and counts first, lists and bodies last.
  EXPECT_EQ(reply_json_text(part_summary(parse(R"({"name":"P"})"), parse(R"({"revision":2})"))),
            "{\n  \"name\": \"P\",\n  \"revision\": 2,\n  \"errors\": 0,\n  \"bodyCount\": 0,\n  \"parameters\": [],\n"
            "  \"features\": [],\n  \"bodies\": []\n}");
}

// Bodies are paired by bodyId, not by position: in the second row b0 moves from first to second
// place and is still recognised as unchanged.
TEST(PartSummary, BodyChanges) {
  struct Case {
    const char* earlier;
    const char* now;
    const char* changes;
  };
  // Volumes are compared after rounding, so 1.00001 and 1.00002 are equal. A count is reported
  // only if both reports have it: in the last row edges go from 3 to 4, but the new faceCount has
  // nothing to be compared with. A new body lists just the figures it has.
  const Case cases[] = {
      // Grown plate: size, volume and faces in that order.
      {R"([{"bodyId":"b0","bbox":{"min":[0,0,0],"max":[80,50,8]},"volume":31095.0,"faceCount":10,"edgeCount":24}])",
       R"([{"bodyId":"b0","bbox":{"min":[0,0,0],"max":[80,50,10]},"volume":38868.75,"faceCount":14,"edgeCount":24}])",
       R"(["b0: size 80 x 50 x 8 -> 80 x 50 x 10, volume 31095 -> 38868.75, faces 10 -> 14"])"},
      // Unchanged body (volumes equal in four decimals), a new one, a removed one last.
      {R"([{"bodyId":"b0","volume":1.00001},{"bodyId":"b1","volume":2}])",
       R"([{"bodyId":"b2","bbox":{"min":[0,0,0],"max":[1,2,3]},"volume":6},{"bodyId":"b0","volume":1.00002}])",
       R"(["b2: new body, size 1 x 2 x 3, volume 6","b1: removed"])"},
      {R"([{"bodyId":"b0","volume":5}])", R"([{"bodyId":"b0","volume":5}])",
       R"(["no change in body sizes, volumes or face counts"])"},
      {"[]", R"([{"name":"x"}])", R"(["?: new body"])"},
      {R"([{"bodyId":"b0","edgeCount":3}])", R"([{"bodyId":"b0","edgeCount":4,"faceCount":2}])",
       R"(["b0: edges 3 -> 4"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    // The doubled braces are literal ones for the formatter; the single pair takes the row's
    // array. The value is named because `part_summary` is handed its address.
    const JsonValue earlier = parse(fmt::format(R"({{"bodies":{}}})", c.earlier));
    const JsonValue s = part_summary(JsonValue(), parse(fmt::format(R"({{"bodies":{}}})", c.now)), &earlier);
    EXPECT_EQ(compact(*s.find("changes")), c.changes);
  }
}

}  // namespace
}  // namespace lv::mcp::format
