/*
 * Writes a solid as JSON text of the form [1,{...}] and reads it back. On the way out
 * serialize_body borrows the solid, compresses it and streams the compressed form through a
 * JsonWriter; on the way in deserialize_body parses the text into the same compressed form, checks
 * the version and only then extracts a solid for a new handle. Each reader takes its value from
 * one shared TextReader, so values must be consumed in text order, and the first failure is passed
 * up unchanged until deserialize_body turns it into a KernelError. The writers and readers mirror
 * each other, so a change to one side needs the matching change on the other.
 */
#include "kernel/topology/body_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/json/numeric_records.hpp"
#include "kernel/json/record.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/body_text_geometry.hpp"
#include "kernel/topology/body_text_support.hpp"

namespace lv::topology {

using json::JsonError;
using json::JsonWriter;
using json::RecordSpec;
using json::TextReader;
using json::UnknownMembers;

namespace {

// The order is that of the alternatives of AttributeValue: the writer indexes this table with
// value.index(), and the reader switches on the position found here. Reordering one without the
// other would store values under the wrong kind.
constexpr std::array<std::string_view, 7> kValueKinds{"F32", "F64", "Vec3", "Color", "Bool", "String", "IdSet"};
constexpr std::string_view kReadFailurePrefix = "invalid serialized solid: ";

// A 32-bit float written with the shortest digits that read back as the same
// float (0.1f as 0.1, not as the digits of its widening), in the body text's
// number form.
void write_f32(JsonWriter& w, float value) {
  // JSON has no number for infinity or NaN, so both are written as null.
  if (!std::isfinite(value)) {
    w.null();
    return;
  }
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // The float's shortest digits are parsed again as a double, so 0.1f becomes the double 0.1
  // before it is written. Writing the widened float directly would give 0.10000000149011612. The
  // widened value remains only as the fallback should the conversion to digits fail.
  double shortest = value;
  if (ec == std::errc()) std::from_chars(buf, end, shortest);
  w.float_number(shortest);
}

// The nearest float of a double, infinite beyond the float range (a plain
// cast is undefined outside it).
float nearest_f32(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Half an ulp above the largest float: from there on the nearest is infinity.
  constexpr double kBoundary = kMax + 0x1p103;
  // NaN has to be handled first, since it fails every comparison below and would reach the cast.
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  if (x >= kBoundary) return std::numeric_limits<float>::infinity();
  if (x <= -kBoundary) return -std::numeric_limits<float>::infinity();
  // Values above the largest float but less than half a step beyond it round back down to that
  // float, so they are caught before the cast as well.
  if (x > kMax) return std::numeric_limits<float>::max();
  if (x < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

// Writes an object with a single member whose name is the kind, such as {"Bool":true} or
// {"Vec3":[0.0,1.0,2.0]}. The name is needed because a bare number could be an F32 or an F64.
void write_attribute_value(JsonWriter& w, const AttributeValue& value) {
  w.begin_object().key(kValueKinds[value.index()]);
  // The visitor has one overload for each exact alternative, so a bool is not taken as a number
  // and a float goes through write_f32 instead of being widened.
  std::visit(geometry::Overloaded{
                 [&](float x) { write_f32(w, x); },
                 [&](double x) { w.float_number(x); },
                 [&](const std::array<double, 3>& v) {
                   w.begin_array();
                   for (double x : v) w.float_number(x);
                   w.end_array();
                 },
                 [&](const std::array<float, 4>& c) {
                   w.begin_array();
                   for (float x : c) write_f32(w, x);
                   w.end_array();
                 },
                 [&](bool b) { w.boolean(b); },
                 [&](const std::string& s) { w.string(s); },
                 [&](const std::vector<std::uint64_t>& ids) {
                   w.begin_array();
                   for (std::uint64_t id : ids) w.unsigned_integer(id);
                   w.end_array();
                 },
             },
             value);
  w.end_object();
}

// Fills out element by element, so after a failure it may hold some new values and some old ones.
// The callers here return the error at once and drop the array.
template <std::size_t N, class T>
Status read_number_array(TextReader& r, std::array<T, N>& out) {
  static const std::string expected = fmt::format("an array of length {}", N);
  return json::read_text_tuple(r, N, expected, [&](std::size_t i) -> Status {
    LV_TRY(x, r.read_f64());
    // Numbers are read as doubles for both element types; only float arrays, used for colours, are
    // narrowed afterwards.
    if constexpr (std::is_same_v<T, float>) {
      out[i] = nearest_f32(*x);
    } else {
      out[i] = *x;
    }
    return {};
  });
}

Read<AttributeValue> read_attribute_value(TextReader& r) {
  // read_tagged hands over the position of the kind's name in kValueKinds, so the case numbers
  // follow that table: 0 is F32 and 5 is String.
  return read_tagged<AttributeValue>(r, kValueKinds, [&](std::size_t kind) -> Read<AttributeValue> {
    switch (kind) {
      case 0: {
        LV_TRY(x, r.read_f64());
        // A number too large for a float becomes infinity here instead of an error: 1e39 lies
        // beyond the largest float, about 3.4e38.
        return AttributeValue(nearest_f32(*x));
      }
      case 1: {
        LV_TRY(x, r.read_f64());
        return AttributeValue(*x);
      }
      case 2: {
        std::array<double, 3> v{};
        LV_CHECK(read_number_array(r, v));
        return AttributeValue(v);
      }
      case 3: {
        std::array<float, 4> c{};
        LV_CHECK(read_number_array(r, c));
        return AttributeValue(c);
      }
      case 4: {
        LV_TRY(b, r.read_bool());
        return AttributeValue(*b);
      }
      case 5: {
        LV_TRY(s, r.read_string());
        return AttributeValue(std::move(*s));
      }
      // This branch is IdSet, position 6. A kind added to the table needs a case of its own, or it
      // would be read as a list of ids.
      default: {
        std::vector<std::uint64_t> ids;
        LV_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
          LV_TRY(id, r.read_unsigned("u64"));
          ids.push_back(*id);
          return {};
        }));
        return AttributeValue(std::move(ids));
      }
    }
  });
}

// An element key: a decimal integer in quotes that fits 64 bits.
Read<std::uint64_t> parse_element_key(TextReader& r, std::string_view key) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // from_chars stops at the first character it can't use and would take 12 from "12a", so every
  // character is checked separately. Testing this before the range also picks the message: "",
  // "-1" and "12a" are not numbers in quotes, while 18446744073709551616 is a number that is out
  // of range. Leading zeros pass, so "007" is key 7.
  const bool digits_only =
      !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits_only) return std::unexpected(r.error_after_key("invalid value: expected key to be a number in quotes"));
  if (ec != std::errc() || end != key.data() + key.size()) {
    return std::unexpected(r.error_after_key(json::syntax::kNumberOutOfRange));
  }
  return value;
}

Read<Attribute> read_attribute(TextReader& r) {
  static const RecordSpec spec{.name = "Attribute", .members = {{"values"}}, .unknown = UnknownMembers::Skip};
  Attribute out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t) -> Status {
    // Clearing first means the map holds the entries of one "values" member only, even if this
    // callback runs more than once.
    out.values.clear();
    LV_CHECK(r.begin_object("a map"));
    for (;;) {
      LV_TRY(key, r.next_key());
      // An empty key marks the end of the map; the closing brace is then consumed by end_object.
      if (!*key) break;
      // The key is turned into a number before the value is read, so a bad key is reported ahead
      // of any fault in its value.
      LV_TRY(k, parse_element_key(r, **key));
      LV_TRY(v, read_attribute_value(r));
      // When two keys give the same number the later value wins, as with "7" followed by "007".
      out.values.insert_or_assign(*k, std::move(*v));
    }
    return r.end_object();
  }));
  return out;
}

Read<ElementAttributes> read_element_attributes(TextReader& r) {
  static const RecordSpec spec{.name = "ElementAttributes", .members = {{"attrs"}}, .unknown = UnknownMembers::Skip};
  ElementAttributes out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t) -> Status {
    out.attrs.clear();
    LV_CHECK(r.begin_object("a map"));
    for (;;) {
      LV_TRY(key, r.next_key());
      if (!*key) break;
      // The name is copied before read_attribute moves the reader on, since it is needed again
      // only after the whole attribute has been read.
      std::string name(**key);
      LV_TRY(a, read_attribute(r));
      // A repeated name replaces the earlier attribute as a whole; the values of the two are not
      // merged.
      out.attrs.insert_or_assign(std::move(name), std::move(*a));
    }
    return r.end_object();
  }));
  return out;
}

// Keeps two cases apart: null leaves out without a value, while an empty array gives it an empty
// list. The writer omits the member in the first case and writes [] in the second.
Status read_stable_ids(TextReader& r, std::optional<std::vector<StableId>>& out) {
  out.reset();
  LV_TRY(is_null, r.skip_null());
  if (*is_null) return {};
  std::vector<StableId> ids;
  LV_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_TRY(id, r.read_unsigned("u64"));
    ids.push_back(*id);
    return {};
  }));
  // Assigned only once the whole list has been read, so a failure part way leaves out without a
  // value and not with half the ids.
  out = std::move(ids);
  return {};
}

Read<CompressedEdge> read_edge(TextReader& r) {
  static const RecordSpec spec{
      .name = "CompressedEdge", .members = {{"vertices"}, {"curve"}}, .unknown = UnknownMembers::Skip};
  std::array<std::uint64_t, 2> vertices{};
  // Held as an optional until its member arrives. The dereference at the end relies on the record
  // reader refusing a record that lacks "curve", which the spec doesn't mark as optional.
  std::optional<geometry::Curve> curve;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    if (i == 0) {
      return json::read_text_tuple(r, 2, "a tuple of size 2", [&](std::size_t k) -> Status {
        LV_TRY(v, r.read_unsigned("usize"));
        vertices[k] = *v;
        return {};
      });
    }
    LV_TRY(c, curve_from_json(r));
    curve.emplace(std::move(*c));
    return {};
  }));
  return CompressedEdge{vertices, std::move(*curve)};
}

Read<CompressedEdgeIndex> read_edge_index(TextReader& r) {
  static const RecordSpec spec{
      .name = "CompressedEdgeIndex", .members = {{"index"}, {"orientation"}}, .unknown = UnknownMembers::Skip};
  CompressedEdgeIndex out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    // The callback receives the member's position in the spec's list, whatever it is called in the
    // text, so the branches must keep the order of that list.
    if (i == 0) {
      LV_TRY(v, r.read_unsigned("usize"));
      out.index = *v;
    } else {
      LV_TRY(b, r.read_bool());
      out.orientation = *b;
    }
    return {};
  }));
  return out;
}

Read<CompressedFace> read_face(TextReader& r) {
  static const RecordSpec spec{
      .name = "CompressedFace", .members = {{"boundaries"}, {"orientation"}, {"surface"}}, .unknown = UnknownMembers::Skip};
  std::vector<std::vector<CompressedEdgeIndex>> boundaries;
  bool orientation = true;
  std::optional<geometry::Surface> surface;
  // Members are collected in locals and assembled into a CompressedFace at the end. As with an
  // edge's curve, the surface must have been read by then.
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        boundaries.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          // The wire is added before its edges are read, so boundaries.back() is the wire being
          // filled and a wire without edges is kept as an empty list.
          boundaries.emplace_back();
          return json::read_text_sequence(r, [&](std::size_t) -> Status {
            LV_TRY(e, read_edge_index(r));
            boundaries.back().push_back(*e);
            return {};
          });
        });
      case 1: {
        LV_TRY(b, r.read_bool());
        orientation = *b;
        return {};
      }
      default: {
        LV_TRY(s, surface_from_json(r));
        surface.emplace(std::move(*s));
        return {};
      }
    }
  }));
  return CompressedFace{std::move(boundaries), orientation, std::move(*surface)};
}

// Vertices, edges and faces are required. The three id lists are marked false in the spec, so a
// shell written without stable ids reads back with those optionals unset.
Read<CompressedShell> read_shell(TextReader& r) {
  static const RecordSpec spec{.name = "CompressedShell",
                               .members = {{"vertices"},
                                           {"edges"},
                                           {"faces"},
                                           {"vertex_stable_ids", false},
                                           {"edge_stable_ids", false},
                                           {"face_stable_ids", false}},
                               .unknown = UnknownMembers::Skip,
                               .min_elements = 3};
  CompressedShell out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        out.vertices.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          LV_TRY(p, json::read_point3(r));
          out.vertices.push_back(*p);
          return {};
        });
      case 1:
        out.edges.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          LV_TRY(e, read_edge(r));
          out.edges.push_back(std::move(*e));
          return {};
        });
      case 2:
        out.faces.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          LV_TRY(f, read_face(r));
          out.faces.push_back(std::move(*f));
          return {};
        });
      case 3: return read_stable_ids(r, out.vertex_stable_ids);
      case 4: return read_stable_ids(r, out.edge_stable_ids);
      default: return read_stable_ids(r, out.face_stable_ids);
    }
  }));
  return out;
}

}  // namespace

// ---- Attributes ---------------------------------------------------------------------

void element_attributes_to_json(JsonWriter& w, std::string_view name, const ElementAttributes& table) {
  // Every table nests the same way: an F64 value 0.5 named "w" on face 12 is written as
  // "faces":{"attrs":{"w":{"values":{"12":{"F64":0.5}}}}}.
  w.key(name).begin_object().key("attrs").begin_object();
  for (const auto& [attr_name, attribute] : table.attrs) {
    w.key(attr_name).begin_object().key("values").begin_object();
    for (const auto& [key, value] : attribute.values) {
      // JSON member names must be strings, so the element number is written as decimal text;
      // parse_element_key turns it back into a number.
      w.key(fmt::format_int(key).str());
      write_attribute_value(w, value);
    }
    w.end_object().end_object();
  }
  w.end_object().end_object();
}

// Writes all five tables even when they are empty, since the reader's spec marks none of them as
// optional.
void solid_attributes_to_json(JsonWriter& w, const SolidAttributes& attributes) {
  w.begin_object();
  element_attributes_to_json(w, "vertices", attributes.vertices);
  element_attributes_to_json(w, "edges", attributes.edges);
  element_attributes_to_json(w, "faces", attributes.faces);
  element_attributes_to_json(w, "trim_curves", attributes.trim_curves);
  element_attributes_to_json(w, "iso_parameters", attributes.iso_parameters);
  w.end_object();
}

std::expected<std::optional<SolidAttributes>, JsonError> solid_attributes_from_json(TextReader& r) {
  static const RecordSpec spec{
      .name = "SolidAttributes",
      .members = {{"vertices"}, {"edges"}, {"faces"}, {"trim_curves"}, {"iso_parameters"}},
      .unknown = UnknownMembers::Skip,
      .min_elements = 5};
  LV_TRY(is_null, r.skip_null());
  // Null is a successful read without attributes. That differs from a failure, and also from an
  // object whose five tables are empty.
  if (*is_null) return std::optional<SolidAttributes>{};
  SolidAttributes out;
  // The pointers stand in the same order as the members in the spec, because the member's position
  // selects the table to fill. Swapping two entries in one list alone would exchange their
  // attributes without any error.
  ElementAttributes* tables[] = {&out.vertices, &out.edges, &out.faces, &out.trim_curves, &out.iso_parameters};
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    LV_TRY(t, read_element_attributes(r));
    *tables[i] = std::move(*t);
    return {};
  }));
  return std::optional<SolidAttributes>(std::move(out));
}

// ---- The compressed solid -----------------------------------------------------------

void compressed_solid_to_json(const CompressedSolid& solid, std::string& out) {
  JsonWriter w(out);
  const auto write_ids = [&](std::string_view name, const std::optional<std::vector<StableId>>& ids) {
    // An unset list is left out altogether, not written as null. The reader accepts either form.
    if (!ids) return;
    w.key(name).begin_array();
    for (StableId id : *ids) w.unsigned_integer(id);
    w.end_array();
  };
  w.begin_object().key("boundaries").begin_array();
  for (const CompressedShell& shell : solid.boundaries) {
    w.begin_object().key("vertices").begin_array();
    for (const auto& p : shell.vertices) json::write_point3(w, p);
    w.end_array().key("edges").begin_array();
    for (const CompressedEdge& e : shell.edges) {
      w.begin_object().key("vertices").begin_array().unsigned_integer(e.vertices[0]).unsigned_integer(e.vertices[1]);
      w.end_array().key("curve");
      curve_to_json(w, e.curve);
      w.end_object();
    }
    w.end_array().key("faces").begin_array();
    for (const CompressedFace& f : shell.faces) {
      w.begin_object().key("boundaries").begin_array();
      // One inner array for each wire. Its entries refer to the shell's edges by index, each with
      // its own orientation, so an edge shared by two faces has its curve written once.
      for (const auto& wire : f.boundaries) {
        w.begin_array();
        for (const CompressedEdgeIndex& ei : wire) {
          w.begin_object().key("index").unsigned_integer(ei.index).member("orientation", ei.orientation).end_object();
        }
        w.end_array();
      }
      w.end_array().member("orientation", f.orientation).key("surface");
      surface_to_json(w, f.surface);
      w.end_object();
    }
    w.end_array();
    write_ids("vertex_stable_ids", shell.vertex_stable_ids);
    write_ids("edge_stable_ids", shell.edge_stable_ids);
    write_ids("face_stable_ids", shell.face_stable_ids);
    w.end_object();
  }
  w.end_array();
  // The allocator and the attributes are written only where the solid has them, so a plain solid's
  // text ends after its boundaries.
  if (solid.id_allocator) w.key("id_allocator").begin_object().key("next").unsigned_integer(solid.id_allocator->next).end_object();
  if (solid.attributes) {
    w.key("attributes");
    solid_attributes_to_json(w, *solid.attributes);
  }
  w.end_object();
}

std::expected<CompressedSolid, JsonError> compressed_solid_from_json(TextReader& r) {
  static const RecordSpec spec{.name = "CompressedSolid",
                               .members = {{"boundaries"}, {"id_allocator", false}, {"attributes", false}},
                               .unknown = UnknownMembers::Skip,
                               .min_elements = 1};
  static const RecordSpec allocator{
      .name = "StableIdAllocator", .members = {{"next"}}, .unknown = UnknownMembers::Skip};
  CompressedSolid out;
  LV_CHECK(json::read_text_record(r, spec, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        // The boundaries start afresh each time this member is read, so shells from an earlier
        // pass can't remain in the list.
        out.boundaries.clear();
        return json::read_text_sequence(r, [&](std::size_t) -> Status {
          LV_TRY(s, read_shell(r));
          out.boundaries.push_back(std::move(*s));
          return {};
        });
      case 1: {
        // Reset before the null test, so null leaves no allocator. A new one is stored only after
        // its "next" has been read.
        out.id_allocator.reset();
        LV_TRY(is_null, r.skip_null());
        if (*is_null) return {};
        StableIdAllocator a;
        LV_CHECK(json::read_text_record(r, allocator, [&](std::size_t) -> Status {
          LV_TRY(n, r.read_unsigned("u64"));
          a.next = *n;
          return {};
        }));
        out.id_allocator = a;
        return {};
      }
      default: {
        LV_TRY(a, solid_attributes_from_json(r));
        // The inner optional is moved across as it is, so null attributes and a missing member
        // both leave the solid without any.
        out.attributes = std::move(*a);
        return {};
      }
    }
  }));
  return out;
}

// ---- The body text --------------------------------------------------------------------

std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body) {
  auto solid = solid_of(body);
  if (!solid) return std::unexpected(std::move(solid.error()));
  // The borrowed solid is only read; the compressed form is a separate value that lives until the
  // text is finished.
  const CompressedSolid compressed = compress_solid(**solid);
  std::string out;
  out.reserve(128);
  // Opens the two-element array that deserialize_body expects, with the format version first. This
  // literal has to agree with kBodyTextVersion, or the text written here would be refused on
  // reading.
  out += "[1,";
  compressed_solid_to_json(compressed, out);
  out += ']';
  return out;
}

std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text) {
  // Failures of parsing, version and extraction all go through this helper and so share the
  // UnreadableInput kind. Only errors raised by the guard itself can carry another one.
  const auto unreadable = [](std::string message) {
    return api::KernelError{std::move(message), std::nullopt, api::KernelErrorKind::UnreadableInput};
  };
  TextReader r(text);
  std::uint64_t version = 0;
  std::optional<CompressedSolid> compressed;
  auto read = json::read_text_tuple(r, 2, "a tuple of size 2", [&](std::size_t i) -> Status {
    if (i == 0) {
      // The limit keeps the version within 32 bits although it is read into a 64-bit variable.
      LV_TRY(v, r.read_unsigned("u32", std::numeric_limits<std::uint32_t>::max()));
      version = *v;
      return {};
    }
    LV_TRY(s, compressed_solid_from_json(r));
    compressed.emplace(std::move(*s));
    return {};
  });
  // Runs only after a good read, so an earlier error is kept and not replaced by one about the end
  // of the text.
  if (read) read = r.finish();
  if (!read) return std::unexpected(unreadable(std::string(kReadFailurePrefix) + json::to_string(read.error())));
  // The version is compared after the whole text has been parsed. So [2,{...}] with a readable
  // solid is refused for its format, while one whose solid can't be read in this form reports the
  // read error instead.
  if (version != kBodyTextVersion) {
    return std::unexpected(unreadable(fmt::format("serialized solid format {} is not 1", version)));
  }
  // Extraction runs inside the guard because it works on data from the text that has so far been
  // checked for form alone. The compressed solid is moved into it and must not be used afterwards.
  auto extracted = api::run_guarded("deserialize", [&]() -> std::expected<Solid, api::KernelError> {
    auto solid = extract_solid(std::move(*compressed));
    if (!solid) return std::unexpected(unreadable(std::string(kReadFailurePrefix) + std::string(to_string(solid.error()))));
    return std::move(*solid);
  });
  // The guard has already turned a set token into the cancellation, whatever
  // the extraction gave.
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  // The new body starts with an empty memo, so its measures are computed again when first asked
  // for.
  return api::BodyHandle::make<SolidBody>(std::move(*extracted));
}

}  // namespace lv::topology
