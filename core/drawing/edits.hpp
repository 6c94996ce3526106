#pragma once
// Record-level edits of a drawing: merging a patch into a record's value
// form, new ids, removing views with everything that depends on them, and
// the geometry a view is drawn from.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"
#include "kernel/json/value.hpp"

namespace lv::drawing {

// Merges a patch into a record's value form: a member with a value replaces
// the record's (whole, objects and arrays too), a member with null removes
// it. An `id` member is skipped when `id` is none or it holds that same id;
// any other `id` fails with "an id cannot be changed". A patch that is no
// object fails with "'patch' must be an object". On failure the value form
// may hold part of the patch; callers drop it.
std::expected<void, std::string> merge_record_patch(json::JsonValue& form, const json::JsonValue& patch,
                                                    std::optional<std::string_view> id);

// `prefix` and the smallest number from 1 whose id no item has ("v1", "d2"):
// gaps are filled. Views take "v", dimensions "d", annotations "n", sheets
// "s".
std::string next_free_id(std::string_view prefix, std::span<const std::string_view> ids);
std::string next_free_view_id(const std::vector<View>& views);
std::string next_free_dimension_id(const std::vector<Dimension>& dimensions);

// Removes the views of `ids` and every view below them through `parent`,
// the dimensions on those views, the annotations on those views and the
// annotations attached to the removed dimensions. Ids that name no view
// remove nothing; the rest keeps its order.
void remove_views_and_dependents(DrawingDocument& doc, std::span<const std::string> ids);

// The key under which the geometry exploded by a view's own `explode`
// factor is stored: the factor with four decimals ("2.5000"), or nothing for
// a view that is not exploded (no factor, at most 1e-9, or not finite).
std::optional<std::string> explode_geometry_key(const View& view);

// The source geometry of a drawing: the model as it is, and its exploded
// forms by key.
template <class Geometry>
struct SourceGeometry {
  Geometry unexploded{};
  std::map<std::string, Geometry, std::less<>> exploded{};
};

// The geometry a view is drawn from: the exploded form under the view's key
// when there is one, else the unexploded model.
template <class Geometry>
const Geometry& view_source_geometry(const SourceGeometry<Geometry>& source, const View& view) {
  if (const auto key = explode_geometry_key(view)) {
    if (const auto it = source.exploded.find(*key); it != source.exploded.end()) return it->second;
  }
  return source.unexploded;
}

}  // namespace lv::drawing
