/*
 * Writes regeneration reports as JSON and reads them back. Most readers share one pattern: a
 * static spec names the members, a generic record reader walks the text, and a callback stores
 * member i in its field, so the order in a spec and the cases in its callback must change
 * together. Sketches are read by hand because the solver's results lie flat among the sketch's own
 * members. Those results are gathered aside and decoded at the end, and if they do not decode the
 * sketch is kept without them, whereas other errors end the read.
 */
#include "core/part/regen/report_records.hpp"

#include <utility>

#include "kernel/json/record.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::TextReader;
using Status = std::expected<void, JsonError>;

// Both word lists are indexed by the enum's numeric value when writing, and the position found is
// cast back when reading. Their order must therefore follow the enumerators, and a new status
// needs its word at the matching place.
constexpr std::array<std::string_view, 4> kFeatureStatusWords = {"ok", "error", "suppressed", "skipped"};
constexpr std::array<std::string_view, 4> kSolveStatusWords = {"fully_constrained", "under_constrained",
                                                              "over_constrained", "failed"};

// Moves a read value into its field or passes the error on; the field keeps its old value on
// failure. This lets a callback handle a member in one expression.
template <class T>
Status assign(std::expected<T, JsonError> v, T& out) {
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Status read_vector(TextReader& r, ReportVector& out) {
  // The reader takes exactly three numbers. Elements already stored stay in place if a later one
  // fails, so callers drop the whole record on error.
  return json::read_text_tuple(r, 3, "an array of length 3", [&](std::size_t i) -> Status {
    return assign(r.read_f64(), out[i]);
  });
}

// An optional text: null is absent.
Status read_optional_text(TextReader& r, std::optional<std::string>& out) {
  auto null = r.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  // Read into a local first, so a failed read leaves the caller's optional as it was.
  std::string text;
  if (auto s = assign(r.read_string(), text); !s) return s;
  out = std::move(text);
  return {};
}

Status read_optional_frame(TextReader& r, std::optional<FrameReport>& out) {
  auto null = r.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  // Null clears the optional, so a member written as null ends up the same as one left out.
  if (*null) {
    out.reset();
    return {};
  }
  FrameReport frame;
  if (auto s = assign(read_frame_report(r), frame); !s) return s;
  out = frame;
  return {};
}

void write_vector(json::JsonWriter& w, const ReportVector& v) {
  w.begin_array().float_number(v[0]).float_number(v[1]).float_number(v[2]).end_array();
}

void write_texts(json::JsonWriter& w, std::string_view name, const std::vector<std::string>& texts) {
  // An empty list is left out altogether. The solve reader treats a missing list as empty, so the
  // round trip gives the same value.
  if (texts.empty()) return;
  w.key(name).strings(texts);
}

// The positions here are the indexes used by the slots array in read_frame_report. Unknown members
// are skipped, so text with extra members can still be read.
const json::RecordSpec& frame_spec() {
  static const json::RecordSpec spec{.name = "FrameReport",
                                     .members = {{"origin"}, {"uAxis"}, {"vAxis"}, {"normal"}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .min_elements = 4};
  return spec;
}
const json::RecordSpec& feature_spec() {
  static const json::RecordSpec spec{.name = "FeatureReport",
                                     .members = {{"id"}, {"status"}, {"message", false}, {"ms"}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .min_elements = 4};
  return spec;
}
const json::RecordSpec& plane_spec() {
  static const json::RecordSpec spec{.name = "PlaneReport",
                                     .members = {{"id"}, {"frame"}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .min_elements = 2};
  return spec;
}
const json::RecordSpec& reference_spec() {
  // The writer emits the frame and the error only when they are set, so neither is required here.
  static const json::RecordSpec spec{.name = "ReferenceReport",
                                     .members = {{"id"}, {"frame", false}, {"error", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .min_elements = 3};
  return spec;
}

// Value-path readers of the solve part's members; any failure drops the part.
std::optional<std::vector<std::string>> texts_of(const json::JsonValue& v) {
  const json::JsonArray* a = v.as_array();
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const json::JsonValue& e : *a) {
    const std::string* s = e.as_string();
    // One element that is not a text rejects the whole list: ["a", 5] gives nothing, not ["a"].
    if (s == nullptr) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

}  // namespace

// The lookup has no bounds check, so the value must be one of the enumerators that have a word in
// the table.
std::string_view feature_status_word(FeatureStatus status) noexcept {
  return kFeatureStatusWords[static_cast<std::size_t>(status)];
}
std::string_view solve_status_word(SolveStatus status) noexcept {
  return kSolveStatusWords[static_cast<std::size_t>(status)];
}

void write_frame_report(json::JsonWriter& w, const FrameReport& f) {
  w.begin_object();
  // w.key writes the name and hands the writer back, so the vector written next becomes that
  // member's value.
  write_vector(w.key("origin"), f.origin);
  write_vector(w.key("uAxis"), f.u_axis);
  write_vector(w.key("vAxis"), f.v_axis);
  write_vector(w.key("normal"), f.normal);
  w.end_object();
}

void write_feature_report(json::JsonWriter& w, const FeatureReport& f) {
  w.begin_object();
  w.key("id").string(f.id);
  w.key("status").string(feature_status_word(f.status));
  if (f.message) w.key("message").string(*f.message);
  w.key("ms").float_number(f.ms);
  w.end_object();
}

void write_sketch_report(json::JsonWriter& w, const SketchReport& s) {
  w.begin_object();
  w.key("id").string(s.id);
  write_frame_report(w.key("frame"), s.frame);
  w.key("regions").unsigned_integer(s.regions);
  // The solve members are added to the sketch's own object, not nested under a key. A sketch
  // without a solve simply lacks them.
  if (s.solve) write_sketch_solve_members(w, *s.solve);
  w.end_object();
}

// Writes members only, so the caller must have an object open and must close it afterwards. Names
// used here must not clash with "id", "frame" or "regions", which the sketch reader claims for
// itself.
void write_sketch_solve_members(json::JsonWriter& w, const SketchSolve& solve) {
  w.key("status").string(solve_status_word(solve.status));
  w.key("solved").boolean(solve.solved);
  w.key("dof").unsigned_integer(solve.dof);
  write_texts(w, "redundant", solve.redundant);
  write_texts(w, "conflicting", solve.conflicting);
  write_texts(w, "underConstrained", solve.under_constrained);
  w.key("iterations").unsigned_integer(solve.iterations);
  w.key("maxResidual").float_number(solve.max_residual);
  if (solve.message) w.key("message").string(*solve.message);
}

void write_plane_report(json::JsonWriter& w, const PlaneReport& p) {
  w.begin_object();
  w.key("id").string(p.id);
  write_frame_report(w.key("frame"), p.frame);
  w.end_object();
}

void write_reference_report(json::JsonWriter& w, const ReferenceReport& ref) {
  w.begin_object();
  w.key("id").string(ref.id);
  if (ref.frame) write_frame_report(w.key("frame"), *ref.frame);
  if (ref.error) w.key("error").string(*ref.error);
  w.end_object();
}

std::expected<FrameReport, JsonError> read_frame_report(TextReader& r) {
  FrameReport f;
  auto done = json::read_text_record(r, frame_spec(), [&](std::size_t i) -> Status {
    // The slots follow the order of frame_spec: member 2 is "vAxis" and fills v_axis.
    ReportVector* slots[] = {&f.origin, &f.u_axis, &f.v_axis, &f.normal};
    return read_vector(r, *slots[i]);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return f;
}

std::expected<FeatureReport, JsonError> read_feature_report(TextReader& r) {
  FeatureReport f;
  auto done = json::read_text_record(r, feature_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return assign(r.read_string(), f.id);
      case 1: {
        auto word = json::read_text_word(r, kFeatureStatusWords);
        if (!word) return std::unexpected(std::move(word.error()));
        // The word's position is the enum value: "suppressed" is found at 2 and becomes the
        // enumerator with value 2.
        f.status = static_cast<FeatureStatus>(*word);
        return {};
      }
      case 2: return read_optional_text(r, f.message);
      default: return assign(r.read_f64(), f.ms);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return f;
}

// Decodes the solver's part from members already parsed, giving all of it or nothing. The result
// is built in a local, so a half-filled solve cannot get out.
std::optional<SketchSolve> sketch_solve_from_members(const json::JsonObject& members) {
  SketchSolve solve;
  const json::JsonValue* status = members.find("status");
  const json::JsonValue* solved = members.find("solved");
  const json::JsonValue* dof = members.find("dof");
  const json::JsonValue* iterations = members.find("iterations");
  const json::JsonValue* residual = members.find("maxResidual");
  // These five are always written with a solve, so a missing one means there is no usable solve.
  // This is also the normal way out for a sketch that was written without one.
  if (!status || !solved || !dof || !iterations || !residual) return std::nullopt;
  const auto word = json::read_unit_word(*status, kSolveStatusWords);
  const auto is_solved = json::read_bool(*solved);
  const auto dof_value = json::read_u64(*dof);
  const auto iteration_count = json::read_u64(*iterations);
  const auto max_residual = json::read_f64(*residual);
  if (!word || !is_solved || !dof_value || !iteration_count || !max_residual) return std::nullopt;
  solve.status = static_cast<SolveStatus>(*word);
  solve.solved = *is_solved;
  solve.dof = *dof_value;
  solve.iterations = *iteration_count;
  solve.max_residual = *max_residual;
  const std::pair<std::string_view, std::vector<std::string>*> lists[] = {
      {"redundant", &solve.redundant}, {"conflicting", &solve.conflicting}, {"underConstrained", &solve.under_constrained}};
  for (const auto& [name, out] : lists) {
    const json::JsonValue* v = members.find(name);
    // A missing list stays empty, since the writer omits empty lists.
    if (v == nullptr) continue;
    auto texts = texts_of(*v);
    if (!texts) return std::nullopt;
    *out = std::move(*texts);
  }
  // A missing or null message leaves the optional empty; any other value that is not a text drops
  // the whole solve.
  if (const json::JsonValue* m = members.find("message"); m != nullptr && !m->is_null()) {
    const std::string* text = m->as_string();
    if (text == nullptr) return std::nullopt;
    solve.message = *text;
  }
  return solve;
}

// Sorts members into two groups: the three names known here are read straight into the report, the
// rest are kept as parsed values. For example, "regions" gets index 2, while "dof" keeps index 3
// and goes to the rest.
std::expected<SketchReport, JsonError> read_sketch_report(TextReader& r) {
  SketchReport s;
  if (auto open = r.begin_object("struct SketchReport"); !open) return std::unexpected(std::move(open.error()));
  bool seen[3] = {false, false, false};
  constexpr std::string_view kFirstHand[3] = {"id", "frame", "regions"};
  json::JsonObject rest;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const std::string name(**key);
    std::size_t index = 3;
    for (std::size_t i = 0; i < 3; ++i) {
      if (name == kFirstHand[i]) index = i;
    }
    // Repeats are caught before the value is read: the known names through the seen flags, other
    // names through the members gathered so far. Without this a second "id" would silently replace
    // the first.
    if (index < 3 ? seen[index] : rest.contains(name)) {
      return std::unexpected(r.error_after_key(json::duplicate_field(name)));
    }
    // Starts out as success, which is what the default branch relies on, as it returns its own
    // error and never sets this.
    Status status;
    switch (index) {
      case 0: status = assign(r.read_string(), s.id); break;
      case 1: status = assign(read_frame_report(r), s.frame); break;
      case 2: status = assign(r.read_unsigned("u64"), s.regions); break;
      default: {
        auto value = r.read_value();
        if (!value) return std::unexpected(std::move(value.error()));
        // Names that belong to no solve member land here too and are then ignored, much as the
        // specs skip unknown members.
        rest.insert(name, std::move(*value));
      }
    }
    if (!status) return std::unexpected(std::move(status.error()));
    if (index < 3) seen[index] = true;
  }
  if (auto close = r.end_object(); !close) return std::unexpected(std::move(close.error()));
  // Checked only once the object is closed, because members may come in any order. With several
  // missing, the error names the first in the order id, frame, regions.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!seen[i]) return std::unexpected(r.error_here(json::missing_field(kFirstHand[i])));
  }
  // An empty result is not an error: a damaged solve part costs the sketch its solve, not the
  // whole report.
  s.solve = sketch_solve_from_members(rest);
  return s;
}

std::expected<PlaneReport, JsonError> read_plane_report(TextReader& r) {
  PlaneReport p;
  auto done = json::read_text_record(r, plane_spec(), [&](std::size_t i) -> Status {
    if (i == 0) return assign(r.read_string(), p.id);
    return assign(read_frame_report(r), p.frame);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return p;
}

// The frame and the error are read independently, and nothing here demands that exactly one of
// them is present.
std::expected<ReferenceReport, JsonError> read_reference_report(TextReader& r) {
  ReferenceReport ref;
  auto done = json::read_text_record(r, reference_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return assign(r.read_string(), ref.id);
      case 1: return read_optional_frame(r, ref.frame);
      default: return read_optional_text(r, ref.error);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return ref;
}

}  // namespace lv::part
