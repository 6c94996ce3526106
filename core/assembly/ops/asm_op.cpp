/*
 * Turns one JSON value into an AsmOp. read_asm_op gives the value, the tag words and the member
 * specs to the shared tagged-variant reader, which picks the kind and has read_members build its
 * record. The kind index ties the tables together: kKeys, kVariantNames, kAsmOpWords, the switch
 * cases and the alternatives of AsmOp follow one order, so a new kind must take the same place in
 * each.
 */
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

// Names shown in array-form messages, such as "struct variant AsmOp::RemoveMate with 1 element".
// They are not always the C++ type names: index 6 is SetParameter here and SetAssemblyParameter as
// a record.
constexpr std::array<std::string_view, kAsmOpCount> kVariantNames = {
    "AddComponent", "UpdateComponent",  "RemoveComponent", "AddMate",         "UpdateMate", "RemoveMate",
    "SetParameter", "DeleteParameter", "RenameAssembly",  "SetExplodedView", "Rebuild"};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<json::VariantSpecs>& variant_specs() {
  static const std::vector<json::VariantSpecs> specs = json::tagged_variant_specs("AsmOp", "op", kVariantNames, kKeys);
  return specs;
}

// The members of one kind, read by the record rules.
class Members : public json::VariantMembers<AsmOp> {
 public:
  using VariantMembers::VariantMembers;

  std::optional<part::Expr> expr(std::string_view key) {
    return reader().optional_with<part::Expr>(key, part::read_expr);
  }
  // For a member that may be null but must have its place in the array form: ["set_exploded_view"]
  // is refused for length 0, while a null scale, or an object without scale, gives no expression.
  std::optional<part::Expr> present_expr(std::string_view key) { return present_with<part::Expr>(key, part::read_expr); }
};

// Members are taken in field order and the first problem wins, so {"op":"update_mate"} reports
// `id` and not `patch`. Keep the reads in the order of kKeys.
std::expected<AsmOp, JsonError> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  Members m(body, spec);
  switch (kind) {
    case 0: {
      // raw keeps the JSON unread, so even a null component passes here and is refused only on
      // applying.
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
      op.min = m.optional_number("min");
      op.max = m.optional_number("max");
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
      if (m.object_form()) {
        // The record rules list the expected members; a kind without any says so.
        for (const json::JsonMember& member : *body.as_object()) {
          // The body still holds the tag itself, so "op" is passed over.
          if (member.key != "op") {
            return std::unexpected(JsonError{fmt::format("unknown field `{}`, there are no fields", member.key)});
          }
        }
      }
      return m.finish(Rebuild{});
  }
}

}  // namespace

std::expected<AsmOp, JsonError> read_asm_op(JsonValue value) {
  return json::read_tagged_variant<AsmOp>(std::move(value), "op", kAsmOpWords, "AsmOp", variant_specs(), read_members);
}

}  // namespace lv::assembly
