/*
 * Holds the building blocks that drawing edits share: merging a patch into a record's JSON form,
 * choosing the lowest free numbered id, removing views together with what depends on them, and
 * forming a text key from a view's explode factor. The functions keep no state between calls; the
 * merge and the removal change their argument in place.
 */
#include "core/drawing/edits.hpp"

#include <cmath>
#include <cstdint>
#include <deque>
#include <set>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"

namespace lv::drawing {

namespace {

// Factors at or below this are no explosion.
constexpr double kMinExplode = 0.000000001;
// Factors that agree to this many decimals share a key.
constexpr int kExplodeKeyDecimals = 4;

// The result points into the items' own id strings, so it is valid only while the list stays
// unchanged.
template <class Items>
std::vector<std::string_view> ids_of(const Items& items) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(item.id);
  return ids;
}

}  // namespace

// The merge is shallow: null erases a member, any other value replaces it whole, nested objects
// included. Changes before a refused id remain in `form`, so a caller must drop it on error.
std::expected<void, std::string> merge_record_patch(json::JsonValue& form, const json::JsonValue& patch,
                                                    std::optional<std::string_view> id) {
  const json::JsonObject* changes = patch.as_object();
  if (changes == nullptr) return std::unexpected(std::string("'patch' must be an object"));
  json::JsonObject* record = form.as_object();
  if (record == nullptr) return std::unexpected(std::string("internal: not an object"));
  for (const json::JsonMember& m : *changes) {
    if (m.key == "id") {
      if (!id) continue;
      if (const std::string* same = m.value.as_string(); same != nullptr && *same == *id) continue;
      return std::unexpected(std::string("an id cannot be changed"));
    }
    if (m.value.is_null()) {
      record->erase(m.key);
    } else {
      record->insert(m.key, m.value);
    }
  }
  return {};
}

// Finds the smallest number from 1 that is not taken. For prefix "v", the ids v1, v2, v4, v07 and
// vx leave 1, 2 and 4 in use, so the answer is v3.
std::string next_free_id(std::string_view prefix, std::span<const std::string_view> ids) {
  // Numbers in use, written without leading zeros as the candidates are.
  std::set<std::uint64_t> used;
  for (std::string_view id : ids) {
    if (!id.starts_with(prefix)) continue;
    const std::string_view digits = id.substr(prefix.size());
    // Nineteen digits always fit in 64 bits, so the sum below cannot overflow. An id such as v07
    // never equals a candidate and blocks nothing.
    if (digits.empty() || digits.front() == '0' || digits.size() > 19) continue;
    std::uint64_t n = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) used.insert(n);
  }
  std::uint64_t n = 1;
  for (std::uint64_t u : used) {
    // The set is ascending, so the first number above n proves that n is free.
    if (u > n) break;
    if (u == n) ++n;
  }
  return fmt::format("{}{}", prefix, n);
}

std::string next_free_view_id(const std::vector<View>& views) { return next_free_id("v", ids_of(views)); }

std::string next_free_dimension_id(const std::vector<Dimension>& dimensions) {
  return next_free_id("d", ids_of(dimensions));
}

void remove_views_and_dependents(DrawingDocument& doc, std::span<const std::string> ids) {
  // The given views and their descendants through `parent` at any depth
  // (a breadth-first walk gives the set the repeated passes would).
  std::set<std::string, std::less<>> removed(ids.begin(), ids.end());
  // Keys and values point into doc.views, so the walk must finish before any view is erased.
  std::multimap<std::string_view, std::string_view> children;
  for (const View& v : doc.views) {
    if (v.parent) children.emplace(*v.parent, v.id);
  }
  std::deque<std::string_view> pending(ids.begin(), ids.end());
  while (!pending.empty()) {
    const std::string_view parent = pending.front();
    pending.pop_front();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      // Only newly added ids are queued, so a loop of parents still ends.
      if (removed.emplace(it->second).second) pending.push_back(it->second);
    }
  }
  std::erase_if(doc.views, [&](const View& v) { return removed.contains(v.id); });
  std::set<std::string, std::less<>> removed_dimensions;
  std::erase_if(doc.dimensions, [&](const Dimension& d) {
    if (!removed.contains(d.view)) return false;
    // Recorded before the dimension goes, because the annotation pass below needs its id.
    removed_dimensions.insert(d.id);
    return true;
  });
  std::erase_if(doc.annotations, [&](const Annotation& a) {
    return (a.view && removed.contains(*a.view)) || (a.dimension && removed_dimensions.contains(*a.dimension));
  });
}

std::optional<std::string> explode_geometry_key(const View& view) {
  const double factor = view.explode.value_or(0.0);
  // A missing, zero, negative, infinite or NaN factor gives no key; 1.5 gives "1.5000".
  if (!(std::isfinite(factor) && factor > kMinExplode)) return std::nullopt;
  return core::format_fixed(factor, kExplodeKeyDecimals);
}

}  // namespace lv::drawing
