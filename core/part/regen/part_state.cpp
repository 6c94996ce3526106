/*
 * Turns a regeneration outcome into a snapshot and the snapshot into JSON. The first step copies
 * the reports out of the outcome, joins each finished body with its resolved style, and replaces
 * the mesh by a path. The second step is a tree of small writers: those returning a value build
 * one object or array, and those taking a target add one named member to it. The writers keep no
 * state, so other reports can reuse them one at a time. Leaving out empty lists is decided in
 * part_state_value, not in the list writers, which would write an empty array.
 */
#include "core/part/regen/part_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace lv::part {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Doubles in this file go through here, so a NaN or an infinity is handled in one way everywhere.
JsonValue number(double x) { return json::plain_number(x); }

JsonValue point_value(const core::Point3& p) { return JsonArray{number(p.x), number(p.y), number(p.z)}; }
JsonValue vector_value(const core::Vector3& v) { return JsonArray{number(v.x), number(v.y), number(v.z)}; }
JsonValue triple_value(const ReportVector& v) { return JsonArray{number(v[0]), number(v[1]), number(v[2])}; }

// The array's length follows from the type, so the same code serves hole records with different
// numbers of dimensions.
template <std::size_t N>
JsonValue numbers_value(const std::array<double, N>& values) {
  JsonArray out;
  for (double x : values) out.push_back(number(x));
  return out;
}

JsonValue texts_value(std::span<const std::string> texts) {
  JsonArray out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// Maps each item through item_value, keeping the order. T is deduced from a span, and deduction
// does not convert a vector, which is why callers that hold a vector wrap it in std::span first.
template <class T, class F>
JsonValue array_of(std::span<const T> items, F&& item_value) {
  JsonArray out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(item_value(item));
  return out;
}

}  // namespace

std::string_view material_source_word(MaterialSource source) {
  switch (source) {
    case MaterialSource::Part:
      return "part";
    case MaterialSource::Body:
      return "body";
    // Leaves the switch to share the final return, so a value outside the enumerators also reads
    // as "component".
    case MaterialSource::Component:
      break;
  }
  return "component";
}

// Model "m3" at revision 12 with body "b1" gives "mesh/m3/r12/b1". Since the revision is part of
// the path, the same body gets a new path with each revision.
std::string body_mesh_path(std::string_view model_id, std::uint64_t revision, std::string_view body_id) {
  return fmt::format("mesh/{}/r{}/{}", model_id, revision, body_id);
}

BodySummary part_body_summary(std::string_view model_id, std::uint64_t revision, const FinishedBody& body,
                              std::span<const ResolvedBodyStyle> styles) {
  BodySummary summary{
      .body_id = body.id,
      .name = body.name,
      .mesh_path = body_mesh_path(model_id, revision, body.id),
      .bbox = body.bbox,
      .face_count = body.face_count,
      .edge_count = body.edge_count,
      .triangle_count = body.triangle_count,
      .volume = body.volume,
      .exact = body.exact,
      .warning = body.warning,
  };
  // A linear search by id, so the styles need not be in body order. A body without an entry keeps
  // its material and appearance unset and therefore gets no mass.
  const auto style =
      std::ranges::find_if(styles, [&](const ResolvedBodyStyle& s) { return s.body_id == body.id; });
  if (style != styles.end()) {
    summary.material = style->material;
    summary.appearance = style->appearance;
    summary.face_appearances = style->face_appearances;
  }
  // Must come after the style is copied, because the density comes from there. A volume of 2000
  // with a density of 7.85 gives 15.7. A volume of zero is still a volume and gives a mass of 0,
  // not an absent one.
  if (summary.volume && summary.material) summary.mass = *summary.volume * summary.material->density / 1000.0;
  return summary;
}

PartStateSnapshot part_state_snapshot(std::string_view model_id, std::uint64_t revision,
                                      const RegenOutcome& outcome) {
  // The snapshot owns copies of the outcome's records, so it stays valid after the outcome is
  // gone. The two parameter tables are rebuilt as std::map, which orders them by name.
  PartStateSnapshot snapshot{
      .revision = revision,
      .features = outcome.features,
      .parameter_values = {outcome.parameters.values.begin(), outcome.parameters.values.end()},
      .parameter_errors = {outcome.parameters.errors.begin(), outcome.parameters.errors.end()},
      .regen_ms = outcome.regen_ms,
      .sketches = outcome.sketches,
      .planes = outcome.planes,
      .references = outcome.references,
      .holes = outcome.holes,
      .threads = outcome.threads,
      .appearance_warnings = outcome.appearance_warnings,
  };
  // Counts only failed features; parameter errors and body warnings do not add to this number.
  snapshot.errors = static_cast<std::uint64_t>(std::ranges::count_if(
      outcome.features, [](const FeatureReport& r) { return r.status == FeatureStatus::Error; }));
  snapshot.bodies.reserve(outcome.bodies.size());
  for (const FinishedBody& body : outcome.bodies) {
    snapshot.bodies.push_back(part_body_summary(model_id, revision, body, outcome.body_styles));
  }
  return snapshot;
}

// Revision, features, bodies, errors, parameterValues and regenMs are written in every case, even
// when zero or empty, so a reader can rely on them. The other members appear only when their list
// or table has entries.
JsonValue part_state_value(const PartStateSnapshot& s) {
  JsonObject o;
  revision_value(o, s.revision);
  o.insert("features", array_of(std::span(s.features), feature_report_value));
  body_summaries_value(o, s.bodies);
  o.insert("errors", s.errors);
  parameter_values_value(o, s.parameter_values);
  if (!s.parameter_errors.empty()) parameter_errors_value(o, s.parameter_errors);
  o.insert("regenMs", number(s.regen_ms));
  if (!s.sketches.empty()) sketch_reports_value(o, s.sketches);
  if (!s.planes.empty()) plane_reports_value(o, s.planes);
  if (!s.references.empty()) reference_reports_value(o, s.references);
  if (!s.holes.empty()) cached_holes_value(o, s.holes);
  if (!s.threads.empty()) cached_threads_value(o, s.threads);
  if (!s.appearance_warnings.empty()) o.insert("appearanceWarnings", texts_value(s.appearance_warnings));
  return o;
}

void part_report_value(JsonObject& target, const PartStateSnapshot& snapshot) {
  target.insert("report", part_state_value(snapshot));
}

void revision_value(JsonObject& target, std::uint64_t revision) { target.insert("revision", revision); }

void body_summaries_value(JsonObject& target, std::span<const BodySummary> bodies) {
  target.insert("bodies", array_of(bodies, body_summary_value));
}

JsonValue body_summary_value(const BodySummary& b) {
  JsonObject o;
  o.insert("bodyId", b.body_id);
  o.insert("name", b.name);
  o.insert("meshPath", b.mesh_path);
  o.insert("bbox", bbox_value(b.bbox));
  o.insert("faceCount", b.face_count);
  o.insert("edgeCount", b.edge_count);
  o.insert("triangleCount", b.triangle_count);
  // An unknown volume is written as null, whereas the optional members below are left out. The
  // cast to JsonValue gives both branches of the conditional one type.
  o.insert("volume", b.volume ? number(*b.volume) : JsonValue(nullptr));
  if (b.component_id) o.insert("componentId", *b.component_id);
  if (b.transform) o.insert("transform", transform_matrix_value(*b.transform));
  if (b.material) o.insert("material", body_material_value(*b.material));
  if (b.mass) o.insert("mass", number(*b.mass));
  if (b.appearance) o.insert("appearance", appearance_value(*b.appearance));
  if (!b.face_appearances.empty()) {
    o.insert("faceAppearances", array_of(std::span(b.face_appearances), face_appearance_value));
  }
  o.insert("exact", b.exact);
  if (b.warning) o.insert("warning", *b.warning);
  return o;
}

JsonValue body_material_value(const BodyMaterial& m) {
  JsonObject o;
  // An empty id means there is none to report, so the member is dropped instead of being written
  // as an empty text.
  if (!m.id.empty()) o.insert("id", m.id);
  o.insert("name", m.name);
  o.insert("density", number(m.density));
  // Present only when true; a reader must take a missing member as false.
  if (m.custom) o.insert("custom", true);
  o.insert("source", material_source_word(m.source));
  return o;
}

JsonValue appearance_value(const ResolvedAppearance& a) {
  JsonObject o;
  o.insert("color", a.color);
  o.insert("metalness", number(a.metalness));
  o.insert("roughness", number(a.roughness));
  o.insert("clearcoat", number(a.clearcoat));
  o.insert("clearcoatRoughness", number(a.clearcoat_roughness));
  o.insert("opacity", number(a.opacity));
  o.insert("anisotropy", number(a.anisotropy));
  if (a.finish) finish_value(o, *a.finish);
  if (a.name) o.insert("name", *a.name);
  return o;
}

void finish_value(JsonObject& target, Finish finish) {
  // The enum's value is the index into the word table, so their orders must agree. A value past
  // the table's end makes at() throw std::out_of_range.
  target.insert("finish", kFinishWords.at(static_cast<std::size_t>(finish)));
}

// Pairs one appearance with the list of faces that carry it, so faces that look alike can share a
// single entry.
JsonValue face_appearance_value(const FaceAppearance& f) {
  JsonArray ids;
  ids.reserve(f.faces.size());
  for (std::uint32_t id : f.faces) ids.emplace_back(id);
  JsonObject o;
  o.insert("faceIds", std::move(ids));
  o.insert("appearance", appearance_value(f.appearance));
  return o;
}

JsonValue bbox_value(const api::BoundingBox& box) {
  JsonObject o;
  o.insert("min", point_value(box.min));
  o.insert("max", point_value(box.max));
  return o;
}

JsonValue transform_matrix_value(const core::Matrix4& m) {
  JsonArray out;
  out.reserve(16);
  // Row by row, the translation last in each of the first three rows: the
  // order in which the page's assembly editor applies a placement.
  for (std::size_t i = 0; i < 4; ++i) {
    // col(j)[i] picks the column first, then the row. With i = 0 and j = 3 it reads the x
    // translation, which lands at position 0 * 4 + 3 = 3. Swapping the indices would send the
    // transposed matrix.
    for (std::size_t j = 0; j < 4; ++j) out.push_back(number(m.col(j)[i]));
  }
  return out;
}

void sketch_reports_value(JsonObject& target, std::span<const SketchReport> reports) {
  target.insert("sketches", array_of(reports, sketch_report_value));
}

void plane_reports_value(JsonObject& target, std::span<const PlaneReport> reports) {
  target.insert("planes", array_of(reports, [](const PlaneReport& p) {
                  JsonObject o;
                  o.insert("id", p.id);
                  o.insert("frame", frame_report_value(p.frame));
                  // Explicit, so that the lambda returns a JsonValue like the named item writers
                  // do, rather than a JsonObject.
                  return JsonValue(std::move(o));
                }));
}

void reference_reports_value(JsonObject& target, std::span<const ReferenceReport> reports) {
  target.insert("references", array_of(reports, [](const ReferenceReport& r) {
                  JsonObject o;
                  o.insert("id", r.id);
                  // Frame and error are tested separately, so neither one's presence is taken to
                  // rule out the other.
                  if (r.frame) o.insert("frame", frame_report_value(*r.frame));
                  if (r.error) o.insert("error", *r.error);
                  return JsonValue(std::move(o));
                }));
}

void cached_holes_value(JsonObject& target, std::span<const CachedHole> holes) {
  target.insert("holes", array_of(holes, cached_hole_value));
}

void cached_threads_value(JsonObject& target, std::span<const CachedThread> threads) {
  target.insert("threads", array_of(threads, cached_thread_value));
}

// The message is left out when unset, while the time is written for every status, failures
// included.
JsonValue feature_report_value(const FeatureReport& r) {
  JsonObject o;
  o.insert("id", r.id);
  o.insert("status", feature_status_word(r.status));
  if (r.message) o.insert("message", *r.message);
  o.insert("ms", number(r.ms));
  return o;
}

JsonValue sketch_report_value(const SketchReport& s) {
  JsonObject o;
  o.insert("id", s.id);
  o.insert("frame", frame_report_value(s.frame));
  o.insert("regions", s.regions);
  // The solver's results are written straight into the sketch's own object, not under a nested
  // member. A sketch without a solve has none of them, so a missing status tells the two cases
  // apart.
  if (s.solve) {
    const SketchSolve& solve = *s.solve;
    solve_status_value(o, solve.status);
    o.insert("solved", solve.solved);
    o.insert("dof", solve.dof);
    // These three lists are left out when empty, so a sketch with nothing to complain about
    // carries none of them.
    if (!solve.redundant.empty()) o.insert("redundant", texts_value(solve.redundant));
    if (!solve.conflicting.empty()) o.insert("conflicting", texts_value(solve.conflicting));
    if (!solve.under_constrained.empty()) o.insert("underConstrained", texts_value(solve.under_constrained));
    o.insert("iterations", solve.iterations);
    o.insert("maxResidual", number(solve.max_residual));
    if (solve.message) o.insert("message", *solve.message);
  }
  return o;
}

// Unset optional values are left out rather than written as null, so a reader must test for the
// member. Through is written for every hole and does not depend on whether a depth is present.
JsonValue cached_hole_value(const CachedHole& h) {
  JsonObject o;
  o.insert("feature", h.feature);
  o.insert("body", h.body);
  o.insert("kind", h.kind);
  if (h.standard) o.insert("standard", *h.standard);
  if (h.size) o.insert("size", *h.size);
  if (h.fit) o.insert("fit", *h.fit);
  o.insert("origin", point_value(h.origin));
  o.insert("axis", vector_value(h.axis));
  o.insert("diameter", number(h.diameter));
  if (h.depth) o.insert("depth", number(*h.depth));
  o.insert("through", h.through);
  if (h.drill_point) o.insert("drillPoint", number(*h.drill_point));
  if (h.counterbore) o.insert("counterbore", numbers_value(*h.counterbore));
  if (h.countersink) o.insert("countersink", numbers_value(*h.countersink));
  if (h.counterdrill) o.insert("counterdrill", numbers_value(*h.counterdrill));
  if (h.thread) o.insert("thread", *h.thread);
  // An array of texts, one per entry, which is written even when it has no entries.
  o.insert("callout", texts_value(h.callout));
  o.insert("wizard", h.wizard);
  return o;
}

// Unlike a hole, a thread has no optional members: each record gives the same set of names.
JsonValue cached_thread_value(const CachedThread& t) {
  JsonObject o;
  o.insert("feature", t.feature);
  o.insert("body", t.body);
  o.insert("internal", t.internal);
  o.insert("standard", t.standard);
  o.insert("designation", t.designation);
  // The member is named "class" in JSON, a word that C++ reserves, so the field has a longer name.
  o.insert("class", t.thread_class);
  o.insert("major", number(t.major));
  o.insert("minor", number(t.minor));
  o.insert("pitch", number(t.pitch));
  o.insert("origin", point_value(t.origin));
  o.insert("axis", vector_value(t.axis));
  o.insert("length", number(t.length));
  o.insert("modeled", t.modeled);
  o.insert("leftHand", t.left_hand);
  return o;
}

void solve_status_value(JsonObject& target, SolveStatus status) {
  target.insert("status", solve_status_word(status));
}

// Origin and axes are written as stored; nothing here normalizes them or checks that they are
// perpendicular.
JsonValue frame_report_value(const FrameReport& f) {
  JsonObject o;
  o.insert("origin", triple_value(f.origin));
  o.insert("uAxis", triple_value(f.u_axis));
  o.insert("vAxis", triple_value(f.v_axis));
  o.insert("normal", triple_value(f.normal));
  return o;
}

// The parameter names become member names of a nested object, which keeps them apart from the
// report's own members: a parameter called "errors" cannot collide with the error count.
void parameter_values_value(JsonObject& target, const std::map<std::string, double>& values) {
  JsonObject o;
  for (const auto& [name, value] : values) o.insert(name, number(value));
  target.insert("parameterValues", std::move(o));
}

// Uses the same names as the values table, but as a separate object of texts, so a number and an
// error never share one member.
void parameter_errors_value(JsonObject& target, const std::map<std::string, std::string>& errors) {
  JsonObject o;
  for (const auto& [name, error] : errors) o.insert(name, error);
  target.insert("parameterErrors", std::move(o));
}

}  // namespace lv::part
