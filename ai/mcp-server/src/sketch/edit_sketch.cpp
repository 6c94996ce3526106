/*
 * Settles the two loosely typed arguments of a sketch edit and words its reply. The settling
 * functions return either a usable value or a BadRequest refusal, so a caller can stop before it
 * sends the edit. When the sketch argument settles to an id, the caller fetches the document and
 * passes the reply to the lookup here, which hands back a copy of the stored feature. No state is
 * kept between calls.
 */
#include "ai/mcp-server/src/sketch/edit_sketch.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::mcp::sketch {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonObject;
using json::JsonValue;

ControlCallError sketch_refusal(std::string message) {
  return ControlCallError::with(ControlErrorKind::BadRequest, std::move(message));
}

// JSON text as a value; text that does not read counts as null.
JsonValue read_or_null(const std::string& text) {
  // The reader's own error is dropped, so callers refuse broken JSON with the same message as a
  // value of the wrong type.
  auto v = json::read_raw_json_value(text);
  return v ? std::move(*v) : JsonValue();
}

}  // namespace

std::expected<SketchArgument, ControlCallError> settle_sketch_argument(const JsonValue& sketch) {
  JsonValue object;
  if (const std::string* text = sketch.as_string()) {
    const std::size_t first = text->find_first_not_of(core::kAsciiSpace);
    // Text that is empty or all white space also becomes an id and is refused only by the lookup.
    // The id keeps its white space: " s1" stays " s1" and will not match a stored "s1".
    if (first == std::string::npos || (*text)[first] != '{') return SketchId{*text};
    object = read_or_null(*text);
  } else {
    object = sketch;
  }
  // Null from unreadable text, arrays, numbers and booleans have no object here and fall through
  // to the refusal.
  if (JsonObject* o = object.as_object()) return std::move(*o);
  return std::unexpected(sketch_refusal("`sketch` must be a sketch feature object or a sketch id"));
}

std::expected<JsonObject, ControlCallError> find_stored_sketch(const JsonValue& document_reply, const std::string& id) {
  const JsonValue* document = document_reply.find("document");
  const JsonValue* features = document ? document->find("features") : nullptr;
  if (features != nullptr && features->is_array()) {
    for (const JsonValue& f : *features->as_array()) {
      const JsonValue* fid = f.find("id");
      // A feature without a text id is skipped, so one odd entry does not end the search.
      if (fid == nullptr || fid->as_string() == nullptr || *fid->as_string() != id) continue;
      // The first feature with the id decides, sketch or not.
      const JsonValue* type = f.find("type");
      // With features {id "a", type "extrude"} and {id "a", type "sketch"}, looking for "a" is
      // refused, because the break leaves before the second is seen.
      if (type != nullptr && type->as_string() != nullptr && *type->as_string() == "sketch") return *f.as_object();
      break;
    }
  }
  return std::unexpected(sketch_refusal(fmt::format("the part has no sketch with id '{}'", id)));
}

std::expected<JsonValue, ControlCallError> settle_edits(const JsonValue& edits) {
  JsonValue v = edits.is_string() ? read_or_null(*edits.as_string()) : edits;
  // Text is judged by what it reads as: "[]" passes as an empty array, while "3" or broken JSON is
  // refused. The members of each edit are not checked here.
  if (v.is_array() || v.is_object()) return v;
  return std::unexpected(sketch_refusal(
      "`edits` must be an array of edit objects, e.g. [{\"edit\": \"trim\", \"entity\": \"l2\", \"at\": [10, 0]}]"));
}

std::string edit_reply_text(const JsonValue& reply) {
  JsonValue r = reply;
  format::round_reply_numbers(r);
  if (JsonObject* o = r.as_object()) {
    // Only the top-level members of these names are removed.
    o->erase("frame");
    o->erase("outlines");
    const bool solves = format::true_member(r, "solved");
    // A reply that yields no unsigned `regions` is reported as 0 closed regions.
    const std::uint64_t regions = format::unsigned_member(r, "regions").value_or(0);
    o->insert("next", solves ? fmt::format("Edited sketch solves ({} closed region(s)). To keep it, write entities, "
                                           "constraints and dimensions back with apply_operations update_feature (or "
                                           "use the edit_sketch operation on the stored sketch).",
                                           regions)
                             : std::string("The edited sketch does not solve; see message/conflicting."));
  }
  return format::reply_json_text(r);
}

}  // namespace lv::mcp::sketch
