#pragma once
// Picks that carry the name of what they picked: a `near` point with a
// PickName finds its element by the name first, and the point only breaks a
// tie. When the name no longer resolves, or resolves to several elements
// (the pieces of a face split since, or two faces that meet in several edges
// now), the pick takes the element nearest its point among those of its
// kind, and says so. Shared by the face and the edge selector resolutions.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/values/selectors.hpp"

namespace lv::part {

// What a resolution knows of the body's element names.
struct PickNaming {
  // The name of each element by its id (empty: none).
  std::span<const std::string> names;
  // The kind of an element by its id, with its name: what a pick made on it
  // records, and what the stand-ins of a lost pick must match.
  std::function<PickName(std::uint32_t)> describe;
};

// How one `near` pick was resolved.
enum class PickHow : std::uint8_t {
  Point,   // it carries no name: the nearest element, as picks always were
  Name,    // its name found one element
  Pieces,  // its name found several (pieces): the nearest of them
  Lost,    // its name found none: the nearest element of its kind
};

struct PickResolution {
  std::optional<std::uint32_t> element;  // none when no element passed the filters
  PickHow how = PickHow::Point;
  std::size_t pieces = 0;  // Pieces: how many carry the name
  friend bool operator==(const PickResolution&, const PickResolution&) = default;
};

// The named pick resolved among `candidates` (the elements that passed the
// filters, in list order), nearer by `distance` winning and the first of
// equals taking a tie.
[[nodiscard]] PickResolution resolve_named_pick(const PickName& pick, std::span<const std::uint32_t> candidates,
                                                const PickNaming& naming,
                                                const std::function<double(std::uint32_t)>& distance);

// Whether an element described as `element` may stand in for the pick: the
// same kind, axis and facing where the pick records them.
[[nodiscard]] bool keeps_pick_kind(const PickName& pick, const PickName& element);

// The words for what a lost pick falls back to: "vertical edge", "straight
// edge along X", "circular edge", "planar face facing +Z", "cylindrical
// face along Z", "face", ...
[[nodiscard]] std::string pick_kind_text(const PickName& pick, bool edge);

}  // namespace lv::part
