// The unit and representation pass over every instance of a DATA section:
// length units, measures, unit contexts, representations, mapped items and
// transformation operators, into the side tables of the model. It never fails; a record of another
// shape leaves no trace.

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "kernel/io/step_load.hpp"

namespace lv::io {
namespace {

// Value and constant references are refused, so the ids stored in the side tables are entity
// instance ids and can be looked up as such.
bool entity_reference(Parameter p) {
  return p.is(ParameterKind::Reference) && p.reference_kind() == ReferenceKind::Entity;
}

// Leading and trailing dots removed.
std::string_view strip_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// The casts to unsigned char matter: std::toupper is undefined for a negative char, which a byte
// above 127 can be.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Metres per unit of each SI prefix.
constexpr std::array<std::pair<std::string_view, double>, 16> kPrefixes = {{
    {"EXA", 1e18},   {"PETA", 1e15},  {"TERA", 1e12},  {"GIGA", 1e9},  {"MEGA", 1e6},  {"KILO", 1e3},
    {"HECTO", 1e2},  {"DECA", 1e1},   {"DECI", 1e-1},  {"CENTI", 1e-2}, {"MILLI", 1e-3}, {"MICRO", 1e-6},
    {"NANO", 1e-9},  {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
}};

// An absent prefix means the plain unit, factor 1. A prefix that is present but unknown gives none
// instead, so the caller records no unit rather than one of the wrong size. For example .MILLI.
// loses its dots, matches MILLI and gives 1e-3.
std::optional<double> prefix_factor(Parameter prefix) {
  if (prefix.is(ParameterKind::NotProvided) || prefix.is(ParameterKind::Omitted)) return 1.0;
  if (!prefix.is(ParameterKind::Enumeration)) return std::nullopt;
  const std::string_view word = strip_dots(prefix.text());
  if (word.empty()) return std::nullopt;
  for (const auto& [name, factor] : kPrefixes) {
    if (equals_ignoring_ascii_case(word, name)) return factor;
  }
  return std::nullopt;
}

// A complex instance spreads its types over several partial records, so a question about the
// instance has to look at all of them, not just the record in hand.
bool any_record(const EntityInstance& instance, auto&& pred) {
  for (const auto& r : instance.records) {
    if (pred(r.keyword)) return true;
  }
  return false;
}

// Rule 1: a representation's items and context, and whether it is a shape
// representation. True when the record was taken.
bool representation(StepModel& model, const EntityInstance& instance, const PartialRecord& record) {
  // A record refused here returns false and still goes through the keyword dispatch in
  // unit_record.
  const std::string_view name = record.keyword;
  const Parameter p = record.parameter;
  if (!name.ends_with("REPRESENTATION") || name == "DEFINITIONAL_REPRESENTATION") return false;
  if (p.size() != 3 || !p[1].is(ParameterKind::List) || !entity_reference(p[2])) return false;
  Representation rep;
  const Parameter items = p[1];
  // Items that are not direct entity references are skipped without refusing the record. Nested
  // lists are not opened, unlike in collect_entity_refs.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (entity_reference(items[i])) rep.items.push_back(items[i].reference_id());
  }
  rep.context_of_items = p[2].reference_id();
  // The table is keyed by instance, so if two records of one instance qualify, the later one
  // replaces the earlier.
  model.representations.insert_or_assign(instance.id, std::move(rep));
  // Both tests ask the whole instance: the record taken may be a bare REPRESENTATION while a
  // sibling record carries the SHAPE_REPRESENTATION or presentation keyword. A presentation
  // keyword wins, and the instance then stays in representations but not in shape_representations.
  const bool presentation = any_record(instance, [](std::string_view k) {
    return k == "DRAUGHTING_MODEL" || k.starts_with("PRESENTATION_") || k.find("_PRESENTATION_") != std::string_view::npos;
  });
  if (!presentation && any_record(instance, [](std::string_view k) { return k.ends_with("SHAPE_REPRESENTATION"); })) {
    model.shape_representations.insert(instance.id);
  }
  return true;
}

// Each branch checks the parameter count before it indexes, and returns without writing when the
// shape differs. A name that matches no branch has no effect.
void length_unit_record(StepModel& model, std::uint64_t id, std::string_view name, const EntityInstance& instance,
                        Parameter p) {
  if (name == "SI_UNIT") {
    // The prefix comes first and the unit name second: (.MILLI., .METRE.) stores 1e-3, and ($,
    // .METRE.) stores 1.
    if (p.size() != 2 || !p[1].is(ParameterKind::Enumeration)) return;
    if (!equals_ignoring_ascii_case(strip_dots(p[1].text()), "METRE")) return;
    if (auto factor = prefix_factor(p[0])) model.length_units.insert_or_assign(id, SiFactor{*factor});
    return;
  }
  if (name == "CONVERSION_BASED_UNIT") {
    if (p.size() != 2 || !entity_reference(p[1])) return;
    // Angles and other quantities also use CONVERSION_BASED_UNIT; the sibling LENGTH_UNIT record
    // is what marks this one as a length.
    if (!any_record(instance, [](std::string_view k) { return k == "LENGTH_UNIT"; })) return;
    // Only the reference to the measure is stored, not a resolved factor, so this does not depend
    // on the measure having been visited already.
    model.length_units.insert_or_assign(id, ConversionBased{p[1].reference_id()});
    return;
  }
  if (name == "MEASURE_WITH_UNIT" || name == "LENGTH_MEASURE_WITH_UNIT") {
    if (p.size() != 2 || !entity_reference(p[1])) return;
    // The value usually arrives wrapped in its type, as in LENGTH_MEASURE(25.4), which
    // numeric_parameter unwraps to 25.4. What quantity the unit measures is not checked here.
    if (auto value = numeric_parameter(p[0])) {
      model.unit_measures.insert_or_assign(id, UnitMeasure{*value, p[1].reference_id()});
    }
    return;
  }
  if (name == "GLOBAL_UNIT_ASSIGNED_CONTEXT") {
    if (p.size() != 1) return;
    // All the units of the context are kept in file order, whatever they measure; an empty list
    // still records an empty entry.
    std::vector<std::uint64_t> units;
    collect_entity_refs(p[0], units);
    model.unit_contexts.insert_or_assign(id, std::move(units));
  }
}

void mapping_record(StepModel& model, std::uint64_t id, std::string_view name, Parameter p) {
  if (name == "REPRESENTATION_MAP") {
    if (p.size() != 2 || !entity_reference(p[0]) || !entity_reference(p[1])) return;
    model.representation_maps.insert_or_assign(id, RepresentationMap{p[0].reference_id(), p[1].reference_id()});
    return;
  }
  if (name == "MAPPED_ITEM") {
    // The first parameter, the item's name, is not read.
    if (p.size() != 3 || !entity_reference(p[1]) || !entity_reference(p[2])) return;
    model.mapped_items.insert_or_assign(id, MappedItem{p[1].reference_id(), p[2].reference_id()});
    return;
  }
  if (name == "CARTESIAN_TRANSFORMATION_OPERATOR_3D") {
    // Its three names, then the first and second axis, the origin, the
    // scale and the third axis.
    constexpr std::size_t kOperatorParameters = 8;
    // The origin is the only mandatory reference. Missing axes or a missing scale are stored as
    // empty, leaving the choice of defaults to the reader of the table.
    if (p.size() != kOperatorParameters || !entity_reference(p[5])) return;
    const auto optional_ref = [](Parameter q) -> std::optional<std::uint64_t> {
      if (entity_reference(q)) return q.reference_id();
      return std::nullopt;
    };
    model.transformation_operators.insert_or_assign(
        id, TransformationOperator{optional_ref(p[3]), optional_ref(p[4]), p[5].reference_id(), numeric_parameter(p[6]),
                                   optional_ref(p[7])});
  }
}

void unit_record(StepModel& model, const EntityInstance& instance, const PartialRecord& record) {
  const std::string_view name = record.keyword;
  const Parameter p = record.parameter;
  const std::uint64_t id = instance.id;
  // This must come before the switch: representation keywords start with many letters, and
  // ADVANCED_BREP_SHAPE_REPRESENTATION would otherwise be dropped by the default case.
  if (representation(model, instance, record)) return;
  // Calling front() on an empty view is undefined, so an empty keyword has to leave here.
  if (name.empty()) return;
  // Most records are of none of these names: their first letter sends them
  // on at once (deliberately, as every record of a file passes here).
  switch (name.front()) {
    case 'S':
    case 'L':
    case 'G':
      length_unit_record(model, id, name, instance, p);
      return;
    case 'M':
      if (name == "MAPPED_ITEM") {
        mapping_record(model, id, name, p);
      } else {
        length_unit_record(model, id, name, instance, p);
      }
      return;
    case 'C':
      if (name == "CONVERSION_BASED_UNIT") {
        length_unit_record(model, id, name, instance, p);
      } else {
        mapping_record(model, id, name, p);
      }
      return;
    case 'R':
      mapping_record(model, id, name, p);
      return;
    // A keyword newly handled in either reader also needs its first letter routed above, or it
    // ends here unread.
    default:
      return;
  }
}

}  // namespace

// Appends depth first without clearing ids, and keeps duplicates: ((#1,#2),#1) adds 1, 2, 1. Typed
// wrappers are peeled off at every level, and values that are neither lists nor entity references
// are ignored.
void collect_entity_refs(Parameter value, std::vector<std::uint64_t>& ids) {
  while (value.is(ParameterKind::Typed)) value = value.inner();
  if (value.is(ParameterKind::List)) {
    for (std::size_t i = 0; i < value.size(); ++i) collect_entity_refs(value[i], ids);
  } else if (entity_reference(value)) {
    ids.push_back(value.reference_id());
  }
}

std::optional<double> numeric_parameter(Parameter value) {
  while (value.is(ParameterKind::Typed)) value = value.inner();
  if (value.is(ParameterKind::Real)) return value.real();
  if (value.is(ParameterKind::Integer)) return static_cast<double>(value.integer());
  return std::nullopt;
}

// The records of a complex instance share one id, so a single instance can leave entries in
// several tables.
void step_units(StepModel& model, const EntityInstance& instance) {
  for (const PartialRecord& record : instance.records) {
    // The readers address parameters by position, which needs a list.
    if (!record.parameter.is(ParameterKind::List)) continue;
    unit_record(model, instance, record);
  }
}

}  // namespace lv::io
