/*
 * Checks record ids for form and for uniqueness, and finds dimensions and annotations by id with a
 * linear scan. The document check runs one shared routine over each list in turn and returns the
 * first failure, so later lists are not looked at once one has failed.
 */
#include "core/drawing/checks.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace lv::drawing {

namespace {

constexpr std::size_t kMaxIdLength = 64;

// Compares plain ASCII ranges, independent of locale; the bytes of a multi-byte UTF-8 letter all
// fail.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::expected<void, std::string> validate_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength || !std::all_of(id.begin(), id.end(), is_id_char)) {
    return std::unexpected(fmt::format("invalid id '{}': use 1-64 letters, digits, '_' or '-'", id));
  }
  return {};
}

bool has_dimension(const std::vector<Dimension>& dimensions, std::string_view id) {
  return std::any_of(dimensions.begin(), dimensions.end(), [&](const Dimension& d) { return d.id == id; });
}

bool has_annotation(const std::vector<Annotation>& annotations, std::string_view id) {
  return std::any_of(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
}

namespace {

// The seen set is new for each call, so a sheet and a view may both be called "a1", but two views
// may not.
template <class Items>
std::expected<void, std::string> check_ids_of(const Items& items, std::string_view kind) {
  IdSet seen;
  for (const auto& item : items) {
    // Form is tested before uniqueness, so a malformed id that occurs twice is reported as
    // invalid.
    if (auto valid = validate_id(item.id); !valid) return valid;
    if (seen.insert_seen(item.id)) return std::unexpected(fmt::format("duplicate {} id '{}'", kind, item.id));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_record_ids(const DrawingDocument& doc) {
  if (auto r = check_ids_of(doc.sheets, "sheet"); !r) return r;
  if (auto r = check_ids_of(doc.views, "view"); !r) return r;
  if (auto r = check_ids_of(doc.dimensions, "dimension"); !r) return r;
  return check_ids_of(doc.annotations, "annotation");
}

std::string dimension_failure(const Dimension& dimension, std::string_view message) {
  return fmt::format("dimension '{}': {}", dimension.id, message);
}

}  // namespace lv::drawing
