#pragma once
// The operation records of assembly edits: one operation of a batch, read
// from its JSON form (an object tagged by "op", or an array of the tag and
// the members in field order). Reading checks form only; whether ids exist
// and values make valid records is found when the operation is applied.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/part/values/expr.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::assembly {

struct AddComponent {
  json::JsonValue component;  // read as a component when applied
};
struct UpdateComponent {
  std::string id;
  json::JsonValue patch;
};
struct RemoveComponent {
  std::string id;
};
struct AddMate {
  json::JsonValue mate;
};
struct UpdateMate {
  std::string id;
  json::JsonValue patch;
};
struct RemoveMate {
  std::string id;
};
struct SetAssemblyParameter {
  std::string name;
  std::optional<part::Expr> value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::string> unit;
  std::optional<std::string> description;
};
struct DeleteAssemblyParameter {
  std::string name;
};
struct RenameAssembly {
  std::string name;
};
struct SetExplodedView {
  std::optional<part::Expr> scale;
};
struct Rebuild {};

using AsmOp = std::variant<AddComponent, UpdateComponent, RemoveComponent, AddMate, UpdateMate, RemoveMate,
                           SetAssemblyParameter, DeleteAssemblyParameter, RenameAssembly, SetExplodedView, Rebuild>;

inline constexpr std::size_t kAsmOpCount = 11;
inline constexpr std::array<std::string_view, kAsmOpCount> kAsmOpWords{
    "add_component", "update_component", "remove_component", "add_mate",          "update_mate", "remove_mate",
    "set_parameter", "delete_parameter", "rename_assembly",  "set_exploded_view", "rebuild"};
static_assert(std::variant_size_v<AsmOp> == kAsmOpCount);

// One operation; the first problem ends the reading (no position).
std::expected<AsmOp, json::JsonError> read_asm_op(json::JsonValue value);

}  // namespace lv::assembly
