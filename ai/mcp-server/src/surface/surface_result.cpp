/*
 * Shrinks a surface-analysis reply to what needs attention, then puts that result into words. The
 * compact step fills one output object in order: headline members, edges, faces, issues, and last
 * the rounding, so sorting works on unrounded values. The text step takes that compact object, not
 * the raw reply, and looks its sections up by the member names the compact step wrote, so both
 * sides must change together. Small readers turn missing members into null, 0 or a fallback text,
 * which lets both steps run on incomplete input.
 */
#include "ai/mcp-server/src/surface/surface_result.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/surface/surface_order.hpp"

namespace lv::mcp::surface {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Longer finding lists of a listed face are cut to this many points.
constexpr std::size_t kFacePointsListed = 5;
// The G0 gap tolerance, mm, when the request's thresholds do not name one.
constexpr double kDefaultGapMm = 0.001;
constexpr double kPercent = 100.0;

constexpr std::string_view kHeadlineMembers[] = {"schemaVersion", "modelId", "revision", "spec", "summary", "elapsedMs"};
constexpr std::string_view kFacePointLists[] = {"ripples", "singularities", "knotJumps"};

// Null for a missing member and for one that is no array, so callers need one check for both. The
// pointer looks into v and lives no longer than it.
const JsonArray* array_member(const JsonValue& v, std::string_view name) {
  const JsonValue* m = v.find(name);
  return m != nullptr ? m->as_array() : nullptr;
}

std::uint64_t count(const JsonValue& v, std::string_view name) { return format::unsigned_member(v, name).value_or(0); }

double number(const JsonValue& v, std::string_view name) {
  const JsonValue* m = v.find(name);
  return m != nullptr && m->is_number() ? *m->as_f64() : 0.0;
}

std::string text_or(const JsonValue& v, std::string_view name, std::string_view fallback) {
  const std::string* s = format::text_member(v, name);
  return s != nullptr ? *s : std::string(fallback);
}

// A whole number within the signed 64-bit range; -1 otherwise.
std::int64_t signed_id(const JsonValue& v, std::string_view name) {
  // The number may be held as a signed or as an unsigned integer, so both forms are tried; one
  // held in any other form gives -1. A stored -1 and a missing member cannot be told apart in the
  // result.
  const JsonValue* m = v.find(name);
  const json::JsonNumber* n = m != nullptr ? m->as_number() : nullptr;
  if (n == nullptr) return -1;
  if (const auto* i = std::get_if<std::int64_t>(n)) return *i;
  // Values above 9223372036854775807 do not fit the signed result, and without this bound the cast
  // would turn them into negative ids.
  if (const auto* u = std::get_if<std::uint64_t>(n);
      u != nullptr && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(*u);
  }
  return -1;
}

std::string measured(double x) { return significant_number_text(x); }

// Rule 2: the failing edges worst first, cut at the limit.
void compact_edges(const JsonValue& reply, std::uint64_t max_listed, JsonObject& out) {
  const JsonArray* edges = array_member(reply, "edges");
  std::vector<const JsonValue*> failing;
  if (edges != nullptr) {
    for (const JsonValue& e : *edges) {
      // An edge passes just when it is an object with a true "passes"; a missing flag or a
      // malformed entry counts as failing, so that nothing unclear is reported as good.
      if (!format::true_member(e, "passes") || !e.is_object()) failing.push_back(&e);
    }
  }
  sort_failing_edges(failing);
  JsonArray listed;
  for (std::size_t i = 0; i < failing.size() && i < max_listed; ++i) listed.push_back(*failing[i]);
  out.insert("failingEdges", std::move(listed));
  if (failing.size() > max_listed) {
    out.insert("failingEdgesNotListed", fmt::format("{} more failing edges not listed; raise max_listed or use report_path",
                                                    failing.size() - max_listed));
  }
  // Taken from the full count, not from the listed edges: 100 edges with 30 failing give 70
  // whatever the limit.
  out.insert("passingEdges", JsonValue(static_cast<std::uint64_t>(edges != nullptr ? edges->size() - failing.size() : 0)));
}

// Rule 3: the faces with findings (and, when control nets were asked for,
// those that carry one), their point lists cut to five.
void compact_faces(const JsonValue& reply, std::uint64_t max_listed, JsonObject& out) {
  const JsonArray* faces = array_member(reply, "faces");
  std::vector<const JsonValue*> notable;
  if (faces != nullptr) {
    bool net_mode = false;
    for (const JsonValue& f : *faces) net_mode = net_mode || (f.is_object() && f.find("controlNet") != nullptr);
    for (const JsonValue& f : *faces) {
      const JsonObject* o = f.as_object();
      // Entries that are no object, or an empty one, have nothing to show and are passed over,
      // without being counted as not listed.
      if (o == nullptr || o->empty()) continue;
      // A face that carries a control net is kept even without a finding, so the nets the caller
      // asked for are not dropped; faces with findings still sort ahead of it.
      if (face_has_finding(f) || (net_mode && o->contains("controlNet"))) notable.push_back(&f);
    }
  }
  sort_notable_faces(notable);
  JsonArray listed;
  for (std::size_t i = 0; i < notable.size() && i < max_listed; ++i) {
    // The face is a copy because its point lists are shortened below; the reply itself keeps them
    // whole.
    JsonValue face = *notable[i];
    if (JsonObject* o = face.as_object()) {
      for (std::string_view list_name : kFacePointLists) {
        JsonValue* list = o->find(list_name);
        JsonArray* points = list != nullptr ? list->as_array() : nullptr;
        if (points == nullptr || points->size() <= kFacePointsListed) continue;
        // Worked out before the resize, which changes size(): 12 ripples keep the first 5 and
        // leave "ripplesNotListed" at 7. A list of exactly 5 is left alone and gets no counter.
        const std::uint64_t cut = points->size() - kFacePointsListed;
        points->resize(kFacePointsListed);
        o->insert(fmt::format("{}NotListed", list_name), JsonValue(cut));
      }
    }
    listed.push_back(std::move(face));
  }
  out.insert("notableFaces", std::move(listed));
  if (notable.size() > max_listed) {
    out.insert("notableFacesNotListed", JsonValue(static_cast<std::uint64_t>(notable.size() - max_listed)));
  }
}

// Rules 4 to 6: the issue groups (the desktop's own when its summary has
// them, else counted per kind) and the issues listed.
void compact_issues(const JsonValue& reply, std::uint64_t max_listed, JsonObject& out) {
  // Gives the reference below something lasting to bind to when the reply has no issues array, so
  // the rest needs no null checks.
  static const JsonArray kNone;
  const JsonArray* given = array_member(reply, "issues");
  const JsonArray& issues = given != nullptr ? *given : kNone;
  const JsonValue* summary = reply.find("summary");
  const JsonValue* groups_value = summary != nullptr ? summary->find("groups") : nullptr;
  const JsonArray* summary_groups = groups_value != nullptr ? groups_value->as_array() : nullptr;

  JsonArray groups;
  JsonArray listed;
  std::string_view ending;
  if (summary_groups != nullptr && !summary_groups->empty()) {
    for (const JsonValue& g : *summary_groups) {
      JsonValue copy = g;
      // The issue indices point into the full reply's list and would mislead beside the shortened
      // one.
      if (JsonObject* o = copy.as_object()) o->erase("issues");
      groups.push_back(std::move(copy));
    }
    // The headline step has already copied the summary into out; its groups are removed there
    // because they appear as "issueGroups" and would otherwise be sent twice.
    if (JsonValue* copied = out.find("summary"); copied != nullptr && copied->is_object()) {
      copied->as_object()->erase("groups");
    }
    // Reads the original groups, since the copies have lost the "issues" indices that pick the
    // example.
    for (JsonValue& example : group_examples(*groups_value, issues, max_listed)) {
      listed.push_back(std::move(example));
    }
    ending = "the groups above count them; report_path has every one";
  } else {
    struct KindCount {
      std::string kind;
      std::uint64_t errors = 0;
      std::uint64_t warnings = 0;
      std::uint64_t infos = 0;
    };
    std::vector<KindCount> kinds;
    for (const JsonValue& issue : issues) {
      const std::string key = text_or(issue, "kind", "issue");
      KindCount* k = nullptr;
      // Keeps the first match and runs on to the end. k points into kinds, so it is good for this
      // issue alone: the next emplace_back may move the entries.
      for (KindCount& c : kinds) k = k == nullptr && c.kind == key ? &c : k;
      if (k == nullptr) k = &kinds.emplace_back(KindCount{key});
      // Level 2 covers anything but error and warning, so an issue without a known severity is
      // counted among the infos and the sum still matches the issues.
      const unsigned level = severity_level(issue);
      (level == 0 ? k->errors : level == 1 ? k->warnings : k->infos) += 1;
    }
    for (const KindCount& k : kinds) {
      JsonObject g;
      g.insert("kind", k.kind);
      g.insert("count", JsonValue(k.errors + k.warnings + k.infos));
      g.insert("errors", JsonValue(k.errors));
      g.insert("warnings", JsonValue(k.warnings));
      g.insert("infos", JsonValue(k.infos));
      groups.push_back(std::move(g));
    }
    std::vector<JsonValue> sorted(issues.begin(), issues.end());
    // With a limit of 2, the issues warning, info, error come out as error, warning, and the info
    // is cut.
    sort_issues_by_severity(sorted);
    for (std::size_t i = 0; i < sorted.size() && i < max_listed; ++i) listed.push_back(std::move(sorted[i]));
    ending = "raise max_listed or use report_path";
  }
  // Has to be read before listed is moved from, as the count below depends on it.
  const std::size_t shown = listed.size();
  out.insert("issueGroups", std::move(groups));
  out.insert("issues", std::move(listed));
  if (issues.size() > shown) {
    out.insert("issuesNotListed", fmt::format("{} more issues not listed (issues shows one example per group); {}",
                                              issues.size() - shown, ending));
  }
}

void append_line(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

void append_spec_line(std::string& out, const JsonValue& spec) {
  const std::string* required = format::text_member(spec, "required");
  append_line(out, fmt::format("Spec: {}; gap {} mm, tangent {}°, curvature {}% (floor {} 1/mm), sliver width {} mm, "
                               "ripple tol {} 1/mm, near-miss {}°.",
                               required != nullptr ? "required " + *required
                                                   : std::string("required none (gaps and near-miss tangent joins only)"),
                               measured(number(spec, "g0GapMm")), measured(number(spec, "g1AngleDeg")),
                               measured(number(spec, "g2CurvatureRel") * kPercent),
                               measured(number(spec, "g2CurvatureAbs")), measured(number(spec, "sliverMinWidthMm")),
                               measured(number(spec, "rippleCurvatureTol")), measured(number(spec, "nearMissAngleDeg"))));
}

void append_failing_edges(std::string& out, const JsonValue& result, const JsonArray& edges) {
  const JsonValue* spec = result.find("spec");
  const JsonValue* gap = spec != nullptr ? spec->find("g0GapMm") : nullptr;
  // Not read through number(), which would turn a missing threshold into 0 and make the slightest
  // offset look like a tolerant edge.
  const double tolerance = gap != nullptr && gap->is_number() ? *gap->as_f64() : kDefaultGapMm;
  append_line(out, "Failing edges, worst first:");
  for (const JsonValue& e : edges) {
    // The offset remark needs a value above the gap tolerance: with 0.001 mm, an offset of 0.004
    // mm is mentioned and one of 0.001 mm is not.
    const double offset = number(e, "maxCurveOffsetMm");
    append_line(
        out, fmt::format("- {} edge {} (faces {}|{}{}): achieved {}, gap {} mm, normal angle {}°, curvature difference "
                         "{} 1/mm ({}%), worst at {}{}",
                         text_or(e, "bodyId", "?"), count(e, "edgeId"), signed_id(e, "faceA"), signed_id(e, "faceB"),
                         format::true_member(e, "seam") ? ", seam" : "", text_or(e, "achieved", "none"),
                         measured(number(e, "maxGapMm")), measured(number(e, "maxAngleDeg")),
                         measured(number(e, "maxCurvatureDiff")), measured(number(e, "maxCurvatureRel") * kPercent),
                         point_text(e.find("worstPoint")),
                         offset > tolerance
                             ? fmt::format(", the edge curve lies {} mm off its face (tolerant edge in the source "
                                           "geometry)",
                                           measured(offset))
                             : std::string()));
  }
  if (const std::string* note = format::text_member(result, "failingEdgesNotListed")) {
    append_line(out, fmt::format("({})", *note));
  }
}

void append_faces_not_smooth(std::string& out, const JsonArray& faces) {
  bool header = false;
  for (const JsonValue& f : faces) {
    const std::string* inside = f.is_object() ? format::text_member(f, "internalContinuity") : nullptr;
    // Slivers, rippled faces and control-net faces are in this list too; those that are smooth
    // inside, or do not say, get no line here.
    if (inside == nullptr || (*inside != "G0" && *inside != "G1" && *inside != "none")) continue;
    // Written at the first matching face, so a list without one leaves no bare heading.
    if (!header) append_line(out, "Faces that are not smooth inside (internal knot lines):");
    header = true;
    const JsonArray* jumps = array_member(f, "knotJumps");
    append_line(out, fmt::format("- {} face {}: {}, normals differ up to {}° and curvature jumps {}% across its own "
                                 "knot lines{}",
                                 text_or(f, "bodyId", "?"), count(f, "faceId"),
                                 *inside == "G0" ? "creased inside" : "only G1 inside",
                                 measured(number(f, "internalAngleDeg")),
                                 measured(number(f, "internalCurvatureJump") * kPercent),
                                 jumps != nullptr && !jumps->empty()
                                     ? fmt::format(", first at {}", point_text(&jumps->front()))
                                     : std::string()));
  }
}

// The narrowest known place wins: an edge id is preferred to a face id, and that to the body
// alone. Gives for example " [b1 edge 7]", with the leading blank that joins it to the severity;
// with no ids at all it is empty and the severity is followed directly by the colon.
std::string issue_place(const JsonValue& issue) {
  const std::string* body = format::text_member(issue, "bodyId");
  const std::string body_text = body != nullptr ? *body : "?";
  if (auto edge = format::unsigned_member(issue, "edgeId")) return fmt::format(" [{} edge {}]", body_text, *edge);
  if (auto face = format::unsigned_member(issue, "faceId")) return fmt::format(" [{} face {}]", body_text, *face);
  if (body != nullptr) return fmt::format(" [{}]", *body);
  return {};
}

void append_issues(std::string& out, const JsonValue& result, const JsonArray& groups) {
  bool rule_groups = true;
  // The two forms of group are told apart by the "rule" member, and all must have it; a single
  // group without one sends the whole list to the per-kind wording. The caller passes a non-empty
  // list, as an empty one would count as rule groups.
  for (const JsonValue& g : groups) rule_groups = rule_groups && g.is_object() && g.find("rule") != nullptr;
  if (rule_groups) {
    append_line(out, "Issue groups:");
    for (const JsonValue& g : groups) {
      append_line(out, fmt::format("- {}: {}", text_or(g, "severity", "?"), text_or(g, "message", "?")));
    }
    append_line(out, "One example per group:");
  } else {
    std::string described;
    for (const JsonValue& g : groups) {
      if (!described.empty()) described += "; ";
      described += fmt::format("{} {} ({} error, {} warning, {} info)", text_or(g, "kind", "?"), count(g, "count"),
                               count(g, "errors"), count(g, "warnings"), count(g, "infos"));
    }
    append_line(out, fmt::format("Issues by kind: {}.", described));
  }
  if (const JsonArray* issues = array_member(result, "issues")) {
    for (const JsonValue& issue : *issues) {
      append_line(out, fmt::format("- {}{}: {}", text_or(issue, "severity", "?"), issue_place(issue),
                                   text_or(issue, "message", "")));
    }
  }
  if (const std::string* note = format::text_member(result, "issuesNotListed")) {
    append_line(out, fmt::format("({})", *note));
  }
}

// Errors of the issue groups: a rule group's count when its severity is
// "error", a kind group's errors otherwise.
std::uint64_t error_total(const JsonArray* groups) {
  std::uint64_t total = 0;
  if (groups == nullptr) return total;
  for (const JsonValue& g : *groups) {
    if (!g.is_object()) continue;
    const std::string* severity = format::text_member(g, "severity");
    // A rule group of severity "error" with count 4 adds 4; a kind group with 2 errors adds 2. A
    // rule group of another severity falls to "errors" as well, which reads as 0 when it has no
    // such member.
    total += count(g, severity != nullptr && *severity == "error" ? "count" : "errors");
  }
  return total;
}

}  // namespace

JsonValue compact_surface_result(const JsonValue& reply, std::uint64_t max_listed,
                                 std::optional<std::string_view> report_path) {
  JsonObject out;
  if (const JsonObject* o = reply.as_object(); o != nullptr && !o->empty()) {
    for (std::string_view name : kHeadlineMembers) {
      if (const JsonValue* m = o->find(name)) out.insert(std::string(name), *m);
    }
  }
  compact_edges(reply, max_listed, out);
  compact_faces(reply, max_listed, out);
  compact_issues(reply, max_listed, out);
  if (report_path) out.insert("reportPath", std::string(*report_path));
  JsonValue result(std::move(out));
  // Last, so it reaches the copied members as well as the built ones: 0.1234567 becomes 0.12346,
  // and counts, being integers, stay exact.
  round_significant_floats(result);
  return result;
}

std::string point_text(const JsonValue* value) {
  const JsonArray* a = value != nullptr ? value->as_array() : nullptr;
  if (a == nullptr || a->size() != 3) return "?";
  const auto coordinate = [](const JsonValue& c) { return measured(c.is_number() ? *c.as_f64() : 0.0); };
  return fmt::format("[{}, {}, {}]", coordinate((*a)[0]), coordinate((*a)[1]), coordinate((*a)[2]));
}

std::string surface_result_text(const JsonValue& result) {
  // Stands in wherever an object is missing, so the readers fall back to 0 or "?" instead of
  // needing null checks; static, because references to it are kept.
  static const JsonValue kMissing;
  const JsonValue* found_summary = result.find("summary");
  const JsonValue& summary = found_summary != nullptr && found_summary->is_object() ? *found_summary : kMissing;
  std::string out;
  const auto revision = format::unsigned_member(result, "revision");
  append_line(out, fmt::format("Surface analysis of {}{}: {} edges checked, {} faces, {} issues, {} ms.",
                               text_or(result, "modelId", "?"),
                               revision ? fmt::format(" (revision {})", *revision) : std::string(),
                               count(summary, "edgesChecked"), count(summary, "faces"), count(summary, "issues"),
                               measured(number(result, "elapsedMs"))));
  if (const JsonValue* spec = result.find("spec")) append_spec_line(out, spec->is_object() ? *spec : kMissing);
  const JsonValue* by = summary.find("byContinuity");
  const JsonValue& levels = by != nullptr && by->is_object() ? *by : kMissing;
  // The analysis's own total, not the length of the listed edges, so the limit does not affect the
  // verdict.
  const std::uint64_t failing = count(summary, "failing");
  append_line(out, fmt::format("Continuity achieved: G2 {}, G1 {}, G0 {}, none {}. "
                               "Failing the acceptance criteria: {}.",
                               count(levels, "g2"), count(levels, "g1"), count(levels, "g0"), count(levels, "none"),
                               failing));
  if (const JsonArray* edges = array_member(result, "failingEdges"); edges != nullptr && !edges->empty()) {
    append_failing_edges(out, result, *edges);
  }
  if (const JsonArray* faces = array_member(result, "notableFaces")) append_faces_not_smooth(out, *faces);
  const JsonArray* groups = array_member(result, "issueGroups");
  if (groups != nullptr && !groups->empty()) append_issues(out, result, *groups);
  if (const std::string* path = format::text_member(result, "reportPath")) {
    append_line(out, fmt::format("Full report written to {}.", *path));
  }
  // Both conditions are needed: edges can all pass while a rule or kind group still reports
  // errors. Warnings and infos alone do not block this branch. groups may be null here, which
  // counts as no errors.
  if (failing == 0 && error_total(groups) == 0) {
    append_line(out, "Next: every checked edge meets the acceptance criteria. Show the user a zebra render "
                     "(set_display_mode zebra, then render_views): continuity numbers do not prove a class A "
                     "highlight flow.");
  } else {
    append_line(out, "Next: look at the defects (set_display_mode zebra or curvature, render_views, set_selection "
                     "with the bodyId + edge/face ids), explain them to the user, propose fixes as apply_operations "
                     "batches and ask before changing the design, then run analyze_surfaces again.");
  }
  return out;
}

}  // namespace lv::mcp::surface
