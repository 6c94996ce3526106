/*
 * Turns measure and mass-properties reports into JSON and reads picks back from it. The emit
 * functions are templates that name members and decide omissions once, against whichever output
 * class they are given: TextOut streams to a writer, ValueOut fills a JsonObject. write_object and
 * value_object set up the root object for each route, and the public functions choose a root and
 * an emitter. Reading runs the other way: a value is turned into compact text, parse_entity_ref
 * wraps that text in a reader, and read_entity_ref fills the EntityRef. No state is kept between
 * calls beyond the constant reading tables.
 */
#include "core/measure/measure_report.hpp"

#include <array>
#include <utility>

#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::measure {

namespace {

using core::Point3;
using core::Vector3;

// The two destinations of one emitter: members written as text in the order
// they are emitted, or inserted into a JsonObject (which keeps them in byte
// order of their names).
class TextOut {
 public:
  // Keeps a reference, so the writer must outlive this object. It opens no object itself: the
  // caller must already have begun one, as write_object does.
  explicit TextOut(json::JsonWriter& w) : w_(w) {}
  void number(std::string_view name, double x) { w_.key(name).float_number(x); }
  void integer(std::string_view name, std::uint64_t n) { w_.key(name).unsigned_integer(n); }
  void text(std::string_view name, std::string_view s) { w_.key(name).string(s); }
  void boolean(std::string_view name, bool b) { w_.key(name).boolean(b); }
  void triple(std::string_view name, double x, double y, double z) {
    w_.key(name).begin_array().float_number(x).float_number(y).float_number(z).end_array();
  }
  // The body receives this same TextOut, because the nesting is tracked by the writer. Members
  // written inside the body therefore land in the child object until end_object is called, and the
  // body must finish before anything else is written to the parent.
  template <class F>
  void object(std::string_view name, F&& body) {
    w_.key(name).begin_object();
    body(*this);
    w_.end_object();
  }
  // An array of objects, one per item.
  template <class Items, class F>
  void objects(std::string_view name, const Items& items, F&& body) {
    w_.key(name).begin_array();
    for (const auto& item : items) {
      w_.begin_object();
      body(*this, item);
      w_.end_object();
    }
    w_.end_array();
  }
  template <class Items>
  void texts(std::string_view name, const Items& items) {
    w_.key(name).begin_array();
    for (const auto& s : items) w_.string(s);
    w_.end_array();
  }

 private:
  json::JsonWriter& w_;
};

// Offers the same method names and parameters as TextOut, which is what lets one emitter template
// compile against both. A method an emitter starts to use has to be added to both classes.
class ValueOut {
 public:
  explicit ValueOut(json::JsonObject& o) : o_(o) {}
  void number(std::string_view name, double x) { o_.insert(std::string(name), json::JsonValue(x)); }
  void integer(std::string_view name, std::uint64_t n) { o_.insert(std::string(name), json::JsonValue(n)); }
  void text(std::string_view name, std::string_view s) { o_.insert(std::string(name), json::JsonValue(s)); }
  void boolean(std::string_view name, bool b) { o_.insert(std::string(name), json::JsonValue(b)); }
  void triple(std::string_view name, double x, double y, double z) {
    o_.insert(std::string(name), json::JsonValue(json::JsonArray{json::JsonValue(x), json::JsonValue(y), json::JsonValue(z)}));
  }
  // Unlike TextOut, a nested object needs its own ValueOut over its own JsonObject. The child is
  // filled completely first and then moved into the parent, so the parent gains the member after
  // the body has returned.
  template <class F>
  void object(std::string_view name, F&& body) {
    json::JsonObject child;
    ValueOut out(child);
    body(out);
    o_.insert(std::string(name), json::JsonValue(std::move(child)));
  }
  template <class Items, class F>
  void objects(std::string_view name, const Items& items, F&& body) {
    json::JsonArray list;
    // The item count must be known up front here, so items needs a size() as well as iteration;
    // the text version just iterates.
    list.reserve(items.size());
    for (const auto& item : items) {
      // Declared inside the loop so that each item starts from an empty object; the previous one
      // has been moved into the list.
      json::JsonObject child;
      ValueOut out(child);
      body(out, item);
      list.emplace_back(std::move(child));
    }
    o_.insert(std::string(name), json::JsonValue(std::move(list)));
  }
  template <class Items>
  void texts(std::string_view name, const Items& items) {
    json::JsonArray list;
    // The explicit view makes a list element the same kind of JsonValue as a single string written
    // by text().
    for (const auto& s : items) list.emplace_back(std::string_view(s));
    o_.insert(std::string(name), json::JsonValue(std::move(list)));
  }

 private:
  json::JsonObject& o_;
};

template <class Out>
void emit_point(Out& out, std::string_view name, const Point3& p) {
  out.triple(name, p.x, p.y, p.z);
}
template <class Out>
void emit_vector(Out& out, std::string_view name, const Vector3& v) {
  out.triple(name, v.x, v.y, v.z);
}
template <class Out>
void emit_box(Out& out, std::string_view name, const api::BoundingBox& box) {
  out.object(name, [&](Out& o) {
    emit_point(o, "min", box.min);
    emit_point(o, "max", box.max);
  });
}

// An absent value leaves the member out altogether; no null is written. The emit argument takes
// the output, the name and the value in that order, which is also the signature of emit_point,
// emit_vector and emit_box, so those can be passed directly.
template <class Out, class T, class F>
void emit_optional(Out& out, std::string_view name, const std::optional<T>& value, F&& emit) {
  if (value) emit(out, name, *value);
}

// The order of the calls is the member order of the text form, so moving a line changes the text
// but not the JSON value. Kind and geometry are written for every entity; the rest depends on
// which optionals the target builder filled.
template <class Out>
void emit_entity(Out& out, const MeasuredEntity& e) {
  const auto number = [](Out& o, std::string_view name, double x) { o.number(name, x); };
  const auto text = [](Out& o, std::string_view name, const std::string& s) { o.text(name, s); };
  out.text("kind", entity_kind_word(e.kind));
  emit_optional(out, "modelId", e.model_id, text);
  emit_optional(out, "bodyId", e.body_id, text);
  // The id goes through integer() and not the shared number lambda, so it stays an unsigned
  // integer and is never turned into a double.
  emit_optional(out, "id", e.id, [](Out& o, std::string_view name, std::uint32_t n) { o.integer(name, n); });
  out.text("geometry", e.geometry);
  emit_optional(out, "area", e.area, number);
  emit_optional(out, "length", e.length, number);
  emit_optional(out, "volume", e.volume, number);
  emit_optional(out, "radius", e.radius, number);
  emit_optional(out, "diameter", e.diameter, number);
  // The template argument is spelled out because a function template passed as a parameter gives
  // the compiler nothing to deduce Out from.
  emit_optional(out, "center", e.center, emit_point<Out>);
  emit_optional(out, "axis", e.axis, emit_vector<Out>);
  emit_optional(out, "normal", e.normal, emit_vector<Out>);
  emit_optional(out, "direction", e.direction, emit_vector<Out>);
  emit_optional(out, "sweepDegrees", e.sweep_degrees, number);
  emit_optional(out, "start", e.start, emit_point<Out>);
  emit_optional(out, "end", e.end, emit_point<Out>);
  emit_optional(out, "centroid", e.centroid, emit_point<Out>);
  emit_optional(out, "point", e.point, emit_point<Out>);
  emit_optional(out, "bbox", e.bbox, emit_box<Out>);
}

// Emits one measurement. With a single pick b is absent and its member disappears; distance,
// centre distance and angle are tested separately, so any of them can be missing without affecting
// the others.
template <class Out>
void emit_result(Out& out, const MeasureResult& r) {
  out.boolean("exact", r.exact);
  out.text("method", measure_method_word(r.method));
  if (r.tolerance) out.number("tolerance", *r.tolerance);
  out.object("a", [&](Out& o) { emit_entity(o, r.a); });
  if (r.b) out.object("b", [&](Out& o) { emit_entity(o, *r.b); });
  if (r.distance) {
    out.object("distance", [&](Out& o) {
      o.number("value", r.distance->value);
      emit_point(o, "pointA", r.distance->point_a);
      emit_point(o, "pointB", r.distance->point_b);
      emit_vector(o, "delta", r.distance->delta);
    });
  }
  if (r.center_distance) out.number("centerDistance", *r.center_distance);
  if (r.angle) {
    out.object("angle", [&](Out& o) {
      o.number("degrees", r.angle->degrees);
      o.number("supplement", r.angle->supplement);
      o.text("between", angle_between_word(r.angle->between));
    });
  }
  // Written even when there are no warnings, as an empty array, so readers can rely on the member.
  // The lists of the mass-properties report are instead left out when empty.
  out.texts("warnings", r.warnings);
}

// One row of the bodies list. The body id and volume are present in each row, while material,
// density and mass are tested one by one, so a row can carry a material without a mass.
template <class Out>
void emit_body_mass(Out& out, const BodyMass& b) {
  out.text("bodyId", b.body_id);
  out.number("volume", b.volume);
  if (b.material) out.text("material", *b.material);
  if (b.density) out.number("density", *b.density);
  if (b.mass) out.number("mass", *b.mass);
}

// Totals come first, then the per-body lists. Volume, area, centre of mass and box are plain
// fields and are written even when they are zero or still hold their defaults.
template <class Out>
void emit_mass_properties(Out& out, const MassPropertiesReport& r) {
  out.number("volume", r.volume);
  out.number("area", r.area);
  emit_point(out, "centerOfMass", r.center_of_mass);
  emit_box(out, "bbox", r.bbox);
  if (r.mass) out.number("mass", *r.mass);
  if (r.density) out.number("density", *r.density);
  if (r.material) out.text("material", *r.material);
  if (!r.bodies.empty()) out.objects("bodies", r.bodies, [](Out& o, const BodyMass& b) { emit_body_mass(o, b); });
  if (!r.unassigned.empty()) out.texts("unassigned", r.unassigned);
  if (!r.approximate.empty()) out.texts("approximate", r.approximate);
  if (!r.open.empty()) out.texts("open", r.open);
}

// Writes one complete object at the writer's current position. A caller can therefore embed a
// report inside a larger document, provided the writer is at a place where a value may stand.
template <class Emit>
void write_object(json::JsonWriter& w, Emit&& emit) {
  w.begin_object();
  TextOut out(w);
  emit(out);
  w.end_object();
}

// The counterpart of write_object for values: the object is built locally, filled through a
// ValueOut that refers to it, and moved out once the emitter has returned.
template <class Emit>
json::JsonValue value_object(Emit&& emit) {
  json::JsonObject o;
  ValueOut out(o);
  emit(out);
  return json::JsonValue(std::move(o));
}

}  // namespace

void write_measured_entity(json::JsonWriter& out, const MeasuredEntity& entity) {
  write_object(out, [&](TextOut& o) { emit_entity(o, entity); });
}

json::JsonValue measured_entity_value(const MeasuredEntity& entity) {
  return value_object([&](ValueOut& o) { emit_entity(o, entity); });
}

void write_measure_result(json::JsonWriter& out, const MeasureResult& result) {
  write_object(out, [&](TextOut& o) { emit_result(o, result); });
}

// The string is declared before the writer that appends to it, so it outlives the writer's use of
// it. Going through write_measure_result keeps this text identical to an embedded report.
std::string measure_result_text(const MeasureResult& result) {
  std::string text;
  json::JsonWriter w(text);
  write_measure_result(w, result);
  return text;
}

json::JsonValue measure_result_value(const MeasureResult& result) {
  return value_object([&](ValueOut& o) { emit_result(o, result); });
}

void write_mass_properties(json::JsonWriter& out, const MassPropertiesReport& report) {
  write_object(out, [&](TextOut& o) { emit_mass_properties(o, report); });
}

std::string mass_properties_text(const MassPropertiesReport& report) {
  std::string text;
  json::JsonWriter w(text);
  write_mass_properties(w, report);
  return text;
}

json::JsonValue mass_properties_value(const MassPropertiesReport& report) {
  return value_object([&](ValueOut& o) { emit_mass_properties(o, report); });
}

// Fills a local pick member by member; the callback receives the index of the member in the spec,
// whether the input is an object or an array. The first error ends the reading and the partly
// filled pick is dropped.
std::expected<EntityRef, json::JsonError> read_entity_ref(json::TextReader& reader) {
  // The position of the matched word is cast straight to EntityKind, so this order must follow the
  // enum: "edge" is found at index 1, which is EntityKind::Edge. Reordering either side alone
  // would silently change the meaning of picks.
  static constexpr std::array<std::string_view, 4> kKinds = {"face", "edge", "body", "point"};
  // The position of a name here is the index the callback switches on and also its place in the
  // array form. Inserting or moving a member means renumbering the cases below. The members marked
  // false may be missing.
  static const json::RecordSpec spec{.name = "EntityRef",
                                     .members = {{"kind"}, {"modelId", false}, {"bodyId", false}, {"id", false},
                                                 {"point", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .text_names_length = true};
  EntityRef pick;
  auto done = json::read_text_record(reader, spec, [&](std::size_t i) -> std::expected<void, json::JsonError> {
    // The kind is handled before the null check below, so null does not count as an absent kind;
    // it goes to the word reader like any other input.
    if (i == 0) {
      auto kind = json::read_text_word(reader, kKinds);
      if (!kind) return std::unexpected(std::move(kind.error()));
      pick.kind = static_cast<EntityKind>(*kind);
      return {};
    }
    // Consumes a null and leaves the field unset, so "id": null gives the same pick as no id at
    // all.
    auto null = reader.skip_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return {};
    switch (i) {
      case 1:
      case 2: {
        auto s = reader.read_string();
        if (!s) return std::unexpected(std::move(s.error()));
        (i == 1 ? pick.model_id : pick.body_id) = std::move(*s);
        return {};
      }
      case 3: {
        // The limit passed to the reader is the largest 32-bit value, so the narrowing cast below
        // loses nothing.
        auto n = reader.read_unsigned("u32", UINT32_MAX);
        if (!n) return std::unexpected(std::move(n.error()));
        pick.id = static_cast<std::uint32_t>(*n);
        return {};
      }
      // Index 4, the point. The coordinates are gathered in a local and stored after all three
      // have been read, so the optional never holds a half-read point.
      default: {
        Point3 p;
        auto r = json::read_text_tuple(reader, 3, "an array of length 3",
                                       [&](std::size_t k) -> std::expected<void, json::JsonError> {
                                         auto x = reader.read_f64();
                                         if (!x) return std::unexpected(std::move(x.error()));
                                         p[k] = *x;
                                         return {};
                                       });
        if (!r) return std::unexpected(std::move(r.error()));
        pick.point = p;
        return {};
      }
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return pick;
}

// Reads one pick and then requires the text to end there. The finish check is what separates this
// from read_entity_ref, which leaves the reader after the pick so that a caller can go on reading.
std::expected<EntityRef, json::JsonError> parse_entity_ref(std::string_view text) {
  json::TextReader reader(text);
  auto pick = read_entity_ref(reader);
  if (!pick) return pick;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return pick;
}

std::expected<EntityRef, json::JsonError> entity_ref_from_value(const json::JsonValue& value) {
  auto pick = parse_entity_ref(json::to_compact_text(value));
  // Builds a fresh error from the message alone, leaving behind whatever else the parser's error
  // holds.
  if (!pick) return std::unexpected(json::json_error(std::move(pick.error().message)));
  return pick;
}

}  // namespace lv::measure
