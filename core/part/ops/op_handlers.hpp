#pragma once
// The handlers of apply_part_op that live in their own files, and the
// shallow merge they share. Internal to the module.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/part/ops/apply_part_op.hpp"

namespace lv::part::detail {

// A handler's failure with its message.
inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Merges `patch`'s members into `target` in the patch's key order: null
// removes the key, any other value replaces the old one whole (objects,
// lists and planes are never merged member by member).
void shallow_merge(json::JsonObject& target, const json::JsonObject& patch);

// The record's value with the patch merged in, where a patch member "id"
// equal to `own_id` is passed over and any other fails with `id_message`.
std::expected<json::JsonValue, std::string> merge_record_patch(json::JsonValue record, const json::JsonObject& patch,
                                                               std::string_view own_id, std::string_view id_message);

PartOpResult add_reference(PartDocument& document, AddReference op);
PartOpResult update_reference(PartDocument& document, UpdateReference op);
PartOpResult remove_reference(PartDocument& document, const RemoveReference& op);
PartOpResult set_material(PartDocument& document, SetMaterial op);
PartOpResult set_appearance(PartDocument& document, SetAppearance op);

}  // namespace lv::part::detail
