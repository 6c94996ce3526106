/*
 * Converts a sketch, and the entities, profiles, constraints and dimensions in it, between JSON
 * values and the in-memory records. Reading runs top down: read_sketch hands its list members to
 * the list readers, which apply an element reader to the items. Entities and profiles are first
 * split by open_tagged into a kind index and a body; the index then picks the record spec and the
 * switch case that fills the struct, so word lists, spec arrays and cases have to keep the same
 * order. Failures travel back as values in std::expected, and those of single members surface when
 * finish is called on the record reader. Writing follows the same member names and mostly leaves
 * out what the reader would fill in by default.
 */
#include "core/part/sketch/sketch_json.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "core/part/values/expr_json.hpp"
#include "kernel/json/record.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;
template <class T>
using Result = std::expected<T, JsonError>;

// The writer indexes these tables with the enumerator's numeric value, so the word at place i has
// to belong to the enumerator with value i: a SplineKind of value 1 is written as "control". A new
// enumerator needs its word at the matching place.
constexpr std::array<std::string_view, 2> kSplineKindWords{"fit", "control"};
constexpr std::array<std::string_view, 2> kTextFontWords{"sans", "mono"};
constexpr std::array<std::string_view, 3> kTextAlignWords{"left", "center", "right"};
// read_segment tells the two forms apart by position, 0 for a line and 1 for an arc.
// write_profile_segment spells the same words out itself, so a change here has to be made there
// too.
constexpr std::array<std::string_view, 2> kSegmentWords{"line", "arc"};

// ---- Member values -------------------------------------------------------------

constexpr auto read_point = json::read_coordinates<Vec2, 2>;
constexpr auto read_point3 = json::read_coordinates<Vec3, 3>;

// Named functions with a fixed element type, because field_with and optional_with take a reader
// that needs only the JSON value.
Result<std::vector<Vec2>> read_points(const JsonValue& v) { return json::read_sequence<Vec2>(v, read_point); }
Result<std::vector<double>> read_numbers(const JsonValue& v) { return json::read_sequence<double>(v, json::read_f64); }
Result<std::vector<std::string>> read_strings(const JsonValue& v) {
  return json::read_sequence<std::string>(v, json::read_string);
}
// Gives json::read_u32 the std::uint32_t result that optional_with asks for when it reads a
// spline's degree; an error passes through unchanged.
Result<std::uint32_t> read_count(const JsonValue& v) {
  auto n = json::read_u32(v);
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint32_t>(*n);
}

// A kind: its word, or its place in the declaration order as an unsigned
// integer.
Result<std::size_t> read_kind(const JsonValue& v, std::span<const std::string_view> words) {
  // Only a number held as an unsigned integer counts as an index. A number held in another form
  // goes on to read_tag together with the words and all other values.
  if (const auto* n = v.as_number()) {
    if (const auto* u = std::get_if<std::uint64_t>(n)) {
      // The index must stay below the word count because it later selects a spec and a switch
      // case. With five words, 4 is accepted and 5 is refused with "variant index 0 <= i < 5".
      if (*u >= words.size())
        return std::unexpected(json::json_error(json::invalid_value(
            json::describe_unsigned(*u), fmt::format("variant index 0 <= i < {}", words.size()))));
      return static_cast<std::size_t>(*u);
    }
  }
  return json::read_tag(v, words);
}

// ---- Records ----------------------------------------------------------------

RecordSpec spec_of(std::string_view name, std::vector<std::string_view> members, std::string_view tag = {}) {
  // An array body carries no member names, so position is all that links its values to members;
  // keep the member lists in declaration order. An empty tag, the default, is for records that are
  // not told apart by a tag. Callers pass string literals, which outlive the static specs built
  // from them.
  RecordSpec spec;
  spec.name = name;
  for (auto m : members) spec.members.push_back({m});
  spec.tag = tag;
  return spec;
}

constexpr auto kBool = json::read_bool;
constexpr auto kF64 = json::read_f64;
constexpr auto kString = json::read_string;

// Only edge is required. The spec is a function-local static, so it is built once, on the first
// call, and stays alive for later readers; the other record readers here do the same.
Result<ProjectedRef> read_projected(const JsonValue& v) {
  static const RecordSpec spec = spec_of("ProjectedRef", {"edge", "body", "name"});
  json::RecordReader f(v, spec);
  ProjectedRef p;
  p.edge = f.field_with<Vec3>("edge", read_point3);
  p.body = f.optional_with<std::string>("body", kString);
  // There are two layers of optional: the outer one tells whether the member was there, the inner
  // one is what read_pick_name itself returns. An absent member and an empty inner value both
  // leave p.name empty.
  if (auto name = f.optional_with<std::optional<PickName>>("name", read_pick_name)) p.name = std::move(*name);
  // The getters above return plain values, not results, so the struct may be only partly filled
  // when a member was bad. It may be used only once finish has returned it without an error.
  return f.finish(std::move(p));
}

// ---- Tagged elements ------------------------------------------------------------

struct Tagged {
  // Position in the word list given to open_tagged, not a number with a meaning of its own.
  std::size_t kind = 0;
  // The record's members: the object itself, or the array after its tag.
  JsonValue body;
};

// Accepts two spellings of a tagged element: an object with the tag among its members, or an array
// with the tag in front. For an entity, {"type": 3, ...} and [3, ...] both give kind 3, the
// circle. An object without the tag and an empty array report the same missing field; any other
// JSON type is an invalid type.
Result<Tagged> open_tagged(const JsonValue& v, std::string_view tag, std::span<const std::string_view> words,
                           std::string_view enum_name) {
  if (const auto* o = v.as_object()) {
    const JsonValue* t = o->find(tag);
    if (t == nullptr) return std::unexpected(json::json_error(json::missing_field(tag)));
    auto kind = read_kind(*t, words);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // The object is passed on whole, tag included, while the array branch below strips it. That is
    // why the specs of tagged elements also name their tag.
    return Tagged{*kind, v};
  }
  if (const auto* a = v.as_array()) {
    if (a->empty()) return std::unexpected(json::json_error(json::missing_field(tag)));
    auto kind = read_kind(a->front(), words);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // The array is known to be non-empty here, so begin() + 1 is valid. An array holding just the
    // tag gives an empty body, and missing members are then left for the record reader to judge.
    return Tagged{*kind, JsonValue(json::JsonArray(a->begin() + 1, a->end()))};
  }
  return std::unexpected(json::json_error(
      json::invalid_type(json::describe_value(v), fmt::format("internally tagged enum {}", enum_name))));
}

// ---- Entities -------------------------------------------------------------------

template <class T>
Result<SketchEntity> finish_entity(json::RecordReader& f, T&& e) {
  // finish yields the concrete struct, while callers need the SketchEntity variant. Result<T> does
  // not turn into Result<SketchEntity> by itself in a form that keeps the error apart, so value
  // and error are unpacked and wrapped again.
  auto r = f.finish(std::forward<T>(e));
  if (!r) return std::unexpected(std::move(r.error()));
  return SketchEntity{std::move(*r)};
}

// Reads the members of one entity whose kind is already known. The index has to mean the same in
// three places: kSketchEntityKinds, the specs array and the switch. Kind 7, for instance, takes
// the SlotEntity spec and case 7. Adding an entity in the middle shifts the numbers after it, and
// with them the meaning of JSON that gives the kind as an integer.
Result<SketchEntity> read_entity_body(std::size_t kind, const JsonValue& v) {
  static const std::array<RecordSpec, 11> specs = {
      spec_of("PointEntity", {"id", "at", "construction", "projected"}, "type"),
      spec_of("LineEntity", {"id", "start", "end", "construction", "projected"}, "type"),
      spec_of("ArcEntity", {"id", "center", "start", "end", "construction", "projected"}, "type"),
      spec_of("CircleEntity", {"id", "center", "radius", "construction", "projected"}, "type"),
      spec_of("SplineEntity",
              {"id", "points", "kind", "degree", "knots", "weights", "closed", "startTangent", "endTangent",
               "construction", "projected"},
              "type"),
      spec_of("EllipseEntity", {"id", "center", "major", "minorRadius", "construction"}, "type"),
      spec_of("EllipticalArcEntity", {"id", "center", "major", "minorRadius", "start", "end", "construction"},
              "type"),
      spec_of("SlotEntity", {"id", "start", "end", "width", "construction"}, "type"),
      spec_of("ArcSlotEntity", {"id", "center", "start", "end", "width", "construction"}, "type"),
      spec_of("TextEntity",
              {"id", "at", "text", "height", "font", "bold", "italic", "angle", "align", "spacing", "construction"},
              "type"),
      spec_of("ConicEntity", {"id", "start", "end", "control", "rho", "construction"}, "type"),
  };
  // at() throws std::out_of_range for a kind beyond the array instead of returning an error, so
  // the index must come from a checked source such as open_tagged.
  json::RecordReader f(v, specs.at(kind));
  // These helpers read the members that recur across entities, so that a missing construction is
  // false and a missing projected is empty in the same way wherever they are called. They capture
  // f by reference and must not outlive this call.
  const auto id = [&] { return f.field_with<std::string>("id", kString); };
  const auto point = [&](std::string_view name) { return f.field_with<Vec2>(name, read_point); };
  const auto number = [&](std::string_view name) { return f.field_with<double>(name, kF64); };
  const auto construction = [&] { return f.defaulted_with<bool>("construction", false, kBool); };
  const auto projected = [&] { return f.optional_with<ProjectedRef>("projected", read_projected); };
  // Members are read in declaration order; the reader's ranking picks the
  // error the rules name, whatever the order of the calls.
  switch (kind) {
    case 0: {
      PointEntity e;
      e.id = id();
      e.at = point("at");
      e.construction = construction();
      e.projected = projected();
      return finish_entity(f, std::move(e));
    }
    case 1: {
      LineEntity e;
      e.id = id();
      e.start = point("start");
      e.end = point("end");
      e.construction = construction();
      e.projected = projected();
      return finish_entity(f, std::move(e));
    }
    case 2: {
      ArcEntity e;
      e.id = id();
      e.center = point("center");
      e.start = point("start");
      e.end = point("end");
      e.construction = construction();
      e.projected = projected();
      return finish_entity(f, std::move(e));
    }
    case 3: {
      CircleEntity e;
      e.id = id();
      e.center = point("center");
      e.radius = number("radius");
      e.construction = construction();
      e.projected = projected();
      return finish_entity(f, std::move(e));
    }
    case 4: {
      SplineEntity e;
      e.id = id();
      e.points = f.field_with<std::vector<Vec2>>("points", read_points);
      // This default is paired with write_sketch_entity, which leaves kind out when it is Fit.
      // Changing only one side would make text without the member read back as a different kind.
      // The same pairing holds for the text font and alignment.
      e.kind = f.defaulted_with<SplineKind>("kind", SplineKind::Fit, json::enum_word_reader<SplineKind>(kSplineKindWords));
      e.degree = f.optional_with<std::uint32_t>("degree", read_count);
      // A missing list stays an empty optional, which differs from a list with no elements: the
      // writer leaves the first out and writes the second as [].
      e.knots = f.optional_with<std::vector<double>>("knots", read_numbers);
      e.weights = f.optional_with<std::vector<double>>("weights", read_numbers);
      e.closed = f.defaulted_with<bool>("closed", false, kBool);
      e.start_tangent = f.optional_with<Vec2>("startTangent", read_point);
      e.end_tangent = f.optional_with<Vec2>("endTangent", read_point);
      e.construction = construction();
      e.projected = projected();
      return finish_entity(f, std::move(e));
    }
    // From this kind on the specs list no projected member and the cases do not ask for one; a
    // projected reference belongs to points, lines, arcs, circles and splines.
    case 5: {
      EllipseEntity e;
      e.id = id();
      e.center = point("center");
      e.major = point("major");
      e.minor_radius = number("minorRadius");
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
    case 6: {
      EllipticalArcEntity e;
      e.id = id();
      e.center = point("center");
      e.major = point("major");
      e.minor_radius = number("minorRadius");
      e.start = point("start");
      e.end = point("end");
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
    case 7: {
      SlotEntity e;
      e.id = id();
      e.start = point("start");
      e.end = point("end");
      e.width = number("width");
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
    case 8: {
      ArcSlotEntity e;
      e.id = id();
      e.center = point("center");
      e.start = point("start");
      e.end = point("end");
      e.width = number("width");
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
    // Only id, at, text and height are required. The style members have defaults, and the writer
    // omits a member that holds its default.
    case 9: {
      TextEntity e;
      e.id = id();
      e.at = point("at");
      e.text = f.field_with<std::string>("text", kString);
      e.height = number("height");
      e.font = f.defaulted_with<TextFont>("font", TextFont::Sans, json::enum_word_reader<TextFont>(kTextFontWords));
      e.bold = f.defaulted_with<bool>("bold", false, kBool);
      e.italic = f.defaulted_with<bool>("italic", false, kBool);
      e.angle = f.defaulted_with<double>("angle", 0.0, kF64);
      e.align = f.defaulted_with<TextAlign>("align", TextAlign::Left, json::enum_word_reader<TextAlign>(kTextAlignWords));
      e.spacing = f.defaulted_with<double>("spacing", 0.0, kF64);
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
    // This is index 10, the conic. Larger values have already been stopped by specs.at, and having
    // a default gives the function a return on every path.
    default: {
      ConicEntity e;
      e.id = id();
      e.start = point("start");
      e.end = point("end");
      e.control = point("control");
      e.rho = number("rho");
      e.construction = construction();
      return finish_entity(f, std::move(e));
    }
  }
}

// ---- Profiles -------------------------------------------------------------------

Result<ExprPoint2> read_xpoint(const JsonValue& v) { return read_expr_point2(v); }

// The record holds only the point the arc passes through and the point it ends at. A segment has
// no start of its own; PathProfile stores one start for the whole chain.
Result<ArcSegment> read_arc_segment(const JsonValue& v) {
  static const RecordSpec spec = spec_of("ArcSegment", {"through", "to"});
  json::RecordReader f(v, spec);
  ArcSegment a;
  a.through = f.field_with<ExprPoint2>("through", read_xpoint);
  a.to = f.field_with<ExprPoint2>("to", read_xpoint);
  return f.finish(std::move(a));
}

// Both alternatives carry a payload, so a bare word is either unknown or
// lacks its payload. Sweep paths read their segments through here as well.
Result<ProfileSegment> read_segment(const JsonValue& v) {
  if (const std::string* word = v.as_string()) {
    // "line" without a payload is a known word in the wrong form and gives the type error, while a
    // word such as "curve" gives unknown variant with the list of expected words.
    if (*word == kSegmentWords[0] || *word == kSegmentWords[1])
      return std::unexpected(json::json_error(json::invalid_type("unit variant", "newtype variant")));
    return std::unexpected(json::json_error(json::unknown_variant(*word, json::expected_list(kSegmentWords))));
  }
  const auto* o = v.as_object();
  if (o == nullptr)
    return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "string or map")));
  // The key is what selects the alternative, so there must be exactly one: {} offers no choice and
  // an object with both line and arc offers two. The check also makes at(0) below valid.
  if (o->size() != 1)
    return std::unexpected(json::json_error(json::invalid_value(json::kFoundMap, "map with a single key")));
  const auto& m = o->at(0);
  if (m.key == kSegmentWords[0]) {
    // The payload of a line is the end point itself, with no "to" member around it, whereas an
    // arc's payload is a record with named members.
    auto p = read_expr_point2(m.value);
    if (!p) return std::unexpected(std::move(p.error()));
    return ProfileSegment{ProfileLine{std::move(*p)}};
  }
  if (m.key == kSegmentWords[1]) {
    auto a = read_arc_segment(m.value);
    if (!a) return std::unexpected(std::move(a.error()));
    return ProfileSegment{std::move(*a)};
  }
  return std::unexpected(json::json_error(json::unknown_variant(m.key, json::expected_list(kSegmentWords))));
}

// Does for the Profile variant what finish_entity does for SketchEntity.
template <class T>
Result<Profile> finish_profile(json::RecordReader& f, T&& p) {
  auto r = f.finish(std::forward<T>(p));
  if (!r) return std::unexpected(std::move(r.error()));
  return Profile{std::move(*r)};
}

// Works like read_entity_body, but the order is bound to one thing more: write_profile looks the
// word up with the variant's index. So kProfileKinds, these specs, the cases and the alternatives
// of Profile all have to line up.
Result<Profile> read_profile_body(std::size_t kind, const JsonValue& v) {
  static const std::array<RecordSpec, 5> specs = {
      spec_of("RectProfile", {"center", "corner", "width", "height", "cornerRadius"}, "kind"),
      spec_of("CircleProfile", {"center", "radius", "diameter"}, "kind"),
      spec_of("PolygonProfile", {"center", "sides", "radius", "rotation"}, "kind"),
      spec_of("SlotProfile", {"center", "length", "width", "angle"}, "kind"),
      spec_of("PathProfile", {"start", "segments"}, "kind"),
  };
  json::RecordReader f(v, specs.at(kind));
  // Profile sizes and points are read as expressions and stored that way, unlike the plain doubles
  // of the entities.
  const auto expr = [&](std::string_view name) { return f.field_with<Expr>(name, read_expr); };
  const auto opt_expr = [&](std::string_view name) { return f.optional_with<Expr>(name, read_expr); };
  const auto xpoint = [&](std::string_view name) { return f.field_with<ExprPoint2>(name, read_xpoint); };
  switch (kind) {
    case 0: {
      RectProfile p;
      // Center and corner are independent optionals here, so this step accepts a rectangle with
      // both, one or neither. Radius and diameter of a circle are handled alike.
      p.center = f.optional_with<ExprPoint2>("center", read_xpoint);
      p.corner = f.optional_with<ExprPoint2>("corner", read_xpoint);
      p.width = expr("width");
      p.height = expr("height");
      p.corner_radius = opt_expr("cornerRadius");
      return finish_profile(f, std::move(p));
    }
    case 1: {
      CircleProfile p;
      p.center = xpoint("center");
      p.radius = opt_expr("radius");
      p.diameter = opt_expr("diameter");
      return finish_profile(f, std::move(p));
    }
    case 2: {
      PolygonProfile p;
      p.center = xpoint("center");
      p.sides = expr("sides");
      p.radius = expr("radius");
      p.rotation = opt_expr("rotation");
      return finish_profile(f, std::move(p));
    }
    case 3: {
      SlotProfile p;
      p.center = xpoint("center");
      p.length = expr("length");
      p.width = expr("width");
      p.angle = opt_expr("angle");
      return finish_profile(f, std::move(p));
    }
    default: {
      PathProfile p;
      p.start = xpoint("start");
      // read_segment handles a single segment; the lambda lifts it to the whole array so that it
      // fits field_with.
      p.segments = f.field_with<std::vector<ProfileSegment>>("segments", [](const JsonValue& s) {
        return json::read_sequence<ProfileSegment>(s, read_segment);
      });
      return finish_profile(f, std::move(p));
    }
  }
}

// ---- Writing ----------------------------------------------------------------------

void write_point(json::JsonWriter& w, Vec2 p) { w.begin_array().model_number(p.x).model_number(p.y).end_array(); }

void write_points(json::JsonWriter& w, const std::vector<Vec2>& pts) {
  w.begin_array();
  for (const auto p : pts) write_point(w, p);
  w.end_array();
}

// An empty list still writes []. Whether the member appears at all is decided by the caller, which
// must already have written the key.
void write_numbers(json::JsonWriter& w, const std::vector<double>& xs) {
  w.begin_array();
  for (double x : xs) w.model_number(x);
  w.end_array();
}

// Writes its own key, unlike write_point and write_numbers, and writes nothing at all for an empty
// optional. Callers can therefore call it without a test and must not write the key first.
void write_projected(json::JsonWriter& w, const std::optional<ProjectedRef>& p) {
  if (!p) return;
  // The pick point is a point of the model, not a sketch coordinate: it is
  // always written as float text (10.0 stays 10.0), unlike entity numbers.
  w.key("projected").begin_object().key("edge").begin_array();
  w.float_number(p->edge.x).float_number(p->edge.y).float_number(p->edge.z).end_array();
  if (p->body) w.key("body").string(*p->body);
  if (p->name) {
    w.key("name");
    write_pick_name(w, *p->name);
  }
  w.end_object();
}

// Also writes its own key, and only for true, since the reader takes a missing member as false.
void write_construction(json::JsonWriter& w, bool construction) {
  if (construction) w.key("construction").boolean(true);
}

}  // namespace

// Makes the file-local read_segment reachable from outside, so other users of segments get the
// same accepted forms and the same error texts as path profiles.
std::expected<ProfileSegment, JsonError> read_profile_segment(const JsonValue& v) { return read_segment(v); }

std::expected<std::vector<ProfileSegment>, JsonError> read_profile_segments(const JsonValue& v) {
  return json::read_sequence<ProfileSegment>(v, read_segment);
}

// Produces the one-key object that read_segment expects, {"line": point} or {"arc": {"through":
// point, "to": point}}.
void write_profile_segment(json::JsonWriter& w, const ProfileSegment& s) {
  w.begin_object();
  if (const auto* line = std::get_if<ProfileLine>(&s)) {
    write_expr_point2(w.key("line"), line->to);
  } else {
    // Anything that is not a line is taken to be an arc. If ProfileSegment gained a third
    // alternative, this would still compile and std::get would throw when it met one.
    const auto& arc = std::get<ArcSegment>(s);
    w.key("arc").begin_object();
    write_expr_point2(w.key("through"), arc.through);
    write_expr_point2(w.key("to"), arc.to);
    w.end_object();
  }
  w.end_object();
}

void write_profile_segments(json::JsonWriter& w, const std::vector<ProfileSegment>& list) {
  w.begin_array();
  for (const auto& s : list) write_profile_segment(w, s);
  w.end_array();
}

// Callers that state no rule for arrays with too many elements get ElementsInSequence.
std::expected<Sketch, JsonError> read_sketch(const JsonValue& v) { return read_sketch(v, json::TooLongArray::ElementsInSequence); }

// Only the plane is required; the four lists are empty when absent. The two rules for overlong
// arrays differ only in the spec, so the choice of spec is all that too_long affects here.
std::expected<Sketch, JsonError> read_sketch(const JsonValue& v, json::TooLongArray too_long) {
  static const auto spec_for = [](json::TooLongArray rule) {
    RecordSpec spec = spec_of("Sketch", {"plane", "profiles", "entities", "constraints", "dimensions"}, "type");
    spec.too_long = rule;
    return spec;
  };
  // The rule is part of the spec, and a single static spec would keep the rule of the first call
  // for good. Hence one constant per rule, both built on the first call whichever rule it asks
  // for.
  static const RecordSpec in_sequence = spec_for(json::TooLongArray::ElementsInSequence);
  static const RecordSpec fewer = spec_for(json::TooLongArray::FewerElementsInArray);
  json::RecordReader f(v, too_long == json::TooLongArray::ElementsInSequence ? in_sequence : fewer);
  Sketch s;
  s.plane = f.field_with<PlaneFeature>("plane", [](const JsonValue& p) { return read_plane(p); });
  s.profiles = f.defaulted_with<std::vector<Profile>>("profiles", {}, read_profiles);
  s.entities = f.defaulted_with<std::vector<SketchEntity>>("entities", {}, read_sketch_entities);
  s.constraints = f.defaulted_with<std::vector<SketchConstraint>>("constraints", {}, read_sketch_constraints);
  s.dimensions = f.defaulted_with<std::vector<SketchDimension>>("dimensions", {}, read_sketch_dimensions);
  return f.finish(std::move(s));
}

// Writes members only, with no braces and no type, so the writer must already be inside an open
// object. A caller can thus put members of its own next to these. Empty lists are left out, which
// the reader turns back into empty lists.
void write_sketch_members(json::JsonWriter& w, const Sketch& s) {
  write_plane(w.key("plane"), s.plane);
  if (!s.profiles.empty()) write_profiles(w.key("profiles"), s.profiles);
  if (!s.entities.empty()) write_sketch_entities(w.key("entities"), s.entities);
  if (!s.constraints.empty()) write_sketch_constraints(w.key("constraints"), s.constraints);
  if (!s.dimensions.empty()) write_sketch_dimensions(w.key("dimensions"), s.dimensions);
}

// Wraps the members in an object of their own. No type member is added; a caller that needs one
// opens the object itself and uses write_sketch_members.
void write_sketch(json::JsonWriter& w, const Sketch& s) {
  w.begin_object();
  write_sketch_members(w, s);
  w.end_object();
}

// Wraps a bare word as a JSON string so that it goes through the same lookup as a tag in a
// document. Callers get the index into kSketchEntityKinds or just the message text, without the
// JsonError around it.
std::expected<std::size_t, std::string> sketch_entity_kind_field(std::string_view name) {
  auto kind = json::read_tag(JsonValue(name), kSketchEntityKinds);
  if (!kind) return std::unexpected(std::move(kind.error().message));
  return *kind;
}

// The tag is settled first. If it is missing or unknown, the function returns before any member is
// looked at, so a bad tag hides errors in the members.
std::expected<SketchEntity, JsonError> read_sketch_entity(const JsonValue& v) {
  auto tagged = open_tagged(v, "type", kSketchEntityKinds, "SketchEntity");
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return read_entity_body(tagged->kind, tagged->body);
}

// Follows the same two steps as an entity, but the tag is called "kind" instead of "type".
std::expected<Profile, JsonError> read_profile(const JsonValue& v) {
  auto tagged = open_tagged(v, "kind", kProfileKinds, "Profile");
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  return read_profile_body(tagged->kind, tagged->body);
}

// All constraint kinds share one record, so type is an ordinary member read into an enum and
// open_tagged is not needed. Unlike an entity's id, the id is optional. The refs are kept as
// strings; there is no entity list here to match them against.
std::expected<SketchConstraint, JsonError> read_sketch_constraint(const JsonValue& v) {
  static const RecordSpec spec = spec_of("SketchConstraint", {"id", "type", "refs"});
  json::RecordReader f(v, spec);
  SketchConstraint c;
  c.id = f.optional_with<std::string>("id", kString);
  c.type = f.field_with<ConstraintKind>("type", json::enum_word_reader<ConstraintKind>(kConstraintKinds));
  c.refs = f.field_with<std::vector<std::string>>("refs", read_strings);
  return f.finish(std::move(c));
}

// Built like a constraint, with an expression as its required value. The label is an optional
// sketch point, and a missing reference flag means false.
std::expected<SketchDimension, JsonError> read_sketch_dimension(const JsonValue& v) {
  static const RecordSpec spec = spec_of("SketchDimension", {"id", "type", "refs", "value", "label", "reference"});
  json::RecordReader f(v, spec);
  SketchDimension d;
  d.id = f.optional_with<std::string>("id", kString);
  d.type = f.field_with<DimensionKind>("type", json::enum_word_reader<DimensionKind>(kDimensionKinds));
  d.refs = f.field_with<std::vector<std::string>>("refs", read_strings);
  d.value = f.field_with<Expr>("value", read_expr);
  d.label = f.optional_with<Vec2>("label", read_point);
  d.reference = f.defaulted_with<bool>("reference", false, kBool);
  return f.finish(std::move(d));
}

// This and the three list readers below apply an element reader to an array. Their signature is
// the one read_sketch needs to pass them straight to defaulted_with.
std::expected<std::vector<SketchEntity>, JsonError> read_sketch_entities(const JsonValue& v) {
  return json::read_sequence<SketchEntity>(v, read_sketch_entity);
}
std::expected<std::vector<SketchConstraint>, JsonError> read_sketch_constraints(const JsonValue& v) {
  return json::read_sequence<SketchConstraint>(v, read_sketch_constraint);
}
std::expected<std::vector<SketchDimension>, JsonError> read_sketch_dimensions(const JsonValue& v) {
  return json::read_sequence<SketchDimension>(v, read_sketch_dimension);
}
std::expected<std::vector<Profile>, JsonError> read_profiles(const JsonValue& v) {
  return json::read_sequence<Profile>(v, read_profile);
}

// Writes the type word, then the members in the order of the specs in read_entity_body. The branch
// is chosen at compile time from the variant's alternative.
void write_sketch_entity(json::JsonWriter& w, const SketchEntity& entity) {
  w.begin_object().key("type").string(entity_kind_word(entity));
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // This stands outside the branches because every alternative has an id; a new entity type
        // without one would not compile.
        w.key("id").string(e.id);
        if constexpr (std::is_same_v<T, PointEntity>) {
          write_point(w.key("at"), e.at);
        } else if constexpr (std::is_same_v<T, LineEntity>) {
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
        } else if constexpr (std::is_same_v<T, ArcEntity>) {
          write_point(w.key("center"), e.center);
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
        } else if constexpr (std::is_same_v<T, CircleEntity>) {
          write_point(w.key("center"), e.center);
          w.key("radius").model_number(e.radius);
        } else if constexpr (std::is_same_v<T, SplineEntity>) {
          write_points(w.key("points"), e.points);
          if (e.kind != SplineKind::Fit) w.key("kind").string(kSplineKindWords[static_cast<std::size_t>(e.kind)]);
          // The optionals are tested for presence, not for their value, so a degree of 0 that was
          // given is still written.
          if (e.degree) w.key("degree").unsigned_integer(*e.degree);
          if (e.knots) write_numbers(w.key("knots"), *e.knots);
          if (e.weights) write_numbers(w.key("weights"), *e.weights);
          if (e.closed) w.key("closed").boolean(true);
          if (e.start_tangent) write_point(w.key("startTangent"), *e.start_tangent);
          if (e.end_tangent) write_point(w.key("endTangent"), *e.end_tangent);
        } else if constexpr (std::is_same_v<T, EllipseEntity>) {
          write_point(w.key("center"), e.center);
          write_point(w.key("major"), e.major);
          w.key("minorRadius").model_number(e.minor_radius);
        } else if constexpr (std::is_same_v<T, EllipticalArcEntity>) {
          write_point(w.key("center"), e.center);
          write_point(w.key("major"), e.major);
          w.key("minorRadius").model_number(e.minor_radius);
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
        } else if constexpr (std::is_same_v<T, SlotEntity>) {
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
          w.key("width").model_number(e.width);
        } else if constexpr (std::is_same_v<T, ArcSlotEntity>) {
          write_point(w.key("center"), e.center);
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
          w.key("width").model_number(e.width);
        } else if constexpr (std::is_same_v<T, TextEntity>) {
          write_point(w.key("at"), e.at);
          w.key("text").string(e.text);
          w.key("height").model_number(e.height);
          if (e.font != TextFont::Sans) w.key("font").string(kTextFontWords[static_cast<std::size_t>(e.font)]);
          if (e.bold) w.key("bold").boolean(true);
          if (e.italic) w.key("italic").boolean(true);
          // The comparison is exact, so even a tiny angle is written. Negative zero equals 0.0 and
          // is left out, and so reads back as plain zero.
          if (e.angle != 0.0) w.key("angle").model_number(e.angle);
          if (e.align != TextAlign::Left) w.key("align").string(kTextAlignWords[static_cast<std::size_t>(e.align)]);
          if (e.spacing != 0.0) w.key("spacing").model_number(e.spacing);
        } else {
          // Makes a newly added alternative fail to compile here instead of being treated as a
          // conic.
          static_assert(std::is_same_v<T, ConicEntity>);
          write_point(w.key("start"), e.start);
          write_point(w.key("end"), e.end);
          write_point(w.key("control"), e.control);
          w.key("rho").model_number(e.rho);
        }
        write_construction(w, e.construction);
        // The test is whether the type has the member, not a list of types. An entity that gains a
        // projected member is written from then on without a change here, but read_entity_body
        // still needs the member in its spec and in its case.
        if constexpr (requires { e.projected; }) write_projected(w, e.projected);
      },
      entity);
  w.end_object();
}

// An absent id is omitted, but refs is written even when empty, as [], because the reader requires
// that member.
void write_sketch_constraint(json::JsonWriter& w, const SketchConstraint& c) {
  w.begin_object();
  if (c.id) w.key("id").string(*c.id);
  w.key("type").string(constraint_kind_word(c.type));
  w.key("refs").begin_array();
  for (const auto& r : c.refs) w.string(r);
  w.end_array().end_object();
}

// As with constraints, refs is always present, and so is the value. The label and a true reference
// flag appear only when set.
void write_sketch_dimension(json::JsonWriter& w, const SketchDimension& d) {
  w.begin_object();
  if (d.id) w.key("id").string(*d.id);
  w.key("type").string(dimension_kind_word(d.type));
  w.key("refs").begin_array();
  for (const auto& r : d.refs) w.string(r);
  w.end_array();
  write_expr(w.key("value"), d.value);
  if (d.label) write_point(w.key("label"), *d.label);
  if (d.reference) w.key("reference").boolean(true);
  w.end_object();
}

void write_profile(json::JsonWriter& w, const Profile& profile) {
  // The variant's index is used directly as the position in kProfileKinds, so reordering the
  // alternatives without the words would label profiles wrongly.
  w.begin_object().key("kind").string(kProfileKinds[profile.index()]);
  // The key is written only inside the test. A key written before it would be left without a value
  // when the member is absent.
  const auto opt_point = [&](std::string_view name, const std::optional<ExprPoint2>& p) {
    if (p) write_expr_point2(w.key(name), *p);
  };
  const auto opt_expr = [&](std::string_view name, const std::optional<Expr>& e) {
    if (e) write_expr(w.key(name), *e);
  };
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, RectProfile>) {
          opt_point("center", p.center);
          opt_point("corner", p.corner);
          write_expr(w.key("width"), p.width);
          write_expr(w.key("height"), p.height);
          opt_expr("cornerRadius", p.corner_radius);
        } else if constexpr (std::is_same_v<T, CircleProfile>) {
          write_expr_point2(w.key("center"), p.center);
          opt_expr("radius", p.radius);
          opt_expr("diameter", p.diameter);
        } else if constexpr (std::is_same_v<T, PolygonProfile>) {
          write_expr_point2(w.key("center"), p.center);
          write_expr(w.key("sides"), p.sides);
          write_expr(w.key("radius"), p.radius);
          opt_expr("rotation", p.rotation);
        } else if constexpr (std::is_same_v<T, SlotProfile>) {
          write_expr_point2(w.key("center"), p.center);
          write_expr(w.key("length"), p.length);
          write_expr(w.key("width"), p.width);
          opt_expr("angle", p.angle);
        } else {
          // Guards the last branch as in write_sketch_entity, here for path profiles.
          static_assert(std::is_same_v<T, PathProfile>);
          write_expr_point2(w.key("start"), p.start);
          write_profile_segments(w.key("segments"), p.segments);
        }
      },
      profile);
  w.end_object();
}

// The list writers below always produce an array, [] for an empty list. Leaving an empty list out
// is the decision of write_sketch_members, so a direct caller gets the brackets in either case.
void write_sketch_entities(json::JsonWriter& w, const std::vector<SketchEntity>& list) {
  w.begin_array();
  for (const auto& e : list) write_sketch_entity(w, e);
  w.end_array();
}
void write_sketch_constraints(json::JsonWriter& w, const std::vector<SketchConstraint>& list) {
  w.begin_array();
  for (const auto& c : list) write_sketch_constraint(w, c);
  w.end_array();
}
void write_sketch_dimensions(json::JsonWriter& w, const std::vector<SketchDimension>& list) {
  w.begin_array();
  for (const auto& d : list) write_sketch_dimension(w, d);
  w.end_array();
}
void write_profiles(json::JsonWriter& w, const std::vector<Profile>& list) {
  w.begin_array();
  for (const auto& p : list) write_profile(w, p);
  w.end_array();
}

}  // namespace lv::part
