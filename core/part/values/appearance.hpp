#pragma once

// Appearances: the display look of a part, a body or a set of faces (colour,
// finish preset, shading numbers, opacity, name). Display data only: never
// geometry, volume or mass.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/values/expr_json.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

enum class Finish { Polished, Brushed, Satin, Matte, Glossy, Textured };
inline constexpr std::array<std::string_view, 6> kFinishWords{"polished", "brushed", "satin",
                                                              "matte",    "glossy",  "textured"};
template <>
struct WordSet<Finish> {
  static constexpr const auto& words = kFinishWords;
};

// Every member optional; an absent member leaves that property of the look
// underneath unchanged.
struct Appearance {
  std::optional<std::string> name{};
  std::optional<std::string> color{};  // basic colour name or hexadecimal colour
  std::optional<Finish> finish{};
  std::optional<double> metalness{};
  std::optional<double> roughness{};
  std::optional<double> clearcoat{};
  std::optional<double> clearcoat_roughness{};  // key "clearcoatRoughness"
  std::optional<double> opacity{};
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Normalises a colour text to "#rrggbb" (lower case): one of 16 basic names,
// or 3 or 6 hexadecimal digits with an optional leading "#".
std::expected<std::string, std::string> named_colour_to_hex(std::string_view colour);

// The colour first, then the five numbers in 0..1, then a zero opacity.
std::optional<std::string> check_appearance(const Appearance& a);

// Field positions of the record keys, with the unknown-field message for any
// other key (shared with the material library reader).
std::expected<std::size_t, std::string> visit_appearance_field(std::string_view key);
std::expected<Finish, std::string> visit_finish(std::string_view word);

// Object (any member null means absent) or array form; nothing is checked
// beyond the JSON kinds. Arrays with elements to spare fail with "fewer
// elements in array".
std::expected<Appearance, json::JsonError> read_appearance(const json::JsonValue& v);
// A finish word; null gives nothing.
std::expected<std::optional<Finish>, json::JsonError> read_finish(const json::JsonValue& v);

// Present members in declaration order, numbers as floats; {} when none.
void write_appearance(json::JsonWriter& w, const Appearance& a);
json::JsonValue appearance_to_value(const Appearance& a);

}  // namespace lv::part

namespace lv::json {
template <>
struct JsonRead<part::Appearance> {
  static std::expected<part::Appearance, JsonError> read(const JsonValue& v) { return part::read_appearance(v); }
};
}  // namespace lv::json
