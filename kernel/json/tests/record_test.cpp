/*
 * Fixes the behaviour and the exact error texts of the record readers. Two paths are covered:
 * RecordReader works on a parsed JsonValue, collects problems while members are asked for and
 * settles the outcome in finish; read_text_record works straight on a TextReader and hands each
 * member's index to a callback that must consume the value. Both are driven by a RecordSpec
 * listing members, aliases and policies. Smaller tests cover the message templates and the readers
 * for words, tags, arrays, integers and coordinates. Errors on the text path carry a line and
 * column, those on the value path do not.
 */
#include "kernel/json/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/writer.hpp"

namespace lv::json {
namespace {

// A text that does not parse marks the test as failed but yields a null value, so the remaining
// cases still run.
JsonValue parse(std::string_view text) {
  auto v = read_raw_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : JsonValue();
}

// The wording of a list depends on its size: one name stands alone, two are joined by "or", and
// longer lists start with "one of".
TEST(RecordMessages, TemplatesAndListForms) {
  const std::string_view one[] = {"scale"};
  const std::string_view two[] = {"origin", "direction"};
  const std::string_view three[] = {"new", "add", "cut", "intersect"};
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Counts choose between singular and plural: 1 gives "1 element", 3 gives "3 elements".
  const Case cases[] = {
      {missing_field("schema"), "missing field `schema`"},
      {duplicate_field("x"), "duplicate field `x`"},
      {unknown_field("side", expected_list(one)), "unknown field `side`, expected `scale`"},
      {unknown_field("side", expected_list(two)), "unknown field `side`, expected `origin` or `direction`"},
      {unknown_variant("Cut", expected_list(three)),
       "unknown variant `Cut`, expected one of `new`, `add`, `cut`, `intersect`"},
      {invalid_type(describe_value(JsonValue()), "f64"), "invalid type: null, expected f64"},
      {invalid_value(describe_value(JsonValue(-1)), "u32"), "invalid value: integer `-1`, expected u32"},
      {invalid_length(2, "an array of length 3"), "invalid length 2, expected an array of length 3"},
      {invalid_length(5, struct_with_elements_text("Point3", 3)),
       "invalid length 5, expected struct Point3 with 3 elements"},
      {invalid_length(0, struct_with_elements_text("ExplodedView", 1)),
       "invalid length 0, expected struct ExplodedView with 1 element"},
      {invalid_length(4, elements_in_sequence_text(3)), "invalid length 4, expected 3 elements in sequence"},
      {invalid_length(2, elements_in_sequence_text(1)), "invalid length 2, expected 1 element in sequence"},
      {invalid_type(kFoundMap, struct_text("Axis2")), "invalid type: map, expected struct Axis2"},
      {untagged_mismatch("Expr"), "data did not match any variant of untagged enum Expr"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RecordMessages, ValueDescriptions) {
  struct Case {
    std::string text;
    std::string description;
  };
  // Descriptions are built from the parsed value and not from the source text: 2.50 shows as 2.5,
  // and strings are escaped afresh. Floating point numbers are spelled out without an exponent,
  // unlike in JsonWriter. `-0` counts as floating point because an integer could not keep the
  // sign. Arrays and objects are named by kind alone, without their contents.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-12", "integer `-12`"},
      {"3.0", "floating point `3.0`"},
      {"2.50", "floating point `2.5`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {"-0", "floating point `-0.0`"},
      {R"("x")", "string \"x\""},
      {R"("a\"b\n")", "string \"a\\\"b\\n\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_value(parse(c.text)), c.description);
  }
}

// The sample record of the tests below: two members that must be present and two that may be
// absent or null.
struct Param {
  std::string name;
  double value = 0;
  std::optional<std::string> unit;
  std::optional<double> min;
};

// The order of the members is also the order of the elements in the array form. None is marked
// optional here; on the value path the choice between field and optional in read_param decides
// that. Tests that need another policy copy this spec and change the copy.
const RecordSpec& param_spec() {
  static const RecordSpec spec{.name = "Param", .members = {{"name"}, {"value"}, {"unit"}, {"min"}}};
  return spec;
}

// The reads do not stop at a failure: each call returns something to store, and finish then gives
// either the record or the one error that wins. So p must not be used before finish has accepted
// it. Braced initialisers run in order, but that order does not decide which error is reported.
std::expected<Param, JsonError> read_param(const JsonValue& v, const RecordSpec& spec = param_spec()) {
  RecordReader r(v, spec);
  Param p{.name = r.field<std::string>("name"),
          .value = r.field<double>("value"),
          .unit = r.optional<std::string>("unit"),
          .min = r.optional<double>("min")};
  return r.finish(std::move(p));
}

// Fixes which error wins when a record has several.
TEST(RecordReader, OrderingRulesFromAValue) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The names appear in the order of the spec, not sorted.
  const std::string kUnknown = "expected one of `name`, `value`, `unit`, `min`";
  // In an object the errors compete by sorted key: `min` beats `name` although name is read first,
  // and `Zoom` beats `name` because capitals sort before small letters. In an array the elements
  // come before the length: `[5]` reports the wrong type and not the length 1, and `true` at the
  // second place beats the surplus fifth element.
  const Case cases[] = {
      {"{}", "missing field `name`"},
      {R"({"value":1})", "missing field `name`"},
      {R"({"name":"p"})", "missing field `value`"},
      {R"({"name":"p","value":1,"zoom":1})", "unknown field `zoom`, " + kUnknown},
      // The member whose name sorts first is reported: capitals first.
      {R"({"Zoom":1,"name":5})", "unknown field `Zoom`, " + kUnknown},
      {R"({"name":5,"zoom":1})", "invalid type: integer `5`, expected a string"},
      {R"({"min":"x","name":5})", "invalid type: string \"x\", expected f64"},
      // Missing members only when every present member read cleanly.
      {R"({"unit":7})", "invalid type: integer `7`, expected a string"},
      {R"({"name":"p","value":null})", "invalid type: null, expected f64"},
      {"[]", "invalid length 0, expected struct Param with 4 elements"},
      {R"(["p"])", "invalid length 1, expected struct Param with 4 elements"},
      {"[5]", "invalid type: integer `5`, expected a string"},
      {R"(["p", 1, null, 2, 9])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["p", true, null, 2, 9])", "invalid type: boolean `true`, expected f64"},
      {R"("p")", "invalid type: string \"p\", expected struct Param"},
      {"null", "invalid type: null, expected struct Param"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = read_param(parse(c.text));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message, c.error);
    // A parsed value no longer knows where it stood in the text.
    EXPECT_FALSE(p.error().has_position());
  }
}

TEST(RecordReader, ReadsObjectAndArrayForms) {
  // Both texts describe the same record. The object has its keys in another order than the spec,
  // while the array must follow the spec. A null unit reads as absent in either form.
  for (const std::string text : {R"({"min":-1,"name":"w","unit":null,"value":2})", R"(["w",2,null,-1])"}) {
    SCOPED_TRACE(text);
    const auto p = read_param(parse(text));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->name, "w");
    EXPECT_EQ(p->value, 2.0);
    EXPECT_FALSE(p->unit);
    EXPECT_EQ(p->min, -1.0);
  }
  // Trailing optional members may be left out of the array form.
  const auto short_form = read_param(parse(R"(["w", 2])"));
  ASSERT_TRUE(short_form);
  EXPECT_FALSE(short_form->min);
}

TEST(RecordReader, PoliciesForTooLongArraysUnknownMembersAndTags) {
  // Changes only the wording for an array that is too long; five elements are still refused.
  RecordSpec fewer = param_spec();
  fewer.too_long = TooLongArray::FewerElementsInArray;
  EXPECT_EQ(read_param(parse(R"(["p",1,null,2,9])"), fewer).error().message,
            "invalid length 5, expected fewer elements in array");

  RecordSpec skipping = param_spec();
  // With Skip the unlisted member `zoom` is ignored, whereas the unchanged spec refuses it.
  skipping.unknown = UnknownMembers::Skip;
  EXPECT_TRUE(read_param(parse(R"({"name":"p","value":1,"zoom":[1]})"), skipping));

  RecordSpec tagged = param_spec();
  // Naming the tag keeps `type` from being refused as an unknown member. In the array form
  // skip_elements does the same job: element 0 is the tag, so `name` is taken from element 1. Both
  // settings are needed for a tagged record to read in either form.
  tagged.tag = "type";
  tagged.skip_elements = 1;
  EXPECT_TRUE(read_param(parse(R"({"type":"param","name":"p","value":1})"), tagged));
  const auto from_array = read_param(parse(R"(["param","p",1])"), tagged);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->name, "p");

  RecordSpec all_elements = param_spec();
  // Demands that optional members at the end be written out, at least as null: three elements are
  // refused, while four pass with two nulls.
  all_elements.min_elements = 4;
  EXPECT_EQ(read_param(parse(R"(["p",1,null])"), all_elements).error().message,
            "invalid length 3, expected struct Param with 4 elements");
  EXPECT_TRUE(read_param(parse(R"(["p",1,null,null])"), all_elements));
}

// A member read under its name or an alias; one given under two of its
// names is refused as a duplicate, whatever the key order.
TEST(RecordReader, AliasesOfAMember) {
  // Static, so the lambda below can use it without a capture.
  static const RecordSpec spec{.name = "Args",
                               .members = {{.name = "model_id", .aliases = {"modelId"}},
                                           {.name = "operations", .required = false, .aliases = {"ops"}}},
                               .unknown = UnknownMembers::Skip};
  struct Args {
    std::string model_id;
    std::optional<std::vector<std::uint64_t>> operations;
  };
  const auto read = [](std::string_view text) -> std::expected<Args, JsonError> {
    const JsonValue value = parse(text);
    RecordReader r(value, spec);
    // Members are asked for by their main name; the reader finds a value given under an alias.
    Args a{.model_id = r.field<std::string>("model_id"),
           .operations = r.optional<std::vector<std::uint64_t>>("operations")};
    return r.finish(std::move(a));
  };
  // The pointer model_id chooses the branch in the loop: set, the read must succeed with that
  // text; null, it must fail with error.
  struct Case {
    const char* text;
    const char* model_id;  // nullptr: the read fails with `error`
    const char* error;
  };
  // The duplicate error gives the main name, whichever spelling came first. Two spellings clash
  // even when their values are equal, as with the two empty arrays. An alias that is present also
  // satisfies a required member.
  const Case cases[] = {
      {R"({"model_id":"m1"})", "m1", nullptr},
      {R"({"modelId":"m2","ops":[1]})", "m2", nullptr},
      {R"({"modelId":"m3","other":true})", "m3", nullptr},
      {R"({"model_id":"a","modelId":"b"})", nullptr, "duplicate field `model_id`"},
      {R"({"modelId":"b","model_id":"a"})", nullptr, "duplicate field `model_id`"},
      {R"({"model_id":"a","operations":[],"ops":[]})", nullptr, "duplicate field `operations`"},
      {R"({"ops":[1]})", nullptr, "missing field `model_id`"},
      {R"({"modelId":5})", nullptr, "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = read(c.text);
    if (c.model_id != nullptr) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->model_id, c.model_id);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }

  // Refusing records accept aliases and list them before the name.
  RecordSpec refusing = spec;
  // The spec is copied because the shared one skips unknown members, and then `zoom` would raise
  // no error.
  refusing.unknown = UnknownMembers::Refuse;
  const JsonValue value = parse(R"({"modelId":"m1","zoom":1})");
  RecordReader r(value, refusing);
  (void)r.field<std::string>("model_id");
  EXPECT_EQ(r.finish().error().message,
            "unknown field `zoom`, expected one of `modelId`, `model_id`, `ops`, `operations`");

  // The text path: an alias counts as its member, twice is a duplicate.
  const auto text_members = [&](std::string_view text) -> std::expected<std::vector<std::size_t>, JsonError> {
    TextReader reader(text);
    std::vector<std::size_t> seen;
    // The callback gets the index of the member in the spec, so an alias and its main name arrive
    // as the same number. It has to consume the value, here by skipping it, or the reader would
    // not stand at the next member.
    auto done = read_text_record(reader, spec, [&](std::size_t i) -> std::expected<void, JsonError> {
      seen.push_back(i);
      return reader.skip_value();
    });
    if (!done) return std::unexpected(done.error());
    return seen;
  };
  // Members arrive in the order of the text: `ops` is index 1 and comes first, then `modelId` as
  // index 0.
  EXPECT_EQ(*text_members(R"({"ops":[],"modelId":"m"})"), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(text_members(R"({"modelId":"m","model_id":"n"})").error().message, "duplicate field `model_id`");
}

// Covers members a caller checks by itself, and defaults.
TEST(RecordReader, RawMembersReportedErrorsAndDefaults) {
  static const RecordSpec spec{.name = "Look", .members = {{"colour"}, {"opacity"}, {"shade"}}};
  const auto read = [](std::string_view text) -> std::expected<double, JsonError> {
    const JsonValue value = parse(text);
    RecordReader r(value, spec);
    // A member that is absent gives a null pointer, so that is tested before the value is looked
    // at.
    if (const JsonValue* c = r.member("colour"); c != nullptr && !c->is_string()) {
      // The error is filed under the member's name instead of being returned at once, which lets
      // finish weigh it against the others.
      r.report("colour", json_error("colour must be a text"));
    }
    // Absence and null both give the default, unlike defaulted, which passes null on to the
    // reader.
    const double opacity = r.optional_or<double>("opacity", 1.0);
    (void)r.optional<std::string>("shade");
    return r.finish(opacity);
  };
  EXPECT_EQ(*read("{}"), 1.0);
  EXPECT_EQ(*read(R"({"opacity":null})"), 1.0);
  EXPECT_EQ(*read(R"({"opacity":0.5,"colour":"red"})"), 0.5);
  // A reported error competes by key order like any other.
  EXPECT_EQ(read(R"({"colour":1,"opacity":"x"})").error().message, "colour must be a text");
  // `Opacity` sorts before `colour`, so the unknown member wins over the reported error.
  EXPECT_EQ(read(R"({"colour":1,"Opacity":1})").error().message,
            "unknown field `Opacity`, expected one of `colour`, `opacity`, `shade`");
  // Asking for a member the record does not list is a programming fault.
  const JsonValue empty = parse("{}");
  RecordReader r(empty, spec);
  // The fault is thrown by the call itself and does not wait for finish, since the mistake lies in
  // the calling code and not in the data.
  EXPECT_THROW((void)r.optional<double>("alpha"), core::KernelFault);
}

// A member as written, null kept apart from absence, found where the
// reader finds it: by name in the object, at its position after the tag in
// the positional form.
TEST(RecordReader, WrittenMembersKeepNull) {
  // With the tag as element 0, `colour` is element 1 and `opacity` element 2 of the array form.
  RecordSpec spec{.name = "Look", .members = {{"colour"}, {"opacity"}}};
  spec.tag = "type";
  spec.skip_elements = 1;
  struct Case {
    const char* text;
    const char* name;
    const char* written;  // nullptr: absent
  };
  // A null pointer means that nothing was written, while a written null comes back as a value. A
  // text that is neither object nor array, like "red", has no members, so the result is absence
  // and not an error.
  const Case cases[] = {
      {R"({"type":"look","opacity":null})", "opacity", "null"},
      {R"({"type":"look","opacity":0.5})", "opacity", "0.5"},
      {R"({"type":"look"})", "opacity", nullptr},
      {R"(["look","red",null])", "opacity", "null"},
      {R"(["look","red",0.5])", "colour", "\"red\""},
      {R"(["look","red"])", "opacity", nullptr},
      {R"("red")", "colour", nullptr},
  };
  for (const Case& c : cases) {
    const JsonValue value = parse(c.text);
    const JsonValue* w = written_member(value, spec, c.name);
    if (c.written == nullptr) {
      EXPECT_EQ(w, nullptr) << c.text;
    } else {
      ASSERT_NE(w, nullptr) << c.text;
      // The expected text is parsed too, so values are compared and spelling does not matter.
      EXPECT_EQ(*w, parse(c.written)) << c.text;
    }
  }
}

// A word may come as a string or as an object with that word as its one key.
TEST(RecordReader, WordsOfAClosedSet) {
  static constexpr std::string_view kOps[] = {"new", "add", "cut", "intersect"};
  static constexpr std::string_view kAxes[] = {"X", "Y", "Z"};
  struct Case {
    std::string text;
    std::span<const std::string_view> words;
    std::string result;  // the word, or the error
  };
  // The value beside the key has to be null or an empty object. This is looser than
  // read_unit_word, which refuses the empty object. Case matters: `Cut` and `x` are unknown.
  const Case cases[] = {
      {R"("cut")", kOps, "cut"},
      {R"({"cut":null})", kOps, "cut"},
      {R"({"cut":{}})", kOps, "cut"},
      {R"("Cut")", kOps, "unknown variant `Cut`, expected one of `new`, `add`, `cut`, `intersect`"},
      {R"({"cut":1})", kOps, "invalid type: integer `1`, expected unit"},
      {R"({"cut":{"a":1}})", kOps, "invalid type: map, expected unit"},
      {"{}", kOps, "invalid value: map, expected map with a single key"},
      {R"({"cut":null,"add":null})", kOps, "invalid value: map, expected map with a single key"},
      // The name is matched before the value is checked.
      {R"({"up":1})", kOps, "unknown variant `up`, expected one of `new`, `add`, `cut`, `intersect`"},
      {"2", kOps, "invalid type: integer `2`, expected string or map"},
      {"null", kOps, "invalid type: null, expected string or map"},
      {R"("x")", kAxes, "unknown variant `x`, expected one of `X`, `Y`, `Z`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto w = read_word(parse(c.text), c.words);
    // Success gives an index into the list, which is turned back into the word so that one column
    // can hold either outcome.
    EXPECT_EQ(w ? std::string(c.words[*w]) : w.error().message, c.result);
  }
}

// Tags match exactly: a capital letter or a trailing space makes the word unknown, and the message
// shows the text as it was given. A value of another type is reported as lacking a variant
// identifier, not as lacking a string or map.
TEST(RecordReader, TagWords) {
  static constexpr std::string_view kKinds[] = {"sketch", "extrude", "revolve"};
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"("revolve")", "revolve"},
      {R"("Extrude")", "unknown variant `Extrude`, expected one of `sketch`, `extrude`, `revolve`"},
      {R"("extrude ")", "unknown variant `extrude `, expected one of `sketch`, `extrude`, `revolve`"},
      {"1", "invalid type: integer `1`, expected variant identifier"},
      {"null", "invalid type: null, expected variant identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = read_tag(parse(c.text), kKinds);
    EXPECT_EQ(t ? std::string(kKinds[*t]) : t.error().message, c.result);
  }
}

TEST(RecordReader, ContainersAndIntegers) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Too short and too long have different wording: two elements miss "an array of length 3", four
  // exceed "3 elements in sequence". An element of the wrong type is reported before the length,
  // as `[1, true]` shows.
  const Case points[] = {
      {"[1, 2, 3]", ""},
      {"[0, 0]", "invalid length 2, expected an array of length 3"},
      {"[1, 2, 3, 4]", "invalid length 4, expected 3 elements in sequence"},
      {R"("1,2,3")", "invalid type: string \"1,2,3\", expected an array of length 3"},
      {"[1, true]", "invalid type: boolean `true`, expected f64"},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.text);
    const auto p = JsonRead<std::array<double, 3>>::read(parse(c.text));
    EXPECT_EQ(p ? std::string() : p.error().message, c.error);
  }
  // 4294967296 is 2^32, one more than u32 can hold. A number in range but of the wrong sign or
  // size is an invalid value; 2.0 is an invalid type, because a fraction is not converted even
  // when it is zero.
  const Case ids[] = {
      {"[3, 7]", ""},
      {"[]", ""},
      {"[-1]", "invalid value: integer `-1`, expected u32"},
      {"[4294967296]", "invalid value: integer `4294967296`, expected u32"},
      {"[2.0]", "invalid type: floating point `2.0`, expected u32"},
      {R"(["2"])", "invalid type: string \"2\", expected u32"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(c.text);
    const auto l = JsonRead<std::vector<std::uint32_t>>::read(parse(c.text));
    EXPECT_EQ(l ? std::string() : l.error().message, c.error);
  }
  EXPECT_EQ(*JsonRead<std::vector<std::uint32_t>>::read(parse("[3, 7]")), (std::vector<std::uint32_t>{3, 7}));
  EXPECT_EQ(read_usize(parse("-3")).error().message, "invalid value: integer `-3`, expected usize");
  // One below the smallest i32. The next check takes the smallest itself, so the range includes
  // its end.
  EXPECT_EQ(JsonRead<std::int32_t>::read(parse("-2147483649")).error().message,
            "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(*JsonRead<std::int32_t>::read(parse("-2147483648")), INT32_MIN);
  // A double takes any number.
  EXPECT_EQ(*read_f64(parse("1")), 1.0);
  // This integer, 2^64 - 1, has no exact double. Reading rounds it to 2^64, and the literal on the
  // right rounds the same way.
  EXPECT_EQ(*read_f64(parse("18446744073709551615")), 18446744073709551615.0);
}

// ---- Records from text ----

struct P3 {
  // An array in place of named coordinates, so the index given to the callback selects the slot
  // directly.
  double v[3] = {0, 0, 0};
};

// Reads one point and leaves the reader behind it; checking that nothing follows is up to the
// caller.
std::expected<P3, JsonError> read_p3(TextReader& r) {
  static const RecordSpec spec{
      .name = "Point3", .members = {{"x"}, {"y"}, {"z"}}, .unknown = UnknownMembers::Skip};
  P3 p;
  // Indexes follow the members of the spec: 0 is x, 1 is y and 2 is z, in the object and the array
  // form alike. An error returned from here ends the read and comes back through done.
  auto done = read_text_record(r, spec, [&](std::size_t i) -> std::expected<void, JsonError> {
    auto x = r.read_f64();
    if (!x) return std::unexpected(std::move(x.error()));
    p.v[i] = *x;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return p;
}

TEST(TextRecord, PointRules) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads as 1, 2, 3
  };
  // Skipped members must still be well formed: the broken array under `w` is an error although its
  // value is not wanted. A missing member is reported at the closing brace, since it is known only
  // there. For a trailing comma the column is that of the bracket after it, and for a text that
  // breaks off it is the last character.
  const Case cases[] = {
      {"[1,2,3]", ""},
      {R"({"z":3,"x":1,"y":2,"w":9})", ""},
      {R"({"z":3,"x":1,"skip":{"a":[1,{"b":null}]},"y":2})", ""},
      {R"( { "x" : 1.0 , "y" : 2e0 , "z" : 3 } )", ""},
      {R"({"x":1,"y":2,"x":1})", "duplicate field `x` at line 1 column 16"},
      {R"({"x":1,"z":3})", "missing field `y` at line 1 column 13"},
      {R"({})", "missing field `x` at line 1 column 2"},
      {"[1,2]", "invalid length 2, expected struct Point3 with 3 elements at line 1 column 5"},
      {"[1,2,3,4]", "trailing characters at line 1 column 8"},
      {"[1,2,3,]", "trailing comma at line 1 column 8"},
      {R"({"x":null,"y":2,"z":3})", "invalid type: null, expected f64 at line 1 column 9"},
      {"7", "invalid type: integer `7`, expected struct Point3 at line 1 column 1"},
      {R"({"x":1,"y":2,"z":3,"w":[1,}})", "expected value at line 1 column 27"},
      {"[1,2,3", "EOF while parsing a list at line 1 column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    auto p = read_p3(r);
    if (p) {
      // Runs only after a successful read, so an earlier error is not replaced by one about what
      // follows.
      auto end = r.finish();
      if (!end) p = std::unexpected(end.error());
    }
    if (c.error.empty()) {
      ASSERT_TRUE(p) << to_string(p.error());
      EXPECT_EQ(p->v[0], 1.0);
      EXPECT_EQ(p->v[1], 2.0);
      EXPECT_EQ(p->v[2], 3.0);
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(to_string(p.error()), c.error);
    }
  }
}

TEST(TextRecord, TooLongArrayNamesItsLengthWhenTheRecordSaysSo) {
  // Only a record that asks for it counts the spare elements; the others keep
  // "trailing characters" where the record ends.
  const auto spec = [](TooLongArray too_long, bool names_length) {
    // Makes specs that differ in two policies, the wording for a long array and whether the text
    // path names its length.
    return RecordSpec{.name = "Point3",
                      .members = {{"x"}, {"y"}, {"z"}},
                      .unknown = UnknownMembers::Skip,
                      .too_long = too_long,
                      .text_names_length = names_length};
  };
  const RecordSpec fewer = spec(TooLongArray::FewerElementsInArray, true);
  const RecordSpec sequence = spec(TooLongArray::ElementsInSequence, true);
  // Has the same wording policy as `fewer`, which shows that on the text path the wording has no
  // effect unless text_names_length is set.
  const RecordSpec plain = spec(TooLongArray::FewerElementsInArray, false);
  struct Case {
    const RecordSpec* spec;
    std::string text;
    std::string error;  // empty: reads
  };
  // Counting goes on to the closing bracket, so the error stands there: column 9 for `[1,2,3,4]`,
  // against column 8 without counting, where the fourth element begins. A nested array or object
  // counts as one element, which makes six in the longer case. Broken syntax among the spare
  // elements is reported in place of the length.
  const Case cases[] = {
      {&fewer, "[1,2,3]", ""},
      {&fewer, "[1,2,3,4]", "invalid length 4, expected fewer elements in array at line 1 column 9"},
      {&fewer, "[1, 2, 3, [4, 5], {\"a\": 6}, null]",
       "invalid length 6, expected fewer elements in array at line 1 column 33"},
      {&fewer, "[1,2,3,4,]", "trailing comma at line 1 column 10"},
      {&fewer, "[1,2,3,4", "EOF while parsing a list at line 1 column 8"},
      {&sequence, "[1,2,3,4]", "invalid length 4, expected 3 elements in sequence at line 1 column 9"},
      {&plain, "[1,2,3]", ""},
      {&plain, "[1,2,3,4]", "trailing characters at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    P3 p;
    // The spare elements do not reach this callback: `[4, 5]` would fail as a number, and index 3
    // would lie outside p.v.
    auto done = read_text_record(r, *c.spec, [&](std::size_t i) -> std::expected<void, JsonError> {
      auto x = r.read_f64();
      if (!x) return std::unexpected(std::move(x.error()));
      p.v[i] = *x;
      return {};
    });
    if (c.error.empty()) {
      EXPECT_TRUE(done) << to_string(done.error());
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(to_string(done.error()), c.error);
    }
  }
}

TEST(TextRecord, RefusedMembersOptionalMembersAndPositionalMinimum) {
  struct Curve {
    double a = 0;
    std::optional<double> b0;
    std::optional<double> b1;
  };
  // Left non-const on purpose: the lambda holds it by reference, so setting min_elements further
  // down changes the later reads. The second value of a member marks b0 and b1 as not required,
  // which the text path needs to know, as no call to optional tells it.
  RecordSpec spec{.name = "SurfaceCurve",
                  .members = {{"a"}, {"b0", false}, {"b1", false}},
                  .unknown = UnknownMembers::Refuse};
  const auto read = [&](std::string_view text) -> std::expected<Curve, JsonError> {
    TextReader r(text);
    Curve c;
    auto done = read_text_record(r, spec, [&](std::size_t i) -> std::expected<void, JsonError> {
      // Null stands for absence in the optional members alone; a null for `a` goes on to read_f64
      // and fails there.
      if (i > 0) {
        auto null = r.skip_null();
        if (!null) return std::unexpected(null.error());
        // skip_null tells whether it consumed a null. If it did, the value is done and the member
        // stays empty; if not, the number is still to be read.
        if (*null) return {};
      }
      auto x = r.read_f64();
      if (!x) return std::unexpected(x.error());
      if (i == 0) c.a = *x;
      if (i == 1) c.b0 = *x;
      if (i == 2) c.b1 = *x;
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return c;
  };
  // Column 10 is the closing quote of the key: an unknown member is refused before its value is
  // read.
  EXPECT_EQ(to_string(read(R"({"a":1,"c":2})").error()),
            "unknown field `c`, expected one of `a`, `b0`, `b1` at line 1 column 10");
  const auto nulls = read(R"({"b0":null,"a":1})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->b0);
  // Without a minimum, the optional members at the end of the array may be left out.
  const auto shortened = read("[1]");
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->a, 1.0);
  // From here on the array must have three elements, so an absent b1 has to be written as null.
  spec.min_elements = 3;
  EXPECT_EQ(to_string(read("[1, null]").error()),
            "invalid length 2, expected struct SurfaceCurve with 3 elements at line 1 column 9");
  const auto full = read("[1, null, 4]");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->b1, 4.0);
}

// Compares an array of fixed length with one of free length, both read straight from the text.
TEST(TextRecord, SequencesAndTuples) {
  struct Case {
    std::string text;
    std::string result;  // the numbers read, or the error
  };
  const auto read_pair = [](std::string_view text) {
    TextReader r(text);
    std::string got;
    // The text passed in completes the messages after "expected", for a wrong length as well as
    // for a wrong type.
    auto done = read_text_tuple(r, 2, "a tuple of size 2", [&](std::size_t) -> std::expected<void, JsonError> {
      auto x = r.read_f64();
      if (!x) return std::unexpected(x.error());
      // The digits are strung together, so `[1, 2]` gives "12" and a wrong order or a lost element
      // would show.
      got += std::to_string(static_cast<int>(*x));
      return {};
    });
    return done ? got : to_string(done.error());
  };
  // A surplus element is trailing text here, not a wrong length. The map is reported at column 0,
  // as nothing has been consumed yet, while null is reported at its last letter, column 4.
  const Case pairs[] = {
      {"[1, 2]", "12"},
      {"[1]", "invalid length 1, expected a tuple of size 2 at line 1 column 3"},
      {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
      {"[1, 2, 3]", "trailing characters at line 1 column 8"},
      {R"({"a":1})", "invalid type: map, expected a tuple of size 2 at line 1 column 0"},
      {"null", "invalid type: null, expected a tuple of size 2 at line 1 column 4"},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_pair(c.text), c.result);
  }

  const auto read_list = [](std::string_view text) {
    TextReader r(text);
    std::string got;
    auto done = read_text_sequence(r, [&](std::size_t) -> std::expected<void, JsonError> {
      // The given name appears in the error, as "expected usize" for -5.
      auto n = r.read_unsigned("usize");
      if (!n) return std::unexpected(n.error());
      got += std::to_string(*n);
      return {};
    });
    return done ? got : to_string(done.error());
  };
  const Case lists[] = {
      {"[]", ""},
      {"[4, 5, 6]", "456"},
      {"[4, -5]", "invalid value: integer `-5`, expected usize at line 1 column 6"},
      {R"("s")", "invalid type: string \"s\", expected a sequence at line 1 column 3"},
      {"[4,]", "trailing comma at line 1 column 4"},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_list(c.text), c.result);
  }
}

}  // namespace
}  // namespace lv::json

namespace lv::json {
namespace {

// Records whose leading members have defaults report a short array by the
// position of the first required member it lacks, on both paths.
TEST(RecordLength, ShortArrayNamesTheMissingMember) {
  // `kind` and `ref`, at positions 2 and 3, are the required members; the two before them may be
  // absent.
  static const RecordSpec spec{.name = "Tagged",
                               .members = {{"id", false}, {"name", false}, {"kind"}, {"ref"}},
                               .length_names_missing_member = true};
  const auto from_value = [](std::string_view text) -> std::string {
    const JsonValue v = *read_raw_json_value(text);
    RecordReader r(v, spec);
    (void)r.optional<std::string>("id");
    (void)r.optional<std::string>("name");
    (void)r.field<std::string>("kind");
    (void)r.field<std::string>("ref");
    auto done = r.finish();
    return done ? "ok" : done.error().message;
  };
  const auto from_text = [](std::string_view text) -> std::string {
    TextReader r(text);
    // The callback just skips each value, so the outcome depends on the length rule and not on the
    // types.
    auto done = read_text_record(r, spec, [&](std::size_t) { return r.skip_value(); });
    return done ? "ok" : done.error().message;
  };
  struct Case {
    const char* text;
    const char* error;
  };
  // The number in the message is not the length of the array but the position of the first
  // required member that is lacking. So `[]`, one element and two elements all report 2, for
  // `kind`, and three elements report 3, for `ref`.
  const Case cases[] = {
      {"[]", "invalid length 2, expected struct Tagged with 4 elements"},
      {R"(["a"])", "invalid length 2, expected struct Tagged with 4 elements"},
      {R"(["a",null])", "invalid length 2, expected struct Tagged with 4 elements"},
      {R"(["a",null,"k"])", "invalid length 3, expected struct Tagged with 4 elements"},
      {R"(["a",null,"k","r"])", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both paths must give the same message, hence one expected text for the two.
    EXPECT_EQ(from_value(c.text), c.error);
    EXPECT_EQ(from_text(c.text), c.error);
  }
}

}  // namespace
}  // namespace lv::json

namespace lv::json {
namespace {

// Words without payload: a string, or {"word": null}; text and value side by
// side.
TEST(UnitWords, TextAndValueForms) {
  // Static, so that the two lambdas can use the words without capturing them.
  static constexpr std::array<std::string_view, 3> kWords{"X", "Y", "Z"};
  const auto from_text = [](std::string_view text) -> std::string {
    TextReader r(text);
    auto w = read_text_word(r, kWords);
    if (w) {
      // Looks for text after the word only once a word was read, so that the word's own error is
      // kept.
      if (auto end = r.finish(); !end) return end.error().message;
    }
    return w ? std::string(kWords[*w]) : w.error().message;
  };
  const auto from_value = [](std::string_view text) -> std::string {
    auto w = read_unit_word(*read_raw_json_value(text), kWords);
    return w ? std::string(kWords[*w]) : w.error().message;
  };
  struct Case {
    const char* json;
    const char* text;
    const char* value;
  };
  // The paths agree on unknown words and on a wrong payload. They differ where the shape is wrong:
  // the text path says "expected value" for an empty object, a second key, null or an array, while
  // the value path names what it found. An empty object as payload is refused by both.
  const Case cases[] = {
      {R"("Y")", "Y", "Y"},
      {R"({"Z":null})", "Z", "Z"},
      {R"("x")", "unknown variant `x`, expected one of `X`, `Y`, `Z`",
       "unknown variant `x`, expected one of `X`, `Y`, `Z`"},
      {R"({"x":null})", "unknown variant `x`, expected one of `X`, `Y`, `Z`",
       "unknown variant `x`, expected one of `X`, `Y`, `Z`"},
      {R"({"X":1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"X":{}})", "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {R"({})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"X":null,"Y":null})", "expected value", "invalid value: map, expected map with a single key"},
      {R"(null)", "expected value", "invalid type: null, expected string or map"},
      {R"([1])", "expected value", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(from_text(c.json), c.text);
    EXPECT_EQ(from_value(c.json), c.value);
  }
  // Fixed arrays name what a longer one should be in either form.
  const JsonValue four = *read_raw_json_value("[1,2,3,4]");
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments. Without a policy argument the wording is that of ElementsInSequence.
  EXPECT_EQ((read_fixed_array<double, 3>(four, read_f64).error().message),
            "invalid length 4, expected 3 elements in sequence");
  EXPECT_EQ((read_fixed_array<double, 3>(four, read_f64, TooLongArray::FewerElementsInArray).error().message),
            "invalid length 4, expected fewer elements in array");

}

TEST(RecordValues, CoordinatesAsPlainArrays) {
  // The target type and the number of coordinates are given separately, so the count must fit the
  // type.
  const auto point3 = read_coordinates<core::Point3, 3>(parse("[1, -2.5, 3]"));
  ASSERT_TRUE(point3.has_value());
  EXPECT_EQ(*point3, (core::Point3{1, -2.5, 3}));
  const auto vector2 = read_coordinates<core::Vector2, 2>(parse("[0.5, 4]"));
  ASSERT_TRUE(vector2.has_value());
  EXPECT_EQ(vector2->x, 0.5);
  EXPECT_EQ(vector2->y, 4.0);
  struct Case {
    const char* text;
    const char* message;
  };
  // Unlike read_point3, this reader takes the array form alone; an object with x, y and z is
  // refused as a map.
  const Case refused[] = {
      {"[1, 2]", "invalid length 2, expected an array of length 3"},
      {"[1, 2, 3, 4]", "invalid length 4, expected 3 elements in sequence"},
      {R"([1, "2", 3])", "invalid type: string \"2\", expected f64"},
      {R"({"x": 1, "y": 2, "z": 3})", "invalid type: map, expected an array of length 3"},
  };
  for (const Case& c : refused) {
    const auto r = read_coordinates<core::Point3, 3>(parse(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace lv::json

namespace lv::json {
namespace {

// A member with a default that refuses null: absent gives the default, null
// goes to the reader.
TEST(RecordReader, DefaultedMembersRefuseNull) {
  // Both members are optional, so an empty object is a valid record made of defaults.
  static const RecordSpec spec{.name = "Named", .members = {{"id", false}, {"size", false}}};
  const auto read = [](std::string_view text) -> std::string {
    const JsonValue v = *read_raw_json_value(text);
    RecordReader r(v, spec);
    // The default stands in for absence only. On a null the string reader fails, and finish
    // reports it.
    const std::string id = r.defaulted<std::string>("id", "none");
    const double size = r.defaulted<double>("size", 1.5);
    auto done = r.finish();
    // The values are used only when finish succeeded. std::to_string prints six decimals, hence
    // "1.500000".
    return done ? id + " " + std::to_string(size) : done.error().message;
  };
  EXPECT_EQ(read("{}"), "none 1.500000");
  EXPECT_EQ(read(R"({"id":"a","size":2})"), "a 2.000000");
  EXPECT_EQ(read(R"({"id":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(read(R"([null])"), "invalid type: null, expected a string");
  // In the array form a written null is refused too, while leaving the element out, as in the next
  // check, gives the default.
  EXPECT_EQ(read(R"(["a",null])"), "invalid type: null, expected f64");
  EXPECT_EQ(read(R"(["a"])"), "a 1.500000");
}

}  // namespace
}  // namespace lv::json
