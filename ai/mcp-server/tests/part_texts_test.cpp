// The texts of the part tools that depend on no desktop: outcome notes,
// state replies, change summaries, file paths and sizes, mass answers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/file_tools.hpp"
#include "ai/mcp-server/src/modeling/mass_properties.hpp"
#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::modeling {
namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonValue;
using test::compact;
using test::parse;

// Builds the error of a call that the desktop answered with a failure. The message is the same for
// each code, so a difference between the notes expected for two such errors must come from the
// code, the revision or the dry-run flag.
ControlCallError remote(std::string code) {
  error::RemoteError e;
  e.code = std::move(code);
  e.message = "m";
  return ControlCallError::from_remote(std::move(e));
}

// Expected for a dry run too: the case that uses it passes dry_run true and revision 4, yet the
// text mentions neither. The code `busy` outranks both.
constexpr std::string_view kBusy =
    "Nothing was applied: another change to this model is still running. Wait for it with operation_status, check "
    "the model, then send your change again.";
// Must not claim a rollback, because the change can still commit. The note steers the caller to
// poll instead of sending the batch a second time.
constexpr std::string_view kStill =
    "NOT finished and NOT rolled back: Lumovessa is still running this change and will commit or fail it on its own. "
    "Do not resend it (a resend would apply it twice or fail with duplicate ids). Call operation_status with the "
    "operation id from the message (wait_seconds up to 120) to get committed / failed / cancelled and the revision.";
// Unlike the `still_running` text, this one has no operation id to point to, since no answer came.
// It therefore sends the caller to the busy list first and ties a retry to the same request_id.
constexpr std::string_view kTimedOut =
    "Lumovessa did not answer in time; the change may still be running. Call lumovessa_status (its busy list shows "
    "running operations) or operation_status before retrying, and retry only with the same request_id so it cannot "
    "be applied twice (a file that was being opened keeps opening: look for it in the busy list before opening it "
    "again).";

// Checks the closing note of a failed change, which has to tell three situations apart: the change
// did not happen, it may have happened, or it is still going on. A wrong note would make a caller
// resend a change that was already applied.
TEST(ChangeOutcome, Notes) {
  struct Case {
    ControlCallError error;
    // The revision read before the change was sent. With nullopt the note must drop the whole
    // bracket "(part m1 is still at revision 4)" and not print a placeholder.
    std::optional<std::uint64_t> revision;
    bool dry_run;
    // An empty string means that no note is expected for this kind of failure.
    std::string note;
  };
  // Codes are matched exactly: `busy` gets the waiting text, while `Busy` falls through to the
  // general rollback note like `geometry` does. For other remote errors the dry-run flag picks the
  // wording and the revision adds the bracket. Among the local kinds, a lost connection leaves the
  // result open, a bad request says that nothing was sent, and the rest expect no note.
  const std::vector<Case> cases = {
      {remote("busy"), 4, true, std::string(kBusy)},
      {remote("still_running"), 4, false, std::string(kStill)},
      {ControlCallError::timeout("apply_operations", 180), std::nullopt, false, std::string(kTimedOut)},
      {remote("Busy"), 4, false,
       "Nothing was changed: the whole batch was rolled back (part m1 is still at revision 4). Fix the failing "
       "operation and send the corrected batch again (get_part shows the current document, modeling_reference the "
       "exact fields)."},
      {remote("geometry"), std::nullopt, false,
       "Nothing was changed: the whole batch was rolled back. Fix the failing operation and send the corrected batch "
       "again (get_part shows the current document, modeling_reference the exact fields)."},
      {remote("bad_request"), 4, true,
       "Dry run failed; dry runs never change the part (part m1 is still at revision 4). Fix the failing operation "
       "and try again."},
      {remote("bad_request"), std::nullopt, true,
       "Dry run failed; dry runs never change the part. Fix the failing operation and try again."},
      {ControlCallError::with(ControlErrorKind::ConnectionLost, "x"), 4, false,
       "The change may or may not have been applied. Call get_part and check the revision before retrying."},
      {ControlCallError::with(ControlErrorKind::SendFailed, "x"), 4, false, ""},
      {ControlCallError::with(ControlErrorKind::BadRequest, "x"), 4, true,
       "Nothing was sent to Lumovessa; the part is unchanged. Fix the arguments and retry."},
      {ControlCallError::app_not_running(), 4, false, ""},
      {ControlCallError::with(ControlErrorKind::ProtocolError, "x"), 4, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(describe_change_failure(c.error, "m1", c.revision, c.dry_run), c.note);
  }
}

// Covers how a revision is read from a report and the reply text for a restored state, which joins
// a heading, a JSON summary and a closing hint.
TEST(ChangeOutcome, StateReplyAndRevisions) {
  // A revision counts when it is a non-negative integer. A negative number, a fraction, a number
  // in quotes, a missing field and a report that is no object at all each have to give "?" and not
  // an invented number.
  for (const char* report : {R"({"revision":-1})", R"({"revision":2.5})", R"({"revision":"3"})", "{}", "7"}) {
    const JsonValue v = parse(report);
    EXPECT_EQ(revision_text(&v), "?") << report;
  }
  // A null report is a valid argument here and reads as an unknown revision.
  EXPECT_EQ(revision_text(nullptr), "?");
  // The state before the undo. Body b0 is present here and absent from the later report, which is
  // what produces the line "b0: removed" in the expected changes.
  const JsonValue earlier = parse(R"({"revision":1,"bodies":[{"bodyId":"b0","volume":10}]})");
  // The later report has no `errors` field and the document has no parameters or features, so the
  // summary must fill in 0 and empty lists. The revision comes from the new report (2), not from
  // the earlier one (1).
  EXPECT_EQ(state_reply_text("Undid the last change", "m1",
                             parse(R"({"document":{"name":"P"},"report":{"revision":2,"bodies":[]}})"), &earlier),
            "Undid the last change on part m1: now at revision 2.\n{\n  \"name\": \"P\",\n  \"revision\": 2,\n"
            "  \"errors\": 0,\n  \"bodyCount\": 0,\n  \"parameters\": [],\n  \"features\": [],\n"
            "  \"changes\": [\"b0: removed\"],\n  \"bodies\": []\n}\nCall render_views to see the restored state.");
}

// Runs one change through both endings, committed and dry run, and then takes its optional inputs
// away to see which parts of the text disappear with them.
TEST(PartChange, SuccessTexts) {
  const JsonValue earlier = parse(R"({"revision":7,"bodies":[]})");
  // The answer moves the revision from 7 to 8, so the test can tell which of the two numbers each
  // wording uses. Its three errors are there to trigger the warning.
  const JsonValue answer = parse(R"({"applied":2,"document":{"name":"P"},"report":{"revision":8,"errors":3}})");
  // `earlier_report` points at the local value above, which therefore has to outlive each use of
  // `change`. The Greek word in the heading is there for the lower-casing check in the dry-run
  // text.
  PartChange change{.model_id = "m1", .heading = "Set Width = 20, ΣΑΣ = 1", .dry_run = false, .missing_ids = true,
                    .earlier_report = &earlier, .earlier_revision = 7};
  // The JSON summary and the next-step hint, shared by the committed and the dry-run text. Both
  // reports hold no bodies, so the comparison finds no difference and says so in `changes`.
  const std::string tail =
      "{\n  \"name\": \"P\",\n  \"revision\": 8,\n  \"applied\": 2,\n  \"errors\": 3,\n  \"bodyCount\": 0,\n"
      "  \"parameters\": [],\n  \"features\": [],\n  \"changes\": [\"no change in body sizes, volumes or face "
      "counts\"],\n  \"bodies\": []\n}\nNext: call render_views (e.g. views [\"iso\",\"top\",\"front\"]) to check the "
      "shape, compare the bbox sizes with the intended dimensions, and use mass_properties for exact volume/area/centre "
      "of mass.";
  // Two independent parts in a fixed order: the warning comes from `errors` being 3 in the answer,
  // the note from `missing_ids` being true in the change. They stand between the headline and the
  // summary.
  const std::string warnings =
      "\nWARNING: 3 feature(s) report errors (marked ERROR below); later features are skipped and the bodies show the "
      "last good state.\nNote: some added features had no id, so Lumovessa assigned one (see `features`). Give "
      "explicit ids next time so later operations can reference them.\n";
  // A committed change names the new revision from the answer, here 8, and leaves the heading as
  // it was written.
  EXPECT_EQ(part_change_text(change, answer),
            "Set Width = 20, ΣΑΣ = 1 on part m1: now at revision 8 (one undo step)." + warnings + tail);
  change.dry_run = true;
  // A dry run names the earlier revision 7, because the 8 in the answer was not committed. The
  // heading is lower-cased to fit into the sentence, and beyond ASCII: the last capital sigma of a
  // word turns into the final form, so ΣΑΣ becomes σας and not σασ.
  EXPECT_EQ(part_change_text(change, answer),
            "Dry run OK: set width = 20, σας = 1 validated and the part regenerates. NOTHING was committed (part m1 is "
            "still at revision 7); call the tool again without dry_run to apply it. Would-be result:" +
                warnings + tail);
  // From here on there is no earlier state, as when the read before the change gave nothing to
  // compare with. The revision bracket and the `changes` entry both depend on it.
  change.earlier_revision.reset();
  change.earlier_report = nullptr;
  change.missing_ids = false;
  // The answer has zero errors and no ids are missing, so neither the warning nor the note may
  // appear. The headline must run straight from "committed" to "call the tool again" without the
  // revision bracket.
  const std::string dry = part_change_text(change, parse(R"({"report":{"errors":0}})"));
  EXPECT_TRUE(dry.starts_with("Dry run OK: set width = 20, σας = 1 validated and the part regenerates. NOTHING was "
                              "committed; call the tool again"))
      << dry;
  // Without an earlier report there is nothing to compare, so the key has to be left out. "No
  // change" would be a false statement here.
  EXPECT_EQ(dry.find("changes"), std::string::npos);
  change.dry_run = false;
  // An answer that is an array and not an object must still give a full reply: the revision reads
  // "?" and a JSON object follows.
  EXPECT_TRUE(part_change_text(change, parse("[]")).starts_with("Set Width = 20, ΣΑΣ = 1 on part m1: now at revision "
                                                                "? (one undo step).\n{"));
}

TEST(PartTools, NewAndGetPartTexts) {
  // Spaces around the name are trimmed before it is sent.
  EXPECT_EQ(compact(JsonValue(new_part_params(std::string("  Bracket ")))), R"({"name":"Bracket"})");
  // A blank name is treated like no name: the field is left out, so that no empty string reaches
  // the desktop.
  EXPECT_EQ(compact(JsonValue(new_part_params(std::string(" \t")))), "{}");
  EXPECT_EQ(compact(JsonValue(new_part_params(std::nullopt))), "{}");
  // One reply serves the tests of two texts below. Its parameter has a plain number without a
  // unit, which the summary shows as "w = 1 mm".
  const JsonValue reply = parse(R"({"modelId":"m1","document":{"name":"Plate","parameters":[{"name":"w","value":1}]},
                                   "report":{"revision":0}})");
  // The full profile points to apply_operations and modeling_reference for the next step. The core
  // profile further down expects different guidance that names set_parameters and add_feature
  // instead.
  EXPECT_EQ(new_part_text(reply, ToolProfile::Full),
            "Created part m1 \"Plate\"; it is open in the user's Lumovessa window. Next: add named parameters and "
            "features with apply_operations (model_id \"m1\"); read modeling_reference first if you have not.\n{\n"
            "  \"modelId\": \"m1\",\n  \"name\": \"Plate\",\n  \"revision\": 0,\n  \"errors\": 0,\n  \"bodyCount\": 0,\n"
            "  \"parameters\": [\"w = 1 mm\"],\n  \"features\": [],\n  \"bodies\": []\n}");
  // Fields of the wrong type count as missing: the numeric id 5 becomes "?" in the headline, the
  // hint and the summary, and the numeric name 3 becomes "part".
  EXPECT_TRUE(new_part_text(parse(R"({"modelId":5,"document":{"name":3}})"), ToolProfile::Core)
                  .starts_with("Created part ? \"part\"; it is open in the user's Lumovessa window. Use model_id \"?\" "
                               "in every call. Next: set_parameters with all sizes, then one add_feature per feature "
                               "(see the worked example), then get_part.\n{\n  \"modelId\": \"?\",\n"));
  // The id is taken from the argument, so "m2" is expected although the reply says "m1". The
  // parameter summary is left out because the whole document follows under `document`.
  EXPECT_EQ(get_part_text("m2", reply),
            "{\n  \"modelId\": \"m2\",\n  \"name\": \"Plate\",\n  \"revision\": 0,\n  \"errors\": 0,\n"
            "  \"bodyCount\": 0,\n  \"features\": [],\n  \"bodies\": [],\n  \"document\": {\n    \"name\": \"Plate\",\n"
            "    \"parameters\": [\n      {\n        \"name\": \"w\",\n        \"value\": 1\n      }\n    ]\n  }\n}");
}

TEST(FileTools, ExtensionsAndPaths) {
  struct Case {
    const char* path;
    // nullopt means that the name has no extension. An empty string means that it ends in a dot,
    // so the two have to stay distinct.
    std::optional<std::string_view> extension;
    const char* with_step;
  };
  // with_extension appends and does not replace, so "/tmp/a.step" becomes "/tmp/a.step.step";
  // deciding whether to append is left to the caller. A leading dot as in ".hidden" starts a name
  // and not an extension, and a dot in a directory name does not count. Paths without a file name,
  // "/tmp/.." and "/tmp/", come back unchanged.
  const Case cases[] = {
      {"/tmp/a.step", "step", "/tmp/a.step.step"}, {"/tmp/a", std::nullopt, "/tmp/a.step"},
      {"/tmp/.hidden", std::nullopt, "/tmp/.hidden.step"}, {"/tmp/a.", "", "/tmp/a..step"},
      {"/tmp/..", std::nullopt, "/tmp/.."}, {"/tmp/", std::nullopt, "/tmp/"},
      {"/tmp.d/a", std::nullopt, "/tmp.d/a.step"}, {"/tmp/a.b.STL", "STL", "/tmp/a.b.STL.step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.extension);
    EXPECT_EQ(with_extension(c.path, "step"), c.with_step);
  }
}

// Checks how path, format and sketch are settled into one export plan. The three inputs may fill
// each other's gaps but must not contradict each other.
TEST(FileTools, ExportSettlement) {
  struct Case {
    const char* path;
    std::optional<ExportFormat> format;
    std::optional<std::string> sketch;
    std::string outcome;  // "path format sketch", or the refusal
  };
  // A missing format is taken from the extension, or is DXF if a sketch is given: "/tmp/profile"
  // with s1 becomes "/tmp/profile.dxf". A missing extension is appended from the format, and an
  // existing one keeps its spelling, as in "a.STP". A sketch id is trimmed, so a blank one counts
  // as none and a DXF export is refused. An unknown extension is refused even when a format is
  // given.
  const std::vector<Case> cases = {
      {"/tmp/a", ExportFormat::Step, std::nullopt, "/tmp/a.step step -"},
      {"/tmp/a.STP", std::nullopt, std::nullopt, "/tmp/a.STP step -"},
      {"/tmp/a.stp", ExportFormat::Step, std::nullopt, "/tmp/a.stp step -"},
      {"/tmp/profile", std::nullopt, std::string("s1"), "/tmp/profile.dxf dxf s1"},
      {"/tmp/p.DXF", std::nullopt, std::string(" s1 "), "/tmp/p.DXF dxf s1"},
      {"/tmp/.hidden", ExportFormat::Obj, std::nullopt, "/tmp/.hidden.obj obj -"},
      {"/tmp/a.step", std::nullopt, std::string("s1"),
       "`sketch` exports a 2D DXF, but the format is STEP; drop `sketch` or use a .dxf path"},
      {"/tmp/a", ExportFormat::Dxf, std::string("  "),
       "DXF export writes one sketch: give `sketch` (a sketch feature id from get_part). For a 2D drawing with views "
       "use export_drawing."},
      {"/tmp/a.STEP", ExportFormat::Stl, std::nullopt,
       "the path ends in .STEP (STEP) but format is \"stl\"; make them match"},
      {"/tmp/a.png", std::nullopt, std::nullopt,
       "unsupported export extension .png; use .step/.stp (STEP), .stl, .3mf, .obj or .dxf (a sketch)"},
      {"/tmp/a.", ExportFormat::Step, std::nullopt,
       "unsupported export extension .; use .step/.stp (STEP), .stl, .3mf, .obj or .dxf (a sketch)"},
      {"/tmp/a", std::nullopt, std::nullopt,
       "give `format` (\"step\", \"stl\", \"3mf\", \"obj\" or \"dxf\") or a path ending in .step, .stp, .stl, .3mf, "
       ".obj or .dxf"},
      {"out/a.step", std::nullopt, std::nullopt,
       "path must be absolute (got \"out/a.step\"). Ask the user for the full path of the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto plan = settle_export(ExportModelArgs{"m1", c.path, c.format, c.sketch});
    // A plan and a refusal are flattened into one string, so that a single column can hold either
    // outcome. "-" stands for no sketch.
    const std::string got = plan ? fmt::format("{} {} {}", plan->path, format_word(plan->format),
                                               plan->sketch.value_or("-"))
                                 : plan.error().detail;
    EXPECT_EQ(got, c.outcome);
    if (!plan) {
      // Settling happens before anything is sent, so each refusal must carry the kind that stands
      // for bad arguments.
      EXPECT_EQ(plan.error().kind, ControlErrorKind::BadRequest);
    }
  }
}

TEST(FileTools, SavePathsAndTexts) {
  struct Case {
    const char* path;
    bool drawing;
    const char* outcome;
  };
  // The kind of model picks the extension to append, .lvcad for a part and .lvdrw for a drawing.
  // An accepted extension is kept in any letter case. A wrong one is refused, not replaced, and
  // the refusal names the export tool that fits.
  const Case cases[] = {
      {"/tmp/p", false, "/tmp/p.lvcad"},
      {"/tmp/p.LVASM", false, "/tmp/p.LVASM"},
      {"/tmp/d", true, "/tmp/d.lvdrw"},
      {"/tmp/d.lvcad", true,
       "this model is a drawing: save_part writes Lumovessa drawing files, so the path must end in .lvdrw (got "
       ".lvcad). Use export_drawing for PDF, DXF or SVG."},
      {"/tmp/p.step", false,
       "save_part writes Lumovessa part files (.lvcad) and assemblies (.lvasm), so the path must end in one of them "
       "(got .step). Use export_model for STEP or STL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto path = settle_save_path(c.path, c.drawing);
    EXPECT_EQ(path ? *path : path.error().detail, c.outcome);
  }
  EXPECT_EQ(save_text("m1", "/tmp/p.lvcad", false, parse(R"({"revision":3,"bytes":2048})")),
            "Saved part m1 to /tmp/p.lvcad (revision 3, 2048 bytes). It keeps all parameters and features; reopen it "
            "with open_step_file.");
  // The path in the reply wins over the requested one, since it says where the file went. The
  // negative revision is dropped from the bracket, and the checksum is shown without it.
  EXPECT_EQ(save_text("m1", "/tmp/p.lvcad", false, parse(R"({"path":"/x/p.lvcad","revision":-3,"sha256":"ab"})")),
            "Saved part m1 to /x/p.lvcad (sha256 ab). It keeps all parameters and features; reopen it with "
            "open_step_file.");
  // A reply of null leaves no detail to show, so the bracket is omitted and the text uses the
  // requested path.
  EXPECT_EQ(save_text("d1", "/tmp/d.lvdrw", true, parse("null")),
            "Saved drawing d1 to /tmp/d.lvdrw (it refers to its part file); reopen it with open_step_file.");
}

TEST(FileTools, ExportTexts) {
  struct Case {
    const char* bytes;
    const char* note;
  };
  // The unit is chosen before rounding: 1048575 bytes is just below one megabyte, stays in KB and
  // rounds to 1024.0. Zero is a valid size. A negative number, a float and a string are not sizes,
  // so they give no note.
  const Case sizes[] = {{"1023", " (1023 bytes)"}, {"1024", " (1.0 KB)"},       {"1048575", " (1024.0 KB)"},
                        {"1048576", " (1.0 MB)"},  {"-5", ""},                   {"5.0", ""},
                        {"0", " (0 bytes)"},       {"\"12\"", ""}};
  // The sample is pasted into the JSON as raw text, which keeps 5.0 a float and "12" a string. The
  // doubled braces are literal braces for fmt.
  for (const Case& c : sizes) EXPECT_EQ(size_note(parse(fmt::format(R"({{"bytes":{}}})", c.bytes))), c.note) << c.bytes;
  EXPECT_EQ(size_note(parse("[]")), "");
  // The arguments still hold "/tmp/a" while the plan holds the settled path, so the expected texts
  // show that the plan is the one that is used.
  const ExportModelArgs args{"m1", "/tmp/a", ExportFormat::Step, std::nullopt};
  const ExportPlan step{"/tmp/a.step", ExportFormat::Step, std::nullopt};
  // Entries that are not strings are skipped and not counted: three warnings with a 3 among them
  // give "2 issues".
  EXPECT_EQ(export_text(args, step, parse(R"({"bytes":2048,"warnings":["a",3,"b"]})")),
            "Exported model m1 as STEP to /tmp/a.step (2.0 KB).\nWARNING: the file is incomplete or approximate (2 "
            "issues):\n- a\n- b");
  EXPECT_EQ(export_text(args, step, parse(R"({"path":"/w/a.step","warnings":["only"]})")),
            "Exported model m1 as STEP to /w/a.step.\nWARNING: the file is incomplete or approximate (1 issue):\n- only");
  // When no usable warning is left, the whole block has to go, not just its lines.
  EXPECT_EQ(export_text(args, step, parse(R"({"warnings":[3]})")), "Exported model m1 as STEP to /tmp/a.step.");
  EXPECT_EQ(export_text(args, step, parse(R"({"warnings":[]})")), "Exported model m1 as STEP to /tmp/a.step.");
  const ExportPlan dxf{"/tmp/p.dxf", ExportFormat::Dxf, std::string("s1")};
  // The sketch text has its own ending about coordinates, and the warning in this reply is not
  // expected to show up in it.
  EXPECT_EQ(export_text(args, dxf, parse(R"({"bytes":10,"warnings":["a"]})")),
            "Exported sketch s1 of model m1 as DXF to /tmp/p.dxf (10 bytes) (sketch coordinates, mm).");
}

TEST(MassProperties, Answers) {
  const MassPropertiesArgs with_density{"m1", std::nullopt, 2.7};
  // The density argument overrides the mass 99 and density 7.8 of the reply. 1000 mm³ is 1 cm³,
  // and 1 cm³ times 2.7 g/cm³ gives 2.7 g or 0.0027 kg. The area is rounded to four decimals, from
  // 600.123456 to 600.1235. A field that the tool does not know, `count`, is passed through.
  EXPECT_EQ(mass_properties_text(with_density, std::nullopt,
                                 parse(R"({"volume":1000,"mass":99,"density":7.8,"area":600.123456,"count":3})")),
            "{\n  \"count\": 3,\n  \"modelId\": \"m1\",\n"
            "  \"units\": \"lengths mm, area mm², volume mm³ (volumeCm3 in cm³), mass g/kg\",\n"
            "  \"volume\": 1000,\n  \"volumeCm3\": 1.0,\n  \"area\": 600.1235,\n  \"density_g_cm3\": 2.7,\n"
            "  \"mass_g\": 2.7,\n  \"mass_kg\": 0.0027,\n  \"massSource\": \"density_g_cm3 argument\",\n"
            "  \"scope\": \"all bodies\"\n}");
  const MassPropertiesArgs plain{"m1", std::nullopt, std::nullopt};
  // No density is given, so mass and density come from the reply, even where the density is the
  // word "mixed". The box has a maximum z of -1 below its minimum of 0, which marks it as empty.
  const std::string material = mass_properties_text(
      plain, std::string("b0"),
      parse(R"({"mass":12.345678,"density":"mixed","bbox":{"min":[0,0,0],"max":[1,2,-1]},"centerOfMass":[-0.00001,1,2]})"));
  EXPECT_NE(material.find("\"bodyId\": \"b0\""), std::string::npos);
  // Grams and kilograms are each rounded from the full value: 12.345678 g gives 12.3457, and
  // 0.012345678 kg gives 0.0123.
  EXPECT_NE(material.find("\"mass_g\": 12.3457,\n  \"mass_kg\": 0.0123"), std::string::npos) << material;
  EXPECT_NE(material.find("\"density_g_cm3\": \"mixed\""), std::string::npos);
  // An inverted box must turn into null, as its numbers would read like real dimensions.
  EXPECT_NE(material.find("\"bbox\": null"), std::string::npos);
  // -0.00001 rounds to zero at four decimals and must print as 0.0, without a minus sign.
  EXPECT_NE(material.find("\"centerOfMass\": [0.0, 1, 2]"), std::string::npos) << material;
  EXPECT_NE(material.find("\"massSource\": \"assigned material(s)\""), std::string::npos);
  // The scope line belongs to answers about the whole part, so it has to be missing when one body
  // was asked for.
  EXPECT_EQ(material.find("scope"), std::string::npos);
  // A null mass together with a list of unassigned bodies must give an explanation and no mass at
  // all. The volume of 0 is still a real value and is converted.
  const std::string unassigned = mass_properties_text(plain, std::nullopt, parse(R"({"volume":0,"mass":null,"unassigned":["b1"]})"));
  EXPECT_NE(unassigned.find("\"volumeCm3\": 0.0"), std::string::npos);
  EXPECT_NE(unassigned.find("\"massNote\": \"no material assigned to some bodies (see `unassigned`): use "
                            "set_material, or pass density_g_cm3\""),
            std::string::npos);
  EXPECT_EQ(unassigned.find("mass_g"), std::string::npos);
  // A given density without a volume falls back to the material mass.
  const std::string fallback = mass_properties_text(with_density, std::nullopt, parse(R"({"mass":5})"));
  EXPECT_NE(fallback.find("\"massSource\": \"assigned material(s)\""), std::string::npos);
  // The density that could not be applied must not be printed either, or the reader would take the
  // mass of 5 as computed from it.
  EXPECT_EQ(fallback.find("2.7"), std::string::npos);
  // Bodies measured on their display meshes are named, with what it means.
  const std::string approximate =
      mass_properties_text(plain, std::nullopt, parse(R"({"volume":936.4,"approximate":["b0","b2"]})"));
  EXPECT_NE(approximate.find("\"approximateNote\": \"approximate (display mesh): b0, b2 have no exact solid and are "
                             "measured on their display meshes\""),
            std::string::npos)
      << approximate;
  // An empty list means that each body was measured exactly, so the note has to stay away.
  EXPECT_EQ(mass_properties_text(plain, std::nullopt, parse(R"({"volume":1,"approximate":[]})")).find("approximateNote"),
            std::string::npos);
}

}  // namespace
}  // namespace lv::mcp::modeling
