#pragma once

// Per-body display styles of a part document: a body's own material and
// look, and looks laid over chosen faces of that body.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/part/values/appearance.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

struct FaceStyle {
  FaceSelector faces{};
  Appearance appearance{};
  friend bool operator==(const FaceStyle&, const FaceStyle&) = default;
};

struct BodyStyle {
  std::optional<MaterialSpec> material{};
  std::optional<Appearance> appearance{};
  std::vector<FaceStyle> faces{};  // resolved in list order
  friend bool operator==(const BodyStyle&, const BodyStyle&) = default;
};

// Body id to style, ordered by the bytes of the ids.
using BodyStyles = std::map<std::string, BodyStyle>;

// A JSON object of body id to BodyStyle ("... expected a map" otherwise).
std::expected<BodyStyles, json::JsonError> read_body_styles(const json::JsonValue& v);
// A JSON array of FaceStyle ("... expected a sequence" otherwise).
std::expected<std::vector<FaceStyle>, json::JsonError> read_face_styles(const json::JsonValue& v);
std::expected<BodyStyle, json::JsonError> read_body_style(const json::JsonValue& v);
std::expected<FaceStyle, json::JsonError> read_face_style(const json::JsonValue& v);

void write_body_styles(json::JsonWriter& w, const BodyStyles& styles);
void write_body_style(json::JsonWriter& w, const BodyStyle& style);
void write_face_style(json::JsonWriter& w, const FaceStyle& style);
json::JsonValue body_styles_to_value(const BodyStyles& styles);
json::JsonValue body_style_to_value(const BodyStyle& style);
json::JsonValue face_style_to_value(const FaceStyle& style);

}  // namespace lv::part
