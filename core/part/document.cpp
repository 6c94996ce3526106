/*
 * Turns a JSON value into a PartDocument and then makes the document ready for use. Reading goes
 * from read_part_document through read_feature_list to read_feature_header, which peels off the
 * common members and leaves the rest to the kind reader. Validation runs afterwards on the
 * document in place, giving empty ids a number before the feature and reference checks see them.
 * The same IdAllocator serves that fill-in and the functions that propose the next free id, so
 * both number alike.
 */
#include "core/part/document.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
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

// Built once, on first use, and shared by the reads below. The order of the names matters, since a
// document given as an array is matched by position; a new member needs an entry here as well as a
// read in read_part_document.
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

// Hands out automatic ids in list order: "<prefix>" and one more than the
// largest number in use, each id handed out counting for the next. Where that
// successor does not exist in 64 bits (only a crafted id gets there), the
// smallest unused number from 1 up. Linear in the number of ids overall, so
// that a crafted file with many empty ids cannot make loading quadratic.
class IdAllocator {
 public:
  // Copies the ids into its own set, so the views passed in need not outlive the constructor. With
  // prefix "f" and the ids f1 and f7 the first candidate is f8.
  IdAllocator(std::string_view prefix, const std::vector<std::string_view>& ids)
      : prefix_(prefix), used_(ids.begin(), ids.end()), candidate_(next_numbered_id(prefix, ids)) {}

  std::string next() {
    // The successor is never 0 unless it wrapped past the largest 64-bit
    // number, so "<prefix>0" marks the wrap.
    const bool wrapped = candidate_.size() == prefix_.size() + 1 && candidate_.back() == '0';
    std::string id;
    if (!wrapped && !used_.contains(candidate_)) {
      id = candidate_;
    } else {
      // The scan position is kept between calls, so numbers already tried are not tried again;
      // this is what keeps many fill-ins linear.
      do {
        id = fmt::format("{}{}", prefix_, ++scan_);
      } while (used_.contains(id));
    }
    used_.insert(id);
    // The candidate is left at "<prefix>0", so later calls see the wrap again and carry on
    // scanning.
    if (wrapped) return id;  // stays on the smallest-unused path
    const std::string_view last = id;
    // Looking at the id just handed out is enough, f8 giving f9; passing the whole list again
    // would make each call cost as much as the list is long.
    candidate_ = next_numbered_id(prefix_, std::span(&last, 1));
    return id;
  }

 private:
  std::string prefix_;
  std::set<std::string, std::less<>> used_;
  std::string candidate_;
  std::uint64_t scan_ = 0;
};

// Gathers the ids of the whole list before filling any, so that an early gap does not take a
// number used further down: "", "f3", "" becomes f4, f3, f5.
template <class Items>
void fill_empty_ids(Items& items, std::string_view prefix) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(item.id);
  std::optional<IdAllocator> allocator;
  for (auto& item : items) {
    if (!item.id.empty()) continue;
    // Created at the first gap, so a list without gaps costs no set. It must happen before the
    // first id is written, because the views in ids point into the items.
    if (!allocator) allocator.emplace(prefix, ids);
    item.id = allocator->next();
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
  // A copy, because the members are taken out one by one and what remains is handed to the kind
  // reader. A null id, name or suppressed counts as absent.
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
  // Tested but not taken: the kind reader still needs the tag to choose the kind.
  if (!rest.contains(kFeatureTag)) return std::unexpected(std::string("feature is missing 'type'"));
  auto kind = read_feature_kind(JsonValue(std::move(rest)));
  if (!kind) {
    // An absent id and an empty one look the same here, and then the message goes out without the
    // feature prefix.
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
  // Two levels of optional: the outer one says whether the reader gave a result, the inner one is
  // that result and may itself be empty. Only the outer is tested, so the material can still end
  // up unset.
  if (auto material = r.optional_with<std::optional<MaterialSpec>>("material", read_material_spec)) {
    doc.material = std::move(*material);
  }
  doc.appearance = r.optional_with<Appearance>("appearance", read_appearance);
  doc.body_styles = optional_not_null<BodyStyles>(r, v, "bodyStyles", "a map", {}, read_body_styles);
  // The reads above are not checked one by one; finish decides between the document and an error.
  return r.finish(std::move(doc));
}

// Reserves nothing: until a feature with the returned id is in the list, another call gives the
// same answer.
std::string next_free_feature_id(const std::vector<Feature>& features) {
  std::vector<std::string_view> ids;
  ids.reserve(features.size());
  for (const Feature& f : features) ids.emplace_back(f.id);
  return IdAllocator("f", ids).next();
}

std::string next_free_reference_id(const std::vector<Reference>& references) {
  std::vector<std::string_view> ids;
  ids.reserve(references.size());
  for (const Reference& r : references) ids.emplace_back(r.id);
  return IdAllocator("ref", ids).next();
}

// The schema, units and parameter checks come before the first id is filled in, so a document
// refused there keeps its features and references as read. Later failures can leave new ids
// behind.
std::optional<std::string> validate_part_document(PartDocument& doc) {
  if (doc.schema != kPartSchema) {
    return fmt::format("unsupported schema '{}' (expected '{}')", doc.schema, kPartSchema);
  }
  if (doc.units != kPartUnits) return fmt::format("unsupported units '{}' (only \"mm\")", doc.units);
  if (auto problem = check_parameter_names(doc.parameters)) return problem;
  // Empty ids are given their automatic ids here, in list order, so that the
  // fill-in below never has to form one (and so never wraps past 64 bits).
  fill_empty_ids(doc.features, "f");
  if (auto problem = fill_feature_ids_and_names(
          doc.features, [](const Feature& f) { return std::string(feature_kind_word(f.kind)); })) {
    return problem;
  }
  // Reached once the features have passed, so a feature problem is reported ahead of a reference
  // problem.
  fill_empty_ids(doc.references, "ref");
  return fill_and_validate_references(doc.references);
}

}  // namespace lv::part
