/*
 * Reads, checks and writes the display look of a body. read_appearance takes a JSON value to a
 * record without judging ranges; check_appearance is the separate step that refuses bad colours
 * and numbers. The check uses named_colour_to_hex just to see whether a colour is valid, so the
 * record keeps the text it was given. Two writers, one streaming and one building a value, emit
 * the present members in the same order. Finish words and field keys are found by their position
 * in a table, so table order matters.
 */
#include "core/part/values/appearance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/values/text_util.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/json/record.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// visit_appearance_field returns an index into this table, so moving an entry changes the number
// its callers receive. The order matches the members in appearance_spec.
constexpr std::string_view kAppearanceKeys[] = {"name",      "color",     "finish",
                                                "metalness", "roughness", "clearcoat",
                                                "clearcoatRoughness", "opacity"};

struct NamedColour {
  std::string_view name;
  std::string_view hex;
};
// Names must be lower case because the lookup compares them with lowered text. The hex values are
// returned as they stand, so they must already have the normalised "#rrggbb" form.
constexpr NamedColour kNamedColours[] = {
    {"black", "#111111"},  {"white", "#f4f4f4"}, {"grey", "#8a8f96"},  {"gray", "#8a8f96"},
    {"silver", "#c0c4c9"}, {"red", "#c62828"},   {"orange", "#ef6c00"}, {"yellow", "#f9c80e"},
    {"gold", "#d4af37"},   {"green", "#2e7d32"}, {"teal", "#00897b"},  {"blue", "#1e5bd8"},
    {"navy", "#1a237e"},   {"purple", "#6a1b9a"}, {"pink", "#e91e63"}, {"brown", "#6d4c41"},
};

// Upper-case digits are left out because the caller lowers the text first.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Built on the first call and shared by later ones. The member order gives the positions of the
// array form.
const json::RecordSpec& appearance_spec() {
  static const json::RecordSpec spec{
      .name = "Appearance",
      .members = {{"name"}, {"color"}, {"finish"}, {"metalness"}, {"roughness"}, {"clearcoat"},
                  {"clearcoatRoughness"}, {"opacity"}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

}  // namespace

// Surrounding white space and case are ignored, so " Blue " gives "#1e5bd8". Names are tried
// before digits. An empty text passes the all-digits test but has neither 3 nor 6 characters, so
// it is refused. The message quotes the text as the caller gave it.
std::expected<std::string, std::string> named_colour_to_hex(std::string_view colour) {
  const std::string s = ascii_lower(trim_unicode(colour));
  for (const auto& named : kNamedColours) {
    if (named.name == s) return std::string(named.hex);
  }
  std::string_view digits = s;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  const bool all_hex = std::all_of(digits.begin(), digits.end(), is_hex_digit);
  if (all_hex && digits.size() == 3) {
    // Each short digit is doubled: "#1AF" is lowered to "1af" and becomes "#11aaff".
    return fmt::format("#{0}{0}{1}{1}{2}{2}", digits[0], digits[1], digits[2]);
  }
  if (all_hex && digits.size() == 6) return "#" + std::string(digits);
  return std::unexpected(fmt::format(
      "invalid colour '{}': use \"#rrggbb\" hex (e.g. \"#1e5bd8\") or a basic name", colour));
}

std::optional<std::string> check_appearance(const Appearance& a) {
  if (a.color) {
    if (auto hex = named_colour_to_hex(*a.color); !hex) return hex.error();
  }
  // Pointers let one loop visit the optional members under their JSON keys. With several bad
  // numbers, the first in this order is the one reported.
  const std::pair<std::string_view, const std::optional<double>*> numbers[] = {
      {"metalness", &a.metalness}, {"roughness", &a.roughness}, {"clearcoat", &a.clearcoat},
      {"clearcoatRoughness", &a.clearcoat_roughness}, {"opacity", &a.opacity}};
  for (const auto& [key, value] : numbers) {
    if (!*value) continue;
    const double x = **value;
    // The condition is written as a negated acceptance so that NaN is refused as well. Both 0 and
    // 1 are accepted.
    if (!(std::isfinite(x) && x >= 0.0 && x <= 1.0)) {
      return fmt::format("appearance {} must be between 0 and 1 (got {})", key, core::format_display(x));
    }
  }
  // Zero lies inside the range and gets past the loop, so it needs its own test. The comparison is
  // exact: 0.01 is accepted.
  if (a.opacity && *a.opacity == 0.0) {
    return std::string("appearance opacity 0 makes the body invisible; use 0.05 or more (or hide the body)");
  }
  return std::nullopt;
}

std::expected<std::size_t, std::string> visit_appearance_field(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kAppearanceKeys); ++i) {
    if (kAppearanceKeys[i] == key) return i;
  }
  return std::unexpected(json::unknown_field(key, json::expected_list(kAppearanceKeys)));
}

// The cast relies on kFinishWords having the order of the Finish enumerators: "satin" is at index
// 2, which is Finish::Satin. Case must match exactly.
std::expected<Finish, std::string> visit_finish(std::string_view word) {
  for (std::size_t i = 0; i < kFinishWords.size(); ++i) {
    if (kFinishWords[i] == word) return static_cast<Finish>(i);
  }
  return std::unexpected(json::unknown_variant(word, json::expected_list(kFinishWords)));
}

// The member calls return plain optionals, so a member of the wrong kind is reported through
// r.finish; its result has to be the one returned.
std::expected<Appearance, json::JsonError> read_appearance(const json::JsonValue& v) {
  json::RecordReader r(v, appearance_spec());
  Appearance a;
  a.name = r.optional<std::string>("name");
  a.color = r.optional<std::string>("color");
  a.finish = r.optional<Finish>("finish");
  a.metalness = r.optional<double>("metalness");
  a.roughness = r.optional<double>("roughness");
  a.clearcoat = r.optional<double>("clearcoat");
  a.clearcoat_roughness = r.optional<double>("clearcoatRoughness");
  a.opacity = r.optional<double>("opacity");
  return r.finish(std::move(a));
}

// The two layers mean different things: the outer error is a bad word, the empty inner optional is
// a null.
std::expected<std::optional<Finish>, json::JsonError> read_finish(const json::JsonValue& v) {
  if (v.is_null()) return std::optional<Finish>{};
  auto f = read_word_of<Finish>(v);
  if (!f) return std::unexpected(std::move(f.error()));
  return std::optional<Finish>(*f);
}

// The braces are written unconditionally, so an empty record still yields a valid object.
void write_appearance(json::JsonWriter& w, const Appearance& a) {
  w.begin_object();
  if (a.name) w.member("name", std::string_view(*a.name));
  if (a.color) w.member("color", std::string_view(*a.color));
  if (a.finish) w.member("finish", word_text(*a.finish));
  if (a.metalness) w.key("metalness").float_number(*a.metalness);
  if (a.roughness) w.key("roughness").float_number(*a.roughness);
  if (a.clearcoat) w.key("clearcoat").float_number(*a.clearcoat);
  if (a.clearcoat_roughness) w.key("clearcoatRoughness").float_number(*a.clearcoat_roughness);
  if (a.opacity) w.key("opacity").float_number(*a.opacity);
  w.end_object();
}

// Must keep the same members and order as write_appearance; numbers go through plain_number here
// and float_number there.
json::JsonValue appearance_to_value(const Appearance& a) {
  json::JsonObject o;
  if (a.name) o.insert("name", JsonValue(*a.name));
  if (a.color) o.insert("color", JsonValue(*a.color));
  if (a.finish) o.insert("finish", JsonValue(word_text(*a.finish)));
  if (a.metalness) o.insert("metalness", json::plain_number(*a.metalness));
  if (a.roughness) o.insert("roughness", json::plain_number(*a.roughness));
  if (a.clearcoat) o.insert("clearcoat", json::plain_number(*a.clearcoat));
  if (a.clearcoat_roughness) o.insert("clearcoatRoughness", json::plain_number(*a.clearcoat_roughness));
  if (a.opacity) o.insert("opacity", json::plain_number(*a.opacity));
  return JsonValue(std::move(o));
}

}  // namespace lv::part
