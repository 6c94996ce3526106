// save_part and export_model over the loopback: the grant is tested on the
// path the command writes, the checks come in their order, and the replies
// carry the written file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/model_commands.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "kernel/core/sha256.hpp"
#include "lv_test_json.hpp"
#include "lv_test_files.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::box_part;
using testing::fresh_state;
using testing::reply_value;
using testing::TempFolder;

constexpr std::string_view kFileNotGranted =
    R"({"code":"bad_request","message":"this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: choose the file again"})";

// No path and an empty format each leave their member out, so args_of("m9", std::nullopt) gives
// {"modelId": "m9"}. An empty path given as a string would be a different request, which is why
// one test spells that out by hand. The path is not escaped.
std::string args_of(std::string_view model, const std::optional<fs::path>& path, std::string_view format = "") {
  std::string out = "{\"modelId\": \"" + std::string(model) + "\"";
  if (path) out += ", \"path\": \"" + path->string() + "\"";
  if (!format.empty()) out += ", \"format\": \"" + std::string(format) + "\"";
  return out + "}";
}

// A request and the error it must be answered with.
struct Refusal {
  std::string args;
  std::string reply;
};

// N is deduced from the array, so a case can be added without a count. The calls share one
// loopback in order, and each reply must match as whole text.
template <std::size_t N>
void expect_refusals(Loopback& loop, const std::string& command, const Refusal (&cases)[N]) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply r = loop.call(command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, c.reply);
  }
}

// A new part with one committed edit: modified.
std::string edited_part(Loopback& loop) {
  const std::string id = *reply_value(loop.call("new_part", "{}")).find("modelId")->as_string();
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(loop.call("apply_operations", "{\"modelId\": \"" + id + R"(", "ops": [{"op": "rename_part", "name": "B"}]})").ok);
  return id;
}

// Asks through get_model, so each use adds a reply to the loopback's log; tests that count
// messages must allow for it.
bool dirty(Loopback& loop, std::string_view model) {
  return *reply_value(loop.call("get_model", args_of(model, std::nullopt))).find("dirty")->as_bool();
}

TEST(SavePart, TheGrantMustCoverTheFileWritten) {
  TempFolder folder;
  auto state = fresh_state();
  Loopback loop(state);
  const std::string id = edited_part(loop);
  const fs::path bare = folder.path / "model";
  const fs::path file = folder.path / "model.lvcad";

  // Granted /a/model does not let the page replace /a/model.lvcad.
  loop.app()->paths->grant_path(bare.string(), false);
  // The bare path itself is granted, but the save would go to model.lvcad, and that is the path
  // the grant has to cover.
  const Reply refused = loop.call("save_part", args_of(id, bare));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, kFileNotGranted);
  EXPECT_FALSE(fs::exists(file));

  loop.app()->paths->grant_path(file.string(), false);
  // Taken before the first dirty check, so the three messages expected below are that check's
  // reply, the save's and the second check's.
  const std::size_t logged = loop.messages().size();
  ASSERT_TRUE(dirty(loop, id));
  // The same bare path as before now succeeds, because the file it leads to has been granted.
  const Reply saved = loop.call("save_part", args_of(id, bare));
  const json::JsonValue v = reply_value(saved);
  EXPECT_EQ(lv_json_member_names(saved.json), (std::vector<std::string>{"path", "revision", "bytes", "sha256"}));
  const std::string text = test_support::read_file(file);
  // Size and hash are worked out from the file on disk, so the reply is held to what was really
  // written.
  core::Sha256 hash;
  hash.write(text);
  EXPECT_EQ(*v.find("path")->as_string(), file.string());
  // std::get throws unless the number is held as an unsigned integer, so a byte count sent as a
  // floating-point number fails too.
  EXPECT_EQ(std::get<std::uint64_t>(*v.find("bytes")->as_number()), text.size());
  EXPECT_EQ(*v.find("sha256")->as_string(), core::sha256_hex(hash.finish()));
  EXPECT_FALSE(dirty(loop, id));
  const auto messages = loop.messages();
  ASSERT_EQ(messages.size(), logged + 3);  // a save emits nothing
  for (std::size_t i = logged; i < messages.size(); ++i) EXPECT_EQ(messages[i].kind, LoggedMessage::Kind::Reply);
}

TEST(SavePart, RefusalsAndFailures) {
  TempFolder folder;
  auto state = fresh_state();
  // Opened from a file in a folder that is not there: its own file passes
  // the grant, and the write then fails.
  const std::string opened = document::testing::open_part(*state, box_part());
  Loopback loop(state);
  const std::string id = edited_part(loop);
  // The parent folder is never created. The grant goes by path alone, so the request passes it and
  // fails only at the write.
  const fs::path missing = folder.path / "missing" / "p.lvcad";
  loop.app()->paths->grant_path(missing.string(), false);
  // The pairs of cases fix the order of the checks: m9 without a path is answered with not_found,
  // so the model is looked up before the path is missed. An empty path counts as none. Both write
  // failures name the final file, as /nonexistent/p shows by coming back with .lvcad added.
  const Refusal cases[] = {
      {args_of(id, std::nullopt),
       R"({"code":"bad_request","hint":"the UI shows a Save dialog when no path is given","message":"save_part needs a path"})"},
      {R"({"modelId": ")" + id + R"(", "path": ""})",
       R"({"code":"bad_request","hint":"the UI shows a Save dialog when no path is given","message":"save_part needs a path"})"},
      {args_of("m9", std::nullopt), R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {args_of(id, folder.path / "elsewhere.lvcad"), std::string(kFileNotGranted)},
      {args_of(id, "relative.lvcad"), std::string(kFileNotGranted)},
      {args_of(id, missing),
       R"({"code":"io","message":"cannot write )" + missing.string() + R"(: No such file or directory"})"},
      {args_of(opened, "/nonexistent/p"),
       R"({"code":"io","message":"cannot write /nonexistent/p.lvcad: No such file or directory"})"},
      {R"({"path": "/a/b.lvcad"})",
       R"("invalid args `modelId` for command `save_part`: command save_part missing required key modelId")"},
  };
  expect_refusals(loop, "save_part", cases);
  // A failed save must leave the part modified, or the user's unsaved edit would look saved.
  EXPECT_TRUE(dirty(loop, id));
  // Saving does not create missing folders.
  EXPECT_FALSE(fs::exists(folder.path / "missing"));
}

TEST(ExportModel, PathFirstThenFormatThenTheJob) {
  TempFolder folder;
  auto state = fresh_state();
  Loopback loop(state);
  const std::string id = document::testing::open_part(*state, box_part());
  const fs::path granted = folder.path / "out.step";
  loop.app()->paths->grant_path(granted.string(), false);
  const std::string unknown =
      R"x({"code":"bad_request","message":"unknown export format 'iges' (use \"step\", \"stl\", \"3mf\" or \"obj\")"})x";
  // Each case that breaks two rules shows which is tested first: an ungranted path with IGES gets
  // the grant's refusal, while IGES without a path gets the format's, ahead of the missing path.
  // An empty format is left out by args_of, so the last case is refused as a missing key.
  const Refusal cases[] = {
      {args_of(id, folder.path / "other.step", "IGES"), std::string(kFileNotGranted)},
      {args_of(id, folder.path / "other.step", "step"), std::string(kFileNotGranted)},
      {args_of(id, granted, "IGES"), unknown},
      {args_of(id, std::nullopt, "IGES"), unknown},
      // The grant covers out.step, not out.step.stl.
      {args_of(id, granted, "stl"), std::string(kFileNotGranted)},
      {args_of(id, std::nullopt, "stl"),
       R"({"code":"bad_request","hint":"the UI shows a Save dialog when no path is given","message":"export_model needs a path"})"},
      {args_of("m9", granted, "step"), R"({"code":"not_found","message":"no open model with id 'm9'"})"},
      {args_of(id, granted, ""),
       R"("invalid args `format` for command `export_model`: command export_model missing required key format")"},
  };
  expect_refusals(loop, "export_model", cases);
  // None of the refusals may leave a file behind, not even an empty one.
  EXPECT_TRUE(fs::is_empty(folder.path));

  // Format names are matched without regard to case, and STP means the same as STEP. The path
  // "out" gains .step and so becomes the granted file; the second round writes over the first.
  for (std::string_view name : {"STP", "Step"}) {
    SCOPED_TRACE(name);
    const Reply exported = loop.call("export_model", args_of(id, folder.path / "out", name));
    const json::JsonValue v = reply_value(exported);
    EXPECT_EQ(lv_json_member_names(exported.json), (std::vector<std::string>{"path", "bytes"}));
    EXPECT_EQ(*v.find("path")->as_string(), granted.string());
    const std::string text = test_support::read_file(granted);
    // rfind with position 0 can match only at the start, so this tests the prefix: the opening
    // keyword of a STEP file.
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u);
    EXPECT_EQ(std::get<std::uint64_t>(*v.find("bytes")->as_number()), text.size());
  }
  for (const LoggedMessage& m : loop.messages()) EXPECT_EQ(m.kind, LoggedMessage::Kind::Reply);
}

TEST(ExportModel, AnImportedStepComesBackByteForByteAndMeshesTakeTheirExtension) {
  TempFolder folder;
  interface::KernelObject kernel;
  // The kernel writes a real STEP text, kept in memory as the reference for both the copy and the
  // source.
  const std::string step =
      kernel.export_step(std::vector{kernel.make_box({0, 0, 0}, {10, 20, 30}).value()}, "box").value();
  const fs::path source = folder.path / "m.step";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // open_file reads it.
  std::ofstream(source, std::ios::binary) << step;
  Loopback loop(fresh_state());
  loop.app()->paths->grant_path(source.string(), true);
  ASSERT_TRUE(loop.call("open_file", "{\"path\": \"" + source.string() + "\"}").ok);

  // .stp is accepted as a STEP extension: the file is written under this very name, with no .step
  // added, so the grant on copy.stp is enough.
  const fs::path copy = folder.path / "copy.stp";
  loop.app()->paths->grant_path(copy.string(), false);
  ASSERT_TRUE(loop.call("export_model", args_of("m1", copy, "step")).ok);
  EXPECT_EQ(test_support::read_file(copy), step);

  // m.step granted: an STL export of m.step writes m.step.stl, which needs
  // its own grant.
  const fs::path stl = folder.path / "m.step.stl";
  EXPECT_EQ(loop.call("export_model", args_of("m1", source, "stl")).json, kFileNotGranted);
  loop.app()->paths->grant_path(stl.string(), false);
  const json::JsonValue v = reply_value(loop.call("export_model", args_of("m1", source, "stl")));
  EXPECT_EQ(*v.find("path")->as_string(), stl.string());
  const std::string bytes = test_support::read_file(stl);
  // Binary STL starts with an 80-byte header and a 4-byte triangle count. Each triangle then takes
  // 50 bytes: twelve 4-byte floats and a 2-byte attribute. Twelve triangles, for example, make 84
  // + 12 * 50 = 684 bytes.
  constexpr std::size_t kStlHeader = 84;
  constexpr std::size_t kStlTriangle = 50;
  // Checked first because the sizes are unsigned: a shorter file would wrap around in the
  // subtraction below, and a bare header would pass the remainder test with no triangles.
  ASSERT_GT(bytes.size(), kStlHeader);
  EXPECT_EQ((bytes.size() - kStlHeader) % kStlTriangle, 0u);
  EXPECT_EQ(test_support::read_file(source), step);  // the source is untouched
}

}  // namespace
}  // namespace lv::desktop_plugin
