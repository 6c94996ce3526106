#pragma once
// Applying one assembly operation to the working copy of an assembly
// document: components and mates added, patched or removed, parameters set
// or deleted (by the part parameter operations), the name and the exploded
// view. Only what the document alone can tell is checked; loading,
// regeneration and solving are the transaction's. A failed operation leaves
// the document as it was.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/ops/asm_op.hpp"
#include "kernel/json/value.hpp"

namespace lv::assembly {

// What a successful operation tells the transaction: the component or mate
// it added, changed or removed, and whether it asks for a regeneration with
// every component source read again (rebuild).
struct AsmOpOutcome {
  std::optional<std::string> touched;
  bool force_regeneration = false;
  friend bool operator==(const AsmOpOutcome&, const AsmOpOutcome&) = default;
};

// The stored source (path, part or step) for the open model with this id,
// or the refusal ("no open model with id '{}'", "a drawing cannot be an
// assembly component; use its part", ...).
using ModelSourceLookup = std::function<std::expected<ComponentSource, std::string>(std::string_view model_id)>;

std::expected<AsmOpOutcome, std::string> apply_asm_op(AssemblyDocument& document, AsmOp op,
                                                      const ModelSourceLookup& lookup);

// A `model` source replaced through the lookup; an embedded part checked
// ("embedded part: {}").
std::expected<void, std::string> resolve_component_source(Component& component, const ModelSourceLookup& lookup);

// Changes the JSON form of a component or mate by a patch: `id` must stay
// `id` ("an id cannot be changed"); `transform` objects merge member by
// member (a rotation drops the quaternion and the other way round); other
// members are replaced, null removes.
std::expected<void, std::string> merge_assembly_patch(json::JsonObject& record, const json::JsonObject& patch,
                                                      std::string_view id);

// Whether a, b, c or d names the component.
bool mate_uses_component(const Mate& mate, std::string_view component_id);

// Every text in a value: arrays in order, objects in key order.
void collect_value_texts(const json::JsonValue& value, std::vector<std::string>& texts);

// The JSON form of a reference without the members that cannot hold an
// expression.
json::JsonValue mate_ref_scan_value(const MateRef& ref);

}  // namespace lv::assembly
