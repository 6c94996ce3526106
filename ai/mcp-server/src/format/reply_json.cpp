/*
 * Writes a JSON value as indented text by recursion, appending to one string. Object members are
 * ordered through two tables of names, with names from neither table placed between them. A list
 * of plain values is tried on one line first and falls back to one element per line. Strings,
 * numbers, booleans and null end the recursion.
 */
#include "ai/mcp-server/src/format/reply_json.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "kernel/core/reply_number.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::format {

namespace {

using json::JsonValue;

// Leading names, in order: their position is their order number.
constexpr std::array<std::string_view, 54> kLeading = {
    "running",     "appVersion", "kernel",       "uiReady",   "mcpServerVersion", "note",
    "count",       "openModelCount", "modelId",  "bodyId",    "bodyName",         "id",
    "op",          "type",       "name",         "value",     "unit",             "kind",
    "revision",    "applied",    "errors",       "status",    "message",          "path",
    "bytes",       "format",     "sourcePath",   "units",     "bodyCount",        "totals",
    "bbox",        "min",        "max",          "size",      "faceCount",        "edgeCount",
    "triangleCount", "volume",   "volumeCm3",    "volumeNote", "area",            "centerOfMass",
    "material",    "density",    "density_g_cm3", "mass",     "mass_g",           "mass_kg",
    "appearance",  "length",     "loadMs",       "warnings",  "warningsOmitted",  "notices"};

// Trailing names, from order number 1000 on.
constexpr std::array<std::string_view, 9> kTrailing = {
    "parameters", "features", "featureStatus", "changes", "models", "items", "bodies", "bodiesOmitted", "document"};

// Must stay above the last leading position (53) and below the trailing start (1000), or names in
// no table would mix with a table's names.
constexpr int kOtherOrder = 500;
constexpr int kTrailingOrder = 1000;
// A list of plain values stays on one line while its one-line text is at
// most this many bytes.
constexpr std::size_t kOneLineListBytes = 100;

void indent(std::string& out, std::size_t levels) { out.append(2 * levels, ' '); }

// Compact text of a plain value.
void write_plain(const JsonValue& v, std::string& out) {
  // Only doubles take the reply number form. Integers fall through to the compact writer and keep
  // all their digits.
  if (const json::JsonNumber* n = v.as_number()) {
    if (const double* d = std::get_if<double>(n)) {
      core::append_reply_number(out, *d);
      return;
    }
  }
  if (const std::string* s = v.as_string()) {
    json::append_json_string(out, *s);
    return;
  }
  json::append_json(out, v);
}

bool is_plain(const JsonValue& v) { return !v.is_array() && !v.is_object(); }

}  // namespace

// "modelId" gives 8, "bodies" gives 1006 and a name in neither table gives 500.
int reply_key_order(std::string_view name) {
  for (std::size_t i = 0; i < kLeading.size(); ++i) {
    if (kLeading[i] == name) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < kTrailing.size(); ++i) {
    if (kTrailing[i] == name) return kTrailingOrder + static_cast<int>(i);
  }
  return kOtherOrder;
}

// The opening bracket is written without indentation, because the caller has already placed the
// key or the indentation before it. Only inner lines and the closing bracket are indented here.
void write_reply_json(const JsonValue& value, std::size_t depth, std::string& out) {
  if (const json::JsonObject* object = value.as_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    // The object keeps its members in byte order of their names, so a
    // stable sort by order number leaves equal numbers in byte order.
    std::vector<const json::JsonMember*> members;
    members.reserve(object->size());
    for (const json::JsonMember& m : *object) members.push_back(&m);
    // Sorts pointers, so the constant input stays as it is and no member is copied. Members
    // "alpha", "name" and "zeta" come out as "name" (14), "alpha", "zeta" (both 500).
    std::stable_sort(members.begin(), members.end(), [](const json::JsonMember* a, const json::JsonMember* b) {
      return reply_key_order(a->key) < reply_key_order(b->key);
    });
    out += "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
      indent(out, depth + 1);
      json::append_json_string(out, members[i]->key);
      out += ": ";
      write_reply_json(members[i]->value, depth + 1, out);
      if (i + 1 < members.size()) out += ',';
      out += '\n';
    }
    indent(out, depth);
    out += '}';
    return;
  }
  if (const json::JsonArray* array = value.as_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    // One nested container is enough to break the outer list: [[1, 2], [3, 4]] puts each inner
    // pair on its own line.
    if (std::all_of(array->begin(), array->end(), is_plain)) {
      // Each element's text plus two bytes (", " or the brackets) is the
      // one-line length.
      std::string line = "[";
      bool fits = true;
      for (std::size_t i = 0; i < array->size(); ++i) {
        if (i > 0) line += ", ";
        write_plain((*array)[i], line);
        // The added one is the closing bracket: 99 bytes so far make 100 and fit, 100 make 101 and
        // do not. Testing after each element stops a long list early.
        if (line.size() + 1 > kOneLineListBytes) {
          fits = false;
          break;
        }
      }
      if (fits) {
        out += line;
        out += ']';
        return;
      }
    }
    // Reached with nothing of the one-line attempt in the output, since that was built in a
    // separate string.
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      indent(out, depth + 1);
      write_reply_json((*array)[i], depth + 1, out);
      if (i + 1 < array->size()) out += ',';
      out += '\n';
    }
    indent(out, depth);
    out += ']';
    return;
  }
  write_plain(value, out);
}

std::string reply_json_text(const JsonValue& value) {
  std::string out;
  write_reply_json(value, 0, out);
  return out;
}

}  // namespace lv::mcp::format
