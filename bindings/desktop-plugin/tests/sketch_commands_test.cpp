/*
 * Sends the sketch commands through the loopback to a part that is really open, and checks their
 * replies down to member order and number format. Solving and editing work on the sketch given in
 * the arguments, so they answer without touching the part, while the DXF export reads a stored
 * sketch by its id. Two tests go below the commands, to the argument reader and the reply writer,
 * for forms that are hard to reach from outside. The export is read back by a separate Python
 * library, so the written file is not judged by the code that wrote it.
 */
#include "bindings/desktop-plugin/sketch_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::parse_json;
using Kind = LoggedMessage::Kind;

// A closed 10 by 5 rectangle whose corners meet only by their coordinates, with no constraints.
// The text must begin with its brace, since other code here cuts off that one character to put id
// and type in front.
constexpr std::string_view kRectangle =
    R"({"plane": {"base": "XY"}, "entities": [{"type": "line", "id": "l1", "start": [0, 0], "end": [10, 0]},
        {"type": "line", "id": "l2", "start": [10, 0], "end": [10, 5]},
        {"type": "line", "id": "l3", "start": [10, 5], "end": [0, 5]},
        {"type": "line", "id": "l4", "start": [0, 5], "end": [0, 0]}]})";

// The solved rectangle, free to move: every reply member that is always
// written, in order, and none of the optional ones but the frame.
constexpr std::string_view kRectangleSolve =
    R"("entities":[{"type":"line","id":"l1","start":[0,0],"end":[10,0]},)"
    R"({"type":"line","id":"l2","start":[10,0],"end":[10,5]},)"
    R"({"type":"line","id":"l3","start":[10,5],"end":[0,5]},)"
    R"({"type":"line","id":"l4","start":[0,5],"end":[0,0]}],)"
    R"("status":"under_constrained","solved":true,"dof":16,"underConstrained":["l1","l2","l3","l4"],)"
    R"("iterations":0,"maxResidual":0.0,"regions":1,)"
    R"("frame":{"origin":[0.0,0.0,0.0],"uAxis":[1.0,0.0,0.0],"vAxis":[0.0,1.0,0.0],"normal":[0.0,0.0,1.0]})";

// A state with one open part whose only feature is the rectangle, stored as sketch s1, and a
// loopback on that state.
struct OpenPart {
  OpenPart()
      : state(testing::fresh_state()),
        id(document::testing::open_part(*state, document::testing::part_with(
                                                    std::string(R"([{"id": "s1", "type": "sketch", )") +
                                                    std::string(kRectangle).substr(1) + "]"))),
        loop(state) {}
  // The rest is a list of members without braces. It must not be empty, because a comma always
  // comes before it.
  std::string args(std::string_view rest) const { return "{\"modelId\": \"" + id + "\", " + std::string(rest) + "}"; }

  // The order of these members matters: opening the part needs the state, and the members are
  // initialised in the order they are declared.
  std::shared_ptr<document::LumovessaState> state;
  std::string id;
  Loopback loop;
};

TEST(SketchCommands, DragArgument) {
  // Goes through the same two stages as a command, parsing the text and then reading typed
  // arguments, but stops before any solving.
  const auto read = [](std::string_view text) {
    auto object = parse_args("solve_sketch", text);
    EXPECT_TRUE(object.has_value());
    return read_solve_sketch_args(Args("solve_sketch", *object));
  };
  // A missing drag and a null one mean the same: no drag.
  for (std::string_view given : {R"({"modelId": "m1", "sketch": 1})", R"({"modelId": "m1", "sketch": 1, "dragged": null})"}) {
    const auto args = read(given);
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_FALSE(args->dragged.has_value());
  }
  // Whole numbers are accepted as coordinates and become doubles. The optional grab stays empty
  // when it is not given.
  const auto ints = read(R"({"modelId": "m1", "sketch": 1, "dragged": {"entityId": "l1", "point": [1, 2]}})");
  ASSERT_TRUE(ints.has_value() && ints->dragged.has_value());
  EXPECT_EQ(ints->dragged->point, (part::Vec2{1.0, 2.0}));
  EXPECT_FALSE(ints->dragged->grab.has_value());

  // Refused by the argument reader: the reply is its text, before any job.
  OpenPart part;
  struct Case {
    std::string_view dragged;
    std::string_view reason;
  };
  // Too few and too many coordinates are worded differently. A drag given as an array is read by
  // position, so ["l1"] is refused for its length, 1 of 3, and not for being an array.
  const Case cases[] = {
      {R"({"entityId": "l1", "point": [10]})", "invalid length 1, expected an array of length 2"},
      {R"({"entityId": "l1", "point": [10, 5, 0]})", "invalid length 3, expected 2 elements in sequence"},
      {R"(["l1"])", "invalid length 1, expected struct DragSpec with 3 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dragged);
    const Reply r = part.loop.call("solve_sketch", part.args("\"sketch\": \"s1\", \"dragged\": " + std::string(c.dragged)));
    EXPECT_FALSE(r.ok);
    // The reply is a JSON string that names the argument, unlike the objects with code and message
    // that come from the solver.
    EXPECT_EQ(r.json, "\"invalid args `dragged` for command `solve_sketch`: " + std::string(c.reason) + "\"");
  }
}

TEST(SketchCommands, RepliesInMemberOrder) {
  OpenPart part;
  const std::string sketch = "\"sketch\": " + std::string(kRectangle);
  // No drag and a null drag must give the same text as each other. The third one names an entity
  // that the sketch does not have.
  for (std::string_view drag : {"", R"(, "dragged": null)", R"(, "dragged": {"entityId": "l9", "point": [1, 2]})"}) {
    const Reply r = part.loop.call("solve_sketch", part.args(sketch + std::string(drag)));
    if (drag.find("l9") != std::string_view::npos) {
      // A drag of an unknown entity is the solver's refusal.
      EXPECT_FALSE(r.ok);
      // A search that may only match at position 0 is a prefix test, so the code is fixed and the
      // solver's wording is left open.
      EXPECT_EQ(r.json.rfind(R"({"code":"bad_request","message":")", 0), 0u) << r.json;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.json;
    // The 16 degrees of freedom are four lines with two ends of two coordinates each. Nothing ties
    // the corners together, so every line is listed as under-constrained although one region is
    // found.
    EXPECT_EQ(r.json, "{" + std::string(kRectangleSolve) + "}");
  }
  // With no edits the reply is the plain solve with three lists in front, and these are written
  // even when empty.
  const Reply edited = part.loop.call("edit_sketch", part.args(sketch + R"(, "edits": [])"));
  ASSERT_TRUE(edited.ok) << edited.json;
  EXPECT_EQ(edited.json, R"({"constraints":[],"dimensions":[],"created":[],)" + std::string(kRectangleSolve) + "}");

  // One edit may be given as an object without an array around it. Only the first four names are
  // compared, as the solved values are not the point here.
  const Reply filleted =
      part.loop.call("edit_sketch", part.args(sketch + R"(, "edits": {"edit": "fillet", "corner": "l1.end", "radius": 2})"));
  ASSERT_TRUE(filleted.ok) << filleted.json;
  const auto names = lv_json_member_names(filleted.json);
  // Must hold before the range of four names is taken, which would otherwise run past the end.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 4)),
            (std::vector<std::string>{"constraints", "dimensions", "created", "entities"}));

  // Two lengths that cannot both hold: an answer with the solver's verdict.
  const Reply conflict = part.loop.call(
      "solve_sketch", part.args(R"("sketch": {"plane": {"base": "XY"},
          "entities": [{"type": "line", "id": "l1", "start": [0, 0], "end": [10, 0]}],
          "dimensions": [{"id": "d1", "type": "length", "refs": ["l1"], "value": 3},
                         {"id": "d2", "type": "length", "refs": ["l1"], "value": 4}]})"));
  // Lengths 3 and 4 on the same line contradict each other, yet the call succeeds: the conflict is
  // a result in solved and message, not an error reply.
  ASSERT_TRUE(conflict.ok) << conflict.json;
  const json::JsonValue v = parse_json(conflict.json);
  EXPECT_EQ(*v.find("solved")->as_bool(), false);
  EXPECT_NE(v.find("message"), nullptr);
}

// Fills the reply structure by hand, to reach combinations that a single solve would hardly give.
TEST(SketchCommands, WriterOmitsAndNulls) {
  document::PartSketchEdit edit;
  edit.notes = {"removed relations that no longer apply: c1"};
  edit.created = {"a1"};
  // A reference, so what is set through s ends up in the edit that is written.
  document::PartSketchSolve& s = edit.solve;
  s.verdict.status = part::SolveStatus::OverConstrained;
  s.verdict.solved = true;
  s.verdict.redundant = {"c2"};
  s.verdict.iterations = 3;
  s.verdict.max_residual = 1e-12;
  s.verdict.message = "redundant";
  s.profile_error = "profile 0 encloses no area";
  s.open_segments = {"l1"};
  s.frame_error = "unknown plane 'p9'";
  // JSON has no NaN, so that coordinate is written as null, and the whole number 2 becomes 2.0.
  // The outline t2 has no loops and keeps its entry with an empty list.
  s.outlines = {{"t1", {{{1.235, -0.063}, {std::numeric_limits<double>::quiet_NaN(), 2}}}}, {"t2", {}}};
  // Constraints, dimensions and entities appear though empty, while underConstrained and frame
  // were never filled and are left out. With no frame the reason stands in frameError.
  EXPECT_EQ(sketch_edit_text(edit),
            R"({"constraints":[],"dimensions":[],"created":["a1"],"notes":["removed relations that no longer apply: c1"],)"
            R"("entities":[],"status":"over_constrained","solved":true,"dof":0,"redundant":["c2"],"iterations":3,)"
            R"("maxResidual":1e-12,"message":"redundant","regions":0,"profileError":"profile 0 encloses no area",)"
            R"("openSegments":["l1"],"frameError":"unknown plane 'p9'",)"
            R"("outlines":[{"id":"t1","loops":[[[1.235,-0.063],[null,2.0]]]},{"id":"t2","loops":[]}]})");
}

// Most cases are wrong in more than one way, and the reply shows which fault is found first.
TEST(SketchCommands, ErrorsAndTheirOrder) {
  OpenPart part;
  struct Case {
    std::string_view command;
    std::string args;
    std::string reply;
  };
  const std::string rect(kRectangle);
  // A missing argument comes first, as a plain string. Then the sketch is checked, then the edits,
  // and the model last: m9 is not open in any case, but is reported only once everything else is
  // right. The sketch must be given in full, so the id "s1" alone is refused.
  const Case cases[] = {
      {"edit_sketch", R"({"modelId": "m9", "sketch": {"id": "s1", "plane": {"base": "XY"}}, "edits": 1})",
       R"({"code":"bad_request","message":"invalid sketch: unknown field `id`, expected one of `plane`, `profiles`, `entities`, `constraints`, `dimensions`"})"},
      {"solve_sketch", R"({"modelId": "m9", "sketch": "s1"})",
       R"({"code":"bad_request","message":"invalid sketch: invalid type: string \"s1\", expected struct Sketch"})"},
      {"solve_sketch", R"({"modelId": "m9", "sketch": {"type": "extrude", "sketch": "s1", "distance": 5}})",
       R"({"code":"bad_request","message":"expected a sketch feature, got a extrude"})"},
      {"edit_sketch", R"({"modelId": "m9", "sketch": )" + rect + R"(, "edits": "trim"})",
       R"({"code":"bad_request","message":"edits must be an edit object or an array of them"})"},
      {"edit_sketch", R"({"modelId": "m9", "sketch": )" + rect + R"(, "edits": []})",
       R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {"edit_sketch", R"({"modelId": "m9", "sketch": )" + rect + "}",
       R"("invalid args `edits` for command `edit_sketch`: command edit_sketch missing required key edits")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply r = part.loop.call(std::string(c.command), c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, c.reply);
  }
}

// Solving and editing are previews. Revision, dirty flag, undo history and document must be the
// same afterwards.
TEST(SketchCommands, PartIsNeverChanged) {
  OpenPart part;
  auto open = document::part_document_by_id(part.state->registry, part.id);
  ASSERT_TRUE(open.has_value());
  const auto snapshot = [&] {
    // The shared lock covers the reading of all four values and is released on return, before the
    // next command runs.
    const std::shared_lock lock((*open)->state_mutex);
    return std::tuple((*open)->state.revision, document::part_is_dirty((*open)->state),
                      (*open)->state.undo_history.size(), (*open)->state.document);
  };
  const auto before = snapshot();
  // Here the sketch has a type and is read as a whole feature, so its id is allowed. Without the
  // type, id is refused as an unknown field.
  const std::string record = R"("sketch": {"id": "s1", "type": "sketch", )" + std::string(kRectangle).substr(1);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(part.loop.call("solve_sketch", part.args(record + R"(, "dragged": {"entityId": "l2.end", "point": [12, 6]})")).ok);
    ASSERT_TRUE(part.loop.call("edit_sketch", part.args(record + R"(, "edits": {"edit": "delete", "entities": ["l4"]})")).ok);
  }
  EXPECT_EQ(snapshot(), before);
  // Nothing but replies may go out: an event would tell the page of a change that did not happen.
  for (const LoggedMessage& m : part.loop.messages()) EXPECT_EQ(m.kind, Kind::Reply);
}

// Runs a command through the shell and returns what it printed. Error output is merged in, so a
// Python failure shows up in the comparison. If the command cannot be started the result is empty.
std::string run_reader(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(SketchCommands, ExportSketchDxf) {
  testing::TempFolder folder;
  OpenPart part;
  // Asked for without an extension. The export adds .dxf, so the path given and the path written
  // differ.
  const fs::path asked = folder.path / "outline";
  const fs::path written = folder.path / "outline.dxf";
  const auto args = [&](std::string_view model, std::string_view sketch) {
    return "{\"modelId\": \"" + std::string(model) + "\", \"sketchId\": \"" + std::string(sketch) +
           "\", \"path\": \"" + asked.string() + "\"}";
  };

  // The grant is asked of the file that would be written.
  part.loop.app()->paths->grant_path(asked.string(), false);
  // Only the path without the extension is granted so far, and that does not cover outline.dxf.
  const Reply refused = part.loop.call("export_sketch_dxf", args(part.id, "s1"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json,
            R"({"code":"bad_request","message":"this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: choose the file again"})");
  EXPECT_FALSE(fs::exists(written));

  part.loop.app()->paths->grant_path(written.string(), false);
  // Both the model and the sketch id are wrong here, and the model is reported first.
  EXPECT_EQ(part.loop.call("export_sketch_dxf", args("m9", "zz")).json,
            R"({"code":"not_found","message":"no open model with id 'm9'"})");
  EXPECT_EQ(part.loop.call("export_sketch_dxf", args(part.id, "zz")).json,
            R"({"code":"bad_request","message":"no feature with id 'zz'"})");
  // Neither failure may leave a file behind, even though writing is now allowed.
  EXPECT_FALSE(fs::exists(written));

  const Reply exported = part.loop.call("export_sketch_dxf", args(part.id, "s1"));
  ASSERT_TRUE(exported.ok) << exported.json;
  // The reply gives the path with the extension added, and bytes must match the size on disk.
  EXPECT_EQ(exported.json, "{\"path\":\"" + written.string() + "\",\"bytes\":" + std::to_string(fs::file_size(written)) + "}");
  // Read back by an independent reader.
  const std::string script = (folder.path / "check.py").string();
  {
    // The script sorts the lines and rounds their coordinates to six places, so the order of
    // entities in the file does not matter. It needs the ezdxf package for the system's Python.
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "import sys, ezdxf\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "lines = sorted((round(e.dxf.start.x, 6), round(e.dxf.start.y, 6), round(e.dxf.end.x, 6), round(e.dxf.end.y, 6))"
        " for e in doc.modelspace().query('LINE'))\n"
        "print(doc.dxfversion, len(doc.modelspace()), lines)\n",
        f);
    // Closing writes out the buffer, so the script is complete before Python opens it.
    std::fclose(f);
  }
  // The count of 4 covers everything in the model space, so the file holds the four sides and
  // nothing else. Each side keeps its direction, as in (10, 5) to (0, 5).
  EXPECT_EQ(run_reader("/usr/bin/python3 " + script + " " + written.string()),
            "AC1009 4 [(0.0, 0.0, 10.0, 0.0), (0.0, 5.0, 0.0, 0.0), (10.0, 0.0, 10.0, 5.0), (10.0, 5.0, 0.0, 5.0)]\n");
  for (const LoggedMessage& m : part.loop.messages()) EXPECT_EQ(m.kind, Kind::Reply);
}

}  // namespace
}  // namespace lv::desktop_plugin
