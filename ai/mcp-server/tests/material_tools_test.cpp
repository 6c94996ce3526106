// list_materials, set_material and set_appearance through the server and a
// scripted desktop: argument reading, the refusals that send nothing, the
// operations sent, the part and component replies, and failures.
#include "ai/mcp-server/src/materials/material_tools.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::materials {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Starts the refusals that the tools produce themselves, as opposed to "Lumovessa error [code]: ",
// which starts a failure reported by the desktop. The tests join it with a message and compare the
// whole answer, so a hint appended to a refusal would fail them.
constexpr std::string_view kBadRequest = "Invalid arguments [bad_request]: ";

// Gives the last request as its method, a space and its compact params, or "" when the desktop
// received nothing. That is why a refusal is written as an empty request in the case tables.
// Object keys appear in alphabetical order in the expected texts, whatever order the arguments
// had: name before density goes in, density before name comes out.
std::string sent(const ServerFixture& f) {
  const auto lines = f.requests();
  if (lines.empty()) return "";
  const JsonValue r = parse(lines.back());
  return *r.find("method")->as_string() + " " + compact(*r.find("params"));
}

// A part reply with one body b0 of aluminium, at revision 7.
constexpr const char* kPartReply =
    R"("result":{"document":{"name":"Plate","parameters":[{"name":"w","value":80}],"features":[{"id":"e1",)"
    R"("type":"extrude"}]},"report":{"revision":7,"features":[{"id":"e1","status":"ok"}],"bodies":[{"bodyId":"b0",)"
    R"("bbox":{"min":[0,0,0],"max":[80,50,8]},"volume":32000,"faceCount":6,"edgeCount":12,)"
    R"("material":{"id":"aluminium_6061","name":"Aluminium 6061"},"mass":86.4}]}})";

// Covers arguments whose shape cannot be read at all. Well-formed arguments with unacceptable
// values are a separate path, answered with kBadRequest in the later tests.
TEST(MaterialTools, ArgumentReadingFailures) {
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // Variant names are case-sensitive. A variant may also be an object with one key and a null
  // value, so {"plastic":1} is faulted for the 1 and not for being an object. The snake_case and
  // camelCase spellings name one field: giving both is a duplicate even when the values agree, and
  // the message uses the snake_case name.
  const Case cases[] = {
      {"list_materials", R"({"category":"Plastic"})", "unknown variant `Plastic`, expected one of `metal`, `plastic`, `other`"},
      {"list_materials", R"({"category":"metals"})", "unknown variant `metals`, expected one of `metal`, `plastic`, `other`"},
      {"list_materials", R"({"category":{"plastic":1}})", "invalid type: integer `1`, expected unit"},
      {"list_materials", R"({"query":5})", "invalid type: integer `5`, expected a string"},
      {"set_material", "{}", "missing field `model_id`"},
      {"set_material", R"({"model_id":"m1"})", "missing field `material`"},
      {"set_material", R"({"model_id":"m1","material":"abs","component_id":"c1","componentId":"c1"})",
       "duplicate field `component_id`"},
      {"set_material", R"({"model_id":3,"material":"abs"})", "invalid type: integer `3`, expected a string"},
      {"set_material", R"({"model_id":"m1","material":"abs","body_id":4})", "invalid type: integer `4`, expected a string"},
      {"set_appearance", "{}", "missing field `model_id`"},
      {"set_appearance", R"({"model_id":"m1","modelId":"m1","color":"red"})", "duplicate field `model_id`"},
      {"set_appearance", R"({"model_id":"m1","finish":"Satin"})",
       "unknown variant `Satin`, expected one of `polished`, `brushed`, `satin`, `matte`, `glossy`, `textured`"},
      {"set_appearance", R"({"model_id":"m1","opacity":"0.5"})", "invalid type: string \"0.5\", expected f64"},
  };
  // One server takes all the cases, so the single check after the loop proves that none of them
  // reached the desktop. The handler would answer successfully, so a call that slipped through
  // would be recorded and not hidden by a failure.
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  for (const Case& c : cases) f.expect_unreadable(c.tool, c.arguments, c.message);
  EXPECT_TRUE(f.requests().empty());
}

TEST(MaterialTools, ListMaterials) {
  struct Case {
    const char* arguments;
    const char* params;
  };
  // The query is trimmed, and U+3000, the ideographic space, counts as blank too. A blank query or
  // null category is left out of the params and not sent as an empty value. An unknown argument
  // such as limit is ignored, and the object form of a category is sent on as the plain string.
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"query":"  steel  "})", R"({"query":"steel"})"},
      {R"({"query":" \u3000 ","category":null})", "{}"},
      {R"({"category":{"plastic":null},"limit":5})", R"({"category":"plastic"})"},
      {R"({"query":"delrin","category":"plastic"})", R"({"category":"plastic","query":"delrin"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ServerFixture f;
    f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
    // The desktop's empty object still gives the full layout: missing lists become empty ones and
    // the count is 0. The text is compared whole, so indentation and member order are part of the
    // expectation.
    EXPECT_EQ(result_text(f.call("list_materials", c.arguments)),
              "{\n  \"count\": 0,\n  \"units\": \"density g/cm³, youngsModulus GPa, yieldStrength / tensileStrength "
              "MPa\",\n  \"finishes\": [],\n  \"materials\": [],\n  \"next\": \"set_material with an id (or a custom "
              "{name, density}); set_appearance for colour and finish; render_views quality \\\"render\\\" for a "
              "product shot\"\n}");
    EXPECT_EQ(sent(f), std::string("list_materials ") + c.params);
  }

  // Digests: seven members copied, `look` from the appearance, the rest dropped;
  // numbers rounded; an entry that is no object still counts.
  const JsonValue shaped = parse(list_materials_text(parse(
      R"({"finishes":["brushed",0.123456],"materials":[{"id":"aluminium_6061","name":"Aluminium 6061",)"
      R"("category":"metal","density":2.7,"youngsModulus":68.9,"yieldStrength":276,"tensileStrength":310,)"
      R"("aliases":["6061"],"poissonRatio":0.33,"appearance":{"color":"#c8ccd2","finish":"brushed","metalness":1}},)"
      R"({"id":"steel_1018","density":7.850000000001,"appearance":{"color":"#8a8d91"}},)"
      R"({"id":"x","youngsModulus":-0.00001,"appearance":null},7]})")));
  // The bare 7 is the fourth entry; it is counted here and becomes {} in the list below.
  EXPECT_EQ(compact(*shaped.find("count")), "4");
  // Rounding is to four decimals and reaches numbers inside finishes too: 0.123456 becomes 0.1235.
  EXPECT_EQ(compact(*shaped.find("finishes")), R"(["brushed",0.1235])");
  // `look` joins colour and finish with one space. With no finish it is the colour alone, with no
  // trailing space, and with a null appearance it is an empty string. Other members missing from
  // the entry stay missing. The tiny negative -0.00001 must round to 0.0, not to a negative zero.
  EXPECT_EQ(compact(*shaped.find("materials")),
            R"([{"category":"metal","density":2.7,"id":"aluminium_6061","look":"#c8ccd2 brushed",)"
            R"("name":"Aluminium 6061","tensileStrength":310,"yieldStrength":276,"youngsModulus":68.9},)"
            R"({"density":7.85,"id":"steel_1018","look":"#8a8d91"},{"id":"x","look":"","youngsModulus":0.0},{}])");
  // A failed call is the plain error result.
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"internal","message":"library unreadable"})");
  });
  const auto o = f.call("list_materials");
  EXPECT_TRUE(o->is_error);
  // Only the start is compared, which leaves the wording of the hint free to change.
  EXPECT_TRUE(result_text(o).starts_with("Lumovessa error [internal]: library unreadable\nHint: "));
}

TEST(MaterialTools, SetMaterialRequests) {
  const std::string custom_message =
      "a custom material needs `name` and `density` in g/cm³ (0..30), e.g. {\"name\": \"PU foam\", \"density\": 0.05}";
  // A blank string is refused and not taken as a removal; only an explicit null removes the
  // material, and that null is sent to the desktop.
  const std::string empty_message =
      "`material` is empty; give a library id such as \"aluminium_6061\" (list_materials) or null to remove";
  // Applies to numbers, booleans and arrays. An object, even {}, counts as a custom material and
  // gets custom_message when its name or density is unusable.
  const std::string kind_message = "`material` must be a library id string, a custom material object or null";
  struct Case {
    const char* arguments;
    // The request sent ("" for a refusal) and the first line of the answer,
    // or the refusal message.
    std::string request;
    std::string line;
  };
  // The library id is trimmed but the model id is not, so " m1" is sent with its space. A body id
  // is trimmed in the request while the outcome line repeats it as given, hence the double spaces
  // around b2. Blank body and component ids count as absent. A custom material goes through whole,
  // with its unknown members and untrimmed name. Its density must be above 0 and at most 30: 30 is
  // sent, while 0 and 30.5 are refused.
  const Case cases[] = {
      {R"({"model_id":"m1","material":null})",
       R"(apply_operations {"modelId":"m1","ops":[{"material":null,"op":"set_material"}],"strict":true})",
       "Set material none on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","material":null,"bodyId":"b1"})",
       R"(apply_operations {"modelId":"m1","ops":[{"body":"b1","material":null,"op":"set_material"}],"strict":true})",
       "Set material none on body b1 on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"modelId":" m1","material":"  aluminium_6061 ","body_id":"   "})",
       R"(apply_operations {"modelId":" m1","ops":[{"material":"aluminium_6061","op":"set_material"}],"strict":true})",
       "Set material aluminium_6061 on part  m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","material":"steel_1018","body_id":" b2 "})",
       R"(apply_operations {"modelId":"m1","ops":[{"body":"b2","material":"steel_1018","op":"set_material"}],"strict":true})",
       "Set material steel_1018 on body  b2  on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","material":{"name":" PU foam","density":0.05,"youngsModulus":0.01,"x":[1]},"component_id":" "})",
       R"(apply_operations {"modelId":"m1","ops":[{"material":{"density":0.05,"name":" PU foam","x":[1],"youngsModulus":0.01},"op":"set_material"}],"strict":true})",
       "Set material  PU foam on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","material":{"name":"X","density":30}})",
       R"(apply_operations {"modelId":"m1","ops":[{"material":{"density":30,"name":"X"},"op":"set_material"}],"strict":true})",
       "Set material X on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","material":""})", "", empty_message},
      {R"({"model_id":"m1","material":"   "})", "", empty_message},
      {R"({"model_id":"m1","material":7})", "", kind_message},
      {R"({"model_id":"m1","material":true})", "", kind_message},
      {R"({"model_id":"m1","material":["abs"]})", "", kind_message},
      {R"({"model_id":"m1","material":{}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"  ","density":1}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"X"}})", "", custom_message},
      {R"({"model_id":"m1","material":{"density":1}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"X","density":"1.2"}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"X","density":0}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"X","density":-2}})", "", custom_message},
      {R"({"model_id":"m1","material":{"name":"X","density":30.5}})", "", custom_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Each case needs its own server: `sent` returns the last request recorded, so with a shared
    // one a refusal would show the request of the case before it.
    ServerFixture f;
    // Every accepted case gets this same reply whatever was asked. The 7 in the outcome lines
    // comes from its report, while the material and body named there come from the arguments.
    f.serve([](const std::string&, const JsonValue&) { return std::string(kPartReply); });
    const auto o = f.call("set_material", c.arguments);
    ASSERT_TRUE(o);
    EXPECT_EQ(sent(f), c.request);
    const std::string text = result_text(o);
    if (c.request.empty()) {
      EXPECT_TRUE(o->is_error);
      EXPECT_EQ(text, std::string(kBadRequest) + c.line);
    } else {
      EXPECT_FALSE(o->is_error);
      // The summary below the first line is left to PartReplyAndFailures.
      EXPECT_EQ(text.substr(0, text.find('\n')), c.line);
    }
  }
}

TEST(MaterialTools, PartReplyAndFailures) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(kPartReply); });
  const std::string text = result_text(f.call("set_material", R"({"model_id":"m1","material":"aluminium_6061"})"));
  // The answer is an outcome line, a JSON summary spanning several lines, and a closing "Next:"
  // line. Cutting between the first and the last newline isolates the JSON, and the length last -
  // first - 1 leaves out both newlines.
  const std::size_t first = text.find('\n');
  const std::size_t last = text.rfind('\n');
  EXPECT_EQ(text.substr(last + 1),
            "Next: render_views with quality \"render\" to see the look; mass_properties for the mass.");
  const JsonValue summary = parse(text.substr(first + 1, last - first - 1));
  // The reply's document has parameters and features, but the summary leaves both out, since a
  // change of look does not touch them.
  EXPECT_EQ(summary.find("parameters"), nullptr);
  EXPECT_EQ(summary.find("features"), nullptr);
  EXPECT_EQ(compact(*summary.find("bodyCount")), "1");
  // The material object is flattened to one string, the name followed by the id in brackets.
  EXPECT_EQ(compact(*summary.find("bodies")->as_array()->at(0).find("material")),
            "\"Aluminium 6061 (aluminium_6061)\"");

  // Without document and report: a summary of nothing, revision "?".
  const std::string unknown = part_look_reply("Set material abs", "m1", parse(R"({"report":{"revision":7.5}})"));
  EXPECT_EQ(unknown.substr(0, unknown.find('\n')),
            "Set material abs on part m1: now at revision ? (one undo step; geometry unchanged).");
  // Even a reply that is an array and not an object must give a readable summary with zero counts.
  // The lambda runs at once and applies the same cut between the first and last newline.
  const JsonValue empty = parse([] {
    const std::string t = part_look_reply("T", "m1", parse("[]"));
    return t.substr(t.find('\n') + 1, t.rfind('\n') - t.find('\n') - 1);
  }());
  EXPECT_EQ(compact(*empty.find("bodyCount")), "0");
  EXPECT_EQ(compact(*empty.find("bodies")), "[]");
  EXPECT_EQ(compact(*empty.find("errors")), "0");

  struct Failure {
    const char* error;
    const char* last_line;
  };
  // Both codes lead to the same closing advice, which follows the usual error text.
  const Failure failures[] = {
      {R"({"code":"bad_request","message":"`body` must be a body id such as \"b0\""})",
       "Nothing was changed. Fix the argument and retry (get_part shows body ids; list_materials the library)."},
      {R"({"code":"not_found","message":"no open model with id 'm9'"})",
       "Nothing was changed. Fix the argument and retry (get_part shows body ids; list_materials the library)."},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.error);
    ServerFixture g;
    const std::string answer = fmt::format(R"("error":{})", c.error);
    // The text is captured by value because `answer` is declared after `g` and so is destroyed
    // first; a reference would dangle while the server is still being torn down.
    g.serve([answer](const std::string&, const JsonValue&) { return answer; });
    const auto o = g.call("set_appearance", R"({"model_id":"m9","color":"red"})");
    EXPECT_TRUE(o->is_error);
    const std::string t = result_text(o);
    EXPECT_EQ(t.substr(t.rfind('\n') + 1), c.last_line);
    EXPECT_TRUE(t.starts_with("Lumovessa error [")) << t;
  }
}

// A non-blank component id switches the tool from changing a part to patching a component of an
// assembly, through a different desktop method and a reply of another form.
TEST(MaterialTools, ComponentMaterial) {
  ServerFixture f;
  // Three bodies test the choice by component: one belongs to c3, one to c2, and one to "c3 " with
  // a trailing space. Ids are compared exactly, so only the first is kept.
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(
        R"("result":{"report":{"bodies":[{"id":"c3/b0","componentId":"c3","volume":1000.123456,"material":"x"},)"
        R"({"id":"c2/b0","componentId":"c2","volume":5},{"id":"c3/b1","componentId":"c3 "}]}})");
  });
  const auto o = f.call("set_material",
                        R"({"model_id":"m4","material":{"name":"PU foam","density":0.05},"component_id":" c3 ",)"
                        R"("body_id":"b5"})");
  // The component id is sent trimmed. The body id b5 appears nowhere in the request, because the
  // patch applies to the component as a whole.
  EXPECT_EQ(sent(f),
            R"(apply_assembly_operations {"modelId":"m4","ops":[{"id":"c3","op":"update_component","patch":)"
            R"({"material":{"density":0.05,"name":"PU foam"}}}],"strict":true})");
  const std::string text = result_text(o);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Component c3 of assembly m4 now uses material PU foam (one undo step).");
  // No "Next:" line follows here, so everything after the first newline is JSON and can be parsed
  // to the end.
  const JsonValue bodies = *parse(text.substr(text.find('\n') + 1)).find("bodies");
  // Stops the test before at(0) is used on a list of the wrong size.
  ASSERT_EQ(bodies.as_array()->size(), 1u);
  EXPECT_EQ(compact(*bodies.as_array()->at(0).find("volume")), "1000.1235");

  // A reply without a report is not an error: the outcome line stands and the list of bodies is
  // empty.
  EXPECT_EQ(component_material_text("c2", "m4", "none", parse(R"({"ok":true})")),
            "Component c2 of assembly m4 now uses material none (one undo step).\n{\n  \"bodies\": []\n}");

  // A refusal of the assembly change gets no outcome line.
  ServerFixture g;
  g.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"not_found","message":"no component 'c9'"})");
  });
  const std::string refused = result_text(g.call("set_material", R"({"model_id":"m4","material":"abs","componentId":"c9"})"));
  EXPECT_TRUE(refused.starts_with("Lumovessa error [not_found]: no component 'c9'\nHint: ")) << refused;
  // The "Nothing was changed" advice that ends a failed part change in PartReplyAndFailures must
  // not appear for an assembly.
  EXPECT_EQ(refused.find("Nothing was"), std::string::npos);
}

TEST(MaterialTools, SetAppearanceRequests) {
  // Given when no usable field is left. A blank color counts as absent, reset: false is the same
  // as no reset, and an unknown spelling such as colour is ignored, so none of them amounts to a
  // change.
  const std::string nothing =
      "nothing to set: give color, finish, metalness, roughness, clearcoat, opacity or name (or reset: true)";
  // A blank body id gets this message as well, since it counts as absent.
  const std::string faces_body =
      "`faces` needs `body_id` (the body the faces belong to; see get_part bodies or get_selection)";
  struct Case {
    const char* arguments;
    std::string request;
    std::string line;
  };
  // Fields are range-checked from 0 to 1, ends included, but opacity 0 has its own refusal while
  // 0.01 passes. With metalness 2 and opacity 0 together, metalness is the one reported. Accepted
  // numbers are sent as floating point, so 1 becomes 1.0, while the message prints 2 plainly.
  // Color and name are trimmed. A null `faces` counts as absent and replace: false is not sent. A
  // reset sends a null appearance, and a blank name beside it is no conflict.
  const Case cases[] = {
      {R"({"model_id":"m1","faces":{"normal":"+Z"},"color":"red"})", "", faces_body},
      {R"({"model_id":"m1","body_id":"  ","faces":{"normal":"+Z"},"color":"red"})", "", faces_body},
      {R"({"model_id":"m1","body_id":"b1","faces":[3,7],"color":"red"})", "",
       "`faces` must be a face selector object, e.g. {\"normal\": \"+Z\"}"},
      {R"({"model_id":"m1","bodyId":"b1","faces":{"normal":"+Z"},"color":" #2a5db0 ","finish":{"glossy":null}})",
       R"(apply_operations {"modelId":"m1","ops":[{"appearance":{"color":"#2a5db0","finish":"glossy"},"body":"b1",)"
       R"("faces":{"normal":"+Z"},"op":"set_appearance"}],"strict":true})",
       "Set the appearance of faces of body b1 on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","body_id":" b1","faces":{"ids":[3,7]},"metalness":1,"roughness":0})",
       R"(apply_operations {"modelId":"m1","ops":[{"appearance":{"metalness":1.0,"roughness":0.0},"body":"b1",)"
       R"("faces":{"ids":[3,7]},"op":"set_appearance"}],"strict":true})",
       "Set the appearance of faces of body  b1 on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","faces":null,"body_id":"b0","opacity":0.01,"name":" Glass ","replace":true})",
       R"(apply_operations {"modelId":"m1","ops":[{"appearance":{"name":"Glass","opacity":0.01},"body":"b0",)"
       R"("op":"set_appearance","replace":true}],"strict":true})",
       "Set the appearance of body b0 on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","clearcoat":1.5})", "", "clearcoat must be between 0 and 1 (got 1.5)"},
      {R"({"model_id":"m1","metalness":2,"opacity":0})", "", "metalness must be between 0 and 1 (got 2)"},
      {R"({"model_id":"m1","roughness":-0.25})", "", "roughness must be between 0 and 1 (got -0.25)"},
      {R"({"model_id":"m1","opacity":0})", "",
       "opacity 0 would make it invisible; use 0.05 or more (or hide the body in the UI)"},
      {R"({"model_id":"m1","color":"   "})", "", nothing},
      {R"({"model_id":"m1","reset":false,"colour":"red"})", "", nothing},
      {R"({"model_id":"m1","reset":true,"finish":"matte"})", "",
       "give either reset: true (remove the appearance) or appearance fields, not both"},
      {R"({"model_id":"m1","reset":true,"name":"  ","replace":true})",
       R"(apply_operations {"modelId":"m1","ops":[{"appearance":null,"op":"set_appearance","replace":true}],"strict":true})",
       "Removed the appearance of the part on part m1: now at revision 7 (one undo step; geometry unchanged)."},
      {R"({"model_id":"m1","color":"red","replace":false,"body_id":"   "})",
       R"(apply_operations {"modelId":"m1","ops":[{"appearance":{"color":"red"},"op":"set_appearance"}],"strict":true})",
       "Set the appearance of the part on part m1: now at revision 7 (one undo step; geometry unchanged)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // As in SetMaterialRequests, a new server keeps an earlier request from being taken for this
    // case's own.
    ServerFixture f;
    f.serve([](const std::string&, const JsonValue&) { return std::string(kPartReply); });
    const auto o = f.call("set_appearance", c.arguments);
    ASSERT_TRUE(o);
    EXPECT_EQ(sent(f), c.request);
    const std::string text = result_text(o);
    if (c.request.empty()) {
      EXPECT_EQ(text, std::string(kBadRequest) + c.line);
    } else {
      EXPECT_EQ(text.substr(0, text.find('\n')), c.line);
    }
  }
}

// Checks what the server advertises to clients, without calling a tool: the hints, and the input
// schemas that have to agree with the argument reading tested above.
TEST(MaterialTools, Catalogue) {
  ServerFixture f;
  const auto& registry = f.server->registry();
  struct Entry {
    const char* name;
    const char* title;
    // An empty optional means the hint is not given at all, which is a different statement from
    // false.
    std::optional<bool> read_only, destructive, idempotent;
  };
  // The destructive and idempotent hints are set only for the two tools that change something; the
  // read-only one leaves them out.
  const Entry entries[] = {
      {"list_materials", "List materials", true, std::nullopt, std::nullopt},
      {"set_material", "Set material", false, false, true},
      {"set_appearance", "Set appearance", false, false, true},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const ToolEntry* entry = registry.find(e.name);
    // Must stop the case here, because the entry is dereferenced next.
    ASSERT_NE(entry, nullptr);
    const auto& a = *entry->definition.annotations;
    EXPECT_EQ(a.title, e.title);
    EXPECT_EQ(a.read_only_hint, e.read_only);
    EXPECT_EQ(a.destructive_hint, e.destructive);
    EXPECT_EQ(a.idempotent_hint, e.idempotent);
    EXPECT_EQ(a.open_world_hint, false);
  }
  const JsonValue& material = *registry.find("set_material")->definition.input_schema;
  // There is no shared definitions section: nested types are written out in place, so a client
  // need not resolve references.
  EXPECT_EQ(material.find("$defs"), nullptr);
  // `material` is required although it may be null. Removal has to be asked for explicitly, and
  // leaving the field out is the reading failure "missing field `material`".
  EXPECT_EQ(compact(*material.find("required")), R"(["model_id","material"])");
  // A copy, because the description is erased from it below and the registry's schema is const.
  JsonValue property = *material.find("properties")->find("material");
  EXPECT_TRUE(property.find("description")->as_string()->starts_with("A library id or name (list_materials)"));
  property.as_object()->erase("description");
  // The three alternatives mirror what set_material accepts: a library id, a custom object or
  // null. The density limits are not part of the schema, so a density of 30.5 satisfies it and is
  // refused only when the tool runs.
  EXPECT_EQ(compact(property),
            R"({"anyOf":[{"type":"string"},{"properties":{"appearance":{"type":"object"},"density":)"
            R"({"type":"number"},"id":{"type":"string"},"name":{"type":"string"},"yieldStrength":)"
            R"({"type":"number"},"youngsModulus":{"type":"number"}},)"
            R"("required":["name","density"],"type":"object"},{"type":"null"}]})");
  // The schema function itself gives no description; the registered property does, which is why it
  // was erased before the comparison.
  EXPECT_EQ(material_schema().find("description"), nullptr);
  const JsonValue& list = *registry.find("list_materials")->definition.input_schema;
  // With no required list every argument is optional, matching the {} case in ListMaterials.
  EXPECT_EQ(list.find("required"), nullptr);
  EXPECT_EQ(list.find("$defs"), nullptr);
  // Only the string form is advertised, though the reader also takes {"plastic":null}. The names
  // and their order are those in the "unknown variant" message.
  EXPECT_EQ(compact(*list.find("properties")->find("category")),
            R"({"description":"Only this category.","enum":["metal","plastic","other"],"type":"string"})");
  const JsonValue& look = *registry.find("set_appearance")->definition.input_schema;
  EXPECT_EQ(compact(*look.find("required")), R"(["model_id"])");
  // Just the enum is compared, so the description of finish can be reworded freely.
  EXPECT_EQ(compact(*look.find("properties")->find("finish")->find("enum")),
            R"(["polished","brushed","satin","matte","glossy","textured"])");
}

}  // namespace
}  // namespace lv::mcp::materials
