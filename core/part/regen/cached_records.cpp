/*
 * Converts the three cached record types to and from JSON, with a spec, a writer and a reader for
 * each. A list reader calls read_list, which calls the record reader for each element; there the
 * JSON library hands over member positions and a switch passes each to the read_into overload for
 * the field's type. Writing goes through write_member to the matching write_value overload. Member
 * order is held in the spec, the switch and the writer, and these have to change together. Errors
 * travel up as JsonError, and a record that was only partly read is not returned.
 */
#include "core/part/regen/cached_records.hpp"

#include <cmath>

#include "kernel/json/record.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::TextReader;
using Status = std::expected<void, JsonError>;

// Evaluates expr once and, on failure, returns its error from the enclosing function. Inside a
// lambda that leaves only the lambda, whose own result then has to be passed on. The enclosing
// function must return an std::expected with the same error type. Commas in the argument are fine
// within parentheses, but one outside them would split the macro argument.
#define LV_REGEN_CHECK(expr)                                       \
  do {                                                             \
    if (auto lv_status_ = (expr); !lv_status_) {                   \
      return std::unexpected(std::move(lv_status_.error()));       \
    }                                                              \
  } while (false)

// ---- Field readers -------------------------------------------------------

Status read_into(TextReader& r, std::string& out) {
  // The scalar readers assign only after a successful read, so on an error the field keeps its
  // former value.
  auto v = r.read_string();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}
Status read_into(TextReader& r, double& out) {
  auto v = r.read_f64();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}
Status read_into(TextReader& r, bool& out) {
  auto v = r.read_bool();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}
Status read_into(TextReader& r, std::uint64_t& out) {
  auto v = r.read_unsigned("u64");
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

template <std::size_t N>
std::expected<std::array<double, N>, JsonError> read_numbers(TextReader& r) {
  // One text per N, built on the first call and then kept; for N = 3 it reads "an array of length
  // 3".
  static const std::string expected = "an array of length " + std::to_string(N);
  std::array<double, N> out{};
  LV_REGEN_CHECK(json::read_text_tuple(r, N, expected, [&](std::size_t i) -> Status {
    return read_into(r, out[i]);
  }));
  return out;
}
// Serves fields such as counterbore (two numbers) and counterdrill (three), with N taken from the
// field's type.
template <std::size_t N>
Status read_into(TextReader& r, std::array<double, N>& out) {
  auto v = read_numbers<N>(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}
// Points and vectors share the form [x, y, z], the same that write_value gives them.
template <class P>
  requires(std::same_as<P, core::Point3> || std::same_as<P, core::Vector3>)
Status read_into(TextReader& r, P& out) {
  auto v = read_numbers<3>(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = P{(*v)[0], (*v)[1], (*v)[2]};
  return {};
}
// A box is an array of two points, [[x,y,z],[x,y,z]], with the minimum corner first. It needs its
// own overload since its elements are points, not numbers.
Status read_into(TextReader& r, std::array<core::Point3, 2>& out) {
  return json::read_text_tuple(r, 2, "an array of length 2", [&](std::size_t i) -> Status {
    return read_into(r, out[i]);
  });
}
Status read_into(TextReader& r, std::vector<std::string>& out) {
  // The list is emptied first, so reading replaces earlier content and does not add to it. After
  // an error it may hold the texts read so far.
  out.clear();
  return json::read_text_sequence(r, [&](std::size_t) -> Status {
    std::string text;
    LV_REGEN_CHECK(read_into(r, text));
    out.push_back(std::move(text));
    return {};
  });
}
// An optional field: null leaves it absent.
template <class T>
Status read_into(TextReader& r, std::optional<T>& out) {
  // The test for null has to come before the value is read: the overload for T would treat null as
  // an error or as a wrong type.
  auto null = r.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  // The value is read into a local, so the optional is set only when the whole value was read. The
  // overload for T must be declared above this template, because argument-dependent lookup does
  // not search this namespace for standard types.
  T value{};
  LV_REGEN_CHECK(read_into(r, value));
  out = std::move(value);
  return {};
}

// ---- Writers ---------------------------------------------------------------

void write_value(json::JsonWriter& w, const std::string& v) { w.string(v); }
void write_value(json::JsonWriter& w, double v) { w.float_number(v); }
// A string literal passed to write_value would land here, since pointer to bool is a standard
// conversion and beats the one to std::string. Pass a std::string.
void write_value(json::JsonWriter& w, bool v) { w.boolean(v); }
void write_value(json::JsonWriter& w, std::uint64_t v) { w.unsigned_integer(v); }
template <class P>
  requires(std::same_as<P, core::Point3> || std::same_as<P, core::Vector3>)
void write_value(json::JsonWriter& w, const P& p) {
  w.begin_array().float_number(p.x).float_number(p.y).float_number(p.z).end_array();
}
template <std::size_t N>
void write_value(json::JsonWriter& w, const std::array<double, N>& a) {
  w.begin_array();
  for (const double x : a) w.float_number(x);
  w.end_array();
}
// Writes the nested form that the two-point read_into expects, minimum corner first.
void write_value(json::JsonWriter& w, const std::array<core::Point3, 2>& box) {
  w.begin_array();
  write_value(w, box[0]);
  write_value(w, box[1]);
  w.end_array();
}
void write_value(json::JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.string(t);
  w.end_array();
}

// No write_value takes an optional, so optional fields have to use the overload below, which asks
// how to show absence.
template <class T>
void write_member(json::JsonWriter& w, std::string_view name, const T& value) {
  w.key(name);
  write_value(w, value);
}
template <class T>
void write_member(json::JsonWriter& w, std::string_view name, const std::optional<T>& value, AbsentMember absent) {
  // The mode matters only for an absent value. A hole without a depth gives "depth":null under
  // WriteNull and no "depth" key at all under LeaveOut; a present value is written alike in both.
  if (value) {
    write_member(w, name, *value);
  } else if (absent == AbsentMember::WriteNull) {
    w.key(name).null();
  }
}

// A member's position here is the case number in read_cached_hole: "feature" is 0 and "wizard" is
// 17. A member put in the middle shifts each case after it. The members marked false are exactly
// the std::optional fields of CachedHole. min_elements equals the member count, so a positional
// array must hold all 18, with null for an absent value.
const json::RecordSpec& hole_spec() {
  static const json::RecordSpec spec{
      .name = "CachedHole",
      .members = {{"feature"}, {"body"}, {"kind"}, {"standard", false}, {"size", false}, {"fit", false},
                  {"origin"}, {"axis"}, {"diameter"}, {"depth", false}, {"through"}, {"drillPoint", false},
                  {"counterbore", false}, {"countersink", false}, {"counterdrill", false}, {"thread", false},
                  {"callout"}, {"wizard"}},
      .unknown = json::UnknownMembers::Skip,
      .min_elements = 18};
  return spec;
}

// No member is marked false, as CachedThread has no optional field. The positions 0 to 15 are the
// case numbers in read_cached_thread.
const json::RecordSpec& thread_spec() {
  static const json::RecordSpec spec{
      .name = "CachedThread",
      .members = {{"feature"}, {"body"}, {"internal"}, {"standard"}, {"designation"}, {"class"}, {"major"},
                  {"minor"}, {"pitch"}, {"origin"}, {"axis"}, {"length"}, {"modeled"}, {"leftHand"}, {"through"},
                  {"wall"}},
      .unknown = json::UnknownMembers::Skip,
      .min_elements = 16};
  return spec;
}

// bbox, volume and warning are the optional fields of CachedBody and the ones marked false. The
// positions 0 to 7 are the case numbers in read_cached_body.
const json::RecordSpec& body_spec() {
  static const json::RecordSpec spec{
      .name = "CachedBody",
      .members = {{"id"}, {"name"}, {"bbox", false}, {"faceCount"}, {"edgeCount"}, {"triangleCount"},
                  {"volume", false}, {"warning", false}},
      .unknown = json::UnknownMembers::Skip,
      .min_elements = 8};
  return spec;
}

// Collects elements until the array ends or read_one fails. In the second case the elements
// gathered so far are dropped with `out`, and the caller gets only the error. An empty array gives
// an empty vector.
template <class T, class F>
std::expected<std::vector<T>, JsonError> read_list(TextReader& r, F&& read_one) {
  std::vector<T> out;
  LV_REGEN_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    auto one = read_one(r);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
    return {};
  }));
  return out;
}

}  // namespace

// The members go out in the order of hole_spec. `absent` is passed for the optional fields alone;
// the others are written in both modes, even when empty or zero.
void write_cached_hole(json::JsonWriter& w, const CachedHole& h, AbsentMember absent) {
  w.begin_object();
  write_member(w, "feature", h.feature);
  write_member(w, "body", h.body);
  write_member(w, "kind", h.kind);
  write_member(w, "standard", h.standard, absent);
  write_member(w, "size", h.size, absent);
  write_member(w, "fit", h.fit, absent);
  write_member(w, "origin", h.origin);
  write_member(w, "axis", h.axis);
  write_member(w, "diameter", h.diameter);
  write_member(w, "depth", h.depth, absent);
  write_member(w, "through", h.through);
  write_member(w, "drillPoint", h.drill_point, absent);
  write_member(w, "counterbore", h.counterbore, absent);
  write_member(w, "countersink", h.countersink, absent);
  write_member(w, "counterdrill", h.counterdrill, absent);
  write_member(w, "thread", h.thread, absent);
  write_member(w, "callout", h.callout);
  write_member(w, "wizard", h.wizard);
  w.end_object();
}

// Threads have no optional fields, so a flag takes the place of AbsentMember. Without it set, the
// last two members are dropped and the object ends at "leftHand".
void write_cached_thread(json::JsonWriter& w, const CachedThread& t, bool with_through_and_wall) {
  w.begin_object();
  write_member(w, "feature", t.feature);
  write_member(w, "body", t.body);
  write_member(w, "internal", t.internal);
  write_member(w, "standard", t.standard);
  write_member(w, "designation", t.designation);
  write_member(w, "class", t.thread_class);
  write_member(w, "major", t.major);
  write_member(w, "minor", t.minor);
  write_member(w, "pitch", t.pitch);
  write_member(w, "origin", t.origin);
  write_member(w, "axis", t.axis);
  write_member(w, "length", t.length);
  write_member(w, "modeled", t.modeled);
  write_member(w, "leftHand", t.left_hand);
  if (with_through_and_wall) {
    write_member(w, "through", t.through);
    write_member(w, "wall", t.wall);
  }
  w.end_object();
}

void write_cached_body(json::JsonWriter& w, const CachedBody& b, AbsentMember absent) {
  w.begin_object();
  write_member(w, "id", b.id);
  write_member(w, "name", b.name);
  write_member(w, "bbox", b.bbox, absent);
  write_member(w, "faceCount", b.face_count);
  write_member(w, "edgeCount", b.edge_count);
  write_member(w, "triangleCount", b.triangle_count);
  // A volume that is not finite has no JSON form: it is absent.
  const std::optional<double> volume = b.volume && std::isfinite(*b.volume) ? b.volume : std::nullopt;
  // Because the volume was filtered first, a NaN under LeaveOut omits the key, where handing it to
  // the number writer would still have written a member.
  write_member(w, "volume", volume, absent);
  write_member(w, "warning", b.warning, absent);
  w.end_object();
}

// The lambda is called with a position in hole_spec, not with a name. The last member is handled
// by `default` so that each path returns a Status; a member added at the end needs its own case,
// or it would be read into h.wizard. Members absent from the object keep the defaults of
// CachedHole.
std::expected<CachedHole, JsonError> read_cached_hole(TextReader& r) {
  CachedHole h;
  LV_REGEN_CHECK(json::read_text_record(r, hole_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_into(r, h.feature);
      case 1: return read_into(r, h.body);
      case 2: return read_into(r, h.kind);
      case 3: return read_into(r, h.standard);
      case 4: return read_into(r, h.size);
      case 5: return read_into(r, h.fit);
      case 6: return read_into(r, h.origin);
      case 7: return read_into(r, h.axis);
      case 8: return read_into(r, h.diameter);
      case 9: return read_into(r, h.depth);
      case 10: return read_into(r, h.through);
      case 11: return read_into(r, h.drill_point);
      case 12: return read_into(r, h.counterbore);
      case 13: return read_into(r, h.countersink);
      case 14: return read_into(r, h.counterdrill);
      case 15: return read_into(r, h.thread);
      case 16: return read_into(r, h.callout);
      default: return read_into(r, h.wizard);
    }
  }));
  return h;
}

// Works as read_cached_hole does, with thread_spec: for example position 5, the member "class",
// goes to t.thread_class, and `default` stands for position 15, "wall".
std::expected<CachedThread, JsonError> read_cached_thread(TextReader& r) {
  CachedThread t;
  LV_REGEN_CHECK(json::read_text_record(r, thread_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_into(r, t.feature);
      case 1: return read_into(r, t.body);
      case 2: return read_into(r, t.internal);
      case 3: return read_into(r, t.standard);
      case 4: return read_into(r, t.designation);
      case 5: return read_into(r, t.thread_class);
      case 6: return read_into(r, t.major);
      case 7: return read_into(r, t.minor);
      case 8: return read_into(r, t.pitch);
      case 9: return read_into(r, t.origin);
      case 10: return read_into(r, t.axis);
      case 11: return read_into(r, t.length);
      case 12: return read_into(r, t.modeled);
      case 13: return read_into(r, t.left_hand);
      case 14: return read_into(r, t.through);
      default: return read_into(r, t.wall);
    }
  }));
  return t;
}

// Here `default` stands for position 7, "warning". The three counts are read as unsigned 64-bit
// numbers and the box as two corner points, each chosen by the field's type.
std::expected<CachedBody, JsonError> read_cached_body(TextReader& r) {
  CachedBody b;
  LV_REGEN_CHECK(json::read_text_record(r, body_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_into(r, b.id);
      case 1: return read_into(r, b.name);
      case 2: return read_into(r, b.bbox);
      case 3: return read_into(r, b.face_count);
      case 4: return read_into(r, b.edge_count);
      case 5: return read_into(r, b.triangle_count);
      case 6: return read_into(r, b.volume);
      default: return read_into(r, b.warning);
    }
  }));
  return b;
}

// The list readers differ only in the record reader they hand to read_list, so a change to error
// handling or to list form belongs there.
std::expected<std::vector<CachedHole>, JsonError> read_cached_holes(TextReader& r) {
  return read_list<CachedHole>(r, read_cached_hole);
}
std::expected<std::vector<CachedThread>, JsonError> read_cached_threads(TextReader& r) {
  return read_list<CachedThread>(r, read_cached_thread);
}
std::expected<std::vector<CachedBody>, JsonError> read_cached_bodies(TextReader& r) {
  return read_list<CachedBody>(r, read_cached_body);
}

}  // namespace lv::part
