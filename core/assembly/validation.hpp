#pragma once
// The rules an assembly document must satisfy before it is regenerated:
// schema and units, component and mate ids (missing ones filled in),
// parameter names, embedded parts, component materials and sources, and the
// references and values each mate kind takes. The first rule broken gives
// the message; nothing further is checked.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/document.hpp"

namespace lv::assembly {

// The item at fault and the message.
struct ItemError {
  std::string id{};
  std::string message{};
  friend bool operator==(const ItemError&, const ItemError&) = default;
};

// Runs on every assembly that is opened, created or loaded as a
// sub-assembly, in this order: schema, units, component ids filled and
// embedded parts checked (and filled in as part files are), mate ids
// filled, parameter names, then validate_assembly_items. The document may
// be partly filled in when a later rule fails; callers drop it then.
std::expected<void, std::string> validate_assembly_document(AssemblyDocument& doc);

// Component ids, uniqueness, materials and sources, then mate ids,
// uniqueness and validate_mate.
std::expected<void, ItemError> validate_assembly_items(const AssemblyDocument& doc);

// The references each kind requires or refuses, that they name components
// of the document and relate two of them, one geometry member each, and the
// values each kind takes. Expressions are checked for presence only.
std::expected<void, std::string> validate_mate(const AssemblyDocument& doc, const Mate& mate);

// 1 to 64 ASCII letters, digits, "_" or "-"; else "invalid {kind} id '{}'
// (use 1-64 letters, digits, '_' or '-')".
std::expected<void, std::string> check_item_id(std::string_view id, std::string_view kind);

// "c" (or "m") and one more than the largest number among the ids of the
// form "c" and a decimal number that fits in 64 bits (a "+" before the
// digits allowed), "c1" when there is none.
std::string next_component_id(const std::vector<Component>& components);
std::string next_mate_id(const std::vector<Mate>& mates);

}  // namespace lv::assembly
