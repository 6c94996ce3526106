#pragma once
// The part document written out: the compact text (the identity of a
// document's content, hashed into cache keys), the pretty text (a part held
// inside another file) and the value form (the saved file, fingerprints,
// undo snapshots and the user interface). All three carry the same members
// with the same omissions; the texts keep declaration order, the value sorts
// its keys.

#include <cstddef>
#include <optional>
#include <string>

#include "core/part/document.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

// Appends the compact text: one object, no whitespace, no trailing newline.
void write_part_json(const PartDocument& doc, std::string& out);
std::string part_json(const PartDocument& doc);

// Appends the pretty text of a document that stands as a member value at
// `depth` (0 for a document of its own): the caller has written the key and
// ": "; inner lines are indented for that depth.
void write_part_json_pretty(const PartDocument& doc, std::string& out, std::size_t depth = 0);

// One feature object: `id`, `name` (when present), `suppressed` (only when
// true), then `type` and the kind's members.
void write_feature_json(json::JsonWriter& w, const Feature& feature);

// The value of one feature (the regeneration fingerprint hashes its compact
// rendering).
json::JsonValue serialize_feature_value(const Feature& feature);

// The value of the whole document.
json::JsonValue part_document_value(const PartDocument& doc);

// The document value's members, each added to `target` under its own name
// ("material", "appearance", "parameters", "references", "bodyStyles");
// the writers of assembly components, body styles and payloads share them.
void material_value(json::JsonObject& target, const MaterialSpec& material);
void document_appearance_value(json::JsonObject& target, const Appearance& appearance);
void parameters_value(json::JsonObject& target, const std::vector<Parameter>& parameters);
void references_value(json::JsonObject& target, const std::vector<Reference>& references);
void body_styles_value(json::JsonObject& target, const BodyStyles& styles);

// The path of the first member (in value order) that holds a number with no
// JSON form (NaN or an infinity), such as "features[2].distance" or
// "references[0].placement.width"; nothing when every number is finite.
// Such a number is written as null, which no reader takes back.
std::optional<std::string> find_non_finite_member(const PartDocument& doc);

}  // namespace lv::part
