/*
 * Reads part documents as plain JSON to find which parameters reach a feature and which sketch
 * dimensions are gone between two documents. For the first, identifiers are gathered from the
 * features' expressions and followed back through the parameters' own expressions until nothing
 * new turns up. For the second, sketches are paired by feature id and their dimensions matched one
 * to one. Members that are missing or of the wrong type are passed over or shown as a question
 * mark.
 */
#include "ai/mcp-server/src/modeling/document_drive.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "kernel/json/writer.hpp"

namespace lv::mcp::modeling {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Members whose strings name things (or hold words, paths and texts) and
// never compute anything.
constexpr std::array<std::string_view, 33> kNamingMembers = {
    "id",        "type",     "name",    "sketch",   "target",   "refs",     "features", "sections", "after",
    "kind",      "base",     "label",   "description", "operation", "direction", "surface", "plane", "axis",
    "normal",    "pull",     "profile", "edit",     "entity",   "entities", "corner",   "fit",      "size",
    "text",      "material", "finish",  "color",    "path",     "source"};

bool naming_member(std::string_view key) {
  return std::find(kNamingMembers.begin(), kNamingMembers.end(), key) != kNamingMembers.end();
}

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_part(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// The identifiers of an expression text.
void collect_names(std::string_view text, std::set<std::string>& out) {
  for (std::size_t i = 0; i < text.size();) {
    // A name starts only where the character before it is neither a name character nor a dot, so
    // exponents and the part after a dot are left out: "2*w + 1e5" gives w, and "a.b" gives only
    // a.
    if (!name_start(text[i]) || (i > 0 && (name_part(text[i - 1]) || text[i - 1] == '.'))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && name_part(text[end])) ++end;
    out.insert(std::string(text.substr(i, end - i)));
    i = end;
  }
}

// Every identifier in the expressions below `value`.
void collect_expression_names(const JsonValue& value, std::set<std::string>& out) {
  if (const std::string* text = value.as_string()) {
    collect_names(*text, out);
  } else if (const JsonArray* list = value.as_array()) {
    for (const JsonValue& v : *list) collect_expression_names(v, out);
  } else if (const JsonObject* o = value.as_object()) {
    for (const json::JsonMember& m : *o) {
      // A text or list under a naming key is skipped whole, but an object there is still walked:
      // {"plane": {"offset": "h"}} gives h, while {"plane": "h"} gives nothing.
      if (naming_member(m.key) && !m.value.is_object()) continue;
      collect_expression_names(m.value, out);
    }
  }
}

// Null stands for three cases alike: the value is no object, the key is missing, or the member is
// no list.
const JsonArray* list_member(const JsonValue& value, std::string_view key) {
  const JsonValue* member = value.is_object() ? value.find(key) : nullptr;
  return member != nullptr ? member->as_array() : nullptr;
}

const std::string* text_member(const JsonValue& value, std::string_view key) {
  const JsonValue* member = value.is_object() ? value.find(key) : nullptr;
  return member != nullptr ? member->as_string() : nullptr;
}

// The sketches of a document by feature id.
std::map<std::string, const JsonValue*> sketches(const JsonValue& document) {
  // The pointers lead into `document`, which must outlive the map. If two sketches share an id,
  // emplace keeps the first.
  std::map<std::string, const JsonValue*> out;
  if (const JsonArray* features = list_member(document, "features")) {
    for (const JsonValue& f : *features) {
      const std::string* id = text_member(f, "id");
      const std::string* type = text_member(f, "type");
      if (id != nullptr && type != nullptr && *type == "sketch") out.emplace(*id, &f);
    }
  }
  return out;
}

std::string describe_dimension(const JsonValue& d, std::size_t position) {
  const std::string* id = text_member(d, "id");
  const std::string* type = text_member(d, "type");
  std::vector<std::string> refs;
  if (const JsonArray* list = list_member(d, "refs")) {
    for (const JsonValue& r : *list) refs.push_back(r.is_string() ? *r.as_string() : json::to_compact_text(r));
  }
  const JsonValue* value = d.is_object() ? d.find("value") : nullptr;
  // Text is shown without quotes, other values as compact JSON. A dimension without an id at index
  // 2 reads "dimensions[2] (length of l1 = w)".
  const std::string shown = value == nullptr ? "?" : value->is_string() ? *value->as_string() : json::to_compact_text(*value);
  return fmt::format("{} ({} of {} = {})", id ? *id : fmt::format("dimensions[{}]", position), type ? *type : "?",
                     fmt::join(refs, ", "), shown);
}

}  // namespace

std::vector<std::string> parameter_names(const JsonValue& document) {
  std::vector<std::string> out;
  if (const JsonArray* parameters = list_member(document, "parameters")) {
    for (const JsonValue& p : *parameters) {
      if (const std::string* name = text_member(p, "name")) out.push_back(*name);
    }
  }
  return out;
}

std::set<std::string> driving_parameters(const JsonValue& document) {
  std::set<std::string> used;
  if (const JsonArray* features = list_member(document, "features")) {
    // This also picks up words that are no parameters, such as function names. They do no harm,
    // because the search below starts only from names found in `depends`.
    for (const JsonValue& f : *features) collect_expression_names(f, used);
  }
  // Each parameter's own expression, by name.
  std::map<std::string, std::set<std::string>> depends;
  if (const JsonArray* parameters = list_member(document, "parameters")) {
    for (const JsonValue& p : *parameters) {
      const std::string* name = text_member(p, "name");
      if (name == nullptr) continue;
      // The entry is made even when there is no value to read, because the keys of `depends` also
      // serve as the set of known parameters.
      std::set<std::string>& names = depends[*name];
      if (const JsonValue* value = p.find("value")) collect_expression_names(*value, names);
    }
  }
  std::set<std::string> driving;
  std::vector<std::string> pending;
  for (const auto& [name, names] : depends) {
    if (used.contains(name)) pending.push_back(name);
  }
  // With h = "w * 2" and a feature that uses only h, the first round takes h and queues w, and the
  // second takes w, so both drive. A failed insert means the name was handled before, which also
  // ends the loop for parameters that refer to each other.
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (!driving.insert(name).second) continue;
    for (const std::string& n : depends[name]) {
      if (depends.contains(n) && !driving.contains(n)) pending.push_back(n);
    }
  }
  return driving;
}

std::vector<std::string> removed_sketch_dimensions(const JsonValue& before, const JsonValue& after) {
  std::vector<std::string> out;
  const auto earlier = sketches(before);
  const auto later = sketches(after);
  for (const auto& [id, sketch] : earlier) {
    const auto kept = later.find(id);
    if (kept == later.end()) continue;  // the sketch itself went: that says enough
    const JsonArray* was = list_member(*sketch, "dimensions");
    if (was == nullptr) continue;
    static const JsonArray kNone;
    const JsonArray* now = list_member(*kept->second, "dimensions");
    if (now == nullptr) now = &kNone;
    // A later dimension can stand for one earlier one at most: two equal dimensions without ids
    // before and one after leave one reported.
    std::vector<bool> matched(now->size(), false);
    for (std::size_t i = 0; i < was->size(); ++i) {
      const JsonValue& d = (*was)[i];
      const std::string* did = text_member(d, "id");
      bool found = false;
      for (std::size_t j = 0; j < now->size() && !found; ++j) {
        if (matched[j]) continue;
        const std::string* nid = text_member((*now)[j], "id");
        // An id alone decides the match, so a dimension whose value changed still counts as kept.
        // Without an id, the whole JSON value must be equal.
        found = did != nullptr ? (nid != nullptr && *nid == *did) : (nid == nullptr && (*now)[j] == d);
        if (found) matched[j] = true;
      }
      if (!found) out.push_back(fmt::format("{} {}", id, describe_dimension(d, i)));
    }
  }
  return out;
}

}  // namespace lv::mcp::modeling
