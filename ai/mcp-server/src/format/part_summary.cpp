/*
 * Turns a part's document and regeneration report into one JSON summary, with a short digest for
 * each body. The summary builds the digests first and derives the totals and the mesh-only list
 * from them, while the change lines compare the raw bodies of the two reports. Members of an
 * unexpected kind mostly read as missing or as "?", so odd input gives a thinner summary rather
 * than a failure. Rounding runs last, over the finished value.
 */
#include "ai/mcp-server/src/format/part_summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::format {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

constexpr std::string_view kMeshOnlyNote =
    "mesh-only bodies could not be converted to exact solids (see each body's warning); they are shown, measured and "
    "exported like the others but every operation targeting them fails";
constexpr std::string_view kNoChange = "no change in body sizes, volumes or face counts";

const std::string* text_of(const JsonValue* v) { return v ? v->as_string() : nullptr; }

std::string text_or(const JsonValue* v, std::string_view fallback) {
  const std::string* t = text_of(v);
  return t ? *t : std::string(fallback);
}

// Gives a shared empty array when the value is missing or no array, so callers can loop without a
// null test. Otherwise the reference points into the caller's JSON and lives only as long as that
// does.
const JsonArray& list_of(const JsonValue* v) {
  static const JsonArray kEmpty;
  const JsonArray* a = v ? v->as_array() : nullptr;
  return a ? *a : kEmpty;
}

const JsonValue* member(const JsonValue& v, std::string_view name) { return v.find(name); }

// A double for a sum; null when it is not finite (JsonValue makes it so).
JsonValue float_value(double x) { return json::plain_number(x); }

// Name "Steel" with id "st1" gives "Steel (st1)". A missing or empty id, or one equal to the name,
// gives the name alone.
std::string material_text(const JsonObject& material) {
  const std::string name = text_or(material.find("name"), "?");
  const std::string* id = text_of(material.find("id"));
  if (id == nullptr || id->empty() || *id == name) return name;
  return fmt::format("{} ({})", name, *id);
}

// Copies just the members that are present, so an absent colour leaves no null behind, unlike the
// digest for faces below.
JsonValue appearance_digest(const JsonObject& appearance) {
  JsonObject out;
  for (std::string_view name : {"name", "color", "finish", "metalness", "roughness", "opacity"}) {
    if (const JsonValue* v = appearance.find(name)) out.insert(std::string(name), *v);
  }
  return out;
}

// Writes all three keys whatever the input holds, with null for what is missing, so that the
// entries of the list share one shape. An element that is no object gives three nulls.
JsonValue face_appearance_digest(const JsonValue& element) {
  JsonObject out;
  const JsonValue* face_ids = element.is_object() ? element.find("faceIds") : nullptr;
  out.insert("faceIds", face_ids ? *face_ids : JsonValue());
  const JsonValue* appearance = element.is_object() ? element.find("appearance") : nullptr;
  const JsonValue* color = appearance ? appearance->find("color") : nullptr;
  const JsonValue* finish = appearance ? appearance->find("finish") : nullptr;
  out.insert("color", color ? *color : JsonValue());
  out.insert("finish", finish ? *finish : JsonValue());
  return out;
}

// A parameter "w" with value 40 and no unit gives "w = 40 mm". A unit that is an empty text is
// kept as "no unit" and gives "w = 40", so missing and empty must stay distinct here.
std::string parameter_line(const JsonValue& p) {
  const bool object = p.is_object();
  const std::string name = object ? text_or(p.find("name"), "?") : "?";
  std::string value = "?";
  if (const JsonValue* v = object ? p.find("value") : nullptr) {
    if (v->is_number()) {
      value = number_text(*v);
    } else if (const std::string* t = v->as_string()) {
      value = *t;
    } else {
      // Values that are neither number nor text, such as true or a list, are shown as compact
      // JSON.
      value = json::to_compact_text(*v);
    }
  }
  const std::string unit = object ? text_or(p.find("unit"), "mm") : "mm";
  return unit.empty() ? fmt::format("{} = {}", name, value) : fmt::format("{} = {} {}", name, value, unit);
}

// Joins the document's features with the report's by id. The document sets the order and supplies
// the type, the report supplies status and message, and features known only to the report follow
// at the end. A line reads like "f1 (extrude) ERROR: no profile".
JsonArray feature_lines(const JsonValue& document, const JsonValue& report) {
  const JsonArray& documented = list_of(member(document, "features"));
  const JsonArray& reported = list_of(member(report, "features"));
  JsonArray out;
  std::vector<std::string> ids;
  for (const JsonValue& f : documented) {
    const bool object = f.is_object();
    std::string id = object ? text_or(f.find("id"), "?") : "?";
    const std::string type = object ? text_or(f.find("type"), "?") : "?";
    const JsonValue* match = nullptr;
    for (const JsonValue& r : reported) {
      const std::string* rid = r.is_object() ? text_of(r.find("id")) : nullptr;
      // The first reported entry with this id decides; later duplicates are not looked at. An
      // entry without a text id matches no documented feature, not even one shown as "?".
      if (rid != nullptr && *rid == id) {
        match = &r;
        break;
      }
    }
    std::string status;
    if (const std::string* s = match ? text_of(match->find("status")) : nullptr) {
      status = *s == "error" ? std::string("ERROR") : *s;
    } else {
      // Without a reported status the document's own flag is the only evidence, and just the JSON
      // value true counts as suppressed.
      const JsonValue* suppressed = object ? f.find("suppressed") : nullptr;
      const bool* flag = suppressed ? suppressed->as_bool() : nullptr;
      status = flag != nullptr && *flag ? "suppressed" : "unknown";
    }
    std::string line = fmt::format("{} ({}) {}", id, type, status);
    if (const std::string* m = match ? text_of(match->find("message")) : nullptr) {
      const std::string_view trimmed = core::trim_unicode_white_space(*m);
      // A message of white space alone adds nothing, which avoids a line ending in a bare colon.
      if (!trimmed.empty()) fmt::format_to(std::back_inserter(line), ": {}", trimmed);
    }
    out.push_back(JsonValue(std::move(line)));
    ids.push_back(std::move(id));
  }
  for (const JsonValue& r : reported) {
    const std::string id = r.is_object() ? text_or(r.find("id"), "?") : "?";
    // The ids collected above include "?" for documented features without one, so a reported
    // feature without an id is skipped once such a line exists.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    const std::string status = r.is_object() ? text_or(r.find("status"), "?") : "?";
    out.push_back(JsonValue(fmt::format("{} {}", id, status)));
  }
  return out;
}

std::string body_id(const JsonValue& body) { return body.is_object() ? text_or(body.find("bodyId"), "?") : "?"; }

// Matches bodies by id and compares the texts a reader would see, not the raw numbers. Volumes
// 10.00001 and 10.00002 both read "10", so they count as no change. Bodies without an id share "?"
// and match the first earlier body that lacks one too.
JsonArray body_changes(const JsonArray& current, const JsonArray& earlier) {
  JsonArray lines;
  for (const JsonValue& b : current) {
    const std::string id = body_id(b);
    const JsonValue* before = nullptr;
    for (const JsonValue& e : earlier) {
      if (body_id(e) == id) {
        before = &e;
        break;
      }
    }
    const auto size = body_box_size(b);
    const JsonValue* volume = b.is_object() ? b.find("volume") : nullptr;
    // A body with no earlier counterpart gets one line with whatever size and volume it has, and
    // skips the comparisons, which need both sides.
    if (before == nullptr) {
      std::string line = fmt::format("{}: new body", id);
      if (size) fmt::format_to(std::back_inserter(line), ", size {}", size_text(*size));
      if (volume && volume->is_number()) fmt::format_to(std::back_inserter(line), ", volume {}", number_text(*volume));
      lines.push_back(JsonValue(std::move(line)));
      continue;
    }
    std::vector<std::string> parts;
    const auto size_before = body_box_size(*before);
    if (size && size_before && size_text(*size_before) != size_text(*size)) {
      parts.push_back(fmt::format("size {} -> {}", size_text(*size_before), size_text(*size)));
    }
    // A volume present on one side only yields no line part, since there is no pair of figures to
    // show.
    const JsonValue* volume_before = before->is_object() ? before->find("volume") : nullptr;
    if (volume && volume_before && number_text(*volume_before) != number_text(*volume)) {
      parts.push_back(fmt::format("volume {} -> {}", number_text(*volume_before), number_text(*volume)));
    }
    // Counts that are missing, negative or fractional on either side are left out. Going from 6 to
    // 8 faces gives "faces 6 -> 8".
    for (const auto& [name, word] : {std::pair{"faceCount", "faces"}, std::pair{"edgeCount", "edges"}}) {
      const auto was = unsigned_member(*before, name);
      const auto now = unsigned_member(b, name);
      if (was && now && *was != *now) parts.push_back(fmt::format("{} {} -> {}", word, *was, *now));
    }
    // A body whose compared figures all agree gets no line of its own.
    if (!parts.empty()) lines.push_back(JsonValue(fmt::format("{}: {}", id, fmt::join(parts, ", "))));
  }
  for (const JsonValue& e : earlier) {
    const std::string id = body_id(e);
    bool present = false;
    for (const JsonValue& b : current) present = present || body_id(b) == id;
    if (!present) lines.push_back(JsonValue(fmt::format("{}: removed", id)));
  }
  // The list is never returned empty, so a reader can tell "nothing changed" from "no comparison
  // was made", where the summary has no `changes` at all.
  if (lines.empty()) lines.push_back(JsonValue(kNoChange));
  return lines;
}

}  // namespace

// Builds a fresh object from chosen members, so anything else the report says about a body is
// dropped. The summary later reads `exact`, `volume` and `mass_g` back from this result, so
// renaming a key here changes its totals too.
JsonValue body_digest(const JsonValue& body) {
  const JsonObject* b = body.as_object();
  if (b == nullptr) return body;
  JsonObject out;
  for (std::string_view name : {"bodyId", "name", "volume", "faceCount", "edgeCount"}) {
    if (const JsonValue* v = b->find(name)) out.insert(std::string(name), *v);
  }
  // Written only when false. A body without the member, or with one that is no boolean, therefore
  // counts as exact in the summary.
  if (const JsonValue* exact = b->find("exact"); exact && exact->as_bool() && !*exact->as_bool()) {
    out.insert("exact", false);
  }
  if (const std::string* warning = text_of(b->find("warning"))) out.insert("warning", *warning);
  if (const JsonValue* box = b->find("bbox")) out.insert("bbox", normalize_bbox(*box));
  if (const JsonValue* material = b->find("material"); material && material->is_object()) {
    out.insert("material", material_text(*material->as_object()));
  }
  // The key gains its unit on the way: `mass` in the report becomes `mass_g` in the digest.
  if (const JsonValue* mass = b->find("mass"); mass && mass->is_number()) {
    out.insert("mass_g", float_value(*mass->as_f64()));
  }
  if (const JsonValue* appearance = b->find("appearance"); appearance && appearance->is_object()) {
    out.insert("appearance", appearance_digest(*appearance->as_object()));
  }
  if (const JsonArray& faces = list_of(b->find("faceAppearances")); !faces.empty()) {
    JsonArray list;
    for (const JsonValue& element : faces) list.push_back(face_appearance_digest(element));
    out.insert("faceAppearances", std::move(list));
  }
  JsonValue digest(std::move(out));
  round_reply_numbers(digest);
  return digest;
}

JsonValue part_summary(const JsonValue& document, const JsonValue& report, const JsonValue* earlier_report) {
  JsonObject out;
  if (report.is_object()) {
    if (const JsonValue* revision = report.find("revision")) out.insert("revision", *revision);
  }
  if (document.is_object()) {
    if (const JsonValue* name = document.find("name")) out.insert("name", *name);
  }
  // A missing or unusable error count reads as 0, so the key is present in the summary even when
  // the report is null.
  out.insert("errors", unsigned_member(report, "errors").value_or(0));

  JsonArray parameters;
  for (const JsonValue& p : list_of(member(document, "parameters"))) parameters.push_back(JsonValue(parameter_line(p)));
  out.insert("parameters", std::move(parameters));
  out.insert("features", feature_lines(document, report));

  const JsonArray& bodies = list_of(member(report, "bodies"));
  JsonArray digests;
  for (const JsonValue& b : bodies) digests.push_back(body_digest(b));
  out.insert("bodyCount", digests.size());
  // With no bodies there is no `totals` member, rather than one full of zeros.
  if (!digests.empty()) {
    double volume = 0.0;
    double mass = 0.0;
    std::size_t masses = 0;
    // The sums run over digests already rounded to four decimals, so they add up the figures the
    // reader sees in the list.
    for (const JsonValue& d : digests) {
      if (const JsonValue* v = d.is_object() ? d.find("volume") : nullptr; v && v->is_number()) volume += *v->as_f64();
      if (const JsonValue* m = d.is_object() ? d.find("mass_g") : nullptr; m && m->is_number()) {
        mass += *m->as_f64();
        ++masses;
      }
    }
    JsonObject totals;
    totals.insert("volume", float_value(volume));
    // The total mass appears only when each body has one. With three bodies and two masses the sum
    // would pass for the whole part's mass while leaving a body out.
    if (masses == digests.size()) totals.insert("mass_g", float_value(mass));
    std::vector<std::string> approximate;
    for (const JsonValue& d : digests) {
      const JsonValue* exact = d.is_object() ? d.find("exact") : nullptr;
      // Only inexact bodies that have a volume are named, as the others add nothing to the total
      // being qualified.
      if (exact != nullptr && exact->as_bool() && !*exact->as_bool() && d.find("volume") != nullptr) {
        approximate.emplace_back(text_or(d.find("bodyId"), "?"));
      }
    }
    if (!approximate.empty()) totals.insert("volumeApproximate", display_mesh_note(approximate));
    out.insert("totals", std::move(totals));
  }
  if (document.is_object()) {
    if (const JsonValue* material = document.find("material"); material && !material->is_null()) {
      out.insert("material", *material);
    }
  }
  if (report.is_object()) {
    if (const JsonValue* warnings = report.find("appearanceWarnings");
        warnings && warnings->is_array() && !warnings->as_array()->empty()) {
      out.insert("appearanceWarnings", *warnings);
    }
  }
  JsonArray mesh_only;
  for (const JsonValue& d : digests) {
    const JsonValue* exact = d.is_object() ? d.find("exact") : nullptr;
    // Skips every body except those whose digest says `exact` is false. A volume is not needed
    // here, so this list can be longer than the one in the totals.
    if (exact == nullptr || !exact->as_bool() || *exact->as_bool()) continue;
    mesh_only.push_back(JsonValue(fmt::format("{} ({})", text_or(d.find("name"), "?"), text_or(d.find("bodyId"), "?"))));
  }
  if (!mesh_only.empty()) {
    out.insert("meshOnlyBodies", std::move(mesh_only));
    out.insert("meshOnlyNote", std::string(kMeshOnlyNote));
  }
  // The digests are moved away here, so each step that reads them has to stand above this line.
  // The change lines below use the report's own bodies and are not affected.
  out.insert("bodies", std::move(digests));
  if (earlier_report != nullptr) out.insert("changes", body_changes(bodies, list_of(member(*earlier_report, "bodies"))));
  JsonValue summary(std::move(out));
  round_reply_numbers(summary);
  return summary;
}

}  // namespace lv::mcp::format
