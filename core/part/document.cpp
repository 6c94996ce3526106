#include "core/part/document.hpp"

#include <cstdint>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/part/record_helpers.hpp"
#include "core/part/reference.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::JsonValue;

const json::RecordSpec& document_spec() {
  static const json::RecordSpec spec{
      .name = "PartDocument",
      .members = {{"schema"},
                  {"name"},
                  {"units"},
                  {"parameters"},
                  {"features"},
                  {"rollback"},
                  {"references"},
                  {"material"},
                  {"appearance"},
                  {"bodyStyles"}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

template <class T, class F>
T optional_not_null(json::RecordReader& r, const JsonValue& v, std::string_view name, std::string_view wanted,
                    T fallback, F&& read) {
  return detail::optional_not_null<T>(r, v, document_spec(), name, wanted, std::move(fallback),
                                      std::forward<F>(read));
}

std::string compact(const JsonValue& v) { return json::to_compact_text(v); }

// The successor of the largest "<prefix><n>", or the smallest unused one
// where that successor does not exist in 64 bits.
std::string next_free_numbered_id(std::string_view prefix, const std::vector<std::string_view>& ids) {
  const std::string candidate = next_numbered_id(prefix, ids);
  const std::set<std::string_view> used(ids.begin(), ids.end());
  // The successor is never 0 unless it wrapped past the largest 64-bit
  // number, so "<prefix>0" marks the wrap.
  const bool wrapped = candidate.size() == prefix.size() + 1 && candidate.back() == '0';
  if (!wrapped && !used.contains(candidate)) return candidate;
  // At most ids.size() numbers are taken, so this ends within ids.size() + 1
  // steps.
  for (std::uint64_t n = 1;; ++n) {
    std::string id = fmt::format("{}{}", prefix, n);
    if (!used.contains(id)) return id;
  }
}

}  // namespace

PartDocument empty_part_document(std::string name) {
  PartDocument doc;
  doc.name = std::move(name);
  return doc;
}

std::expected<Feature, std::string> read_feature_header(const JsonValue& v) {
  const json::JsonObject* object = v.as_object();
  if (object == nullptr) return std::unexpected(std::string("a feature must be a JSON object"));
  json::JsonObject rest = *object;
  Feature feature;
  if (auto id = rest.take("id"); id && !id->is_null()) {
    const std::string* text = id->as_string();
    if (text == nullptr) return std::unexpected(fmt::format("feature id must be a string, got {}", compact(*id)));
    feature.id = *text;
  }
  if (auto name = rest.take("name"); name && !name->is_null()) {
    const std::string* text = name->as_string();
    if (text == nullptr) {
      return std::unexpected(fmt::format("feature name must be a string, got {}", compact(*name)));
    }
    feature.name = *text;
  }
  if (auto suppressed = rest.take("suppressed"); suppressed && !suppressed->is_null()) {
    const bool* flag = suppressed->as_bool();
    if (flag == nullptr) {
      return std::unexpected(fmt::format("'suppressed' must be a boolean, got {}", compact(*suppressed)));
    }
    feature.suppressed = *flag;
  }
  if (!rest.contains(kFeatureTag)) return std::unexpected(std::string("feature is missing 'type'"));
  auto kind = read_feature_kind(JsonValue(std::move(rest)));
  if (!kind) {
    if (feature.id.empty()) return std::unexpected(std::move(kind.error().message));
    return std::unexpected(fmt::format("feature '{}': {}", feature.id, kind.error().message));
  }
  feature.kind = std::move(*kind);
  return feature;
}

std::expected<std::vector<Feature>, JsonError> read_feature_list(const JsonValue& v) {
  return json::read_sequence<Feature>(v, [](const JsonValue& element) -> std::expected<Feature, JsonError> {
    auto feature = read_feature_header(element);
    if (!feature) return std::unexpected(json::json_error(std::move(feature.error())));
    return std::move(*feature);
  });
}

std::expected<PartDocument, JsonError> read_part_document(const JsonValue& v) {
  json::RecordReader r(v, document_spec());
  PartDocument doc;
  doc.schema = r.field<std::string>("schema");
  doc.name = r.field<std::string>("name");
  doc.units = optional_not_null<std::string>(r, v, "units", "a string", std::string(kPartUnits),
                                             [](const JsonValue& m) { return json::read_string(m); });
  doc.parameters = optional_not_null<std::vector<Parameter>>(r, v, "parameters", "a sequence", {}, read_parameters);
  doc.features = optional_not_null<std::vector<Feature>>(r, v, "features", "a sequence", {}, read_feature_list);
  doc.rollback = r.optional<std::string>("rollback");
  doc.references =
      optional_not_null<std::vector<Reference>>(r, v, "references", "a sequence", {}, read_reference_list);
  if (auto material = r.optional_with<std::optional<MaterialSpec>>("material", read_material_spec)) {
    doc.material = std::move(*material);
  }
  doc.appearance = r.optional_with<Appearance>("appearance", read_appearance);
  doc.body_styles = optional_not_null<BodyStyles>(r, v, "bodyStyles", "a map", {}, read_body_styles);
  return r.finish(std::move(doc));
}

std::string next_free_feature_id(const std::vector<Feature>& features) {
  std::vector<std::string_view> ids;
  ids.reserve(features.size());
  for (const Feature& f : features) ids.emplace_back(f.id);
  return next_free_numbered_id("f", ids);
}

std::optional<std::string> validate_part_document(PartDocument& doc) {
  if (doc.schema != kPartSchema) {
    return fmt::format("unsupported schema '{}' (expected '{}')", doc.schema, kPartSchema);
  }
  if (doc.units != kPartUnits) return fmt::format("unsupported units '{}' (only \"mm\")", doc.units);
  if (auto problem = check_parameter_names(doc.parameters)) return problem;
  // Empty ids are given their automatic ids here, in list order, so that the
  // fill-in below never has to form one (and so never wraps past 64 bits).
  for (Feature& f : doc.features) {
    if (f.id.empty()) f.id = next_free_feature_id(doc.features);
  }
  if (auto problem = fill_feature_ids_and_names(
          doc.features, [](const Feature& f) { return std::string(feature_kind_word(f.kind)); })) {
    return problem;
  }
  for (Reference& ref : doc.references) {
    if (!ref.id.empty()) continue;
    std::vector<std::string_view> ids;
    for (const Reference& other : doc.references) ids.emplace_back(other.id);
    ref.id = next_free_numbered_id("ref", ids);
  }
  return fill_and_validate_references(doc.references);
}

}  // namespace lv::part
