/*
 * Runs assemblies end to end through real files in temporary folders: opening, solving, reporting,
 * saving, bills of materials, trial drags, mate options and the background checks of cached parts.
 * Most tests share AssemblyFixture and its three_sources assembly, whose plate, pin and box are
 * simple enough to work out the expected numbers by hand. The last test builds its own state on
 * AssemblyGatedKernel, which holds the checks back until both assemblies are open. A background
 * check may outlive the call that queued it, so wait_for_checks has to run before its effects are
 * read or the state is dropped.
 */
#include "core/document/assembly_documents.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "core/assembly/assembly_file.hpp"
#include "core/document/assembly_analysis.hpp"
#include "core/document/assembly_replies.hpp"
#include "core/document/document_save.hpp"
#include "core/document/model_open.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/summaries.hpp"
#include "core/operations/operation_registry.hpp"
#include "core/part/document_json.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/json/json.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Wraps the given feature text in a small part document, then reads and validates it. The doubled
// braces are fmt escapes for literal ones. A document that cannot be read is recorded as a failure
// and replaced by an empty one, so the caller can go on.
part::PartDocument part_of(std::string_view name, std::string_view feature) {
  const std::string text = fmt::format(
      R"({{"schema": "lumovessa.part/1", "name": "{}", "units": "mm", "parameters": [], "features": [{}]}})", name,
      feature);
  auto doc = part::read_part_document(*json::read_raw_json_value(text));
  EXPECT_TRUE(doc.has_value()) << text;
  if (doc) { EXPECT_FALSE(part::validate_part_document(*doc).has_value()); }
  return doc ? std::move(*doc) : part::PartDocument{};
}

std::string disc(double radius, double height) {
  return fmt::format(R"({{"id": "f1", "type": "cylinder", "radius": {}, "height": {}}})", radius, height);
}

// The file text of `doc`; with `cache_of`, it carries a geometry cache built
// from that document's regeneration under `doc`'s own key (a cache that no
// longer tells the truth when the two differ).
std::string part_file(const interface::Kernel& kernel, const part::PartDocument& doc,
                      const part::PartDocument* cache_of = nullptr, const fs::path& folder = {}) {
  std::optional<part::GeometryCacheEntry> cache;
  if (cache_of) {
    part::ImportContext context;
    const part::EmbeddedFiles embedded;
    context.embedded = &embedded;
    context.folder = folder;
    // The key is made from doc but the outcome from cache_of. With two different documents the
    // cache matches by its key and yet holds the other body, which is what the check test needs.
    const std::string key = part::geometry_cache_key(kernel.kernel_name(), doc, context);
    const part::RegenOutcome outcome = part::regen_part_threaded(kernel.modeler(), *cache_of, {}, part::RegenEnv{});
    cache = part::GeometryCacheEntry{key, *part::build_geometry_cache(kernel.modeler(), key, outcome)->bytes};
  }
  return part::serialize_part_file(doc, {}, cache).value();
}

std::string box_step(const interface::Kernel& kernel, double x, double y, double z) {
  const interface::Modeler& m = kernel.modeler();
  return m.export_step(std::vector{m.make_box({0, 0, 0}, {x, y, z}).value()}, "box").value();
}

// Waits until no component check is queued or running.
void wait_for_checks(LumovessaState& state) {
  // At most 3000 waits of 10 ms, about 30 seconds. Both the running flag and the queue are tested,
  // since a queued check may not have started yet.
  for (int i = 0; i < 3000 && (state.component_checks.checker_running() || state.component_checks.size() > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(state.component_checks.checker_running());
}

struct AssemblyFixture : ::testing::Test {
  std::shared_ptr<const interface::KernelObject> kernel = std::make_shared<interface::KernelObject>();
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(kernel);
  TempFolder folder{"asmdoc"};

  // Checks work on the state and on files in the folder, so they must be finished before the
  // fixture's members are destroyed.
  void TearDown() override { wait_for_checks(*state); }

  // A fixed plate disc from a part file, an embedded pin and a STEP box, the
  // pin seated on the plate by a coincident and a concentric mate.
  fs::path three_sources() {
    folder.write("plate.lvcad", part_file(*kernel, part_of("plate", disc(20, 10))));
    folder.write("bolt.step", box_step(*kernel, 4, 4, 4));
    std::string pin_doc;
    {
      const part::PartDocument pin = part_of("pin", disc(5, 30));
      std::string text;
      part::write_part_json(pin, text);
      pin_doc = text;
    }
    // The pin starts away from its seat, at (6, -2, 35), so the solver has to move it. The near
    // points are in each component's own coordinates: (0, 0, 0) lies on the pin's bottom and (0,
    // 0, 10) on the plate's top, while (5, 0, 15) and (20, 0, 5) lie halfway up the two side
    // walls. No mate names c3, which stays where the file puts it.
    return folder.write(
        "three.lvasm",
        fmt::format(R"({{"schema": "lumovessa.assembly/1", "name": "Three", "components": [
          {{"id": "c1", "source": {{"path": "plate.lvcad"}}, "fixed": true}},
          {{"id": "c2", "source": {{"part": {}}}, "transform": {{"position": [6, -2, 35]}}}},
          {{"id": "c3", "source": {{"step": "bolt.step"}}, "transform": {{"position": [50, 0, 0]}}}}],
          "mates": [
          {{"id": "m1", "type": "coincident", "a": {{"component": "c2", "face": {{"near": [[0, 0, 0]]}}}},
                                              "b": {{"component": "c1", "face": {{"near": [[0, 0, 10]]}}}}}},
          {{"id": "m2", "type": "concentric", "a": {{"component": "c2", "face": {{"near": [[5, 0, 15]]}}}},
                                              "b": {{"component": "c1", "face": {{"near": [[20, 0, 5]]}}}}}}]}})",
                    pin_doc));
  }

  std::string open(const fs::path& path) {
    auto summary = open_model_file(*state, path);
    EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().message);
    return summary ? summary->model_id : std::string();
  }
};

TEST_F(AssemblyFixture, ThreeSourcesSolvedSavedAndReopened) {
  const std::string id = open(three_sources());
  auto view = get_assembly_core(state->registry, id);
  ASSERT_TRUE(view.has_value());
  const assembly::AssemblyReport& r = view->report;
  ASSERT_EQ(r.components.size(), 3u);
  std::vector<std::string> kinds;
  for (const auto& c : r.components) {
    EXPECT_EQ(c.status, assembly::ComponentStatus::Ok) << c.message.value_or("");
    kinds.emplace_back(c.source_kind ? assembly::model_kind_word(*c.source_kind) : "");
  }
  // The plate from a file and the embedded pin are both of kind part; the box is of kind step.
  EXPECT_EQ(kinds, (std::vector<std::string>{"part", "part", "step"}));
  // The component takes its name from bolt.step, not from the name "box" given at export.
  EXPECT_EQ(r.components[2].name, "bolt");
  // The coincident and concentric mates leave the pin one freedom: turning about the shared axis.
  EXPECT_EQ(r.components[1].dof, 1u);
  EXPECT_EQ(r.errors, 0u);
  for (const auto& m : r.mates) {
    EXPECT_EQ(m.status, assembly::MateStatus::Ok) << m.message.value_or("");
    // A mate without a residual counts as 1 and fails; the limit is 1e-4.
    EXPECT_LE(m.residual.value_or(1), 1e-6 * 100);
  }
  ASSERT_EQ(r.bodies.size(), 3u);
  EXPECT_EQ(r.bodies[0].body_id, "c1/b0");
  EXPECT_EQ(r.bodies[0].mesh_path, fmt::format("mesh/{}/{}/b0", id, *r.components[0].definition));
  EXPECT_EQ(r.bodies[1].name, "pin");
  // The solved placements: the report carries them, the opened document
  // keeps what the file says until an edit commits.
  EXPECT_NEAR(r.components[1].transform.position[2], 10.0, 1e-9);
  // The file's (6, -2, 35) is still in the document, while the report has the pin lowered by 25
  // onto the plate's top at z 10.
  EXPECT_EQ(view->document.components[1].transform.position, (std::array<double, 3>{6, -2, 35}));
  EXPECT_EQ(r.components[2].transform.position, (std::array<double, 3>{50, 0, 0}));

  // Saved and reopened: the same report but for the time.
  auto saved = assembly::save_assembly_file(view->document, folder.path / "again.lvasm", folder.path);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const std::string again = open(saved->path);
  auto reopened = get_assembly_core(state->registry, again);
  ASSERT_TRUE(reopened.has_value());
  assembly::AssemblyReport a = r;
  assembly::AssemblyReport b = reopened->report;
  // The time differs between runs and mesh paths contain the model id, so times and bodies are
  // blanked before the reply texts are compared.
  a.regen_ms = b.regen_ms = 0;
  a.bodies.clear();
  b.bodies.clear();
  const std::string first = get_assembly_reply({view->document, a});
  const std::string second = get_assembly_reply({reopened->document, b});
  EXPECT_EQ(first, second);
  // The model summary lists the bodies and bounds the plate and the pin.
  const part::ModelSummary summary = *model_by_id(state->registry, id);
  EXPECT_EQ(summary.kind, part::ModelKind::Assembly);
  EXPECT_EQ(summary.bodies.size(), 3u);
  EXPECT_EQ(summary.dirty, false);
  EXPECT_TRUE(summary.warnings.empty());
  // The pin stands on the plate: 10 + 30 = 40. The box ends at z 4 and does not reach this bound.
  EXPECT_NEAR(summary.bbox.max.z, 40.0, 1e-3);
}

TEST_F(AssemblyFixture, BillOfMaterialsOfAnOpenAssembly) {
  const std::string id = open(three_sources());
  auto bom = assembly_bom_in_assembly(state->registry, id, 2.0, assembly::BomStructure::Top);
  ASSERT_TRUE(bom.has_value()) << bom.error().message;
  ASSERT_EQ(bom->items.size(), 3u);
  // Cylinder volumes: 3.1416 x 400 x 10 is about 12566 for the plate, and 3.1416 x 25 x 30 about
  // 2356 for the pin.
  const double plate = std::numbers::pi * 400 * 10;
  const double pin = std::numbers::pi * 25 * 30;
  EXPECT_EQ(bom->items[0].name, "plate");
  EXPECT_EQ(bom->items[0].path, (folder.path / "plate.lvcad").string());
  EXPECT_NEAR(*bom->items[0].volume, plate, plate * 1e-3);
  EXPECT_NEAR(*bom->items[1].mass, pin * 2 / 1000, pin * 2e-6);
  // The 64 is the 4 x 4 x 4 box; the total is about 14987 x 2 / 1000 = 29.97.
  EXPECT_NEAR(*bom->total_mass, (plate + pin + 64) * 2 / 1000, 0.1);

  // The reply text, member order and left-out members with volumes rounded away.
  bom->items.resize(2);
  // Round numbers replace the computed ones so that the text can be matched exactly. The box was
  // dropped from the items, but the stored component count is left alone, hence totalComponents 3
  // below.
  bom->items[0].volume = 12566.0;
  bom->items[0].mass.reset();
  bom->items[1].volume.reset();
  bom->items[1].mass = 0.5;
  bom->items[1].material = "Steel";
  bom->items[1].level = 1;
  bom->total_mass.reset();
  bom->excluded = {"c9"};
  std::string text;
  json::JsonWriter w(text);
  write_bill_of_materials(w, *bom);
  // The first item has no level, mass or material member; the second has all three but no volume.
  // The total mass that was reset is left out as well.
  EXPECT_EQ(text,
            fmt::format(R"({{"structure":"top","items":[{{"item":1,"number":"1","name":"plate","source":"path",)"
                        R"("path":{},"quantity":1,"components":["c1"],"volume":12566.0}},)"
                        R"({{"item":2,"number":"2","level":1,"name":"pin","source":"part","quantity":1,)"
                        R"("components":["c2"],"mass":0.5,"material":"Steel"}}],"totalComponents":3,"density":2.0,)"
                        R"("excluded":["c9"]}})",
                        json::to_compact_text(json::JsonValue((folder.path / "plate.lvcad").string()))));

  auto missing = assembly_bom_in_assembly(state->registry, "m99", std::nullopt, assembly::BomStructure::Flat);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "no open model with id 'm99'");
}

TEST_F(AssemblyFixture, NewAssemblyNamesAndRefusals) {
  // With neither name nor document, an empty assembly named "Assembly" is made; it counts as
  // solved and starts at revision 1.
  auto fresh = read_assembly_value(*state, std::nullopt, nullptr);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->view.document.name, "Assembly");
  EXPECT_EQ(fresh->view.report.revision, 1u);
  EXPECT_EQ(fresh->view.report.errors, 0u);
  // The whole reply is compared as text; the model id and the measured time are filled in from the
  // result, since they cannot be known beforehand.
  EXPECT_EQ(new_assembly_reply(*fresh),
            fmt::format(R"({{"modelId":"{}","document":{{"schema":"lumovessa.assembly/1","name":"Assembly","units":"mm",)"
                        R"("components":[],"mates":[]}},"report":{{"revision":1,"components":[],"mates":[],"solve":)"
                        R"({{"status":"fully_constrained","solved":true,"dof":0,"iterations":0,"maxResidual":0.0}},)"
                        R"("bodies":[],"errors":0,"parameterValues":{{}},"regenMs":{}}}}})",
                        fresh->model_id, core::format_debug(fresh->view.report.regen_ms)));
  // A name of spaces alone is treated as no name.
  auto blank = read_assembly_value(*state, std::string("   "), nullptr);
  EXPECT_EQ(blank->view.document.name, "Assembly");
  // Ids are one character and a counter, so two assemblies made in a row differ by 1.
  EXPECT_EQ(std::stoi(blank->model_id.substr(1)), std::stoi(fresh->model_id.substr(1)) + 1);
  auto spaced = read_assembly_value(*state, std::string("  Rig "), nullptr);
  EXPECT_EQ(spaced->view.document.name, "  Rig ");
  const json::JsonValue given =
      *json::read_raw_json_value(R"({"schema": "lumovessa.assembly/1", "name": "Own", "components": []})");
  // The name argument wins over the name in the document.
  EXPECT_EQ(read_assembly_value(*state, std::string("Given"), &given)->view.document.name, "Given");
  const json::JsonValue missing = *json::read_raw_json_value(R"({"name": "Own"})");
  // Counted before and after the refused document, to show that a failed read registers no model.
  const std::size_t before = list_model_summaries(state->registry).size();
  EXPECT_EQ(read_assembly_value(*state, std::nullopt, &missing).error(),
            bad_request("invalid assembly document: missing field `schema`"));
  EXPECT_EQ(list_model_summaries(state->registry).size(), before);
}

// One component is turned and raised, the other points to a file that does not exist. The assembly
// is still created; the broken component turns up as an error count in the report and as a warning
// in the summary.
TEST_F(AssemblyFixture, ReportTextOfATurnedComponent) {
  const json::JsonValue doc = *json::read_raw_json_value(fmt::format(
      R"({{"schema": "lumovessa.assembly/1", "name": "T", "components": [
          {{"id": "c1", "source": {{"part": {}}}, "fixed": true, "transform": {{"position": [0, 0, 30], "rotation": [0, 0, 90]}}}},
          {{"id": "c2", "source": {{"path": "/nonexistent/gone.lvcad"}}}}]}})",
      [&] {
        std::string t;
        part::write_part_json(part_of("pin", disc(5, 30)), t);
        return t;
      }()));
  auto created = read_assembly_value(*state, std::nullopt, &doc);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const std::string text = get_assembly_reply(created->view);
  EXPECT_NE(text.find(R"("transform":{"position":[0,0,30],"rotation":[0,0,90]},)"
                      R"("matrix":[)"),
            std::string::npos)
      << text;
  auto value = json::read_raw_json_value(text);
  ASSERT_TRUE(value.has_value());
  const json::JsonArray& matrix =
      *(*value->as_object()->find("report")->as_object()->find("components")->as_array())[0].as_object()->find("matrix")->as_array();
  // Row by row: a quarter turn about Z and a lift of 30. The point (5, 0, 0) goes to (0, 5, 30).
  const double expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 30, 0, 0, 0, 1};
  ASSERT_EQ(matrix.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(json::number_to_f64(*matrix[i].as_number()), expected[i], 1e-12);
  EXPECT_NE(text.find(R"("errors":1,)"), std::string::npos);
  const part::ModelSummary summary = *model_by_id(state->registry, created->model_id);
  ASSERT_EQ(summary.warnings.size(), 1u);
  EXPECT_TRUE(summary.warnings[0].starts_with("component c2: ")) << summary.warnings[0];
}

TEST_F(AssemblyFixture, TrialSolvesChangeNothing) {
  const std::string id = open(three_sources());
  const std::uint64_t revision = get_assembly_core(state->registry, id)->report.revision;
  struct Refusal {
    assembly::DragSpec drag;
    std::string message;
  };
  const double nan = std::nan("");
  // The first case has both a NaN and an unknown component and expects the NaN message, which pins
  // the order of the two checks: points first, component second.
  const Refusal refusals[] = {
      {{"c9", {nan, 0, 0}, {0, 0, 0}}, "drag points must be finite numbers"},
      {{"c9", {0, 0, 0}, {0, 0, 0}}, "no component 'c9'"},
      {{"c1", {0, 0, 0}, {0, 0, 0}}, "component 'c1' is fixed and cannot be dragged"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(solve_assembly_core(*state, id, r.drag).error(), bad_request(r.message));
  }
  // Without a drag the placements of all three components come back. Moved is empty although the
  // document still has the pin at (6, -2, 35), so movement is not measured against the document.
  auto still = solve_assembly_core(*state, id, std::nullopt);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->transforms.size(), 3u);
  EXPECT_TRUE(still->moved.empty());
  // The STEP box is free: dragged along X it moves, the mated pin stays.
  auto dragged = solve_assembly_core(*state, id, assembly::DragSpec{"c3", {50, 0, 0}, {70, 0, 0}});
  ASSERT_TRUE(dragged.has_value()) << dragged.error().message;
  EXPECT_EQ(dragged->moved, (std::vector<std::string>{"c3"}));
  EXPECT_TRUE(solve_assembly_reply(*dragged).starts_with(R"({"transforms":[{"componentId":"c1","transform":{},)"));
  auto after = get_assembly_core(state->registry, id);
  EXPECT_EQ(after->report.revision, revision);
  EXPECT_EQ(after->document.components[2].transform.position, (std::array<double, 3>{50, 0, 0}));
}

TEST_F(AssemblyFixture, MateOptionsOfCylindersPlanesAndOneComponent) {
  const std::string id = open(three_sources());
  const auto ref = [](std::string_view text) {
    return *assembly::mate_ref_from_value(*json::read_raw_json_value(text));
  };
  struct Case {
    std::string a;
    std::string b;
    std::vector<std::string> types;
  };
  // Two cylinder walls, two flat faces, then two faces of one component, for which no type is
  // offered. Concentric appears for the walls and coincident for the flat faces. The lists are
  // compared in order, so the order of the offered types is pinned too.
  const Case cases[] = {
      {R"({"component": "c2", "face": {"near": [[5, 0, 15]]}})", R"({"component": "c1", "face": {"near": [[20, 0, 5]]}})",
       {"concentric", "tangent", "distance", "parallel", "perpendicular", "angle", "gear"}},
      {R"({"component": "c2", "face": {"near": [[0, 0, 0]]}})", R"({"component": "c1", "face": {"near": [[0, 0, 10]]}})",
       {"coincident", "distance", "parallel", "perpendicular", "angle"}},
      {R"({"component": "c1", "face": {"near": [[0, 0, 0]]}})", R"({"component": "c1", "face": {"near": [[0, 0, 10]]}})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    auto options = mate_options_core(*state, id, ref(c.a), ref(c.b));
    ASSERT_TRUE(options.has_value()) << options.error().message;
    std::vector<std::string> types;
    for (auto kind : options->types) types.emplace_back(assembly::mate_kind_word(kind));
    EXPECT_EQ(types, c.types);
  }
  auto options = mate_options_core(*state, id, ref(cases[0].a), ref(cases[0].b));
  // The pin's wall, picked at (5, 0, 15), is reduced to its axis and keeps the radius 5.
  EXPECT_EQ(options->a.kind, "axis");
  ASSERT_TRUE(options->a.radius.has_value());
  EXPECT_NEAR(*options->a.radius, 5.0, 1e-9);  // fitted to the face's mesh
  EXPECT_EQ(mate_options_core(*state, id, ref(R"({"component": "c7", "axis": "X"})"), ref(cases[0].a)).error(),
            bad_request("no component 'c7'"));
}

TEST_F(AssemblyFixture, SavingAnAssemblyToAnotherFolder) {
  const std::string id = open(three_sources());
  // The assembly came from a file, yet a save without a path is refused and does not fall back to
  // that file; an empty path is handled alike.
  EXPECT_EQ(save_document(*state, id, std::nullopt).error(),
            bad_request("save needs a path", "the UI shows a Save dialog when no path is given"));
  EXPECT_EQ(save_document(*state, id, "").error().message, "save needs a path");
  const TempFolder other("asmsave");
  auto saved = save_document(*state, id, (other.path / "moved.lvcad").string());
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // The extension asked for is replaced: moved.lvcad becomes moved.lvasm.
  EXPECT_EQ(saved->path, (other.path / "moved.lvasm").string());
  const std::string text = other.read("moved.lvasm");
  EXPECT_EQ(saved->bytes, std::optional<std::uint64_t>(text.size()));
  // The relative sources now name the first folder's files.
  EXPECT_NE(text.find((folder.path / "plate.lvcad").string()), std::string::npos) << text;
  const part::ModelSummary summary = *model_by_id(state->registry, id);
  EXPECT_EQ(summary.dirty, false);
  EXPECT_EQ(summary.source_path, (other.path / "moved.lvasm").string());
  // The saved file opens to the same placements.
  const std::string again = open(other.path / "moved.lvasm");
  EXPECT_EQ(get_assembly_core(state->registry, again)->report.components[1].transform,
            get_assembly_core(state->registry, id)->report.components[1].transform);
}

// The kernel, holding back every cylinder it is asked to make until the
// gate opens: the component checks (the only cylinders made while parts
// come from their caches) wait until the test lets them run.
class AssemblyGatedKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base, core::Vector3 axis, double radius,
                                                                 double height) const override {
    std::unique_lock lock(mutex_);
    // The predicate lets the call straight through when the gate is open and guards against
    // spurious wakeups.
    changed_.wait(lock, [&] { return open_; });
    // The lock is still held while the real cylinder is made, so cylinders are built one at a
    // time.
    return real.make_cylinder(base, axis, radius, height);
  }
  void open() { set(true); }
  void close() { set(false); }

 private:
  void set(bool open) {
    const std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Open at the start, so that part_file can build its caches before the test closes the gate.
  bool open_ = true;
};

// Two cached part files are used by two assemblies, one of them through a sub-assembly. A check
// that agrees with its cache leaves the models alone; one that differs must refresh both
// assemblies that use the part.
TEST(AssemblyChecks, CachedComponentPartsAreCheckedAndAssembliesRefreshed) {
  const TempFolder folder("asmcheck");
  auto kernel = std::make_shared<AssemblyGatedKernel>();
  // plate.lvcad carries a cache that tells the truth; odd.lvcad one built
  // from another document: its check finds the difference.
  const part::PartDocument plate = part_of("plate", disc(20, 10));
  const part::PartDocument odd = part_of("odd", disc(8, 8));
  const part::PartDocument other = part_of("odd", disc(9, 8));
  folder.write("plate.lvcad", part_file(*kernel, plate, &plate, folder.path));
  // The file describes radius 8 while its cache holds a body of radius 9.
  folder.write("odd.lvcad", part_file(*kernel, odd, &other, folder.path));
  folder.write("mid.lvasm", R"({"schema": "lumovessa.assembly/1", "name": "Mid",
                                "components": [{"id": "c1", "source": {"path": "odd.lvcad"}}]})");
  std::shared_ptr<LumovessaState> state = make_lumovessa_state(kernel);
  std::vector<std::string> notified;
  std::mutex notified_mutex;
  state->install_notifier([&](const std::string& id) {
    const std::lock_guard lock(notified_mutex);
    notified.push_back(id);
  });
  // Closed before anything is opened, so opening has to take the bodies from the caches: a
  // cylinder made on this thread would wait for ever.
  kernel->close();
  const auto open = [&](std::string_view name, std::string_view text) {
    auto summary = open_model_file(*state, folder.write(name, text));
    EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().message);
    return summary ? summary->model_id : std::string();
  };
  const std::string flat = open("flat.lvasm", R"({"schema": "lumovessa.assembly/1", "name": "F",
      "components": [{"id": "c1", "source": {"path": "plate.lvcad"}}, {"id": "c2", "source": {"path": "odd.lvcad"}}]})");
  const std::string nested = open("outer.lvasm", R"({"schema": "lumovessa.assembly/1", "name": "O",
      "components": [{"id": "c1", "source": {"path": "mid.lvasm"}}]})");
  // Opened once both assemblies are in the registry; otherwise the check of odd.lvcad could finish
  // before the second one exists and refresh just the first.
  kernel->open();
  wait_for_checks(*state);

  std::map<std::string, operations::OperationRecord> checks;
  // Two operations cover three uses: odd.lvcad appears in both assemblies, and one record names
  // both. The test does not rely on which check comes first, so records are looked up by
  // component.
  for (const std::string op : {"op1", "op2"}) {
    auto record = operations::lookup_operation(*state->operations, op);
    ASSERT_TRUE(record.has_value()) << op;
    EXPECT_EQ(record->tool, "background_regen");
    // The key is the compact JSON text of the path, quotes included, which is why the lookups
    // below add quotes.
    checks.emplace(json::to_compact_text(*record->result->as_object()->find("component")), *record);
  }
  const std::string plate_path = (folder.path / "plate.lvcad").string();
  const std::string odd_path = (folder.path / "odd.lvcad").string();
  const operations::OperationRecord& same = checks.at(fmt::format("\"{}\"", plate_path));
  EXPECT_EQ(same.status, operations::OperationStatus::NoChange);
  EXPECT_EQ(same.result, *json::read_raw_json_value(fmt::format(R"({{"component": "{}", "sameAsCache": true}})", plate_path)));
  const operations::OperationRecord& differs = checks.at(fmt::format("\"{}\"", odd_path));
  EXPECT_EQ(differs.status, operations::OperationStatus::Committed);
  EXPECT_EQ(differs.result,
            *json::read_raw_json_value(fmt::format(R"({{"component": "{}", "sameAsCache": false, "models": ["{}", "{}"]}})",
                                                   odd_path, flat, nested)));
  EXPECT_EQ(notified, (std::vector<std::string>{flat, nested}));
  for (const std::string& id : {flat, nested}) {
    const part::ModelSummary s = *model_by_id(state->registry, id);
    // The refresh raises the revision to 2 but does not make the model dirty.
    EXPECT_EQ(s.revision, 2u);
    EXPECT_EQ(s.dirty, false);
  }
  // The refreshed flat assembly shows the regenerated part, under a new id.
  auto open_flat = *assembly_document_by_id(state->registry, flat);
  const std::shared_lock lock(open_flat->state_mutex);
  const assembly::ComponentResult& c2 = open_flat->state.regen->components[1];
  EXPECT_FALSE(c2.model->outdated());
  EXPECT_EQ(c2.model->id, "d4");  // after the plate, the part and the sub-assembly
  // 8 is the radius in the file; the outdated cache would have given 9.
  EXPECT_NEAR(c2.bounds.max.x, 8.0, 1e-3);
}

}  // namespace
}  // namespace lv::document
