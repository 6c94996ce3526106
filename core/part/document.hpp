#pragma once
// The part document: the record a part file holds, read from a JsonValue by
// the common record rules, and the load-time fill-ins and checks.
//
//   auto value = json::read_raw_json_value(text);
//   auto doc = read_part_document(*value);          // JSON types only
//   if (auto problem = validate_part_document(*doc)) ...;  // contents

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/features/feature_kind.hpp"
#include "core/part/values/document_rules.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/parameters.hpp"
#include "core/part/values/styles.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

inline constexpr std::string_view kPartSchema = "lumovessa.part/1";
inline constexpr std::string_view kPartUnits = "mm";

// One entry of the feature list.
struct Feature {
  std::string id{};  // empty until the load-time fill-in gives it one
  std::optional<std::string> name{};
  bool suppressed = false;
  FeatureKind kind{};
  friend bool operator==(const Feature&, const Feature&) = default;
};

struct PartDocument {
  std::string schema{kPartSchema};
  std::string name{};
  std::string units{kPartUnits};
  std::vector<Parameter> parameters{};
  std::vector<Feature> features{};
  // Id of the last feature that takes part in regeneration, or "@start".
  std::optional<std::string> rollback{};
  std::vector<Reference> references{};
  std::optional<MaterialSpec> material{};
  std::optional<Appearance> appearance{};
  BodyStyles body_styles{};  // key "bodyStyles"
  friend bool operator==(const PartDocument&, const PartDocument&) = default;
};

// A new part of the given name: the schema, "mm", nothing else.
PartDocument empty_part_document(std::string name);

// The document from an object (members by key byte order) or from an array
// of the ten members in declaration order. Checks JSON types only.
std::expected<PartDocument, json::JsonError> read_part_document(const json::JsonValue& v);

// A JSON array of features, each read by read_feature_header; the first
// failing entry's text becomes the error.
std::expected<std::vector<Feature>, json::JsonError> read_feature_list(const json::JsonValue& v);

// One feature object: `id`, `name` and `suppressed` taken off, the rest read
// as the feature's kind. Errors are the user texts ("feature 'a': ...").
std::expected<Feature, std::string> read_feature_header(const json::JsonValue& v);

// The load-time checks and fill-ins, in order: schema, units, parameter
// names, feature ids (empty ones filled) and default names, reference ids,
// names and ranges. Nothing when the document passes; else the first
// problem's text. The document may be partly filled in on failure.
std::optional<std::string> validate_part_document(PartDocument& doc);

// The next automatic feature id: "f" and one more than the largest n among
// the ids "f<n>". Where that number would pass the 64-bit range (only a
// crafted id such as "f18446744073709551615" gets there), or the id is taken
// already, the smallest "f<n>" from 1 up that no feature uses.
std::string next_free_feature_id(const std::vector<Feature>& features);
// The same rule for reference ids: "ref<n>".
std::string next_free_reference_id(const std::vector<Reference>& references);

}  // namespace lv::part
