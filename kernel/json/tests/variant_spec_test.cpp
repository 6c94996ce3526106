/*
 * Exercises the tagged-variant reader with a two-way variant, in both the object form and the
 * positional array form. Each case goes through outcome, which parses the text, lets the reader
 * pick the alternative by its tag and call read_members, then flattens the item or the error
 * message into one string to compare.
 */
#include "kernel/json/variant_spec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace lv::json {
namespace {

// A small tagged enum read as the operation records are: a label with a
// required text, a flag and an optional size; a mark whose position may be
// null but must be there in the positional form.
struct Label {
  std::string text;
  bool bold = false;
  std::optional<double> size;
};
struct Mark {
  std::optional<std::string> note;
  std::optional<double> at;
};
using Item = std::variant<Label, Mark>;

// Words, names, key lists and the alternatives of Item share one order: index 0 is the label and 1
// the mark throughout, and read_members branches on that index.
constexpr std::array<std::string_view, 2> kWords{"label", "mark"};
constexpr std::array<std::string_view, 2> kNames{"Label", "Mark"};
// The order inside each list matters too, since the positional form fills members by it:
// `["label","a",false,2.5]` gives text, bold, size.
const std::array<std::vector<std::string_view>, 2> kKeys{{{"text", "bold", "size"}, {"note", "at"}}};

// No single read is checked here, so a failed one has to surface through finish, which yields
// either the item or the error.
std::expected<Item, JsonError> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  VariantMembers<Item> m(body, spec);
  if (kind == 0) {
    Label l;
    l.text = m.text("text");
    l.bold = m.flag("bold");
    l.size = m.optional_number("size");
    return m.finish(std::move(l));
  }
  Mark k;
  k.note = m.optional_text("note");
  k.at = m.present_with<double>("at", read_f64);
  return m.finish(std::move(k));
}

std::string outcome(std::string_view text) {
  // Static, so the specs are built on the first call and shared by the later ones.
  static const std::vector<VariantSpecs> specs = tagged_variant_specs("Item", "kind", kNames, kKeys);
  auto value = read_raw_json_value(text);
  EXPECT_TRUE(value) << text;
  // If the text did not parse, the expectation above has already recorded a failure and a null
  // value stands in, so the call still has something to read.
  const auto item = read_tagged_variant<Item>(value ? *value : JsonValue(), "kind", kWords, "Item", specs, read_members);
  if (!item) return item.error().message;
  // A dash marks an empty optional, which keeps it apart from a number such as 0.
  const auto number = [](const std::optional<double>& x) { return x ? fmt::format("{}", *x) : std::string("-"); };
  if (const auto* l = std::get_if<Label>(&*item)) return fmt::format("label {} {} {}", l->text, l->bold, number(l->size));
  const auto& k = std::get<Mark>(*item);
  return fmt::format("mark {} {}", k.note.value_or("-"), number(k.at));
}

TEST(TaggedVariant, BothFormsAndHowMembersMayBeLeftOut) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"kind":"label","text":"a"})", "label a false -"},
      {R"({"text":"a","size":null,"kind":"label","bold":true})", "label a true -"},
      {R"(["label","a",false,2.5])", "label a false 2.5"},
      {R"({"kind":"label","text":"a","bold":null})", "invalid type: null, expected a boolean"},
      {R"({"kind":"label"})", "missing field `text`"},
      {R"({"kind":"label","text":"a","colour":1})", "unknown field `colour`, expected one of `text`, `bold`, `size`"},
      // The mark's position: absent or null in the object form, null but not
      // missing in the positional form.
      {R"({"kind":"mark"})", "mark - -"},
      {R"({"kind":"mark","at":null,"note":"n"})", "mark n -"},
      {R"({"kind":"mark","at":3})", "mark - 3"},
      {R"(["mark",null,null])", "mark - -"},
      {R"(["mark","n",4])", "mark n 4"},
      {R"(["mark","n"])", "invalid length 1, expected struct variant Item::Mark with 2 elements"},
      {R"(["mark","n","x"])", "invalid type: string \"x\", expected f64"},
      // The tag.
      {R"({"text":"a"})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"(["dot"])", "unknown variant `dot`, expected `label` or `mark`"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum Item"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace lv::json
