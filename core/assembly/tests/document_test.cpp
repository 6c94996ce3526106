/*
 * Checks the reader of whole assembly documents, from the smallest accepted text to the limits on
 * nesting. As with components, the cases run through a text reader and a value reader with
 * separate expectations. Other tests cover exploded view and parameters, the line and column of
 * syntax errors, and the messages shown for a file or a recovery snapshot that cannot be read.
 */
#include "core/assembly/document.hpp"

#include <gtest/gtest.h>

#include "kernel/json/tests/record_support.hpp"

namespace lv::assembly {
namespace {

using namespace json::testing_support;

// The member list printed after "expected". Its order is also the order of the array form and of
// the ids from assembly_field_id.
constexpr std::string_view kDocMembers =
    "one of `schema`, `name`, `units`, `parameters`, `components`, `mates`, `explodedView`";

// Reads the text directly, so repeated members are still visible to the reader.
std::string read_outcome(std::string_view text) { return outcome(read_assembly_document(text)); }
// Parses into a JSON value first and reads the document from that. By then a repeated member has
// been reduced to one.
std::string value_outcome(std::string_view text) { return outcome(from_value(text, assembly_document_from_value)); }

TEST(AssemblyDocumentReader, SmallestDocument) {
  // The same document three ways: as an object, as an array in member order, and with whitespace
  // on both sides, which must not count as trailing characters.
  for (const char* text : {R"({"schema": "lumovessa.assembly/1", "name": "A"})", R"(["lumovessa.assembly/1", "A"])",
                           " \r\n\t{\"schema\": \"lumovessa.assembly/1\", \"name\": \"A\"}\n "}) {
    SCOPED_TRACE(text);
    const auto doc = read_assembly_document(text);
    ASSERT_TRUE(doc) << json::to_string(doc.error());
    // Whole-record equality: whatever the text leaves out has to equal the default, not just the
    // members checked below.
    EXPECT_EQ(*doc, (AssemblyDocument{.name = "A"}));
    EXPECT_EQ(doc->units, "mm");
    EXPECT_FALSE(doc->exploded_view);
  }
  EXPECT_EQ(*from_value(R"({"schema": "lumovessa.assembly/1", "name": "A"})", assembly_document_from_value),
            (AssemblyDocument{.name = "A"}));
}

TEST(AssemblyDocumentReader, DocumentLevelRules) {
  struct Case {
    std::string json;
    std::string text;
    std::string value;
  };
  // The two required members. Cases built on it test one further member at a time.
  const std::string head = R"("schema":"lumovessa.assembly/1","name":"A")";
  const std::string unknown = "unknown field `Units`, expected " + std::string(kDocMembers);
  // The array form needs two elements and takes up to seven, so lengths 0 and 1 are refused, seven
  // pass, and an eighth is "trailing characters" in the text but "invalid length 8" in the value.
  // Null means absent for `explodedView` only; `units`, `components` and `schema` refuse it.
  // Member names are case-sensitive, hence the unknown `Units` and `Min`. An expression takes a
  // number or a string, so true and null match no variant.
  const Case cases[] = {
      {R"(["lumovessa.assembly/1"])", "invalid length 1, expected struct AssemblyDocument with 7 elements",
       "invalid length 1, expected struct AssemblyDocument with 7 elements"},
      {R"([])", "invalid length 0, expected struct AssemblyDocument with 7 elements",
       "invalid length 0, expected struct AssemblyDocument with 7 elements"},
      {R"(["lumovessa.assembly/1","A","mm",[],[],[],null,1])", "trailing characters",
       "invalid length 8, expected fewer elements in array"},
      {R"(["lumovessa.assembly/1","A","mm",[],[],[],null])", "ok", "ok"},
      {R"({"schema":"lumovessa.assembly/1"})", "missing field `name`", "missing field `name`"},
      {R"({})", "missing field `schema`", "missing field `schema`"},
      {"{" + head + R"(,"Units":"mm"})", unknown, unknown},
      {"{" + head + R"(,"mates":[],"mates":[]})", "duplicate field `mates`", "ok"},
      {"{" + head + R"(,"explodedView":null})", "ok", "ok"},
      {"{" + head + R"(,"explodedView":{}})", "missing field `scale`", "missing field `scale`"},
      {"{" + head + R"(,"explodedView":{"scale":1.5,"spread":2}})", "unknown field `spread`, expected `scale`",
       "unknown field `spread`, expected `scale`"},
      {"{" + head + R"(,"explodedView":{"scale":1,"scale":2}})", "duplicate field `scale`", "ok"},
      {"{" + head + R"(,"explodedView":[]})", "invalid length 0, expected struct ExplodedView with 1 element",
       "invalid length 0, expected struct ExplodedView with 1 element"},
      {"{" + head + R"(,"explodedView":[1,2]})", "trailing characters",
       "invalid length 2, expected fewer elements in array"},
      {"{" + head + R"(,"explodedView":5})", "invalid type: integer `5`, expected struct ExplodedView",
       "invalid type: integer `5`, expected struct ExplodedView"},
      {"{" + head + R"(,"explodedView":{"scale":true}})", "data did not match any variant of untagged enum Expr",
       "data did not match any variant of untagged enum Expr"},
      {R"({"schema":null,"name":"A"})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {"{" + head + R"(,"units":null})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {"{" + head + R"(,"components":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {"{" + head + R"(,"mates":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence"},
      {"{" + head + R"(,"parameters":[{"name":"h","value":10,"Min":0}]})",
       "unknown field `Min`, expected one of `name`, `value`, `unit`, `min`, `max`, `description`",
       "unknown field `Min`, expected one of `name`, `value`, `unit`, `min`, `max`, `description`"},
      {"{" + head + R"(,"parameters":[{"name":"h","value":10,"unit":"mm","unit":"mm"}]})",
       "duplicate field `unit`", "ok"},
      {"{" + head + R"(,"parameters":[{"name":"h"}]})", "missing field `value`", "missing field `value`"},
      {"{" + head + R"(,"parameters":[{"name":"h","value":null}]})",
       "data did not match any variant of untagged enum Expr", "data did not match any variant of untagged enum Expr"},
      {"{" + head + R"(,"parameters":[["h",10,null,0,"20"]]})", "invalid type: string \"20\", expected f64",
       "invalid type: string \"20\", expected f64"},
      {"{" + head + R"(,"parameters":[["h"]]})", "invalid length 1, expected struct Parameter with 6 elements",
       "invalid length 1, expected struct Parameter with 6 elements"},
      {"5", "invalid type: integer `5`, expected struct AssemblyDocument",
       "invalid type: integer `5`, expected struct AssemblyDocument"},
      {R"("A")", "invalid type: string \"A\", expected struct AssemblyDocument",
       "invalid type: string \"A\", expected struct AssemblyDocument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Both readers get identical input, so a difference between the two expected texts comes from
    // the reader alone.
    EXPECT_EQ(read_outcome(c.json), c.text);
    EXPECT_EQ(value_outcome(c.json), c.value);
  }
}

TEST(AssemblyDocumentReader, ExplodedViewAndParameters) {
  // The first parameter is an object, the second an array with just name and value; both forms may
  // stand in one list.
  const auto doc = read_assembly_document(
      R"({"schema":"lumovessa.assembly/1","name":"A","parameters":[{"name":"k","value":2,"min":0,"max":5.5},["h","k*3"]],"explodedView":{"scale":"2*k"}})");
  ASSERT_TRUE(doc) << json::to_string(doc.error());
  ASSERT_EQ(doc->parameters.size(), 2U);
  // The number 2 becomes a numeric expression, and limits that are given are stored as numbers.
  EXPECT_EQ(doc->parameters[0], (part::Parameter{.name = "k", .value = part::Expr(2.0), .min = 0.0, .max = 5.5}));
  // Reading does not evaluate: "k*3" is kept as written, although k is already known to be 2.
  EXPECT_EQ(doc->parameters[1], (part::Parameter{.name = "h", .value = part::Expr("k*3")}));
  ASSERT_TRUE(doc->exploded_view);
  EXPECT_EQ(doc->exploded_view->scale, part::Expr("2*k"));
  // Ids count from 0 in member order, so the last of seven members is 6.
  EXPECT_EQ(assembly_field_id("explodedView"), 6U);
  EXPECT_EQ(assembly_field_id("Units").error(), "unknown field `Units`, expected " + std::string(kDocMembers));
}

TEST(AssemblyDocumentReader, SyntaxErrorsAndPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"schema":"lumovessa.assembly/1","name":"A"} x)", "trailing characters at line 1 column 46"},
      {R"({"schema":"lumovessa.assembly/1","name":"A",})", "trailing comma at line 1 column 45"},
      {R"({"schema" "x"})", "expected `:` at line 1 column 11"},
      {R"({"schema":"lumovessa.assembly/1")", "EOF while parsing an object at line 1 column 32"},
      {"{\"schema\":\"lumovessa.assembly/1\",\n\"name\":\"A\",\n\"mates\":[],\n\"mates\":[]}",
       "duplicate field `mates` at line 4 column 7"},
      {"{\"schema\":\"lumovessa.assembly/1\",\"name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 43"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Calls the reader itself instead of read_outcome, because the error object with its position
    // is needed.
    const auto doc = read_assembly_document(std::string_view(c.text));
    ASSERT_FALSE(doc);
    EXPECT_EQ(json::to_string(doc.error()), c.error);
  }
}

// The JSON layer reads 127 levels of arrays and objects and refuses the
// 128th: an expression value nested so that the whole text reaches 127
// levels is read (and refused as no expression), one level more is refused
// by the nesting limit.
TEST(AssemblyDocumentReader, NestingLimit) {
  const auto nested = [](std::size_t levels) {
    // Levels: the document, `mates`, the mate, then the value's arrays.
    const std::size_t arrays = levels - 3;
    return R"({"schema":"lumovessa.assembly/1","name":"A","mates":[{"type":"fixed","a":{"component":"c"},"value":)" +
           std::string(arrays, '[') + std::string(arrays, ']') + "}]}";
  };
  // The different error shows that the nesting was accepted and the refusal came only from the
  // expression reader.
  EXPECT_EQ(read_outcome(nested(127)), "data did not match any variant of untagged enum Expr");
  EXPECT_EQ(read_outcome(nested(128)), "recursion limit exceeded");
  // Deep input in a position the reader does not take apart is bounded too.
  const std::string deep(100000, '[');
  EXPECT_EQ(read_outcome(R"({"schema":"lumovessa.assembly/1","name":"A","components":[{"source":{"part":{"schema":"s","name":"n","features":[)" + deep),
            "recursion limit exceeded");
}

TEST(AssemblyDocumentReader, Messages) {
  const auto doc = read_assembly_document(std::string_view(R"({"schema":"lumovessa.assembly/1","name":"A","Units":"x"})"));
  ASSERT_FALSE(doc);
  // The message puts the path in front and keeps the position; column 51 is the closing quote of
  // "Units".
  EXPECT_EQ(invalid_assembly_message("/p/a.lvasm", doc.error()),
            "/p/a.lvasm is not a valid Lumovessa assembly: unknown field `Units`, expected one of `schema`, `name`, "
            "`units`, `parameters`, `components`, `mates`, `explodedView` at line 1 column 51");
  const auto typed = read_assembly_document(std::string_view(R"({"schema":"lumovessa.assembly/1","name":5.5})"));
  // A snapshot message takes no path, so fixed words stand in its place.
  EXPECT_EQ(invalid_snapshot_message(typed.error()),
            "the recovery snapshot is not a valid Lumovessa assembly: invalid type: floating point `5.5`, expected a "
            "string at line 1 column 43");
  // The source is a bare string, so the reader takes it for the name of a source kind and finds no
  // such kind.
  const auto quoted = read_assembly_document(std::string_view(R"({"schema":"lumovessa.assembly/1","name":"A","components":[{"source":"my/secret"}]})"));
  // The string taken from the file is replaced by an ellipsis here, while the list of allowed
  // kinds and the position stay. The member name `Units` and the number 5.5 in the messages above
  // are shown as they are.
  EXPECT_EQ(invalid_assembly_message("a.lvasm", quoted.error()),
            "a.lvasm is not a valid Lumovessa assembly: unknown variant `…`, expected one of `path`, `part`, "
            "`step`, `model` at line 1 column 79");
}

}  // namespace
}  // namespace lv::assembly
