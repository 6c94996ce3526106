/*
 * Exercises the two helper tools, solve_sketch and modeling_reference, at two levels. Pure
 * functions such as sketch_verdict and solve_answer_text are fed parsed replies directly, while
 * ServerFixture sends whole tool calls through the server, with a handler standing in for the
 * desktop. The requests the fixture records show what was forwarded, and an empty record shows
 * that a call was answered or refused without the desktop. The last test pins the names,
 * annotations and input schemas under which the tools are offered.
 */
#include "ai/mcp-server/src/modeling/helper_tools.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "ai/mcp-server/src/modeling/solve_sketch.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::modeling {
namespace {

using json::JsonValue;
using test::parse;
using test::result_text;
using test::ServerFixture;

// The verdict must cope with replies of any shape: a member of the wrong type counts as missing
// instead of failing, and even the array `[1]` reads like an empty object.
TEST(SolveSketch, Verdicts) {
  struct Case {
    const char* reply;
    const char* verdict;
  };
  // Counts must be non-negative integers: `dof` 2 is shown as 2, but 2.0 and -1 both give 0. Lists
  // keep only their strings, so `[1,"p3",null,"l2"]` becomes `p3, l2`. For an over-constrained
  // sketch, only a boolean true in `solved` selects the redundant wording; the text `"true"` or no
  // value leads to `NOT solvable`. The open-segments clause depends on the array being non-empty,
  // not on usable names, so `[7]` prints the clause with nothing after the colon.
  const Case cases[] = {
      {R"({"status":"under_constrained","dof":2,"regions":1,"underConstrained":["l1","l2"]})",
       "Under-constrained: 2 degree(s) of freedom left (can move: l1, l2); 1 closed region(s)"},
      {R"({"status":"under_constrained","dof":2.0,"underConstrained":[1,"p3",null,"l2"]})",
       "Under-constrained: 0 degree(s) of freedom left (can move: p3, l2); 0 closed region(s)"},
      {R"({"status":"under_constrained","dof":-1})",
       "Under-constrained: 0 degree(s) of freedom left (can move: ); 0 closed region(s)"},
      {R"({"status":"fully_constrained","regions":1})", "Fully constrained; 1 closed region(s)"},
      {R"({"status":"over_constrained","solved":true,"redundant":["k3"],"conflicting":["k9"],"regions":1})",
       "Over-constrained: redundant k3; 1 closed region(s)"},
      {R"({"status":"over_constrained","solved":false,"redundant":["k3"],"conflicting":["k4","k5"]})",
       "NOT solvable: conflicting k4, k5; 0 closed region(s)"},
      {R"({"status":"over_constrained","solved":"true","conflicting":"k4"})", "NOT solvable: conflicting ; 0 closed region(s)"},
      {R"({"status":"over_constrained"})", "NOT solvable: conflicting ; 0 closed region(s)"},
      {"{}", "NOT solvable: the constraints cannot be satisfied; 0 closed region(s)"},
      {R"({"status":"failed","regions":3})", "NOT solvable: the constraints cannot be satisfied; 3 closed region(s)"},
      {R"({"status":"FULLY_CONSTRAINED"})", "NOT solvable: the constraints cannot be satisfied; 0 closed region(s)"},
      {R"({"status":["fully_constrained"]})", "NOT solvable: the constraints cannot be satisfied; 0 closed region(s)"},
      {R"({"status":"fully_constrained","openSegments":[]})", "Fully constrained; 0 closed region(s)"},
      {R"({"status":"fully_constrained","openSegments":[7]})",
       "Fully constrained; 0 closed region(s); open (not closed) segments: "},
      {R"({"status":"fully_constrained","openSegments":["l1","a2"],"profileError":"self-intersecting"})",
       "Fully constrained; 0 closed region(s); open (not closed) segments: l1, a2; profile error: self-intersecting"},
      {R"({"status":"fully_constrained","profileError":3})", "Fully constrained; 0 closed region(s)"},
      {"[1]", "NOT solvable: the constraints cannot be satisfied; 0 closed region(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(sketch_verdict(parse(c.reply)), c.verdict);
  }
}

TEST(SolveSketch, VerdictsOfTheDesktopsReplies) {
  ServerFixture f;
  // The handler reads `reply` while serving a call and the test body rewrites it between cases, so
  // both take this lock.
  std::mutex mutex;
  std::string reply;
  f.serve([&](const std::string&, const JsonValue&) {
    std::lock_guard lock(mutex);
    // The handler returns just the result member of the reply, not a whole JSON object.
    return "\"result\":" + reply;
  });
  // These rows repeat some of the verdicts through a full tool call; the last one shows that a
  // `summary` sent by the desktop wins over the computed verdict.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"status":"under_constrained","dof":2,"regions":1,"underConstrained":["l1","l2"]})",
       "Under-constrained: 2 degree(s) of freedom left (can move: l1, l2); 1 closed region(s)"},
      {R"({"status":"over_constrained","solved":true,"redundant":["k3"],"regions":1})",
       "Over-constrained: redundant k3; 1 closed region(s)"},
      {R"({"status":"over_constrained","solved":false,"conflicting":["k4","k5"]})",
       "NOT solvable: conflicting k4, k5; 0 closed region(s)"},
      {"{}", "NOT solvable: the constraints cannot be satisfied; 0 closed region(s)"},
      {R"({"status":"fully_constrained","openSegments":[7],"profileError":"open profile"})",
       "Fully constrained; 0 closed region(s); open (not closed) segments: ; profile error: open profile"},
      {R"({"status":"fully_constrained","summary":"the desktop's own"})", "the desktop's own"},
  };
  for (const auto& [answer, verdict] : cases) {
    SCOPED_TRACE(answer);
    {
      // The inner scope releases the lock before the call below; holding it would block the
      // handler, which needs the same mutex to answer.
      std::lock_guard lock(mutex);
      reply = answer;
    }
    const auto r = f.call("solve_sketch", R"({"model_id":"m1","sketch":{"type":"sketch"}})");
    ASSERT_TRUE(r);
    // A sketch that cannot be solved is still a successful answer, so even the `NOT solvable` rows
    // must not be flagged as errors.
    EXPECT_FALSE(r->is_error);
    EXPECT_EQ(*parse(result_text(r)).find("summary")->as_string(), verdict);
  }
}

TEST(SolveSketch, AnswerCarriesEveryReplyMember) {
  // Members do not keep the order of the reply: `status` leads, `dof` and `entities` come before
  // `regions` although the reply has `regions` second, and the added `summary` closes the object.
  EXPECT_EQ(solve_answer_text(parse(R"({"status":"fully_constrained","regions":1,"dof":0,"entities":[{"id":"p1"}]})")),
            "{\n  \"status\": \"fully_constrained\",\n  \"dof\": 0,\n  \"entities\": [\n    {\n"
            "      \"id\": \"p1\"\n    }\n  ],\n  \"regions\": 1,\n"
            "  \"summary\": \"Fully constrained; 1 closed region(s)\"\n}");
  // A reply member named `summary` replaces the verdict.
  EXPECT_EQ(solve_answer_text(parse(R"({"summary":"theirs"})")), "{\n  \"summary\": \"theirs\"\n}");
  // A reply that is not an object has no members to copy, so the answer holds the verdict alone.
  EXPECT_EQ(solve_answer_text(parse(R"("x")")),
            "{\n  \"summary\": \"NOT solvable: the constraints cannot be satisfied; 0 closed region(s)\"\n}");
}

TEST(SolveSketch, ThroughTheDesktop) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) -> std::string {
    return R"("result":{"status":"fully_constrained","regions":1,"solved":true})";
  });
  const std::string refused =
      "Invalid arguments [bad_request]: `sketch` must be a sketch feature object, e.g. {\"type\": \"sketch\", "
      "\"plane\": {\"base\": \"XY\"}, \"entities\": [...], \"constraints\": [...], \"dimensions\": [...]}";
  // A string is accepted only if its text is a single JSON object. `"[{}]"` parses but is an
  // array, and `{"a":1} x` has text left after the object, so both get the same refusal as null or
  // a number.
  for (const char* sketch : {R"("s1")", "null", "[]", R"("[{}]")", R"("{\"a\":1} x")", "4"}) {
    SCOPED_TRACE(sketch);
    const auto r = f.call("solve_sketch", fmt::format(R"({{"model_id":"m1","sketch":{}}})", sketch));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_error);
    EXPECT_EQ(result_text(r), refused);
  }
  // The refusals happen before anything is sent, which is also why the next call goes out with
  // request id 1.
  EXPECT_TRUE(f.requests().empty());
  // The text form is sent exactly as the object; `dragged` is not sent.
  EXPECT_EQ(f.text("solve_sketch", R"({"modelId":" m1","sketch":" {\"type\": \"sketch\", \"entities\": []}\n",)"
                                   R"("dragged":[1]})"),
            "{\n  \"status\": \"fully_constrained\",\n  \"regions\": 1,\n"
            "  \"solved\": true,\n  \"summary\": \"Fully constrained; 1 closed region(s)\"\n}");
  // The same sketch is now given as an object, so the two recorded requests can be compared: apart
  // from request id and model id they must match.
  f.call("solve_sketch", R"({"model_id":"m1","sketch":{"type":"sketch","entities":[]}})");
  // The model id keeps its leading space, since ids are passed on untrimmed, while the spaces and
  // line feed around the sketch text are gone after parsing. `modelId` is accepted as another
  // spelling of `model_id`.
  EXPECT_EQ(f.requests(),
            (std::vector<std::string>{
                R"({"id":1,"method":"solve_sketch","params":{"modelId":" m1","sketch":{"entities":[],"type":"sketch"}}})",
                R"({"id":2,"method":"solve_sketch","params":{"modelId":"m1","sketch":{"entities":[],"type":"sketch"}}})"}));
  // Both spellings fill one field, so giving them together is a duplicate, and errors name it
  // `model_id` whichever was used.
  const struct {
    const char* arguments;
    const char* message;
  } unread[] = {
      {R"({"model_id":"m1","modelId":"m1","sketch":{}})", "duplicate field `model_id`"},
      {R"({"sketch":{}})", "missing field `model_id`"},
      {R"({"model_id":"m1"})", "missing field `sketch`"},
      {R"({"model_id":["m1"],"sketch":{}})", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : unread) f.expect_unreadable("solve_sketch", c.arguments, c.message);
}

// A topic can be a plain name or an object with that name as its only key and null as its value.
// No topic, a null topic and `all` lead to the same index, and the unknown member `Topic` is
// ignored because names are case-sensitive.
TEST(ModelingReference, TopicReading) {
  ServerFixture f;
  const std::string index = reference_text(std::nullopt);
  EXPECT_EQ(f.text("modeling_reference"), index);
  EXPECT_EQ(f.text("modeling_reference", R"({"topic":null,"Topic":"full"})"), index);
  EXPECT_EQ(f.text("modeling_reference", R"({"topic":"all"})"), index);
  EXPECT_EQ(f.text("modeling_reference", R"({"topic":{"design_check":null}})"),
            reference_text(ReferenceTopic::DesignCheck));
  const std::string overview = f.text("modeling_reference", R"({"topic":"overview"})");
  // Only the closing note is compared, so the body of the topic can change freely, but the list of
  // other topics it names cannot.
  EXPECT_TRUE(overview.ends_with(
      "\n\n(Other topics: operations, expressions, sketch, constraints, features, selectors, examples, references, "
      "design_check, imported, holes, sketch_tools, surface_analysis, drawings, materials. Call modeling_reference "
      "with topic \"all\" for the topic index.)"))
      << overview.substr(overview.size() - 300);
  EXPECT_TRUE(f.text("modeling_reference", R"({"topic":"assemblies"})")
                  .ends_with("\n\n(Part modeling topics: overview, operations, expressions, sketch, constraints, "
                             "features, selectors, examples.)"));
  // The refusal message lists the accepted names in this exact order, so adding, renaming or
  // moving a topic means updating this text as well.
  const std::string all =
      "`all`, `full`, `overview`, `operations`, `expressions`, `sketch`, `constraints`, `features`, `selectors`, "
      "`examples`, `drawings`, `assemblies`, `references`, `design_check`, `imported`, `holes`, `sketch_tools`, "
      "`materials`, `surface_analysis`";
  // Names must match exactly, with no trimming, case folding or hyphen for underscore. In the
  // object form the key is checked in the same way, then its value must be null: `{"holes":1}` and
  // `{"holes":{}}` fail on the value, while no key or two keys fail on the map itself.
  const struct {
    const char* arguments;
    std::string message;
  } refused[] = {
      {R"({"topic":"Drawings"})", "unknown variant `Drawings`, expected one of " + all},
      {R"({"topic":"sketch-tools"})", "unknown variant `sketch-tools`, expected one of " + all},
      {R"({"topic":" holes"})", "unknown variant ` holes`, expected one of " + all},
      {R"({"topic":{"Holes":null}})", "unknown variant `Holes`, expected one of " + all},
      {R"({"topic":{"holes":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"topic":{"holes":{}}})", "invalid type: map, expected unit"},
      {R"({"topic":{}})", "invalid value: map, expected map with a single key"},
      {R"({"topic":{"holes":null,"full":null}})", "invalid value: map, expected map with a single key"},
      {R"({"topic":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"topic":["all"]})", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : refused) f.expect_unreadable("modeling_reference", c.arguments, c.message);
  // Reference texts come from the server itself, so neither the accepted nor the refused calls
  // above may reach the desktop.
  EXPECT_TRUE(f.requests().empty());
}

TEST(HelperTools, Catalogue) {
  const ToolRegistry r = sketch_check_and_reference_tools();
  EXPECT_EQ(r.names(), (std::vector<std::string>{"modeling_reference", "solve_sketch"}));
  for (const auto& [name, title] : {std::pair{"solve_sketch", "Solve sketch"}, {"modeling_reference", "Modeling reference"}}) {
    SCOPED_TRACE(name);
    const protocol::ToolDefinition& d = r.find(name)->definition;
    EXPECT_EQ(d.annotations->title, title);
    EXPECT_EQ(d.annotations->read_only_hint, true);
    // These two hints must be left unset, which is different from being sent as false.
    EXPECT_EQ(d.annotations->destructive_hint, std::nullopt);
    EXPECT_EQ(d.annotations->idempotent_hint, std::nullopt);
    EXPECT_EQ(d.annotations->open_world_hint, false);
  }
  const JsonValue& solve = *r.find("solve_sketch")->definition.input_schema;
  EXPECT_EQ(test::compact(*solve.find("required")), R"(["model_id","sketch"])");
  EXPECT_EQ(*solve.find("properties")->find("sketch")->find("type")->as_string(), "object");
  const JsonValue& reference = *r.find("modeling_reference")->definition.input_schema;
  // With no `required` list, a call without arguments is valid and returns the index.
  EXPECT_EQ(reference.find("required"), nullptr);
  // The topic names must stand directly in the property's `enum`, not behind a shared definition.
  EXPECT_EQ(reference.find("$defs"), nullptr);
  // The topics' meanings are in the index the default topic returns.
  const JsonValue* topics = reference.find("properties")->find("topic")->find("enum");
  ASSERT_TRUE(topics && topics->is_array());
  EXPECT_EQ(topics->as_array()->size(), 19u);
  // Positions count from zero, so 13 is the fourteenth of the 19 names, the same place
  // `design_check` has in the refusal message of the topic test.
  EXPECT_EQ(*topics->as_array()->at(13).as_string(), "design_check");
}

}  // namespace
}  // namespace lv::mcp::modeling
