#pragma once
// JSON form of the sketch model: entities (tagged by `type`), constraints,
// dimensions and ready-made profiles (tagged by `kind`), read by the common
// record rules (object or positional array, exact member names, the first
// error wins) and written in declaration order without default members.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/profile.hpp"
#include "core/part/sketch/sketch.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

std::expected<SketchEntity, json::JsonError> read_sketch_entity(const json::JsonValue& v);
std::expected<SketchConstraint, json::JsonError> read_sketch_constraint(const json::JsonValue& v);
std::expected<SketchDimension, json::JsonError> read_sketch_dimension(const json::JsonValue& v);
std::expected<Profile, json::JsonError> read_profile(const json::JsonValue& v);

// Lists: the value must be an array ("... expected a sequence"); the first
// element that fails ends the reading with that element's message.
std::expected<std::vector<SketchEntity>, json::JsonError> read_sketch_entities(const json::JsonValue& v);
std::expected<std::vector<SketchConstraint>, json::JsonError> read_sketch_constraints(const json::JsonValue& v);
std::expected<std::vector<SketchDimension>, json::JsonError> read_sketch_dimensions(const json::JsonValue& v);
std::expected<std::vector<Profile>, json::JsonError> read_profiles(const json::JsonValue& v);

// The sketch record from the members of a sketch feature object: `plane`
// (required) and the four lists (absent means empty; null is refused). A
// `type` member is left to the caller; the feature's own `id`, `name` and
// `suppressed` must have been taken out of the object before. `too_long`
// picks the text of a positional array with more than five elements.
std::expected<Sketch, json::JsonError> read_sketch(const json::JsonValue& v);
std::expected<Sketch, json::JsonError> read_sketch(const json::JsonValue& v, json::TooLongArray too_long);
// Writes `plane` and then the non-empty lists, in the order profiles,
// entities, constraints, dimensions, into an object the caller has opened.
void write_sketch_members(json::JsonWriter& w, const Sketch& sketch);
// The same as a whole object.
void write_sketch(json::JsonWriter& w, const Sketch& sketch);

// The steps of a path profile (also the segment paths of sweeps): each an
// object with the single member "line" or "arc". A bare word is refused as
// unknown, or as "line"/"arc" without its payload; any other value as
// neither a string nor a map.
std::expected<ProfileSegment, json::JsonError> read_profile_segment(const json::JsonValue& v);
std::expected<std::vector<ProfileSegment>, json::JsonError> read_profile_segments(const json::JsonValue& v);
void write_profile_segment(json::JsonWriter& w, const ProfileSegment& s);
void write_profile_segments(json::JsonWriter& w, const std::vector<ProfileSegment>& list);

// The entity kind of a kind name, or the unknown-variant message.
std::expected<std::size_t, std::string> sketch_entity_kind_field(std::string_view name);

void write_sketch_entity(json::JsonWriter& w, const SketchEntity& e);
void write_sketch_constraint(json::JsonWriter& w, const SketchConstraint& c);
void write_sketch_dimension(json::JsonWriter& w, const SketchDimension& d);
void write_profile(json::JsonWriter& w, const Profile& p);

void write_sketch_entities(json::JsonWriter& w, const std::vector<SketchEntity>& list);
void write_sketch_constraints(json::JsonWriter& w, const std::vector<SketchConstraint>& list);
void write_sketch_dimensions(json::JsonWriter& w, const std::vector<SketchDimension>& list);
void write_profiles(json::JsonWriter& w, const std::vector<Profile>& list);

}  // namespace lv::part
