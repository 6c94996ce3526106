#pragma once
// The body text: a solid as the JSON array [1, compressed solid], written
// compact (no whitespace, byte-identical run to run) and read in one pass
// from the token stream. Every index the text names is checked before use,
// so a corrupted or crafted text gives an error, never a crash.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "kernel/topology/attributes.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::topology {

// The only format version written and accepted.
inline constexpr std::uint32_t kBodyTextVersion = 1;

// Appends one member of the attributes object: `name` and the table.
void element_attributes_to_json(json::JsonWriter& w, std::string_view name, const ElementAttributes& table);
void solid_attributes_to_json(json::JsonWriter& w, const SolidAttributes& attributes);
// null gives nothing.
std::expected<std::optional<SolidAttributes>, json::JsonError> solid_attributes_from_json(json::TextReader& r);

// Appends the bare compressed-solid object (not the version array).
void compressed_solid_to_json(const CompressedSolid& solid, std::string& out);
std::expected<CompressedSolid, json::JsonError> compressed_solid_from_json(json::TextReader& r);

// The body text of the solid behind the handle; solid_of's refusals unchanged.
std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body);
// A new editable solid body from a body text: "invalid serialized solid:
// {reader message at line L column C}", "serialized solid format {v} is not
// 1", "invalid serialized solid: {topology message}" (kind unreadable
// input), or "the operation was cancelled" when the thread's cancel token is
// set once the extraction has returned.
std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text);

}  // namespace lv::topology
