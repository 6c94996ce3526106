#pragma once

// Rules on a part document's identifiers, default names, reference images
// and rollback position, and the fill-ins of missing ids and names. All pure:
// they read records and return nothing (passes), a message, or a new text.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/values/plane.hpp"

namespace lv::part {

// ---- Reference images ---------------------------------------------------------

enum class ReferenceMode { Behind, Depth };

struct ReferenceImage {
  std::optional<std::string> path{};      // absolute path of a PNG or JPEG file
  std::optional<std::string> data_url{};  // key "dataUrl": the picture as a base64 data URL
  friend bool operator==(const ReferenceImage&, const ReferenceImage&) = default;
};

struct Placement {
  std::array<double, 2> origin{0.0, 0.0};  // centre (u, v) on the plane, mm
  double width = 0.0;                      // mm
  double rotation = 0.0;                   // degrees counter-clockwise from u
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct Calibration {
  std::array<double, 2> p1{0.0, 0.0};
  std::array<double, 2> p2{0.0, 0.0};
  double distance = 0.0;  // mm between p1 and p2
  friend bool operator==(const Calibration&, const Calibration&) = default;
};

// A picture laid on a plane of the part as a tracing underlay.
struct Reference {
  std::string id{};
  std::string name{};
  ReferenceImage image{};
  Plane plane{};
  Placement placement{};
  double opacity = 1.0;
  bool visible = true;
  ReferenceMode mode = ReferenceMode::Behind;
  std::optional<Calibration> calibration{};
  friend bool operator==(const Reference&, const Reference&) = default;
};

// Embedded pictures are limited to this many decoded bytes.
inline constexpr std::size_t kMaxEmbeddedImageBytes = 2097152;

// ---- Ids and names -------------------------------------------------------------

// 1 to 64 bytes, each an ASCII letter, digit, '_' or '-'; else
// "invalid feature id '<id>' (use 1-64 letters, digits, '_' or '-')".
std::optional<std::string> check_user_id(std::string_view id);

// `prefix` followed by one more than the largest n among the ids that are
// `prefix` and the digits of an unsigned 64-bit n (an optional '+' before the
// digits; leading zeros allowed), or `prefix` and 1 when there is none.
std::string next_numbered_id(std::string_view prefix, std::span<const std::string_view> ids);

// "f<n>" over the features' ids ("f1" when none has that form).
template <class Features>
std::string next_feature_id(const Features& features) {
  std::vector<std::string_view> ids;
  for (const auto& f : features) ids.emplace_back(f.id);
  return next_numbered_id("f", ids);
}
// "ref<n>" over the references' ids.
template <class References>
std::string next_reference_id(const References& references) {
  std::vector<std::string_view> ids;
  for (const auto& r : references) ids.emplace_back(r.id);
  return next_numbered_id("ref", ids);
}

// The label of a feature kind by its `type` word ("Extrude", "Linear
// pattern", "Imported", ...), or nothing for an unknown word.
std::optional<std::string_view> feature_kind_label(std::string_view type);

// What default naming needs of one existing feature.
struct FeatureNaming {
  std::string_view type;
  std::optional<std::string_view> name;
};
// "<label> <k>": k is one more than the features of that kind, raised while a
// feature already bears the name.
std::string default_feature_name(std::span<const FeatureNaming> features, std::string_view type);

// Default names over a list that grows one feature at a time: the name that
// default_feature_name would give over the features added so far, without
// rescanning them. Each kind's search resumes where its last one stopped, so
// naming n features costs O(n log n) whatever names the list holds.
class FeatureNamer {
 public:
  void add(std::string_view type, std::optional<std::string_view> name);
  std::string name_for(std::string_view type);

 private:
  struct KindState {
    std::size_t count = 0;  // features of the kind added so far
    // Where the last search of the kind stopped: every k from its start up
    // to (not including) this one names a feature already added.
    std::size_t searched_to = 0;
  };
  std::map<std::string, KindState, std::less<>> kinds_;
  std::set<std::string, std::less<>> names_;
};

// The stem of the image path's last name, or "Reference <n>".
std::string default_reference_name(const Reference& reference, std::size_t n);

// The last name of a path (trailing "/" and "." parts ignored); nothing for
// "..", the root or an empty path.
std::optional<std::string_view> path_last_name(std::string_view path);

// ---- Checks ----------------------------------------------------------------------

// The first failing rule of a reference, or nothing.
std::optional<std::string> validate_reference(const Reference& reference);

// How many features, from the first, take part in regeneration.
template <class Features>
std::size_t rollback_index(const std::optional<std::string>& rollback, const Features& features) {
  std::size_t count = 0;
  for (const auto& f : features) {
    (void)f;
    ++count;
  }
  if (!rollback) return count;
  if (*rollback == "@start") return 0;
  std::size_t i = 0;
  for (const auto& f : features) {
    ++i;
    if (f.id == *rollback) return i;
  }
  return count;
}

// The document-load fill-ins and checks of the feature list, in order: an
// empty id gets the next feature id; the id must pass check_user_id and not
// repeat an earlier one ("duplicate feature id '<id>'"); an absent name gets
// the default name over the features before it. `type_of(feature)` gives the
// kind's `type` word; features carry `id` (text) and `name` (optional text).
template <class Features, class TypeOf>
std::optional<std::string> fill_feature_ids_and_names(Features& features, TypeOf type_of) {
  std::set<std::string> seen;
  FeatureNamer before;  // the features before the current one
  for (auto& f : features) {
    if (f.id.empty()) f.id = next_feature_id(features);
    if (auto problem = check_user_id(f.id)) return problem;
    if (!seen.insert(f.id).second) return "duplicate feature id '" + f.id + "'";
    const std::string kind(type_of(f));
    if (!f.name) f.name = before.name_for(kind);
    before.add(kind, std::string_view(*f.name));
  }
  return std::nullopt;
}

// The document-load fill-ins and checks of the reference list, in order: an
// empty id gets the next reference id; a blank name gets the default name by
// 1-based position; the id must not repeat an earlier one ("duplicate
// reference id '<id>'"); then validate_reference.
std::optional<std::string> fill_and_validate_references(std::vector<Reference>& references);

}  // namespace lv::part
