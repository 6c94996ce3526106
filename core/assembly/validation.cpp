/*
 * Completes and checks an assembly document. validate_assembly_document tests schema and units,
 * fills empty component ids, validates embedded parts, fills empty mate ids and checks parameter
 * names, then hands over to validate_assembly_items. That function goes through components first
 * and mates second, calling validate_mate for the rules of a mate's kind. The first problem found
 * ends the run and is returned as text; item errors also carry the id.
 */
#include "core/assembly/validation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>

#include <fmt/format.h>

#include "core/part/values/document_rules.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/parameters.hpp"

namespace lv::assembly {

namespace {

// Counted in bytes. The message in check_item_id spells out the 64, so the two have to be changed
// together.
constexpr std::size_t kMaxItemIdLength = 64;
constexpr std::string_view kComponentPrefix = "c";
constexpr std::string_view kMatePrefix = "m";

// Plain ASCII ranges, independent of the locale. The bytes of a UTF-8 letter such as C3 A4 lie
// outside them, so such an id is refused.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The views point into the items' own ids and hold until an id is changed or the list is resized.
template <class Items>
std::vector<std::string_view> ids_of(const Items& items) {
  std::vector<std::string_view> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(item.id);
  return ids;
}

// Fills the empty ids in list order, each id handed out counting for the
// next. One pass, so that a file of many id-less items loads in linear time.
// Past the largest 64-bit number (only a crafted id gets there) the number
// wraps; a taken id is then passed over for the smallest free one.
template <class Items>
void fill_empty_ids(Items& items, std::string_view prefix) {
  // Leaves early when nothing is empty, which spares a complete document the set of used ids.
  if (std::none_of(items.begin(), items.end(), [](const auto& item) { return item.id.empty(); })) return;
  std::set<std::string, std::less<>> used;
  for (const auto& item : items) used.emplace(item.id);
  const std::vector<std::string_view> ids = ids_of(items);
  // Must be worked out before the loop, as ids still views the strings that the loop replaces.
  std::string next = part::next_numbered_id(prefix, ids);
  // Kept outside the loop so that the search for a free number goes on where it stopped instead of
  // starting over at 1 for the next item.
  std::uint64_t scan = 0;
  for (auto& item : items) {
    if (!item.id.empty()) continue;
    std::string id = next;
    while (used.contains(id)) id = fmt::format("{}{}", prefix, ++scan);
    used.insert(id);
    // The id just handed out is enough to get the next one: after c8 comes c9, without going
    // through the list again. The view must be used before id is moved into the item below.
    const std::string_view last = id;
    next = part::next_numbered_id(prefix, std::span(&last, 1));
    item.id = std::move(id);
  }
}

// Gives access to the references by index, 0 to 3 for a to d, in step with kLetters. The result is
// null for an absent b, c or d, but not for a, which is a plain member.
const MateRef* reference_at(const Mate& mate, std::size_t i) {
  switch (i) {
    case 0: return &mate.a;
    case 1: return mate.b ? &*mate.b : nullptr;
    case 2: return mate.c ? &*mate.c : nullptr;
    default: return mate.d ? &*mate.d : nullptr;
  }
}

constexpr std::array<std::string_view, 4> kLetters{"a", "b", "c", "d"};

}  // namespace

// An empty id is refused here, so ids have to be filled before items are checked. The kind is just
// the word used in the message.
std::expected<void, std::string> check_item_id(std::string_view id, std::string_view kind) {
  if (id.empty() || id.size() > kMaxItemIdLength || !std::all_of(id.begin(), id.end(), is_id_char)) {
    return std::unexpected(fmt::format("invalid {} id '{}' (use 1-64 letters, digits, '_' or '-')", kind, id));
  }
  return {};
}

std::string next_component_id(const std::vector<Component>& components) {
  return part::next_numbered_id(kComponentPrefix, ids_of(components));
}

std::string next_mate_id(const std::vector<Mate>& mates) { return part::next_numbered_id(kMatePrefix, ids_of(mates)); }

// Runs five steps whose order matters: later steps rely on the required references being present
// and naming existing components. It reads the component list as it stands and does not check the
// mate's id.
std::expected<void, std::string> validate_mate(const AssemblyDocument& doc, const Mate& mate) {
  const std::string label = fmt::format("mate '{}'", mate.id);
  const std::string_view kind = mate_kind_text(mate.type);
  const auto exists = [&](const MateRef& ref) {
    return std::any_of(doc.components.begin(), doc.components.end(),
                       [&](const Component& c) { return c.id == ref.component; });
  };
  const auto fail = [](std::string message) { return std::unexpected(std::move(message)); };
  const auto no_component = [&](const MateRef& ref) {
    return fmt::format("{}: no component with id '{}'", label, ref.component);
  };
  const auto not_applicable = [&](std::string_view member) {
    return fmt::format("{}: '{}' does not apply to a {} mate", label, member, kind);
  };

  // 1. The first reference names a component.
  if (!exists(mate.a)) return fail(no_component(mate.a));

  // 2. References required or refused by kind.
  const auto require = [&](std::size_t i, std::string_view hint) -> std::optional<std::string> {
    const MateRef* ref = reference_at(mate, i);
    if (ref == nullptr) return fmt::format("{}: a {} mate needs '{}'{}", label, kind, kLetters[i], hint);
    if (!exists(*ref)) return no_component(*ref);
    return std::nullopt;
  };
  const auto refuse = [&](std::size_t i) -> std::optional<std::string> {
    if (reference_at(mate, i) != nullptr) return not_applicable(kLetters[i]);
    return std::nullopt;
  };
  constexpr std::string_view kTabFaces = " (the tab faces; a and b are the slot faces)";
  // Holds the first problem found. The checks below run while it is empty, so a later check does
  // not overwrite an earlier message.
  std::optional<std::string> problem;
  switch (mate.type) {
    case MateKind::Fixed:
      for (std::size_t i = 1; i < 4 && !problem; ++i) problem = refuse(i);
      break;
    case MateKind::Symmetric:
      if (!(problem = require(1, ""))) problem = require(2, " (the symmetry plane)");
      if (!problem) problem = refuse(3);
      break;
    case MateKind::Width:
      if (!(problem = require(1, ""))) problem = require(2, kTabFaces);
      if (!problem) problem = require(3, kTabFaces);
      break;
    default:
      problem = require(1, "");
      // Reading mate.b is allowed here because require(1) has just passed, and it fails when b is
      // absent.
      if (!problem && mate.b->component == mate.a.component) {
        problem = fmt::format("{}: 'a' and 'b' are on the same component '{}'", label, mate.a.component);
      }
      if (!problem) problem = refuse(2);
      if (!problem) problem = refuse(3);
      break;
  }
  if (problem) return fail(std::move(*problem));

  // 3. A mate relates two components.
  if (mate.type != MateKind::Fixed) {
    bool two = false;
    for (std::size_t i = 1; i < 4 && !two; ++i) {
      const MateRef* ref = reference_at(mate, i);
      two = ref != nullptr && ref->component != mate.a.component;
    }
    if (!two) {
      return fail(fmt::format("{}: all references are on component '{}'; a mate relates two components", label,
                              mate.a.component));
    }
  }

  // 4. One geometry member per reference.
  if (mate.type != MateKind::Fixed && mate.type != MateKind::Lock) {
    for (std::size_t i = 0; i < 4; ++i) {
      const MateRef* ref = reference_at(mate, i);
      if (ref == nullptr) continue;
      if (const std::size_t n = geometry_member_count(*ref); n != 1) {
        return fail(fmt::format("{}: '{}' needs exactly one of face, edge, vertex, point, axis, plane (got {})", label,
                                kLetters[i], n));
      }
    }
  }

  // 5. Values.
  const bool is_distance_or_angle = mate.type == MateKind::Distance || mate.type == MateKind::Angle;
  // Without a range, distance, angle and rack_pinion need a value and refuse a ratio, and gear
  // needs a ratio. The remaining kinds refuse a ratio but let a value pass, as gear does.
  if (!mate.min && !mate.max) {
    if (is_distance_or_angle || mate.type == MateKind::RackPinion) {
      if (!mate.value) {
        const std::string_view unit = mate.type == MateKind::Distance ? "mm, or min/max for a limit"
                                      : mate.type == MateKind::Angle  ? "degrees, or min/max for a limit"
                                                                      : "mm of rack travel per pinion revolution";
        return fail(fmt::format("{}: a {} mate needs 'value' ({})", label, kind, unit));
      }
      if (mate.ratio) return fail(not_applicable("ratio"));
    } else if (mate.type == MateKind::Gear) {
      if (!mate.ratio) {
        return fail(fmt::format("{}: a gear mate needs 'ratio' (B turns ratio \u00d7 A, e.g. teeth of A / teeth of B)",
                                label));
      }
    } else if (mate.ratio) {
      return fail(not_applicable("ratio"));
    }
  } else {
    // One bound is enough to get here. The kind is tested first, so a parallel mate with both min
    // and value is told about min / max.
    if (!is_distance_or_angle) {
      return fail(fmt::format("{}: 'min' / 'max' (limit mates) apply to distance and angle mates only", label));
    }
    if (mate.value) return fail(fmt::format("{}: give either 'value' or a range ('min' / 'max'), not both", label));
    if (mate.ratio) return fail(not_applicable("ratio"));
  }
  return {};
}

// Changes nothing and expects ids to be filled already. The set holds views into the document,
// which stay valid because the document is const.
std::expected<void, ItemError> validate_assembly_items(const AssemblyDocument& doc) {
  std::set<std::string_view> seen;
  for (const Component& c : doc.components) {
    if (auto ok = check_item_id(c.id, "component"); !ok) return std::unexpected(ItemError{c.id, ok.error()});
    if (!seen.insert(c.id).second) {
      return std::unexpected(ItemError{c.id, fmt::format("duplicate component id '{}'", c.id)});
    }
    if (c.material) {
      if (auto resolved = part::resolve_material(*c.material); !resolved) {
        return std::unexpected(ItemError{c.id, fmt::format("component '{}': {}", c.id, resolved.error())});
      }
    }
    // A model source is accepted in ops and not in a stored document, so it is refused here by its
    // type, whatever the model id.
    if (const auto* model = std::get_if<ModelSource>(&c.source)) {
      return std::unexpected(ItemError{
          c.id, fmt::format("component '{}': source {{\"model\": \"{}\"}} is only valid in ops", c.id, model->model_id)});
    }
  }
  // Components and mates have separate id spaces: a mate may carry the same id as a component.
  seen.clear();
  for (const Mate& m : doc.mates) {
    if (auto ok = check_item_id(m.id, "mate"); !ok) return std::unexpected(ItemError{m.id, ok.error()});
    if (!seen.insert(m.id).second) return std::unexpected(ItemError{m.id, fmt::format("duplicate mate id '{}'", m.id)});
    // Reached after the component loop has passed, so the ids that validate_mate looks up are
    // known to be unique.
    if (auto ok = validate_mate(doc, m); !ok) return std::unexpected(ItemError{m.id, ok.error()});
  }
  return {};
}

// Works on the document in place. Ids filled before a later check fails stay filled, so a refused
// document may differ from the one passed in.
std::expected<void, std::string> validate_assembly_document(AssemblyDocument& doc) {
  if (doc.schema != kAssemblySchema) {
    return std::unexpected(fmt::format("unsupported schema '{}' (expected '{}')", doc.schema, kAssemblySchema));
  }
  if (doc.units != kAssemblyUnits) {
    return std::unexpected(fmt::format("unsupported units '{}' (only \"mm\")", doc.units));
  }
  // Comes before the embedded parts are checked, because their error message names the component
  // by its id.
  fill_empty_ids(doc.components, kComponentPrefix);
  for (Component& c : doc.components) {
    if (auto* embedded = std::get_if<PartSource>(&c.source)) {
      if (auto problem = part::validate_part_document(*embedded->document)) {
        return std::unexpected(fmt::format("component {}: embedded part: {}", c.id, *problem));
      }
    }
  }
  fill_empty_ids(doc.mates, kMatePrefix);
  if (auto problem = part::check_parameter_names(doc.parameters)) return std::unexpected(std::move(*problem));
  // Runs last, when empty ids are filled; before that, check_item_id would refuse them. Just the
  // message is passed on, and the item's id is dropped.
  if (auto items = validate_assembly_items(doc); !items) return std::unexpected(std::move(items.error().message));
  return {};
}

}  // namespace lv::assembly
