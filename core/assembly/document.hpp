#pragma once
// The assembly document: what a .lvasm file holds. Read from the file's
// bytes in one pass (object or positional array form), or from a JSON value
// (a document handed to a command) by the same member rules.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/mate.hpp"
#include "core/assembly/record_text.hpp"
#include "core/part/values/expr.hpp"
#include "core/part/values/parameters.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::assembly {

inline constexpr std::string_view kAssemblySchema = "lumovessa.assembly/1";
inline constexpr std::string_view kAssemblyUnits = "mm";
inline constexpr std::string_view kAssemblyExtension = "lvasm";

// A display setting of the exploded view; nothing here interprets it.
struct ExplodedView {
  part::Expr scale{};
  friend bool operator==(const ExplodedView&, const ExplodedView&) = default;
};

struct AssemblyDocument {
  std::string schema{kAssemblySchema};
  std::string name{};
  std::string units{kAssemblyUnits};
  std::vector<part::Parameter> parameters{};
  std::vector<Component> components{};
  std::vector<Mate> mates{};
  std::optional<ExplodedView> exploded_view{};  // key "explodedView"
  friend bool operator==(const AssemblyDocument&, const AssemblyDocument&) = default;
};

// Position of a member name among the seven, or "unknown field `{}`,
// expected one of `schema`, `name`, `units`, `parameters`, `components`,
// `mates`, `explodedView`".
std::expected<std::size_t, std::string> assembly_field_id(std::string_view name);

// A whole file or snapshot: one document, whitespace around it allowed.
// Errors carry their line and column. Input nested deeper than the JSON
// layer's limit fails with "recursion limit exceeded".
std::expected<AssemblyDocument, json::JsonError> read_assembly_document(std::string_view text);
inline std::expected<AssemblyDocument, json::JsonError> read_assembly_document(std::span<const std::uint8_t> bytes) {
  return read_assembly_document(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The same document from a JSON value (members by key order).
std::expected<AssemblyDocument, json::JsonError> assembly_document_from_value(const json::JsonValue& v);

// `explodedView`: null gives none; an object of `scale` or an array of it.
Read<std::optional<ExplodedView>> read_exploded_view(json::TextReader& r);
Read<std::optional<ExplodedView>> exploded_view_from_value(const json::JsonValue& v);

// "{path} is not a valid Lumovessa assembly: {error}", the error as users
// see it (position added, quoted data shortened).
std::string invalid_assembly_message(std::string_view path, const json::JsonError& error);
// "the recovery snapshot is not a valid Lumovessa assembly: {error}", the
// error with its position and unshortened.
std::string invalid_snapshot_message(const json::JsonError& error);

}  // namespace lv::assembly
