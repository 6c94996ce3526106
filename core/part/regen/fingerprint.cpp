/*
 * Turns a feature into a digest that changes with its content, its predecessors or the parameters
 * it uses. The feature is serialized once, and that one JSON value supplies both the hashed text
 * and the walk that gathers expression texts. Those texts are parsed for parameter names, which
 * are sorted and then looked up in the scope, so that a changed parameter alters only the digests
 * of features naming it and of those chained after them.
 */
#include "core/part/regen/fingerprint.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <string_view>

#include "core/part/document_json.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/sip_hash.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

namespace {

// Member names whose texts are never expressions.
constexpr std::array<std::string_view, 31> kNonExpressionMembers = {
    "id",          "type",   "name",     "sketch", "target",   "kind",         "base",   "operation",
    "parallel",    "plane",  "features", "description", "unit", "direction",  "normal", "refs",
    "ref",         "body",   "axis",     "pull",   "orientation", "sections", "surface", "embedded",
    "path",        "size",   "standard", "fit",    "endCondition", "thread",  "threadClass"};

// No member name means the text may be an expression; that holds for a bare root text and for
// elements handed on unnamed.
bool holds_expressions(std::optional<std::string_view> member) {
  return !member || std::find(kNonExpressionMembers.begin(), kNonExpressionMembers.end(), *member) ==
                        kNonExpressionMembers.end();
}

// These names are also on the excluded list, so "size": "a" is skipped while the "a" in "size":
// ["a", 2] is collected.
bool hands_on_unnamed(std::string_view member) {
  return member == "size" || member == "normal" || member == "direction";
}

// Iterative walk: feature values come from documents of any depth.
void collect_texts(const json::JsonValue& root, std::vector<std::string>& out) {
  struct Visit {
    const json::JsonValue* value;
    std::optional<std::string_view> member;
  };
  std::vector<Visit> stack{{&root, std::nullopt}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    // The entry was copied first because popping ends the life of the stack's element. The copy's
    // pointer and key view refer into root, which stays untouched during the walk.
    stack.pop_back();
    if (const auto* object = visit.value->as_object()) {
      // Pushed in reverse so that texts come out in value order.
      for (auto it = object->end(); it != object->begin();) {
        --it;
        stack.push_back({&it->value, std::string_view(it->key)});
      }
    } else if (const auto* array = visit.value->as_array()) {
      // Other arrays pass their own member name down, so texts in an array under "refs" stay
      // excluded. Objects inside an array start afresh with their own keys.
      const auto member = visit.member && hands_on_unnamed(*visit.member) ? std::nullopt : visit.member;
      for (auto it = array->rbegin(); it != array->rend(); ++it) stack.push_back({&*it, member});
    } else if (const auto* text = visit.value->as_string()) {
      if (holds_expressions(visit.member)) out.push_back(*text);
    }
  }
}

void write_u64(core::SipHasher13& h, std::uint64_t value) { h.write_u64_le(value); }

}  // namespace

std::vector<std::string> collect_feature_expressions(const json::JsonValue& feature) {
  std::vector<std::string> out;
  collect_texts(feature, out);
  return out;
}

std::vector<std::string> feature_parameter_names(const json::JsonValue& feature) {
  std::vector<std::string> names;
  for (const std::string& text : collect_feature_expressions(feature)) {
    const auto tree = tokenize_expr(text);
    if (tree) collect_expr_names(*tree, names);
  }
  // Sorting brings duplicates together for unique and keeps the digest independent of the order in
  // which expressions mention the names.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::uint64_t feature_fingerprint(std::uint64_t previous, const Feature& feature, const ParameterScope& parameters) {
  // A sketch of thousands of constraints is a long text: the token is
  // checked between its passes.
  const json::JsonValue value = serialize_feature_value(feature);
  cancel::check_cancelled();
  core::SipHasher13 h;
  // Seeding with the previous digest carries a change in one feature into every later one.
  write_u64(h, previous);
  h.write(json::to_compact_text(value));
  // The byte 0xFF never occurs in UTF-8, so it marks where a text ends: "ab" then "c" cannot feed
  // the same bytes as "a" then "bc".
  h.write_u8(0xff);
  cancel::check_cancelled();
  for (const std::string& name : feature_parameter_names(value)) {
    h.write(name);
    h.write_u8(0xff);
    if (const auto found = parameters.values.find(name); found != parameters.values.end()) {
      // The leading 1 or 0 tells a parameter worth 0.0 from one without a value. The exact bits
      // are hashed, so even a change in the last place counts.
      write_u64(h, 1);
      write_u64(h, std::bit_cast<std::uint64_t>(found->second));
    } else {
      write_u64(h, 0);
    }
    // Looked up apart from the value, so a new error text changes the digest even when the value
    // is absent or the same.
    if (const auto error = parameters.errors.find(name); error != parameters.errors.end()) {
      write_u64(h, 1);
      h.write(error->second);
      h.write_u8(0xff);
    } else {
      write_u64(h, 0);
    }
  }
  return h.finish();
}

}  // namespace lv::part
