// recognize_features and convert_to_part: argument reading, the refusals
// that send nothing, the requests, and how the desktop's replies are shaped.
#include "ai/mcp-server/src/direct/direct_tools.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::direct {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// A body with `n` through holes of diameter 6.
std::string holes_body(int n) {
  // The "i" member makes the holes distinct, while the equal diameter and through put them all
  // into one size group. The doubled braces are fmt's escape for literal ones.
  std::string holes;
  for (int i = 0; i < n; ++i) holes += fmt::format("{}{{\"diameter\":6,\"through\":true,\"i\":{}}}", i ? "," : "", i);
  return fmt::format(R"({{"id":"b0","holes":[{}]}})", holes);
}

// Bodies of the shaped recognition reply.
JsonValue shaped(std::string_view reply, std::uint64_t max_items = kDefaultMaxItems, bool planes = false) {
  // Takes the path a real answer takes, from reply text to answer text, and parses the result
  // again, so the tests compare values and not line breaks. By default the cap is the tool's own
  // and the planes are folded into a count.
  return parse(recognition_text(parse(reply), max_items, planes));
}

// Failures at the reading stage, where nothing has been trimmed or judged yet. A field given as
// null still counts as given, so body_id null together with bodyId "b1" is a duplicate.
TEST(DirectTools, ArgumentReadingFailures) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"recognize_features", "{}", "missing field `model_id`"},
      {"recognize_features", R"({"model_id":"m2","modelId":"m2"})", "duplicate field `model_id`"},
      {"recognize_features", R"({"model_id":"m2","body_id":null,"bodyId":"b1"})", "duplicate field `body_id`"},
      {"recognize_features", R"({"model_id":7})", "invalid type: integer `7`, expected a string"},
      {"convert_to_part", "{}", "missing field `model_id`"},
      {"convert_to_part", R"({"model_id":"m1","modelId":"m1"})", "duplicate field `model_id`"},
  };
  for (const Case& c : cases) f.expect_unreadable(c.tool, c.arguments, c.message);
  // max_items takes whole numbers >= 0 only; 0 is read and refused by the tool.
  for (const char* bad : {R"({"model_id":"m2","max_items":-1})", R"({"model_id":"m2","max_items":2.5})",
                          R"({"model_id":"m2","maxItems":"5"})", R"({"model_id":"m2","include_planes":"yes"})"}) {
    SCOPED_TRACE(bad);
    // The start is compared up to "invalid ", which fits both a wrong type, such as "5" for a
    // number, and a value out of range, such as -1.
    EXPECT_TRUE(f.error_result("recognize_features", bad).starts_with("failed to deserialize parameters: invalid "));
  }
  // The handler was ready to answer each of these calls, so an empty list shows that reading
  // stopped them before a request was made.
  EXPECT_TRUE(f.requests().empty());
}

// These arguments read well and are refused by the tools themselves, which shows in the different
// prefix: "Invalid arguments [bad_request]" in place of "failed to deserialize parameters".
TEST(DirectTools, RefusalsSendNothing) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    const char* text;
  };
  // An id made of blanks counts as empty after trimming, and the JSON escape \t, which becomes a
  // real tab, is such a blank too. Both tools give the same text for it.
  const Case cases[] = {
      {"recognize_features", R"({"model_id":"  "})",
       "Invalid arguments [bad_request]: model_id is required (from lumovessa_status or list_models)"},
      // The blank id is judged before max_items.
      {"recognize_features", R"({"model_id":"","max_items":0})",
       "Invalid arguments [bad_request]: model_id is required (from lumovessa_status or list_models)"},
      {"recognize_features", R"({"modelId":"m2","maxItems":0})",
       "Invalid arguments [bad_request]: max_items must be at least 1"},
      {"convert_to_part", R"({"model_id":"\t"})",
       "Invalid arguments [bad_request]: model_id is required (from lumovessa_status or list_models)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto o = f.call(c.tool, c.arguments);
    // ASSERT, because the next line reads the outcome.
    ASSERT_TRUE(o && o->is_error);
    EXPECT_EQ(result_text(o), c.text);
  }
  // Checked once after the loop: the fixture is shared, so a request from one of the rows would
  // still be in the list.
  EXPECT_TRUE(f.requests().empty());
}

// One scripted desktop serves four calls, and its request list keeps them in call order, which the
// expected table below relies on. The modelId decides between error and success, the method
// between the two success replies.
TEST(DirectTools, RequestsAndDesktopErrors) {
  ServerFixture f;
  f.serve([](const std::string& method, const JsonValue& params) -> std::string {
    // The handler dereferences modelId unchecked, so it relies on both tools sending it as a
    // string.
    if (*params.find("modelId")->as_string() == "m9") {
      return R"("error":{"code":"not_found","message":"no model 'm9'"})";
    }
    if (method == "convert_to_part") return R"("result":{"modelId":"m2"})";
    return R"("result":{"bodies":[]})";
  });
  // include_planes and max_items shape the answer here and are never sent.
  f.text("recognize_features", R"({"model_id":" m1 ","body_id":"  ","include_planes":true,"max_items":3})");
  // The unknown key "verbose" is ignored and must not turn up in the params.
  f.text("recognize_features", R"({"modelId":"m1","bodyId":" b2 ","verbose":true})");
  f.text("convert_to_part", R"({"modelId":" m1\n"})");
  // The failing call also counts as a request: the refusal comes from the desktop, after the
  // params were sent.
  const auto failed = f.call("convert_to_part", R"({"model_id":"m9"})");
  ASSERT_TRUE(failed && failed->is_error);
  EXPECT_TRUE(result_text(failed).starts_with("Lumovessa error [not_found]: no model 'm9'\nHint: "));
  const auto requests = f.requests();
  // Must stop on another count, since the loop below indexes a table of four rows with it.
  ASSERT_EQ(requests.size(), 4u);
  // The ids arrive trimmed: " m1 " and " m1\n" both become m1, and " b2 " becomes b2. The blank
  // body_id of the first call is left out instead of being sent as an empty string.
  const char* expected[][2] = {{"recognize_features", R"({"modelId":"m1"})"},
                               {"recognize_features", R"({"bodyId":"b2","modelId":"m1"})"},
                               {"convert_to_part", R"({"modelId":"m1"})"},
                               {"convert_to_part", R"({"modelId":"m9"})"}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const JsonValue r = parse(requests[i]);
    EXPECT_EQ(*r.find("method")->as_string(), expected[i][0]);
    EXPECT_EQ(compact(*r.find("params")), expected[i][1]);
  }
}

// A hole whose wizard role is drill is labelled by its size, kind and feature; other holes are
// labelled by diameter and by through or blind. The label is the key under which holes are
// counted, so holes with the same label fall into one group.
TEST(DirectTools, HoleGroupLabels) {
  // The fallbacks, by example: a size that is missing or no string reads "custom", a missing kind
  // "hole", a missing feature "?". A diameter that is no number reads 0, and a through that is not
  // the boolean true reads blind, so the strings "6" and "true" give "Ø0 blind". Diameters are
  // rounded to three decimals and lose trailing zeros: 10.0004 becomes 10. The counterbore role
  // keeps its plain "Ø11 through".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"diameter":6.0,"through":true})", "Ø6 through"},
      {R"({"diameter":6,"through":true})", "Ø6 through"},
      {R"({"diameter":6.35,"through":false})", "Ø6.35 blind"},
      {R"({"diameter":6.6})", "Ø6.6 blind"},
      {R"({"through":true})", "Ø0 through"},
      {R"({"diameter":"6","through":"true"})", "Ø0 blind"},
      {R"({"diameter":10.0004,"through":true})", "Ø10 through"},
      {R"({"diameter":6,"wizard":{"role":"drill","size":"M6","kind":"tapped","feature":"h1"}})", "M6 tapped (h1)"},
      {R"({"diameter":6,"wizard":{"role":"drill","kind":"tapped","feature":"h1"}})", "custom tapped (h1)"},
      {R"({"wizard":{"role":"drill","size":5}})", "custom hole (?)"},
      {R"({"diameter":11,"through":true,"wizard":{"role":"counterbore","size":"M6"}})", "Ø11 through"},
  };
  for (const auto& [hole, label] : cases) {
    SCOPED_TRACE(hole);
    EXPECT_EQ(hole_group_label(parse(hole)), label);
  }
}

// The cap shortens the lists alone. The counts and the size groups are taken from the full lists,
// so an answer that was cut still tells how much the body holds.
TEST(DirectTools, RecognitionListsCountedCappedAndGrouped) {
  // 61 holes: 60 listed, one counted; every one of them grouped.
  {
    const JsonValue v = shaped(fmt::format(R"({{"bodies":[{}]}})", holes_body(61)));
    const JsonValue& body = v.find("bodies")->as_array()->at(0);
    // 60 listed and 1 not listed add up to the 61 that both counts and holeSizes report below.
    EXPECT_EQ(body.find("holes")->as_array()->size(), 60u);
    EXPECT_EQ(compact(*body.find("holesNotListed")), "1");
    EXPECT_EQ(compact(*body.find("counts")), R"({"bosses":0,"chamfers":0,"fillets":0,"holes":61})");
    EXPECT_EQ(compact(*body.find("holeSizes")), R"({"Ø6 through":61})");
    // The body came without planes, yet the count is present and 0.
    EXPECT_EQ(compact(*body.find("planarFaces")), "0");
    EXPECT_EQ(*v.find("units")->as_string(), "mm, mm²");
  }
  // Exactly N entries are not cut; max_items 1 cuts every list to one.
  {
    // 60 holes meet the default cap exactly, so the "not listed" member is absent rather than 0.
    const JsonValue v = shaped(fmt::format(R"({{"bodies":[{}]}})", holes_body(60)));
    EXPECT_EQ(v.find("bodies")->as_array()->at(0).find("holesNotListed"), nullptr);
    // Each kind of list is cut on its own: 3 fillets leave 1 listed and 2 counted, 2 holes leave 1
    // and 1. The chamfers are an object here, not an array, and count as 0.
    const JsonValue one = shaped(
        R"({"bodies":[{"holes":[{"diameter":5.12345},{"diameter":8,"through":true}],"fillets":[1,2,3],"bosses":[],"chamfers":{}}]})",
        1);
    const JsonValue& body = one.find("bodies")->as_array()->at(0);
    EXPECT_EQ(compact(*body.find("holes")), R"([{"diameter":5.1235}])");
    EXPECT_EQ(compact(*body.find("fillets")), "[1]");
    EXPECT_EQ(compact(*body.find("filletsNotListed")), "2");
    EXPECT_EQ(compact(*body.find("holesNotListed")), "1");
    EXPECT_EQ(body.find("bossesNotListed"), nullptr);
    EXPECT_EQ(compact(*body.find("counts")), R"({"bosses":0,"chamfers":0,"fillets":3,"holes":2})");
    // The label of the first hole has three decimals, Ø5.123, while the listed diameter above has
    // four, 5.1235. The second hole is grouped although the cap kept it out of the list.
    EXPECT_EQ(compact(*body.find("holeSizes")), R"({"Ø5.123 blind":1,"Ø8 through":1})");
  }
}

// One reply is shaped twice, first with the planes folded into a number and then with them listed.
// The 80 planes of the second body exceed the default cap of 60, so the listing has something to
// cut.
TEST(DirectTools, RecognitionPlanes) {
  std::string planes;
  for (int i = 0; i < 80; ++i) planes += fmt::format("{}{{\"area\":{}}}", i ? "," : "", i);
  const std::string reply = fmt::format(
      R"({{"bodies":[{{"planes":[1,2,3,4,5],"planesOmitted":12}},{{"planes":[{}],"planesOmitted":3}},{{}},7]}})",
      planes);
  // Folded into one count per body (also a body without planes); other
  // elements of `bodies` stay as they are.
  const JsonValue folded = shaped(reply);
  // A reference into `folded`, which is a named local so that the array outlives this line.
  const auto& bodies = *folded.find("bodies")->as_array();
  // Planes present plus planes the desktop had omitted: 5 + 12 = 17 here and 80 + 3 = 83 for the
  // second body. The two source members then go, so that the number is not given twice.
  EXPECT_EQ(compact(*bodies.at(0).find("planarFaces")), "17");
  EXPECT_EQ(bodies.at(0).find("planes"), nullptr);
  EXPECT_EQ(bodies.at(0).find("planesOmitted"), nullptr);
  EXPECT_EQ(compact(*bodies.at(1).find("planarFaces")), "83");
  EXPECT_EQ(compact(*bodies.at(2).find("planarFaces")), "0");
  EXPECT_EQ(compact(bodies.at(3)), "7");
  // Listed when asked for: capped, nothing counted, planesOmitted kept.
  const JsonValue listed = shaped(reply, kDefaultMaxItems, true);
  const auto& listed_bodies = *listed.find("bodies")->as_array();
  EXPECT_EQ(listed_bodies.at(1).find("planes")->as_array()->size(), 60u);
  // planesOmitted is still the desktop's own 3; the 20 planes cut here are not added to it.
  EXPECT_EQ(compact(*listed_bodies.at(1).find("planesOmitted")), "3");
  EXPECT_EQ(listed_bodies.at(1).find("planesNotListed"), nullptr);
  EXPECT_EQ(listed_bodies.at(1).find("planarFaces"), nullptr);
}

// The hint and the units belong to the answer itself and do not depend on bodies being found.
TEST(DirectTools, RecognitionTopLevel) {
  const std::string hint =
      "Edit with apply_operations on the part: resize_hole {faces, diameter}, delete_face {faces}, offset_face "
      "{faces, distance}, move_face {faces, direction?, distance}. Faces: {\"ids\": faceIds} now, or {\"near\": near} "
      "/ geometric filters (surface, concave, diameter, radius, normal) to keep the feature robust. "
      "modeling_reference topic \"imported\" has the details.";
  // Set without `bodies` too, replacing members of those names.
  const JsonValue v = shaped(R"({"next":"x","units":"in","modelId":"m1","area":1.234567})");
  // "x" and "in" from the reply are gone. Had "in" stayed, a client would read millimetre values
  // as inches.
  EXPECT_EQ(*v.find("next")->as_string(), hint);
  EXPECT_EQ(*v.find("units")->as_string(), "mm, mm²");
  EXPECT_EQ(compact(*v.find("area")), "1.2346");
  // A reply that is no object is only rounded.
  EXPECT_EQ(recognition_text(parse("[1.234567]"), 5, false), format::reply_json_text(parse("[1.2346]")));
}

// The answer is one line of prose followed by a JSON digest of the new part. The prose takes the
// new id from the reply and the old one from the caller.
TEST(DirectTools, ConversionText) {
  const std::string document =
      R"({"name":"bracket","parameters":[],"features":[{"id":"import","type":"import","path":"/tmp/b.step"}]})";
  // Fixes the source id to m1, so that the cases differ in the reply alone.
  const auto text = [&](std::string_view reply) { return conversion_text("m1", parse(reply)); };
  const std::string plain = text(fmt::format(
      R"({{"modelId":"m2","document":{},"report":{{"revision":1,"features":[{{"id":"import","status":"ok"}}],"bodies":[]}}}})",
      document));
  const std::string head =
      "Converted imported model m1 into part m2 (base feature \"import\"); it is open in the user's Lumovessa window "
      "and the imported model stays open. Next: recognize_features (model_id \"m2\") to find holes and fillets, then "
      "apply_operations on \"m2\".\n";
  // ASSERT, because the substr below throws when the text is shorter than the head.
  ASSERT_TRUE(plain.starts_with(head)) << plain;
  // Whatever follows the head must parse as one JSON value, so nothing may be added after the
  // digest.
  const JsonValue digest = parse(plain.substr(head.size()));
  EXPECT_EQ(*digest.find("modelId")->as_string(), "m2");
  EXPECT_NE(digest.find("features"), nullptr);

  // Both bodies have exact false, which gives the "2 of its bodies" in the warning. In the case
  // above there are no bodies, and the text goes straight from "stays open" to "Next".
  const std::string mesh_only = text(
      R"({"modelId":"m3","document":{},"report":{"bodies":[{"id":"b0","exact":false},{"id":"b1","exact":false}]}})");
  EXPECT_TRUE(mesh_only.starts_with(
      "Converted imported model m1 into part m3 (base feature \"import\"); it is open in the user's Lumovessa window "
      "and the imported model stays open. WARNING: 2 of its bodies could not be converted to exact solids and are "
      "mesh-only (see meshOnlyBodies); they cannot be edited. Next: recognize_features (model_id \"m3\")"))
      << mesh_only;

  // A reply without a modelId, one that is no object and one whose id is a number all get "?" for
  // the new id, in the places where a client would copy it from. The conversion is still reported
  // and no error is raised.
  for (const char* reply : {R"({"document":{}})", "[]", R"({"modelId":7})"}) {
    SCOPED_TRACE(reply);
    const std::string t = text(reply);
    EXPECT_TRUE(t.starts_with("Converted imported model m1 into part ? (base feature"));
    EXPECT_NE(t.find("(model_id \"?\") to find holes and fillets, then apply_operations on \"?\".\n"),
              std::string::npos);
  }
}

// Pins what a client sees of the two tools: names, titles, hints and schemas.
TEST(DirectTools, TheGroupAndItsCatalogue) {
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  const ToolEntry* convert = full.find("convert_to_part");
  const ToolEntry* recognize = full.find("recognize_features");
  ASSERT_NE(convert, nullptr);
  ASSERT_NE(recognize, nullptr);
  // The whole vector is compared, so a tool added to the group, or another order, fails here.
  EXPECT_EQ(direct_tools().names(), (std::vector<std::string>{"convert_to_part", "recognize_features"}));
  EXPECT_EQ(convert->definition.annotations->title, "Convert imported model to part");
  EXPECT_EQ(convert->definition.annotations->read_only_hint, false);
  EXPECT_EQ(convert->definition.annotations->destructive_hint, false);
  EXPECT_EQ(convert->definition.annotations->idempotent_hint, false);
  EXPECT_EQ(recognize->definition.annotations->title, "Recognize features");
  EXPECT_EQ(recognize->definition.annotations->read_only_hint, true);
  EXPECT_FALSE(recognize->definition.annotations->destructive_hint);
  EXPECT_FALSE(recognize->definition.annotations->idempotent_hint);
  EXPECT_EQ(recognize->definition.annotations->open_world_hint, false);
  // convert_to_part shares the one ModelIdArgs schema.
  EXPECT_EQ(convert->definition.input_schema.get(), full.find("get_part")->definition.input_schema.get());
  const JsonValue& schema = *recognize->definition.input_schema;
  EXPECT_EQ(compact(*schema.find("required")), R"(["model_id"])");
  const JsonValue& max_items = *schema.find("properties")->find("max_items");
  // The schema's minimum is 0, in line with the reading, which accepts 0 and leaves the refusal to
  // the tool.
  EXPECT_EQ(compact(max_items), R"({"description":"Items per list (default 60); the rest are counted.","minimum":0,"type":"integer"})");
}

}  // namespace
}  // namespace lv::mcp::direct
