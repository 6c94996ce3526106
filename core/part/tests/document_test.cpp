/*
 * Holds the readers and the validator to exact results and error texts, mostly through tables of
 * cases. JSON text goes through parse into a value; the reader turns that into a document or an
 * error, and read_error reduces the outcome to a string that a table can compare. Validation is a
 * separate, later step that changes the document in place, filling in ids and names, and returns
 * nullopt or a message. Its tests build documents in memory with doc_with_ids and so do not depend
 * on the reader.
 */
#include "core/part/document.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kernel/json/json.hpp"

namespace lv::part {
namespace {

// Text that is not JSON marks the test as failed but does not stop it: a default value comes back,
// so an empty result is not dereferenced.
json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::JsonValue();
}

// The error text of reading, or "" when the document reads.
std::string read_error(std::string_view text) {
  auto doc = read_part_document(parse(text));
  if (doc) return "";
  // The reader works on a value that is already parsed, so its errors carry no line or column.
  EXPECT_FALSE(doc.error().has_position());
  return doc.error().message;
}

// Kept in the order in which the message lists the keys, which is not the byte order in which
// members are met. "embedded" is absent, so a document read directly refuses it, while
// load_part_file accepts that member.
constexpr std::string_view kTenKeys =
    "one of `schema`, `name`, `units`, `parameters`, `features`, `rollback`, `references`, `material`, "
    "`appearance`, `bodyStyles`";

TEST(ReadPartDocument, MinimalDocumentTakesTheDefaults) {
  auto doc = read_part_document(parse(R"({"schema": "lumovessa.part/1", "name": "P"})"));
  ASSERT_TRUE(doc.has_value());
  // Compares whole documents, so a default changed in the reader but not in empty_part_document,
  // or the other way round, fails here.
  EXPECT_EQ(*doc, empty_part_document("P"));
  EXPECT_EQ(doc->units, "mm");
  // Null reads as absent for the three optional records.
  auto with_nulls = read_part_document(
      parse(R"({"schema":"x","name":"P","rollback":null,"material":null,"appearance":null})"));
  ASSERT_TRUE(with_nulls.has_value());
  EXPECT_FALSE(with_nulls->rollback || with_nulls->material || with_nulls->appearance);
  EXPECT_EQ(with_nulls->schema, "x");  // any schema reads; validation judges it
}

TEST(ReadPartDocument, ErrorTexts) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // Null is refused for lists, units and bodyStyles, though it reads as absent for rollback,
  // material and appearance. The array form gives members by position: one element is too few
  // because schema and name are both required, and an eleventh is refused.
  const Case cases[] = {
      {"{}", "missing field `schema`"},
      {R"({"schema": "x"})", "missing field `name`"},
      {R"({"name": "P"})", "missing field `schema`"},
      {R"({"schema":"x","name":"P","zoom":1})", "unknown field `zoom`, expected " + std::string(kTenKeys)},
      {R"({"schema":"x","name":"P","embedded":{}})", "unknown field `embedded`, expected " + std::string(kTenKeys)},
      // Members are met in key byte order: "features" before "zoom", "Zoom"
      // (capital) before both.
      {R"({"schema":"x","name":"P","features":{},"zoom":1})", "invalid type: map, expected a sequence"},
      {R"({"schema":"x","name":"P","features":{},"Zoom":1})", "unknown field `Zoom`, expected " + std::string(kTenKeys)},
      {R"({"schema":"x","name":"P","rollback":5})", "invalid type: integer `5`, expected a string"},
      {R"({"schema":"x","name":"P","parameters":null})", "invalid type: null, expected a sequence"},
      {R"({"schema":"x","name":"P","features":null})", "invalid type: null, expected a sequence"},
      {R"({"schema":"x","name":"P","references":null})", "invalid type: null, expected a sequence"},
      {R"({"schema":"x","name":"P","units":null})", "invalid type: null, expected a string"},
      {R"({"schema":"x","name":"P","bodyStyles":[]})", "invalid type: sequence, expected a map"},
      {R"({"schema":"x","name":"P","bodyStyles":null})", "invalid type: null, expected a map"},
      {R"({"schema":"x","name":"P","parameters":[{"name":"a"}]})", "missing field `value`"},
      {R"({"schema":"x","name":"P","parameters":[{"name":"a","value":1,"min":"0"}]})",
       "invalid type: string \"0\", expected f64"},
      {R"({"schema":"x","name":"P","parameters":[{"name":"a","value":true}]})",
       "data did not match any variant of untagged enum Expr"},
      {R"({"schema":"x","name":"P","parameters":[3]})", "invalid type: integer `3`, expected struct Parameter"},
      {"5", "invalid type: integer `5`, expected struct PartDocument"},
      {R"(["x"])", "invalid length 1, expected struct PartDocument with 10 elements"},
      {R"(["x","P","mm",[],[],null,[],null,null,{},1])", "invalid length 11, expected fewer elements in array"},
      {R"({"schema":"x","name":"P","features":[3]})", "a feature must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An input that reads without error gives "", which matches no entry, so a lost check shows up
    // as a failure.
    EXPECT_EQ(read_error(c.text), c.expected);
  }
}

TEST(ReadPartDocument, PositionalFormAndParameters) {
  // Four of the ten positions are given; the rest take their defaults. The first parameter is
  // itself positional, with nulls in the third and fifth places that leave those members unset,
  // while the second is an object, so both forms can stand in one list.
  auto doc = read_part_document(parse(R"(["s","P","mm",[["a",2,null,1,null,"d"],{"name":"b","value":"a*2"}]])"));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_EQ(doc->parameters.size(), 2u);
  EXPECT_EQ(doc->parameters[0], (Parameter{.name = "a", .value = Expr(2.0), .min = 1.0, .description = "d"}));
  EXPECT_EQ(doc->parameters[1], (Parameter{.name = "b", .value = Expr("a*2")}));
}

TEST(ReadFeatureHeader, HeaderMembersAndErrors) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Wrong id, name or suppressed values and a missing type are reported without a prefix. Later
  // errors start with the feature's id if it has one; with an absent or empty id the text stands
  // bare. Offending values are printed as compact JSON with sorted keys.
  const Case cases[] = {
      {R"({"id":3,"type":"box","size":[1,1,1]})", "feature id must be a string, got 3"},
      {R"({"id":"a","name":{"b":1,"a":[1, 2]},"type":"box"})", R"(feature name must be a string, got {"a":[1,2],"b":1})"},
      {R"({"id":"a","suppressed":"yes","type":"box"})", R"('suppressed' must be a boolean, got "yes")"},
      {R"({"id":"a"})", "feature is missing 'type'"},
      {R"({"id":3})", "feature id must be a string, got 3"},  // header errors come first
      {"[1]", "a feature must be a JSON object"},
      {R"({"id":"a","type":"box"})", "feature 'a': missing field `size`"},
      {R"({"type":"box"})", "missing field `size`"},
      {R"({"id":"","type":"box"})", "missing field `size`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto f = read_feature_header(parse(c.text));
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), c.expected);
  }
}

TEST(ReadFeatureHeader, UnknownKindListsEveryWordAndSurvivesTheUserText) {
  auto f = read_feature_header(parse(R"({"id":"a","type":"cube"})"));
  ASSERT_FALSE(f.has_value());
  EXPECT_TRUE(f.error().starts_with("feature 'a': unknown variant `cube`, expected one of `sketch`, ")) << f.error();
  for (std::string_view word : kFeatureKindWords) {
    EXPECT_NE(f.error().find("`" + std::string(word) + "`"), std::string::npos) << word;
  }
  // Every kind word is short and plain, so the user sees the whole list.
  EXPECT_EQ(json::describe_json_error(json::json_error(f.error())), f.error());
  // A quoted value is cut out of what the user sees.
  auto s = read_part_document(parse(R"({"schema":"x","name":"P","features":[{"suppressed":"secret","type":"box"}]})"));
  ASSERT_FALSE(s.has_value());
  // The box also lacks its size, but the header is checked first, so the error is about
  // suppressed.
  EXPECT_EQ(json::describe_json_error(s.error()), "'suppressed' must be a boolean, got \"…\"");
}

TEST(ReadFeatureHeader, NullHeaderMembersReadAsAbsent) {
  auto f = read_feature_header(parse(R"({"id":null,"name":null,"suppressed":null,"type":"sphere","radius":2})"));
  ASSERT_TRUE(f.has_value()) << f.error();
  EXPECT_EQ(f->id, "");
  EXPECT_FALSE(f->name.has_value());
  EXPECT_FALSE(f->suppressed);
  EXPECT_EQ(feature_kind_word(f->kind), "sphere");
}

// Each feature is the same unnamed sphere, so cases differ by their ids alone. An empty id asks
// validation to make one.
PartDocument doc_with_ids(std::initializer_list<const char*> ids) {
  PartDocument doc = empty_part_document("P");
  for (const char* id : ids) doc.features.push_back(Feature{.id = id, .kind = Sphere{.radius = Expr(1.0)}});
  return doc;
}

TEST(ValidatePartDocument, AutomaticFeatureIds) {
  struct Case {
    std::initializer_list<const char*> ids;
    std::vector<std::string> expected;
  };
  // A new number is one more than the largest among the ids made of f and digits, and the whole
  // list is scanned before the first is given out: "", "f2" gives f3, not f1. x9 does not count.
  // Once the largest number is used up, the search for a free one starts at 1, so f0 is not
  // chosen.
  const Case cases[] = {
      {{""}, {"f1"}},
      {{"f7", "", "x9", ""}, {"f7", "f8", "x9", "f9"}},
      {{"", "f2"}, {"f3", "f2"}},
      // The successor of the largest 64-bit number does not exist: the
      // smallest free number is taken instead of a wrapped one.
      {{"f18446744073709551615", ""}, {"f18446744073709551615", "f1"}},
      {{"f18446744073709551615", "f1", "f0", ""}, {"f18446744073709551615", "f1", "f0", "f2"}},
      {{"", "f18446744073709551614", "", "f2", ""}, {"f18446744073709551615", "f18446744073709551614", "f1", "f2", "f3"}},
      // Past 64 bits the id is not counted at all.
      {{"f99999999999999999999", ""}, {"f99999999999999999999", "f1"}},
  };
  for (const auto& c : cases) {
    PartDocument doc = doc_with_ids(c.ids);
    ASSERT_EQ(validate_part_document(doc), std::nullopt);
    std::vector<std::string> ids;
    for (const Feature& f : doc.features) ids.push_back(f.id);
    EXPECT_EQ(ids, c.expected);
  }
}

TEST(ValidatePartDocument, FillsNamesAndReferences) {
  PartDocument doc = doc_with_ids({"a", "b"});
  // The unnamed first feature still becomes "Sphere 1" below: a generated feature name may repeat
  // one already given.
  doc.features[1].name = "Sphere 1";
  doc.references.push_back(Reference{.image = {.path = "/x/photo.png"}, .placement = {.width = 10.0}});
  doc.references.push_back(
      Reference{.id = "ref18446744073709551615", .image = {.path = "/y.jpg"}, .placement = {.width = 1.0}});
  // A name of blanks counts as no name and is replaced by the image's file name without folder and
  // extension.
  doc.references.push_back(Reference{.name = "  ", .image = {.path = "/z.png"}, .placement = {.width = 1.0}});
  doc.references[0].plane.base = BasePlane::XY;
  doc.references[1].plane.base = BasePlane::XY;
  doc.references[2].plane.base = BasePlane::XY;
  ASSERT_EQ(validate_part_document(doc), std::nullopt);
  EXPECT_EQ(doc.features[0].name, "Sphere 1");
  // The second entry holds the largest reference number, so the others get the smallest free ones,
  // as feature ids do.
  EXPECT_EQ(doc.references[0].id, "ref1");
  EXPECT_EQ(doc.references[0].name, "photo");
  EXPECT_EQ(doc.references[2].id, "ref2");
  EXPECT_EQ(doc.references[2].name, "z");
}

TEST(ValidatePartDocument, ErrorsInOrder) {
  struct Case {
    void (*spoil)(PartDocument&);
    const char* expected;
  };
  // Each entry spoils a document that is otherwise valid. The last one spoils two members and gets
  // the schema message, which fixes that schema is checked before units.
  const Case cases[] = {
      {[](PartDocument& d) { d.schema = "lumovessa.part/2"; }, "unsupported schema 'lumovessa.part/2' (expected 'lumovessa.part/1')"},
      {[](PartDocument& d) { d.units = "in"; }, "unsupported units 'in' (only \"mm\")"},
      {[](PartDocument& d) { d.parameters.push_back({.name = "1a"}); }, "invalid parameter name '1a'"},
      {[](PartDocument& d) { d.parameters = {{.name = "a"}, {.name = "a"}}; }, "duplicate parameter 'a'"},
      {[](PartDocument& d) { d.features[1].id = "a"; }, "duplicate feature id 'a'"},
      {[](PartDocument& d) { d.features[0].id = "a b"; },
       "invalid feature id 'a b' (use 1-64 letters, digits, '_' or '-')"},
      {[](PartDocument& d) { d.schema = "s"; d.units = "in"; }, "unsupported schema 's' (expected 'lumovessa.part/1')"},
  };
  for (const auto& c : cases) {
    PartDocument doc = doc_with_ids({"a", "b"});
    c.spoil(doc);
    EXPECT_EQ(validate_part_document(doc), std::optional<std::string>(c.expected));
  }
}

}  // namespace
}  // namespace lv::part
