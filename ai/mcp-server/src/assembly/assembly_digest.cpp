/*
 * Builds a new JSON object from the document and the report, copying just the members a reader of
 * the reply needs and rounding the geometry and solver numbers. The report leads: its `components`
 * and `mates` lists decide which records appear and in what order, and the document adds the
 * assembly's name and each mate's type and value, joined by mate id. Each step checks the kind of
 * what it reads, so a malformed input gives a thinner digest rather than an error. The change
 * reply wraps that digest in a sentence with the revision.
 */
#include "ai/mcp-server/src/assembly/assembly_digest.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"

namespace lv::mcp::assembly {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Takes its argument by value because the rounding works in place; the caller's report stays as it
// was.
JsonValue rounded(JsonValue value) {
  format::round_reply_numbers(value);
  return value;
}

// Copies values as they are, without rounding, and skips names that `from` lacks. A member that
// holds null is present and is copied.
void copy_members(const JsonObject& from, JsonObject& to, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (const JsonValue* v = from.find(name)) to.insert(std::string(name), *v);
  }
}

JsonValue component_digest(const JsonValue& element) {
  JsonObject out;
  const JsonObject* c = element.as_object();
  // An element that is not an object gives an empty record, so the digest's list keeps the
  // report's length and positions.
  if (c == nullptr) return JsonValue(std::move(out));
  static constexpr std::array<std::string_view, 7> kCopied = {"id", "name", "status", "message",
                                                              "fixed", "dof", "sourceKind"};
  copy_members(*c, out, kCopied);
  if (const JsonValue* t = c->find("transform")) out.insert("transform", rounded(*t));
  // The box is brought to its normal form first, then rounded, so the rounding applies to the
  // numbers that are shown.
  if (const JsonValue* b = c->find("bbox")) out.insert("bbox", rounded(format::normalize_bbox(*b)));
  if (const JsonValue* v = c->find("volume")) out.insert("volume", rounded(*v));
  return JsonValue(std::move(out));
}

// The first document mate whose id equals the entry's; an absent id on both
// sides counts as equal.
const JsonObject* matching_mate(const JsonValue& document, const JsonValue* entry_id) {
  const JsonValue* mates = document.is_object() ? document.find("mates") : nullptr;
  const JsonArray* list = mates ? mates->as_array() : nullptr;
  if (list == nullptr) return nullptr;
  for (const JsonValue& m : *list) {
    const JsonValue* id = m.is_object() ? m.find("id") : nullptr;
    // With an id on the mate, the entry must have an equal one; without, the entry must have none
    // either. The first match ends the search, so a later mate with the same id is not looked at.
    if (id == nullptr ? entry_id == nullptr : entry_id != nullptr && *id == *entry_id) return m.as_object();
  }
  return nullptr;
}

JsonValue mate_digest(const JsonValue& entry, const JsonValue& document) {
  JsonObject out;
  const JsonValue* id = entry.is_object() ? entry.find("id") : nullptr;
  // `id` is always written, as null when the entry has none, so each mate record has that member.
  out.insert("id", id ? *id : JsonValue(nullptr));
  // For the entry {"id": "k1", "status": "ok"} and the document mate {"id": "k1", "type":
  // "distance", "value": 5}, the record holds the id, type distance, value 5 and status ok.
  // Without a match, type and value are left out.
  if (const JsonObject* mate = matching_mate(document, id)) {
    static constexpr std::array<std::string_view, 2> kFromDocument = {"type", "value"};
    copy_members(*mate, out, kFromDocument);
  }
  if (const JsonObject* e = entry.as_object()) {
    static constexpr std::array<std::string_view, 3> kFromReport = {"status", "message", "geometry"};
    copy_members(*e, out, kFromReport);
  }
  return JsonValue(std::move(out));
}

// Gives one output element for each list element, in order. A missing member, or one that is not
// an array, gives an empty array, so the digest always has both lists.
JsonArray list_digest(const JsonValue& report, std::string_view name, auto&& each) {
  JsonArray out;
  const JsonValue* member = report.is_object() ? report.find(name) : nullptr;
  if (const JsonArray* list = member ? member->as_array() : nullptr) {
    for (const JsonValue& element : *list) out.push_back(each(element));
  }
  return out;
}

}  // namespace

JsonValue assembly_digest(const JsonValue& document, const JsonValue& report) {
  JsonObject digest;
  const JsonObject* r = report.as_object();
  if (r != nullptr) {
    if (const JsonValue* v = r->find("revision")) digest.insert("revision", *v);
  }
  if (const JsonObject* d = document.as_object()) {
    if (const JsonValue* v = d->find("name")) digest.insert("name", *v);
  }
  const JsonValue* solve = r ? r->find("solve") : nullptr;
  // `solve` and `errors` are always present, with null and 0 standing in for missing ones, while
  // `revision` and `name` are left out when absent.
  digest.insert("solve", solve ? rounded(*solve) : JsonValue(nullptr));
  const JsonValue* errors = r ? r->find("errors") : nullptr;
  digest.insert("errors", errors ? *errors : JsonValue(0));
  digest.insert("components", list_digest(report, "components", component_digest));
  // The lambda holds `document` by reference, which is fine because `list_digest` calls it before
  // returning and does not keep it.
  digest.insert("mates",
                list_digest(report, "mates", [&document](const JsonValue& e) { return mate_digest(e, document); }));
  if (const JsonValue* values = r ? r->find("parameterValues") : nullptr) {
    // An empty object, or a value of another kind, is left out to keep the reply short.
    if (const JsonObject* o = values->as_object(); o != nullptr && !o->empty()) {
      digest.insert("parameterValues", rounded(*values));
    }
  }
  if (const JsonValue* errs = r ? r->find("parameterErrors") : nullptr) digest.insert("parameterErrors", *errs);
  return JsonValue(std::move(digest));
}

std::string assembly_change_reply(std::string_view verb, std::string_view model_id, const JsonValue& result) {
  const JsonValue document = format::member_or_null(result, "document");
  const JsonValue report = format::member_or_null(result, "report");
  // The revision comes from the report, not the document, as it does in the digest below it.
  return fmt::format("{} on assembly {}: now at revision {}.\n{}\nCall render_views to see the restored state.", verb,
                     model_id, modeling::revision_text(&report),
                     format::reply_json_text(assembly_digest(document, report)));
}

}  // namespace lv::mcp::assembly
