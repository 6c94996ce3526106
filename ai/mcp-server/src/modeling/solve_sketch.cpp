/*
 * Turns the sketch argument into the object to send, and a solver reply into a one-line verdict
 * followed by the reply's own members. The verdict is pieced together from optional reply members,
 * so a missing one shortens the line or reads as zero instead of failing.
 */
#include "ai/mcp-server/src/modeling/solve_sketch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/string_items.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::mcp::modeling {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonObject;
using json::JsonValue;

// The member's text items joined by ", "; empty when it is no array.
std::string id_list(const JsonValue& reply, std::string_view member) {
  const JsonValue* v = reply.find(member);
  if (v == nullptr || !v->is_array()) return {};
  return fmt::format("{}", fmt::join(format::string_items(*v->as_array()), ", "));
}

}  // namespace

// A text is unpacked once only: one that holds a JSON string which itself contains an object is
// refused like any other non-object.
std::expected<JsonObject, ControlCallError> solve_sketch_object(const JsonValue& sketch) {
  JsonValue object = sketch;
  if (const std::string* text = sketch.as_string()) {
    auto read = json::read_raw_json_value(*text);
    // Text that does not parse becomes null, so it ends in the same error as a value of the wrong
    // type.
    object = read ? std::move(*read) : JsonValue();
  }
  if (JsonObject* o = object.as_object()) return std::move(*o);
  return std::unexpected(ControlCallError::with(
      ControlErrorKind::BadRequest,
      "`sketch` must be a sketch feature object, e.g. {\"type\": \"sketch\", \"plane\": {\"base\": \"XY\"}, "
      "\"entities\": [...], \"constraints\": [...], \"dimensions\": [...]}"));
}

// Status picks the opening, and a missing or unknown status lands in the last branch. For example,
// under_constrained with dof 2, underConstrained p1 and p2 and regions 1 gives "Under-constrained:
// 2 degree(s) of freedom left (can move: p1, p2); 1 closed region(s)".
std::string sketch_verdict(const JsonValue& reply) {
  const JsonValue* status_value = reply.find("status");
  const std::string status = status_value && status_value->is_string() ? *status_value->as_string() : std::string();
  const bool solved = format::true_member(reply, "solved");
  std::string line;
  if (status == "fully_constrained") {
    line = "Fully constrained";
  } else if (status == "under_constrained") {
    // This test has to come before the next: over-constrained yet solved means redundant
    // constraints, unsolved means conflicting ones.
    line = fmt::format("Under-constrained: {} degree(s) of freedom left (can move: {})",
                       format::unsigned_member(reply, "dof").value_or(0), id_list(reply, "underConstrained"));
  } else if (status == "over_constrained" && solved) {
    line = fmt::format("Over-constrained: redundant {}", id_list(reply, "redundant"));
  } else if (status == "over_constrained") {
    line = fmt::format("NOT solvable: conflicting {}", id_list(reply, "conflicting"));
  } else {
    line = "NOT solvable: the constraints cannot be satisfied";
  }
  line += fmt::format("; {} closed region(s)", format::unsigned_member(reply, "regions").value_or(0));
  const JsonValue* open = reply.find("openSegments");
  if (open != nullptr && open->is_array() && !open->as_array()->empty()) {
    line += "; open (not closed) segments: " + id_list(reply, "openSegments");
  }
  const JsonValue* profile_error = reply.find("profileError");
  if (profile_error != nullptr && profile_error->is_string()) line += "; profile error: " + *profile_error->as_string();
  return line;
}

// A reply that is no object gives an answer with the summary alone.
std::string solve_answer_text(const JsonValue& reply) {
  JsonObject answer;
  answer.insert("summary", sketch_verdict(reply));
  // A reply member named `summary` replaces the verdict.
  if (const JsonObject* o = reply.as_object()) {
    for (const auto& m : *o) answer.insert(m.key, m.value);
  }
  return format::reply_json_text(JsonValue(std::move(answer)));
}

}  // namespace lv::mcp::modeling
