#pragma once
// The JSON of measurement: the measure report and the mass-properties
// report, each as text for the web front end (members in the report's own
// order) and as a JSON value for control clients (members in byte order of
// their names, as every JsonValue keeps them). One emitter per shape feeds
// both, so the two carry the same members, values and omissions. Also the
// reader of a pick (EntityRef) from text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/measure/measure_between.hpp"
#include "core/measure/measure_target.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::measure {

// ---- Measure report ------------------------------------------------------------

void write_measured_entity(json::JsonWriter& out, const MeasuredEntity& entity);
json::JsonValue measured_entity_value(const MeasuredEntity& entity);

void write_measure_result(json::JsonWriter& out, const MeasureResult& result);
std::string measure_result_text(const MeasureResult& result);
json::JsonValue measure_result_value(const MeasureResult& result);

// ---- Mass-properties report ------------------------------------------------------

// One body's row: grams, g/cm³, mm³.
struct BodyMass {
  std::string body_id;
  double volume = 0.0;
  std::optional<std::string> material;
  std::optional<double> density;
  std::optional<double> mass;
  friend bool operator==(const BodyMass&, const BodyMass&) = default;
};

// The values the mass-properties operation computes for a model or some of
// its bodies.
struct MassPropertiesReport {
  double volume = 0.0;
  double area = 0.0;
  core::Point3 center_of_mass;
  api::BoundingBox bbox = api::BoundingBox::empty();
  std::optional<double> mass;
  std::optional<double> density;
  std::optional<std::string> material;
  std::vector<BodyMass> bodies;         // written only when not empty
  std::vector<std::string> unassigned;  // written only when not empty
  // The bodies measured on their display meshes (mesh-only bodies of an
  // imported model): their values are approximate. Written only when not
  // empty.
  std::vector<std::string> approximate;
  // The bodies among those whose display mesh is not closed (an open shell,
  // a surface): they enclose no volume, so they add their area and nothing
  // to the volume or the mass. Written only when not empty.
  std::vector<std::string> open;
  friend bool operator==(const MassPropertiesReport&, const MassPropertiesReport&) = default;
};

void write_mass_properties(json::JsonWriter& out, const MassPropertiesReport& report);
std::string mass_properties_text(const MassPropertiesReport& report);
json::JsonValue mass_properties_value(const MassPropertiesReport& report);

// ---- Reading picks -----------------------------------------------------------------

// One EntityRef at the reader's position: an object (members in any order,
// `kind` required, unknown members skipped, a repeated member refused as
// "duplicate field") or an array of one to five members in the order kind,
// modelId, bodyId, id, point ("invalid length 0, expected struct EntityRef
// with 5 elements" when empty, "invalid length {n}, expected fewer elements
// in array" beyond five). null stands for an absent optional member.
std::expected<EntityRef, json::JsonError> read_entity_ref(json::TextReader& reader);

// A whole text holding one EntityRef.
std::expected<EntityRef, json::JsonError> parse_entity_ref(std::string_view text);

// One EntityRef given as a value (a request's argument), read by the same
// rules from the value's compact text: members in key order, so that of
// several faulty members the first by name is reported. The errors carry no
// position (it would point into the rewritten text, not the caller's).
std::expected<EntityRef, json::JsonError> entity_ref_from_value(const json::JsonValue& value);

}  // namespace lv::measure
