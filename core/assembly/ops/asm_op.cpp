#include "core/assembly/ops/asm_op.hpp"

#include <utility>

#include <fmt/format.h>
#include <vector>

#include "core/part/values/expr_json.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/variant_spec.hpp"

namespace lv::assembly {
namespace {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;

// The members of each kind in field order: the element order of the array
// form and the order of "unknown field" lists.
const std::array<std::vector<std::string_view>, kAsmOpCount> kKeys = {{
    {"component"},
    {"id", "patch"},
    {"id"},
    {"mate"},
    {"id", "patch"},
    {"id"},
    {"name", "value", "min", "max", "unit", "description"},
    {"name"},
    {"name"},
    {"scale"},
    {},
}};

constexpr std::array<std::string_view, kAsmOpCount> kVariantNames = {
    "AddComponent", "UpdateComponent",  "RemoveComponent", "AddMate",         "UpdateMate", "RemoveMate",
    "SetParameter", "DeleteParameter", "RenameAssembly",  "SetExplodedView", "Rebuild"};

const std::vector<json::VariantSpecs>& variant_specs() {
  static const std::vector<json::VariantSpecs> specs = json::tagged_variant_specs("AsmOp", "op", kVariantNames, kKeys);
  return specs;
}

std::expected<JsonValue, JsonError> read_raw(const JsonValue& v) { return v; }
// null gives none, any other value is read as an expression.
std::expected<std::optional<part::Expr>, JsonError> read_optional_expr(const JsonValue& v) {
  if (v.is_null()) return std::optional<part::Expr>{};
  auto e = part::read_expr(v);
  if (!e) return std::unexpected(std::move(e.error()));
  return std::optional<part::Expr>(std::move(*e));
}

class Members {
 public:
  Members(const JsonValue& body, const RecordSpec& spec) : array_form_(body.is_array()), reader_(body, spec) {}

  std::string text(std::string_view key) { return reader_.field_with<std::string>(key, json::read_string); }
  std::optional<std::string> optional_text(std::string_view key) {
    return reader_.optional_with<std::string>(key, json::read_string);
  }
  JsonValue raw(std::string_view key) { return reader_.field_with<JsonValue>(key, read_raw); }
  std::optional<double> number(std::string_view key) { return reader_.optional_with<double>(key, json::read_f64); }
  std::optional<part::Expr> expr(std::string_view key) {
    return reader_.optional_with<part::Expr>(key, part::read_expr);
  }
  // Optional in the object form; in the array form the element may be null
  // but must be there.
  std::optional<part::Expr> present_expr(std::string_view key) {
    if (array_form_) return reader_.field_with<std::optional<part::Expr>>(key, read_optional_expr);
    return expr(key);
  }
  template <class T>
  std::expected<AsmOp, JsonError> finish(T&& op) {
    auto r = reader_.finish(std::forward<T>(op));
    if (!r) return std::unexpected(std::move(r.error()));
    return AsmOp{std::move(*r)};
  }

 private:
  bool array_form_;
  json::RecordReader reader_;
};

std::expected<AsmOp, JsonError> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  Members m(body, spec);
  switch (kind) {
    case 0: {
      AddComponent op{m.raw("component")};
      return m.finish(std::move(op));
    }
    case 1: {
      UpdateComponent op;
      op.id = m.text("id");
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 2: {
      RemoveComponent op{m.text("id")};
      return m.finish(std::move(op));
    }
    case 3: {
      AddMate op{m.raw("mate")};
      return m.finish(std::move(op));
    }
    case 4: {
      UpdateMate op;
      op.id = m.text("id");
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 5: {
      RemoveMate op{m.text("id")};
      return m.finish(std::move(op));
    }
    case 6: {
      SetAssemblyParameter op;
      op.name = m.text("name");
      op.value = m.expr("value");
      op.min = m.number("min");
      op.max = m.number("max");
      op.unit = m.optional_text("unit");
      op.description = m.optional_text("description");
      return m.finish(std::move(op));
    }
    case 7: {
      DeleteAssemblyParameter op{m.text("name")};
      return m.finish(std::move(op));
    }
    case 8: {
      RenameAssembly op{m.text("name")};
      return m.finish(std::move(op));
    }
    case 9: {
      SetExplodedView op{m.present_expr("scale")};
      return m.finish(std::move(op));
    }
    default:
      return m.finish(Rebuild{});
  }
}

}  // namespace

std::expected<AsmOp, JsonError> read_asm_op(JsonValue value) {
  const bool object_form = value.is_object();
  auto kind = json::take_variant_tag(value, "op", kAsmOpWords, "AsmOp");
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == kAsmOpCount - 1 && object_form) {
    // The record rules list the expected members; a kind without any says so.
    for (const json::JsonMember& member : *value.as_object()) {
      if (member.key != "op") return std::unexpected(JsonError{fmt::format("unknown field `{}`, there are no fields", member.key)});
    }
  }
  const json::VariantSpecs& specs = variant_specs()[*kind];
  return read_members(*kind, value, object_form ? specs.object : specs.array);
}

}  // namespace lv::assembly
