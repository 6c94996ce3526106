#pragma once
// Every face and edge selector a feature holds, in a fixed order, and the
// names its `near` picks were resolved to when a regeneration resolved them
// by their points: what is written into the document so that the picks find
// the same faces and edges when the part changes (named_picks.hpp).

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/values/selectors.hpp"

namespace lv::part {

using AnySelector = std::variant<FaceSelector, EdgeSelector>;

// Calls `visit` with each selector of the feature (its edges or faces, its
// open faces, its plane's face, a hole's up-to face), in that order.
void for_each_selector(Feature& feature, const std::function<void(FaceSelector&)>& on_face,
                       const std::function<void(EdgeSelector&)>& on_edge);
void for_each_selector(const Feature& feature, const std::function<void(const FaceSelector&)>& on_face,
                       const std::function<void(const EdgeSelector&)>& on_edge);

// Whether the feature holds a selector equal to `selector`.
[[nodiscard]] bool feature_holds_selector(const Feature& feature, const AnySelector& selector);

// A selector of a feature whose `near` picks a regeneration resolved by
// their points, with the name of what each picked (none where it picked
// nothing).
//
// Or a sketch entity projected from a model edge (`entity` its id,
// `projected` its reference as resolved, without a name) with the name of the
// edge it took as the one entry of `names`; its selector is then unused.
struct PickRecord {
  std::string feature;
  AnySelector selector;
  PickNames names;
  std::string entity{};
  std::optional<ProjectedRef> projected{};
  friend bool operator==(const PickRecord&, const PickRecord&) = default;
};

// Gives every `near` pick of the document's selectors that has no name the
// name a record holds for it (the record of the same feature and an equal
// selector), and every projected sketch entity without a name the name its
// record holds (the same sketch, entity and reference), where
// `take(feature)` says so. The count of picks named.
std::size_t fill_pick_names(PartDocument& document, const std::vector<PickRecord>& records,
                            const std::function<bool(const Feature&)>& take);

// Drops the names of picks whose point is not the point the name was given
// with in `before` (the same feature's same selector there), so that a pick
// moved to a new point is named again for what it picks now; so too for the
// projected entities of sketches.
void drop_moved_pick_names(PartDocument& document, const PartDocument& before);

}  // namespace lv::part
