/*
 * Finds the element a named pick refers to by trying ever weaker matches: the exact name, then
 * numbered pieces of it, then elements of the same kind, then any candidate. Distance decides
 * within the first group that has several members. The result records which step succeeded, and
 * pick_kind_text supplies the wording for a pick whose name was lost.
 */
#include "core/part/values/named_picks.hpp"

#include <fmt/format.h>

#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

// The pool must not be empty, since its first element is the starting best. The strict comparison
// keeps the earlier of equals: distances 3, 1, 1 give the second element.
std::uint32_t nearest(std::span<const std::uint32_t> pool, const std::function<double(std::uint32_t)>& distance) {
  std::uint32_t best = pool.front();
  double best_distance = distance(best);
  for (std::size_t k = 1; k < pool.size(); ++k) {
    const double d = distance(pool[k]);
    if (core::total_order_less(d, best_distance)) {
      best = pool[k];
      best_distance = d;
    }
  }
  return best;
}

// A piece of the named element: its name, "#" and the piece's number (with
// any further pieces' numbers).
bool is_piece_of(std::string_view candidate, std::string_view name) {
  // The size test comes first, so the index is in range and at least one character follows the
  // "#". For "top", "top#2" and "top#2#1" match, while "top#" and "topside#1" do not.
  return candidate.size() > name.size() + 1 && candidate.starts_with(name) && candidate[name.size()] == '#';
}

}  // namespace

// A property the pick does not record accepts any element; one it does record also rejects an
// element that lacks it. Names are not compared.
bool keeps_pick_kind(const PickName& pick, const PickName& element) {
  if (pick.kind && element.kind != pick.kind) return false;
  if (pick.axis && element.axis != pick.axis) return false;
  if (pick.normal && element.normal != pick.normal) return false;
  return true;
}

PickResolution resolve_named_pick(const PickName& pick, std::span<const std::uint32_t> candidates,
                                  const PickNaming& naming, const std::function<double(std::uint32_t)>& distance) {
  if (candidates.empty()) return {std::nullopt, PickHow::Lost, 0};
  const auto name_of = [&](std::uint32_t id) -> std::string_view {
    // An id beyond the name table counts as unnamed instead of reading past its end.
    return id < naming.names.size() ? std::string_view(naming.names[id]) : std::string_view();
  };
  std::vector<std::uint32_t> exact;
  std::vector<std::uint32_t> pieces;
  for (const std::uint32_t id : candidates) {
    const std::string_view n = name_of(id);
    if (n == pick.name) exact.push_back(id);
    if (is_piece_of(n, pick.name)) pieces.push_back(id);
  }
  // A single exact match wins even when pieces exist too. With several, the reported count covers
  // the exact matches alone.
  if (exact.size() == 1) return {exact.front(), PickHow::Name, 0};
  if (exact.size() > 1) return {nearest(exact, distance), PickHow::Pieces, exact.size()};
  if (!pieces.empty()) return {nearest(pieces, distance), PickHow::Pieces, pieces.size()};
  std::vector<std::uint32_t> alike;
  // An empty std::function throws when called, so without a describer the kind filter is skipped.
  if (naming.describe) {
    for (const std::uint32_t id : candidates) {
      if (keeps_pick_kind(pick, naming.describe(id))) alike.push_back(id);
    }
  }
  // When no candidate is of the pick's kind, the nearest of all candidates is taken, so a
  // non-empty list yields an element even for a lost name.
  return {nearest(alike.empty() ? candidates : std::span<const std::uint32_t>(alike), distance), PickHow::Lost, 0};
}

std::string pick_kind_text(const PickName& pick, bool edge) {
  const std::string_view element = edge ? "edge" : "face";
  // `edge` matters when no kind was recorded; otherwise the kind itself implies edge or face.
  if (!pick.kind) return std::string(element);
  const auto along = [&](std::string_view what) {
    return pick.axis ? fmt::format("{} along {}", what, word_text(*pick.axis)) : std::string(what);
  };
  switch (*pick.kind) {
    case PickKind::Line:
      if (pick.axis == AxisName::Z) return "vertical edge";
      return along("straight edge");
    case PickKind::Circle: return along("circular edge");
    case PickKind::Curve: return "curved edge";
    case PickKind::Plane:
      return pick.normal ? fmt::format("planar face facing {}", word_text(*pick.normal)) : std::string("planar face");
    case PickKind::Cylinder: return along("cylindrical face");
    case PickKind::Cone: return along("conical face");
    case PickKind::Sphere: return "spherical face";
    case PickKind::Torus: return along("toroidal face");
    case PickKind::Freeform: return "freeform face";
  }
  return std::string(element);
}

}  // namespace lv::part
