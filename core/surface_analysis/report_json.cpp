/*
 * Turns a surface analysis report into JSON text, and reads acceptance criteria and analysis
 * options from JSON. On the way out, append_report_text drives one small writer per record over a
 * single JsonWriter, so the sequence of calls fixes the member order of the text. On the way in, a
 * record table lists the member names and a callback receives the position of the member found, so
 * each table and its callback must keep the same order. Reading errors come back through
 * std::expected and are passed up unchanged. The overloads taking a JsonValue first turn it into
 * compact text, so both forms of input meet the same parsing rules.
 */
#include "core/surface_analysis/report_json.hpp"

#include <utility>

#include "core/check/check_numbers.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::surface_analysis {

namespace {

using json::JsonWriter;

// Lengths, areas, coordinates and angles: six decimals.
void rounded(JsonWriter& w, double x) { w.float_number(check::round_six_decimals(x)); }

// A point is a bare array in the order x, y, z, without member names. Each coordinate is rounded,
// so 1.23456789 is written as 1.234568.
void point(JsonWriter& w, const core::Point3& p) {
  w.begin_array();
  rounded(w, p.x);
  rounded(w, p.y);
  rounded(w, p.z);
  w.end_array();
}

// An empty list still writes an empty array, so list members such as ripples are present even when
// nothing was found.
void points(JsonWriter& w, const std::vector<core::Point3>& ps) {
  w.begin_array();
  for (const core::Point3& p : ps) point(w, p);
  w.end_array();
}

// Values go out without the six-decimal rounding, which would turn a value such as 0.0000004 into
// 0 and could make close but distinct knots equal.
void numbers(JsonWriter& w, const std::vector<double>& xs) {
  w.begin_array();
  for (const double x : xs) w.float_number(x);
  w.end_array();
}

// A missing value becomes null instead of being left out. The caller has already written the key,
// so some value has to follow it.
void optional_number(JsonWriter& w, const std::optional<double>& x) {
  if (x) {
    w.float_number(*x);
  } else {
    w.null();
  }
}

// Names and values are paired by position: spec_numbers must return its seven values in the order
// of kSpecNumberNames. The reader relies on that same order, so a threshold moved in one place
// only would be written or read under another's name.
void write_spec(JsonWriter& w, const AcceptanceSpec& spec) {
  w.begin_object();
  const std::array<double, 7> values = spec_numbers(spec);
  for (std::size_t i = 0; i < values.size(); ++i) w.key(kSpecNumberNames[i]).float_number(values[i]);
  w.key("required");
  // No required level is written as null, which read_spec_member turns back into an empty value,
  // so the distinction survives a round trip.
  if (spec.required) {
    w.string(continuity_word(*spec.required));
  } else {
    w.null();
  }
  w.end_object();
}

// The optional members are dropped when they hold nothing, unlike the nulls of the criteria.
void write_group(JsonWriter& w, const IssueGroup& g) {
  w.begin_object();
  w.member("kind", issue_kind_word(g.kind));
  w.member("severity", check::severity_word(g.severity));
  w.member("rule", g.rule);
  w.key("count").unsigned_integer(g.count);
  // The test is for presence, not for the number: a minimum of exactly 0 is still written. The two
  // bounds are tested separately, so one can appear without the other.
  if (g.min_value) w.key("minValue").float_number(*g.min_value);
  if (g.max_value) w.key("maxValue").float_number(*g.max_value);
  if (!g.unit.empty()) w.member("unit", g.unit);
  w.key("issues").begin_array();
  for (const std::uint64_t i : g.issues) w.unsigned_integer(i);
  w.end_array();
  w.member("message", g.message);
  w.end_object();
}

void write_summary(JsonWriter& w, const AnalysisSummary& s) {
  w.begin_object();
  w.key("edgesChecked").unsigned_integer(s.edges_checked);
  w.key("byContinuity").begin_object();
  w.key("g0").unsigned_integer(s.by_continuity.g0);
  w.key("g1").unsigned_integer(s.by_continuity.g1);
  w.key("g2").unsigned_integer(s.by_continuity.g2);
  w.key("none").unsigned_integer(s.by_continuity.none);
  w.end_object();
  w.key("failing").unsigned_integer(s.failing);
  w.key("faces").unsigned_integer(s.faces);
  w.key("issues").unsigned_integer(s.issues);
  w.key("groups").begin_array();
  // Groups are written in the order they are held; any sorting has to be done before the report
  // gets here.
  for (const IssueGroup& g : s.groups) write_group(w, g);
  w.end_array();
  w.end_object();
}

// Lengths, angles and coordinates are rounded to six decimals, while curvature figures keep their
// full value because small ones still carry meaning. In the calls that wrap w.key, the key is
// written first, since the argument is evaluated before the helper runs.
void write_edge(JsonWriter& w, const EdgeContinuity& e) {
  w.begin_object();
  w.member("bodyId", e.body_id);
  w.key("edgeId").unsigned_integer(e.edge_id);
  w.key("faceA").unsigned_integer(e.face_a);
  w.key("faceB").unsigned_integer(e.face_b);
  w.member("achieved", continuity_word(e.achieved));
  rounded(w.key("maxGapMm"), e.max_gap_mm);
  rounded(w.key("maxAngleDeg"), e.max_angle_deg);
  w.key("maxCurvatureDiff").float_number(e.max_curvature_diff);
  w.key("maxCurvatureRel").float_number(e.max_curvature_rel);
  point(w.key("worstPoint"), e.worst_point);
  rounded(w.key("maxCurveOffsetMm"), e.max_curve_offset_mm);
  w.member("passes", e.passes);
  w.member("seam", e.seam);
  // Without samples the member is left out altogether; a sample list that is present but empty
  // gives an empty array.
  if (e.samples) {
    w.key("samples").begin_array();
    for (const EdgeSample& s : *e.samples) {
      w.begin_object();
      w.key("t").float_number(s.t);
      point(w.key("point"), s.point);
      rounded(w.key("gapMm"), s.gap_mm);
      rounded(w.key("angleDeg"), s.angle_deg);
      // A side without a curvature gives null, so every sample object has the same six members.
      optional_number(w.key("kA"), s.k_a);
      optional_number(w.key("kB"), s.k_b);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// Follows the rounding of the edge records: sizes and angles are rounded, curvatures are not.
void write_face(JsonWriter& w, const FaceQuality& f) {
  w.begin_object();
  w.member("bodyId", f.body_id);
  w.key("faceId").unsigned_integer(f.face_id);
  w.member("surfaceType", f.surface_type);
  rounded(w.key("areaMm2"), f.area_mm2);
  w.key("kMin").float_number(f.k_min);
  w.key("kMax").float_number(f.k_max);
  w.key("gaussianMin").float_number(f.gaussian_min);
  w.key("gaussianMax").float_number(f.gaussian_max);
  w.key("meanMin").float_number(f.mean_min);
  w.key("meanMax").float_number(f.mean_max);
  w.key("minRadiusMm");
  // Null says that the face has no smallest radius, as for a flat one. Writing 0 instead would
  // read as an infinitely sharp bend.
  if (f.min_radius_mm) {
    rounded(w, *f.min_radius_mm);
  } else {
    w.null();
  }
  rounded(w.key("widthMm"), f.width_mm);
  w.member("sliver", f.sliver);
  points(w.key("ripples"), f.ripples);
  points(w.key("singularities"), f.singularities);
  w.member("internalContinuity", continuity_word(f.internal_continuity));
  w.key("internalCurvatureJump").float_number(f.internal_curvature_jump);
  rounded(w.key("internalAngleDeg"), f.internal_angle_deg);
  points(w.key("knotJumps"), f.knot_jumps);
  // The control net is written only when the record carries one, and its knots and weights go out
  // unrounded.
  if (f.control_net) {
    const ControlNet& net = *f.control_net;
    w.key("controlNet").begin_object();
    w.key("degreeU").unsigned_integer(net.degree_u);
    w.key("degreeV").unsigned_integer(net.degree_v);
    w.key("countU").unsigned_integer(net.count_u);
    w.key("countV").unsigned_integer(net.count_v);
    numbers(w.key("knotsU"), net.knots_u);
    numbers(w.key("knotsV"), net.knots_v);
    w.member("rational", net.rational);
    points(w.key("points"), net.points);
    // Weights appear only when there are some. The test looks at the list itself and not at the
    // rational flag, so the two members are independent in the text.
    if (!net.weights.empty()) numbers(w.key("weights"), net.weights);
    w.end_object();
  }
  w.end_object();
}

// Only the references an issue has are written. Presence is tested and not the number, so a face
// or edge with id 0 keeps its member.
void write_issue(JsonWriter& w, const SurfaceIssue& i) {
  w.begin_object();
  w.member("kind", issue_kind_word(i.kind));
  w.member("severity", check::severity_word(i.severity));
  if (i.body_id) w.member("bodyId", *i.body_id);
  if (i.face_id) w.key("faceId").unsigned_integer(*i.face_id);
  if (i.edge_id) w.key("edgeId").unsigned_integer(*i.edge_id);
  if (i.point) point(w.key("point"), *i.point);
  w.member("message", i.message);
  w.end_object();
}

// Reads one member of the acceptance criteria; `index` in member order.
std::expected<void, json::JsonError> read_spec_member(json::TextReader& reader, std::size_t index,
                                                      AcceptanceSpec& spec) {
  // The numeric members come first and "required" follows them. With seven names, indexes 0 to 6
  // select a threshold and 7 falls through to the code below. The name table must not outgrow the
  // targets array, or the index would run past its end.
  if (index < kSpecNumberNames.size()) {
    auto x = reader.read_f64();
    if (!x) return std::unexpected(std::move(x.error()));
    double* const targets[] = {&spec.g0_gap_mm,           &spec.g1_angle_deg,         &spec.g2_curvature_rel,
                               &spec.g2_curvature_abs,    &spec.sliver_min_width_mm, &spec.ripple_curvature_tol,
                               &spec.near_miss_angle_deg};
    *targets[index] = *x;
    return {};
  }
  // Null has to be tried before the word, because here it is a valid value meaning that no level
  // is required.
  auto null = reader.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    // An explicit null clears the level, even if the criteria started out with one.
    spec.required.reset();
    return {};
  }
  auto word = json::read_text_word(reader, kContinuityWords);
  if (!word) return std::unexpected(std::move(word.error()));
  // The position of the word in kContinuityWords becomes the enumerator, so that table must list
  // its words in the order of ContinuityLevel.
  spec.required = static_cast<ContinuityLevel>(*word);
  return {};
}

// Built once, on the first call, and then shared. The position of each member here is the index
// that read_spec_member receives, so a new threshold must go before "required" and be added to the
// name table and the targets as well.
const json::RecordSpec& spec_record() {
  static const json::RecordSpec spec{.name = "AcceptanceSpec",
                                     .members = {{"g0GapMm", false},
                                                 {"g1AngleDeg", false},
                                                 {"g2CurvatureRel", false},
                                                 {"g2CurvatureAbs", false},
                                                 {"sliverMinWidthMm", false},
                                                 {"rippleCurvatureTol", false},
                                                 {"nearMissAngleDeg", false},
                                                 {"required", false}}};
  return spec;
}

// The positions are the case labels of read_options_member: inserting a member in the middle
// shifts every later case. Members not listed here are skipped.
const json::RecordSpec& options_record() {
  static const json::RecordSpec spec{.name = "AnalyzeOptions",
                                     .members = {{"faceIds", false},
                                                 {"edgeIds", false},
                                                 {"bodyIds", false},
                                                 {"samplesPerEdge", false},
                                                 {"spec", false},
                                                 {"includeControlNet", false},
                                                 {"includeSamples", false}},
                                     .unknown = json::UnknownMembers::Skip};
  return spec;
}

// Ids keep their order and their duplicates. A failure on one element ends the list, and the ids
// read so far are dropped with the local vector.
std::expected<std::vector<std::uint32_t>, json::JsonError> read_id_list(json::TextReader& reader) {
  std::vector<std::uint32_t> ids;
  auto done = json::read_text_sequence(reader, [&](std::size_t) -> std::expected<void, json::JsonError> {
    // The upper limit given here is what makes the narrowing cast below lossless.
    auto n = reader.read_unsigned("u32", UINT32_MAX);
    if (!n) return std::unexpected(std::move(n.error()));
    ids.push_back(static_cast<std::uint32_t>(*n));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return ids;
}

// Each case reads into a local first and assigns only after success, so a failed member leaves its
// option as it was.
std::expected<void, json::JsonError> read_options_member(json::TextReader& reader, std::size_t index,
                                                         AnalyzeOptions& options) {
  // Null is handled once for all members, before the switch, so the cases below only meet real
  // values.
  auto null = reader.skip_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) return {};  // an absent member: its default stays
  switch (index) {
    case 0:
    // Both id lists share one reader, and the index picks the target. An empty array is assigned
    // as an empty list, whereas null assigns nothing.
    case 1: {
      auto ids = read_id_list(reader);
      if (!ids) return std::unexpected(std::move(ids.error()));
      (index == 0 ? options.face_ids : options.edge_ids) = std::move(*ids);
      return {};
    }
    case 2: {
      std::vector<std::string> names;
      auto done = json::read_text_sequence(reader, [&](std::size_t) -> std::expected<void, json::JsonError> {
        auto name = reader.read_string();
        if (!name) return std::unexpected(std::move(name.error()));
        names.push_back(std::move(*name));
        return {};
      });
      if (!done) return std::unexpected(std::move(done.error()));
      options.body_ids = std::move(names);
      return {};
    }
    case 3: {
      auto n = reader.read_unsigned("u64");
      if (!n) return std::unexpected(std::move(n.error()));
      options.samples_per_edge = *n;
      return {};
    }
    case 4: {
      // The nested criteria start from the defaults of AcceptanceSpec and replace options.spec as
      // a whole. Giving only g0GapMm therefore leaves the other thresholds at those defaults.
      auto spec = read_acceptance_spec(reader);
      if (!spec) return std::unexpected(std::move(spec.error()));
      options.spec = *spec;
      return {};
    }
    // Reached by the two flags, indexes 5 and 6; a new member of another type needs its own case.
    default: {
      auto flag = reader.read_bool();
      if (!flag) return std::unexpected(std::move(flag.error()));
      (index == 5 ? options.include_control_net : options.include_samples) = *flag;
      return {};
    }
  }
}

}  // namespace

void append_report_text(std::string& out, const SurfaceAnalysisReport& report) {
  JsonWriter w(out);
  w.begin_object();
  w.key("schemaVersion").unsigned_integer(report.schema_version);
  w.member("modelId", report.model_id);
  // The revision is always present, as null when the report has none, so a consumer can tell "no
  // revision" from a number such as 0.
  w.key("revision");
  if (report.revision) {
    w.unsigned_integer(*report.revision);
  } else {
    w.null();
  }
  write_spec(w.key("spec"), report.spec);
  write_summary(w.key("summary"), report.summary);
  w.key("edges").begin_array();
  for (const EdgeContinuity& e : report.edges) write_edge(w, e);
  w.end_array();
  w.key("faces").begin_array();
  for (const FaceQuality& f : report.faces) write_face(w, f);
  w.end_array();
  w.key("issues").begin_array();
  for (const SurfaceIssue& i : report.issues) write_issue(w, i);
  w.end_array();
  w.key("elapsedMs").float_number(report.elapsed_ms);
  w.end_object();
}

std::string report_text(const SurfaceAnalysisReport& report) {
  std::string out;
  append_report_text(out, report);
  return out;
}

json::JsonValue report_value(const SurfaceAnalysisReport& report) {
  // One writer for both roads: the value is the text read back, so members,
  // values and omissions cannot drift apart. The text holds only finite
  // numbers and nulls and nests a few levels deep, so reading cannot fail.
  auto value = json::read_raw_json_value(report_text(report));
  return value ? std::move(*value) : json::JsonValue{};
}

// Stops after the record and does not ask for the end of the text, which lets read_options_member
// call it in the middle of a larger record. Members not given keep their defaults.
std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec(json::TextReader& reader) {
  AcceptanceSpec spec;
  auto done = json::read_text_record(reader, spec_record(),
                                     [&](std::size_t index) { return read_spec_member(reader, index, spec); });
  if (!done) return std::unexpected(std::move(done.error()));
  return spec;
}

std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec_text(std::string_view text) {
  json::TextReader reader(text);
  auto spec = read_acceptance_spec(reader);
  if (!spec) return spec;
  // Here the criteria must be the whole text, so anything left after the record is reported as an
  // error.
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return spec;
}

std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec(const json::JsonValue& value) {
  const std::string text = json::to_compact_text(value);
  return read_acceptance_spec_text(text);
}

// Like its counterpart for the criteria, this leaves the reader just behind the record; a caller
// holding a complete text has to call finish itself.
std::expected<AnalyzeOptions, json::JsonError> read_analyze_options(json::TextReader& reader) {
  AnalyzeOptions options;
  auto done = json::read_text_record(reader, options_record(),
                                     [&](std::size_t index) { return read_options_member(reader, index, options); });
  if (!done) return std::unexpected(std::move(done.error()));
  return options;
}

std::expected<AnalyzeOptions, json::JsonError> read_analyze_options(const json::JsonValue& value) {
  // The text is a named local so that it lives for as long as the reader working on it.
  const std::string text = json::to_compact_text(value);
  json::TextReader reader(text);
  auto options = read_analyze_options(reader);
  if (!options) return options;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return options;
}

}  // namespace lv::surface_analysis
