/*
 * Pins down the exact text an AI client reads when a call to the desktop app fails. Each case
 * builds a ControlCallError, either locally by kind or as a coded reply from the desktop, passes
 * it through tool_error and compares the whole resulting string. That string is built in a fixed
 * order: a lead with the code and message, then optionally the place of failure, a hint and the
 * caller's note, each on a new line. The later tests check the hint lookups on their own and the
 * log line written along the way.
 */
#include "ai/mcp-server/src/server/tool_error.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/tests/control_peer.hpp"

namespace lv::mcp {
namespace {

using control::ControlCallError;
using control::ControlErrorKind;

// Both expectations are non-fatal, so a wrong result is reported and the read still goes on. An
// empty content list or a non-text item then throws from at() or std::get, which also fails the
// test.
std::string text(const protocol::ToolResult& r) {
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.content.size(), 1u);
  return std::get<protocol::TextContent>(r.content.at(0)).text;
}

// Stands in for an error the desktop sent back. The op argument is a zero-based index and prints
// unchanged, so 2 becomes "operations[2]" and 0 is still a real place, not a missing one.
ControlCallError remote(std::string code, std::string message, std::optional<std::string> hint = std::nullopt,
                        std::optional<std::string> feature = std::nullopt, std::optional<std::uint64_t> op = std::nullopt) {
  return ControlCallError::from_remote({std::move(code), std::move(message), std::move(hint), std::move(feature), op});
}

// Expected only when the code is "geometry" and the modeling flag is true. The same code with the
// flag false gives the shorter advice to report the message to the user.
constexpr std::string_view kGeometryModeling =
    "A feature could not be built. Common causes: fillet/chamfer larger than the faces next to the edge allow; an "
    "edge selector that matches no edges; a cut, hole or pattern that misses the body; an open or self-intersecting "
    "sketch profile; a parameter value that makes a size zero or negative. Change that feature (smaller radius, "
    "different selector or position), or send it in a smaller batch to isolate it.";

TEST(ToolError, TextsByKind) {
  struct Case {
    const char* name;
    ControlCallError error;
    bool modeling;
    // An empty note adds nothing, while a note of three spaces is still appended on its own line.
    // An error's own hint differs: a blank one gives way to the standard hint for its code, and a
    // non-blank one is printed with its spaces kept.
    std::optional<std::string_view> note;
    std::string expected;
  };
  // Remote messages are trimmed, so " fillet failed \n" prints as "fillet failed", and an empty
  // one prints as "(no message)". With an index and a feature both given, the two share one
  // "Failed at" line.
  const Case cases[] = {
      {"not running", ControlCallError::app_not_running(), false, "a note",
       "Lumovessa is not running. Ask the user to open the Lumovessa app, then try again.\na note"},
      {"bad request", ControlCallError::with(ControlErrorKind::BadRequest, "path is empty"), true, std::nullopt,
       "Invalid arguments [bad_request]: path is empty"},
      {"place of failure", remote("geometry", " fillet failed \n", std::nullopt, "f3", 2), true, std::nullopt,
       "Lumovessa error [geometry]: fillet failed\nFailed at: operations[2], feature \"f3\"\nHint: " +
           std::string(kGeometryModeling)},
      {"geometry, general", remote("geometry", "boom"), false, std::nullopt,
       "Lumovessa error [geometry]: boom\nHint: The geometry kernel could not process this model. Report the "
       "message to the user."},
      {"index alone", remote("bad_request", "", std::nullopt, std::nullopt, 0), false, std::nullopt,
       "Lumovessa error [bad_request]: (no message)\nFailed at: operations[0]\nHint: Check the tool arguments "
       "against the tool's input schema and retry."},
      {"feature alone", remote("conflict", "x", std::nullopt, "e1"), false, std::nullopt,
       "Lumovessa error [conflict]: x\nFailed at: feature \"e1\""},
      {"blank own hint", remote("not_found", "no open model with id 'm9'", "   "), true, std::nullopt,
       "Lumovessa error [not_found]: no open model with id 'm9'\nHint: No such model, feature or body. Call "
       "list_models for model ids and get_part for feature and body ids; never guess ids."},
      {"own hint untrimmed", remote("io", "m", " use another path "), false, std::nullopt,
       "Lumovessa error [io]: m\nHint:  use another path "},
      {"timeout", ControlCallError::timeout("apply_operations", 180), true, "   ",
       "Error [timeout]: Lumovessa did not answer `apply_operations` within 180 s\nHint: The app took too long "
       "(large model or busy UI). Wait a moment and retry once; for render_views try fewer views or a smaller size. "
       "After a time-out of open_step_file do not open the file again: it may still be opening (see "
       "lumovessa_status busy / operation_status); opening twice only loads a second copy.\n   "},
      {"send failed", ControlCallError::with(ControlErrorKind::SendFailed, "Broken pipe"), false, "",
       "Error [connection_lost]: could not send the request to Lumovessa (Broken pipe)\nHint: Lumovessa may have "
       "quit, crashed or restarted. Call lumovessa_status to check; if it is not running, ask the user to reopen "
       "it."},
      {"io", ControlCallError::with(ControlErrorKind::Io, "/s: Permission denied"), false, std::nullopt,
       "Error [io]: cannot connect to Lumovessa: /s: Permission denied\nHint: Make sure Lumovessa runs as the same "
       "OS user as the AI client, then retry."},
      {"unsupported", remote("unsupported", "no"), false, std::nullopt,
       "Lumovessa error [unsupported]: no\nHint: Lumovessa opens STEP (.step/.stp) files, Lumovessa parts (.lvcad), "
       "assemblies (.lvasm) and drawings (.lvdrw); DXF files are imported with import_dxf. Parametric editing works "
       "on parts only (create one with new_part, or convert_to_part for a STEP model)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(tool_error(c.error, c.modeling, c.note)), c.expected);
  }
}

TEST(ToolError, EveryKindHasItsHintAndCode) {
  const std::pair<ControlErrorKind, std::string_view> kinds[] = {
      {ControlErrorKind::BadControlFile, "bad_control_file"}, {ControlErrorKind::IncompatibleVersion, "incompatible_version"},
      {ControlErrorKind::Unauthorized, "unauthorized"},       {ControlErrorKind::ConnectionLost, "connection_lost"},
      {ControlErrorKind::ProtocolError, "protocol_error"},
  };
  for (const auto& [kind, code] : kinds) {
    SCOPED_TRACE(code);
    const std::string t = text(tool_error(ControlCallError::with(kind, "d")));
    EXPECT_TRUE(t.starts_with(fmt::format("Error [{}]: ", code))) << t;
    // The 7 is the length of "\nHint: ", so the comparison covers everything after that marker to
    // the end of the text. Dereferencing kind_hint requires that each kind in the table has a
    // hint.
    EXPECT_EQ(t.substr(t.find("\nHint: ") + 7), *kind_hint(kind));
  }
  // No hint for this code means no "Hint:" line at all, as the "feature alone" case above shows.
  EXPECT_EQ(remote_code_hint("conflict", false), std::nullopt);
  // Codes match case-sensitively, so a capital letter is enough to lose the hint.
  EXPECT_EQ(remote_code_hint("Geometry", true), std::nullopt);
  // A time-out reported by the desktop gets the same advice as one detected on this side.
  EXPECT_EQ(remote_code_hint("timeout", true), kind_hint(ControlErrorKind::Timeout));
}

TEST(ToolError, LogsTheCodeAndNeverTheMessageAsCode) {
  // The capture has to exist before the failing call, because the line is logged while tool_error
  // runs.
  test::LogCapture logs("info");
  (void)tool_error(remote("busy", "still editing"));
  EXPECT_TRUE(logs.contains("INFO lumovessa_mcp::server: tool error: Lumovessa error [busy]: still editing code=\"busy\""))
      << logs.text();
}

}  // namespace
}  // namespace lv::mcp
