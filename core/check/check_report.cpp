/*
 * Writes a finished check report as JSON text, or as a JSON value read back from that text. One
 * small writer per record emits a complete object or array into the shared JsonWriter, and
 * write_check_report calls them in the order the members appear in the text. Nested records are
 * written by passing the result of `w.key(...)` to a helper: the argument is evaluated first, so
 * the key is out before the helper adds its value. A helper called that way must therefore write
 * exactly one value. Limits that are off appear as null, while other absent values mostly leave
 * out their member.
 */
#include "core/check/check_report.hpp"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "kernel/core/number_format.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::check {
namespace {

using json::JsonWriter;

// JSON text is UTF-8: a text that is not well-formed UTF-8 (a body name or
// path from outside) is written with U+FFFD for every bad byte.
void text_member(JsonWriter& w, std::string_view name, std::string_view text) {
  w.key(name).string(core::lossy_utf8(text));
}

void write_triple(JsonWriter& w, double x, double y, double z) {
  w.begin_array().float_number(x).float_number(y).float_number(z).end_array();
}
void write_point(JsonWriter& w, const core::Point3& p) { write_triple(w, p.x, p.y, p.z); }
void write_vector(JsonWriter& w, const core::Vector3& v) { write_triple(w, v.x, v.y, v.z); }
void write_triple(JsonWriter& w, const std::array<double, 3>& a) { write_triple(w, a[0], a[1], a[2]); }

// A number, or null when absent.
void write_nullable(JsonWriter& w, std::string_view name, const std::optional<double>& x) {
  // The key goes out before the test because both branches write a value for it.
  w.key(name);
  if (x) {
    w.float_number(*x);
  } else {
    w.null();
  }
}

// Left out when absent.
void write_optional(JsonWriter& w, std::string_view name, const std::optional<double>& x) {
  // Key and value stand under the same test; a key without a value would break the object.
  if (x) w.key(name).float_number(*x);
}
void write_optional(JsonWriter& w, std::string_view name, const std::optional<std::string>& text) {
  if (text) text_member(w, name, *text);
}

// Writes only the array, so the caller supplies the key. An empty list gives [], which is why
// callers that want the member left out test for emptiness themselves.
void write_texts(JsonWriter& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& t : texts) w.string(core::lossy_utf8(t));
  w.end_array();
}
void write_ids(JsonWriter& w, const std::vector<std::uint32_t>& ids) {
  w.begin_array();
  for (const std::uint32_t id : ids) w.unsigned_integer(id);
  w.end_array();
}

// A heatmap value at single precision: the shortest text that reads back as
// the same float, or null where there is none or it is not finite as a
// float.
void write_single(JsonWriter& w, double x) {
  // The range is tested before the cast because converting a double outside float's range is
  // undefined in C++. 1e39 is finite as a double but above FLT_MAX, so it becomes null, as NaN and
  // the infinities do.
  if (!std::isfinite(x) || std::abs(x) > FLT_MAX) {
    w.null();
    return;
  }
  // Written as raw text to keep it short: the float nearest 0.1, widened back to double, would
  // read 0.10000000149011612. Raw text must already be a valid JSON number, which is why values
  // that are not finite were turned away above.
  w.raw(core::format_debug_f32(static_cast<float>(x)));
}

// Every limit keeps its member even when its rule is off, so a reader can tell "off" from a
// missing name. The build direction is not written here although CheckLimits holds one; the report
// writes its own buildDirection beside the limits.
void write_limits(JsonWriter& w, const CheckLimits& l) {
  w.begin_object();
  write_nullable(w, "minWall", l.min_wall);
  write_nullable(w, "maxWall", l.max_wall);
  write_nullable(w, "minHoleDiameter", l.min_hole_diameter);
  write_nullable(w, "maxHoleDepthRatio", l.max_hole_depth_ratio);
  write_nullable(w, "minEdgeDistanceRatio", l.min_edge_distance_ratio);
  write_nullable(w, "minHoleSpacingRatio", l.min_hole_spacing_ratio);
  write_nullable(w, "toolRadius", l.tool_radius);
  write_nullable(w, "maxPocketDepthRatio", l.max_pocket_depth_ratio);
  write_nullable(w, "overhangAngle", l.overhang_angle);
  write_nullable(w, "maxBridge", l.max_bridge);
  write_nullable(w, "minDraft", l.min_draft);
  write_nullable(w, "sheetTolerance", l.sheet_tolerance);
  write_nullable(w, "minBendRadiusRatio", l.min_bend_radius_ratio);
  w.key("buildVolume");
  if (l.build_volume) {
    write_triple(w, *l.build_volume);
  } else {
    w.null();
  }
  w.key("minFeature").float_number(l.min_feature);
  w.member("undercuts", l.undercuts);
  w.member("standardHoles", l.standard_holes);
  w.end_object();
}

// The body and point are written for every location; the ids and the size only when there are any.
// The tests ask whether an id is present, not for its value, so id 0 is still written.
void write_location(JsonWriter& w, const IssueLocation& l) {
  w.begin_object();
  text_member(w, "bodyId", l.body_id);
  write_point(w.key("point"), l.point);
  if (l.face_id) w.key("faceId").unsigned_integer(*l.face_id);
  if (l.edge_id) w.key("edgeId").unsigned_integer(*l.edge_id);
  if (!l.face_ids.empty()) write_ids(w.key("faceIds"), l.face_ids);
  write_optional(w, "size", l.size);
  w.end_object();
}

void write_issue(JsonWriter& w, const CheckIssue& i) {
  w.begin_object();
  text_member(w, "id", i.id);
  // The word comes from the fixed list in severity_word, so it needs no UTF-8 repair, unlike the
  // texts around it.
  w.member("severity", severity_word(i.severity));
  text_member(w, "rule", i.rule);
  text_member(w, "message", i.message);
  write_optional(w, "suggestion", i.suggestion);
  write_location(w.key("location"), i.location);
  write_optional(w, "feature", i.feature);
  write_optional(w, "value", i.value);
  write_optional(w, "limit", i.limit);
  w.end_object();
}

// bodyIds and issueIds are written even when empty, but features is left out then, so a reader
// must expect that member to be missing.
void write_group(JsonWriter& w, const CheckGroup& g) {
  w.begin_object();
  text_member(w, "rule", g.rule);
  w.member("severity", severity_word(g.severity));
  w.key("count").unsigned_integer(g.count);
  text_member(w, "message", g.message);
  write_optional(w, "suggestion", g.suggestion);
  write_optional(w, "limit", g.limit);
  write_optional(w, "valueMin", g.value_min);
  write_optional(w, "valueMax", g.value_max);
  write_texts(w.key("bodyIds"), g.body_ids);
  if (!g.features.empty()) write_texts(w.key("features"), g.features);
  write_texts(w.key("issueIds"), g.issue_ids);
  w.end_object();
}

// Both arrays are present even when empty. Each skipped check carries its reason in place of a
// count, which keeps "not run" apart from "run with 0 findings".
void write_checks(JsonWriter& w, const std::vector<PerformedCheck>& performed,
                  const std::vector<SkippedCheck>& skipped) {
  w.begin_object();
  w.key("performed").begin_array();
  for (const PerformedCheck& c : performed) {
    w.begin_object();
    text_member(w, "rule", c.rule);
    text_member(w, "what", c.what);
    w.key("findings").unsigned_integer(c.findings);
    w.end_object();
  }
  w.end_array();
  w.key("notPerformed").begin_array();
  for (const SkippedCheck& c : skipped) {
    w.begin_object();
    text_member(w, "rule", c.rule);
    text_member(w, "reason", c.reason);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// The feature and standard names are left out when absent, and the candidates when there are none;
// the remaining members are written for every hole.
void write_hole(JsonWriter& w, const ReportedHole& h) {
  w.begin_object();
  text_member(w, "bodyId", h.body_id);
  write_ids(w.key("faceIds"), h.face_ids);
  w.key("diameter").float_number(h.diameter);
  w.key("depth").float_number(h.depth);
  w.member("through", h.through);
  write_vector(w.key("axis"), h.axis);
  write_point(w.key("center"), h.center);
  write_optional(w, "feature", h.feature);
  write_optional(w, "standard", h.standard);
  if (!h.standard_candidates.empty()) write_texts(w.key("standardCandidates"), h.standard_candidates);
  text_member(w, "identity", h.identity);
  w.end_object();
}

// An absent figure drops its member, while a figure of 0 is written as a number, so a missing
// overhangArea does not read as an area of 0.
void write_stats(JsonWriter& w, const CheckStats& s) {
  w.begin_object();
  w.key("bodies").unsigned_integer(s.bodies);
  write_optional(w, "minWall", s.min_wall);
  if (s.min_wall_at) write_point(w.key("minWallAt"), *s.min_wall_at);
  write_optional(w, "maxWall", s.max_wall);
  write_optional(w, "overhangArea", s.overhang_area);
  write_optional(w, "sheetThickness", s.sheet_thickness);
  write_triple(w.key("size"), s.size);
  write_triple(w.key("buildExtent"), s.build_extent);
  w.end_object();
}

void write_heatmap(JsonWriter& w, const Heatmap& h) {
  w.begin_object();
  w.member("kind", heatmap_word(h.kind));
  text_member(w, "unit", h.unit);
  w.key("min").float_number(h.min);
  w.key("max").float_number(h.max);
  write_optional(w, "limit", h.limit);
  w.key("bodies").begin_array();
  for (const HeatmapBody& b : h.bodies) {
    w.begin_object();
    text_member(w, "bodyId", b.body_id);
    text_member(w, "meshPath", b.mesh_path);
    w.key("values").begin_array();
    // A value that cannot be written becomes null and is not skipped, so the values after it keep
    // their index in the array.
    for (const double v : b.values) write_single(w, v);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::string_view severity_word(Severity severity) noexcept {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
  }
  // Reached only by a value outside the three enumerators, which then reads as the mildest
  // severity. With no default label in the switch, a compiler can warn when a new enumerator has
  // no case.
  return "info";
}

// The members appear in the text in the order of the calls below. Keep every begin paired with its
// end when adding one, since check_report_value parses this same text and throws if it cannot be
// read.
std::string write_check_report(const DesignCheckReport& r) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  text_member(w, "modelId", r.model_id);
  if (r.revision) w.key("revision").unsigned_integer(*r.revision);
  w.member("process", process_word(r.process));
  w.member("processLabel", process_label(r.process));
  write_vector(w.key("buildDirection"), r.build_direction);
  write_limits(w.key("limits"), r.limits);
  w.key("summary").begin_object();
  w.key("errors").unsigned_integer(r.summary.errors);
  w.key("warnings").unsigned_integer(r.summary.warnings);
  w.key("infos").unsigned_integer(r.summary.infos);
  w.end_object();
  w.key("issues").begin_array();
  for (const CheckIssue& i : r.issues) write_issue(w, i);
  w.end_array();
  // The member is present only when something was omitted. The rule serves as the key here, so it
  // gets the same UTF-8 repair that text_member gives to values.
  if (!r.omitted.empty()) {
    w.key("omitted").begin_object();
    for (const auto& [rule, count] : r.omitted) w.key(core::lossy_utf8(rule)).unsigned_integer(count);
    w.end_object();
  }
  w.key("groups").begin_array();
  for (const CheckGroup& g : r.groups) write_group(w, g);
  w.end_array();
  write_checks(w.key("checks"), r.performed, r.not_performed);
  w.key("holes").begin_array();
  for (const ReportedHole& h : r.holes) write_hole(w, h);
  w.end_array();
  write_stats(w.key("stats"), r.stats);
  if (r.heatmap) write_heatmap(w.key("heatmap"), *r.heatmap);
  w.member("exact", r.exact);
  write_texts(w.key("notes"), r.notes);
  w.key("ms").float_number(r.ms);
  w.end_object();
  return out;
}

// The two forms differ in member order: the text starts with modelId, whereas in the sorted value
// buildDirection comes ahead of it. The whole text is built and then parsed, so this costs more
// than write_check_report alone.
json::JsonValue check_report_value(const DesignCheckReport& report) {
  // One writer for both forms: the value is the text read back, which sorts
  // every object's members by name and keeps every number as written.
  auto value = json::read_raw_json_value(write_check_report(report));
  // Unreadable text here can only come from the writer above, not from the caller's request, so it
  // is thrown as a logic error and not returned as a message.
  if (!value) throw std::logic_error("the design-check report writer produced unreadable JSON");
  // Moves the parsed tree out of the local result, which avoids copying a report that may hold
  // long heatmap arrays.
  return std::move(*value);
}

}  // namespace lv::check
