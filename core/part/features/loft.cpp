/*
 * Reads and writes the loft and boundary records, which join sections named by feature ids and may
 * carry a condition at either end. Both features share one condition record, one reader body and
 * one writer; just the spec, and with it the record name, differs between them. The two records
 * order their members differently, and each writer follows its own record. Guides belong to the
 * boundary alone and have their own rule for null and for the empty list.
 */
#include "core/part/features/loft.hpp"


namespace lv::part {

using json::JsonValue;
using json::RecordReader;
using json::RecordSpec;

namespace {

// Shared body for both kinds of condition, which works because LoftCondition and BoundaryCondition
// can both be returned from a SectionCondition result. The callers pass a static spec, so it
// outlives the reader.
JsonResult<SectionCondition> read_condition(const JsonValue& v, const RecordSpec& spec) {
  RecordReader r(v, spec);
  SectionCondition c{
      .type = r.field<ConditionType>("type"),
      .weight = r.optional<Expr>("weight")};
  return r.finish(std::move(c));
}

}  // namespace

JsonResult<LoftCondition> read_loft_condition(const JsonValue& v) {
  static const RecordSpec spec{.name = "LoftCondition", .members = {{"type"}, {"weight"}}};
  return read_condition(v, spec);
}

JsonResult<BoundaryCondition> read_boundary_condition(const JsonValue& v) {
  static const RecordSpec spec{.name = "BoundaryCondition", .members = {{"type"}, {"weight"}}};
  return read_condition(v, spec);
}

// `type` is always written, since the reader requires it; `weight` appears only when set.
void write_section_condition(json::JsonWriter& w, const SectionCondition& c) {
  w.begin_object();
  w.member("type", word_text(c.type));
  write_optional_expr(w, "weight", c.weight);
  w.end_object();
}

// Requires `sections` but sets no minimum number of them here. The two end conditions are
// independent, so one may be given without the other.
JsonResult<Loft> read_loft(const JsonValue& v) {
  static const RecordSpec spec{
      .name = "Loft",
      .members = {{"sections"}, {"ruled"}, {"operation"}, {"target"}, {"startCondition"}, {"endCondition"}},
      .tag = kFeatureTag};
  RecordReader r(v, spec);
  Loft l{.sections = r.field_with<std::vector<std::string>>("sections", read_id_list),
         .ruled = r.optional<bool>("ruled"),
         .operation = r.optional<SolidOperation>("operation"),
         .target = r.optional<std::string>("target"),
         .start_condition = r.optional_with<LoftCondition>("startCondition", read_loft_condition),
         .end_condition = r.optional_with<LoftCondition>("endCondition", read_loft_condition)};
  return r.finish(std::move(l));
}

// Unlike the optional members around it, `guides` is held as a plain list, so a missing member and
// an empty list become the same record.
JsonResult<Boundary> read_boundary(const JsonValue& v) {
  static const RecordSpec spec{
      .name = "Boundary",
      .members = {{"sections"}, {"guides"}, {"startCondition"}, {"endCondition"}, {"operation"}, {"target"}},
      .tag = kFeatureTag};
  RecordReader r(v, spec);
  // `guides` may be left out (the empty list) but not given as null, so
  // its value reaches the list reader whenever the member is present.
  std::vector<std::string> guides;
  // An explicit null is caught first, because the optional read below would not hand it to the
  // list reader.
  if (const JsonValue* g = v.find("guides"); g != nullptr && g->is_null()) {
    // The list reader is run on the null to obtain its own error text. It has to refuse null, as
    // error() is taken without a test.
    auto refused = read_id_list(*g);
    // Reporting does not stop the read: the other members are still taken, and finish returns the
    // failure.
    r.report("guides", std::move(refused.error()));
  } else {
    guides = r.optional_with<std::vector<std::string>>("guides", read_id_list).value_or(
        std::vector<std::string>{});
  }
  Boundary b{.sections = r.field_with<std::vector<std::string>>("sections", read_id_list),
             .guides = std::move(guides),
             .start_condition = r.optional_with<BoundaryCondition>("startCondition", read_boundary_condition),
             .end_condition = r.optional_with<BoundaryCondition>("endCondition", read_boundary_condition),
             .operation = r.optional<SolidOperation>("operation"),
             .target = r.optional<std::string>("target")};
  return r.finish(std::move(b));
}

void write_loft_members(json::JsonWriter& w, const Loft& l) {
  w.key("sections");
  write_feature_ids(w, l.sections);
  write_optional_bool(w, "ruled", l.ruled);
  write_optional_word(w, "operation", l.operation);
  write_optional_string(w, "target", l.target);
  write_optional_with(w, "startCondition", l.start_condition, write_section_condition);
  write_optional_with(w, "endCondition", l.end_condition, write_section_condition);
}

// Follows Boundary's own order, with the conditions before `operation` and `target`; a loft writes
// them last.
void write_boundary_members(json::JsonWriter& w, const Boundary& b) {
  w.key("sections");
  write_feature_ids(w, b.sections);
  // An empty list is left out, so `"guides":[]` in the input is not written back, yet the reread
  // record is equal.
  if (!b.guides.empty()) {
    w.key("guides");
    write_feature_ids(w, b.guides);
  }
  write_optional_with(w, "startCondition", b.start_condition, write_section_condition);
  write_optional_with(w, "endCondition", b.end_condition, write_section_condition);
  write_optional_word(w, "operation", b.operation);
  write_optional_string(w, "target", b.target);
}

}  // namespace lv::part
