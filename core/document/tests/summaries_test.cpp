/*
 * Checks how the documents in a registry are condensed into model summaries and part replies.
 * States are assembled by hand from a document and a rebuild outcome, so each warning, box or mass
 * can be traced to its input without running a kernel. The summary code takes names from the
 * document and bodies, errors and timings from the outcome, and the revision of the state goes
 * into the mesh paths. Several tests compare the complete JSON text, so a change to a default or
 * to the member order shows up here too.
 */
#include "core/document/summaries.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/replies.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {
namespace {

using part::FeatureStatus;

// The counts are fixed fillers; only id, volume and box vary between tests. An empty volume stands
// for a body whose volume is not known.
part::FinishedBody body(std::string id, std::optional<double> volume, api::BoundingBox box) {
  return {.id = id, .name = "Body " + id, .bbox = box, .face_count = 6, .edge_count = 12, .triangle_count = 12,
          .volume = volume};
}

part::Feature feature(std::string id, part::FeatureKind kind) { return {.id = std::move(id), .kind = std::move(kind)}; }

part::Feature import_of(std::string id, std::string path) {
  part::ImportFeature f;
  f.source.path = std::move(path);
  return feature(std::move(id), std::move(f));
}

// Pairs a document with an outcome that need not belong to it, as nothing is rebuilt here. A state
// made this way reports revision 1 and is not dirty.
PartState state_of(part::PartDocument document, part::RegenOutcome outcome) {
  return new_part_state(std::move(document), std::make_shared<part::RegenOutcome>(std::move(outcome)), 1);
}

TEST(PartSummary, ANewPartWritesDirectlyInDeclaredOrderAndAsAValueInNameOrder) {
  DocumentRegistry registry;
  const std::string id = registry.next_model_id();
  registry.add(std::make_shared<OpenPart>(id, state_of(part::empty_part_document("P"), {.regen_ms = 2.5})));
  const auto summary = model_by_id(registry, id);
  ASSERT_TRUE(summary.has_value());
  // The rebuild time of the outcome appears as loadMs. With no bodies there is nothing to bound,
  // so the corners of the box are written as null and not as zeros.
  EXPECT_EQ(model_summary_text(*summary),
            R"({"modelId":"m1","name":"P","sourcePath":"","units":"mm","bodies":[],)"
            R"("bbox":{"min":[null,null,null],"max":[null,null,null]},"warnings":[],"loadMs":2.5,)"
            R"("kind":"part","revision":1,"dirty":false})");
  // The value form sorts its members by name at each level, max before min included, so the two
  // texts differ although their content is the same.
  EXPECT_EQ(json::to_compact_text(part::model_summary_object(*summary)),
            R"({"bbox":{"max":[null,null,null],"min":[null,null,null]},"bodies":[],"dirty":false,)"
            R"("kind":"part","loadMs":2.5,"modelId":"m1","name":"P","revision":1,"sourcePath":"","units":"mm",)"
            R"("warnings":[]})");
}

TEST(PartSummary, WarningsInTheirOrder) {
  const api::BoundingBox unit{{0, 0, 0}, {1, 1, 1}};
  struct Case {
    const char* what;
    std::vector<part::Feature> features;
    part::RegenOutcome outcome;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no features", {}, {}, {}});
  // Sketches and planes make no bodies of their own, so a part that has only these is not warned
  // about lacking them.
  cases.push_back({"only a sketch and a plane",
                   {feature("s1", part::Sketch{}), feature("p1", part::PlaneFeature{})},
                   {.features = {{.id = "s1"}, {.id = "p1"}}},
                   {}});
  // The general warning about missing bodies comes before the failure that explains it.
  cases.push_back({"the only extrude failed",
                   {feature("s1", part::Sketch{}), feature("f1", part::Extrude{.sketch = "s1"})},
                   {.features = {{.id = "s1"}, {.id = "f1", .status = FeatureStatus::Error, .message = "no profile"}}},
                   {std::string(kNoBodiesWarning), "feature f1: no profile"}});
  // Without a message the status word itself fills the line, so it never ends at the colon.
  cases.push_back({"a failure without a message",
                   {feature("f1", part::Extrude{})},
                   {.features = {{.id = "f1", .status = FeatureStatus::Error}}},
                   {std::string(kNoBodiesWarning), "feature f1: error"}});
  cases.push_back({"a suppressed extrude says nothing of bodies",
                   {feature("f1", part::Extrude{})},
                   {.features = {{.id = "f1", .status = FeatureStatus::Suppressed}}},
                   {}});
  // The failed feature f2 brings no warning about missing bodies here, because the outcome does
  // hold bodies.
  part::RegenOutcome mixed{.features = {{.id = "f2", .status = FeatureStatus::Error, .message = "too thin"},
                                        {.id = "i1"},
                                        {.id = "i2"},
                                        {.id = "i3"}},
                           .bodies = {body("b0", 1.0, unit), body("b1", 1.0, unit)}};
  mixed.bodies[1].warning = "mesh only";
  // Given with w before a, while the expected warnings list a first.
  mixed.parameters.errors = {{"w", "unknown name 'x'"}, {"a", "division by zero"}};
  // i1 and i3 link the same file, which is named once, at its first place. All links share a
  // single warning at the end of the list.
  cases.push_back({"features, parameters by name, bodies, linked files once each",
                   {feature("f2", part::Extrude{}), import_of("i1", "/p/a.step"), import_of("i2", "/p/b.step"),
                    import_of("i3", "/p/a.step")},
                   mixed,
                   {"feature f2: too thin", "parameter a: division by zero", "parameter w: unknown name 'x'",
                    "body b1: mesh only", "this part links external files: /p/a.step, /p/b.step"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    part::PartDocument doc = part::empty_part_document("P");
    doc.features = c.features;
    // Comparing whole lists makes the order of the warnings part of the test.
    EXPECT_EQ(part_summary("m1", state_of(doc, c.outcome)).warnings, c.expected);
  }
}

TEST(PartSummary, BodiesBoxMassRevisionAndChangeState) {
  part::RegenOutcome outcome{.bodies = {body("b0", 1000.0, {{0, 0, 0}, {10, 10, 10}}),
                                        body("b1", std::nullopt, {{-5, 2, 1}, {1, 20, 3}})}};
  outcome.body_styles = {{.body_id = "b1", .material = part::BodyMaterial{.name = "Al", .density = 2.7}},
                         {.body_id = "b0", .material = part::BodyMaterial{.name = "Al", .density = 2.7}}};
  PartState state = state_of(part::empty_part_document("P"), outcome);
  state.revision = 2;
  state.origin_folder = "/models";
  state.source_path = "/models/p.lvcad";
  const part::ModelSummary s = part_summary("m4", state);
  ASSERT_EQ(s.bodies.size(), 2u);
  // The path joins model id, revision and body id, so it changes with each revision of the part.
  EXPECT_EQ(s.bodies[0].mesh_path, "mesh/m4/r2/b0");
  // 1000 cubic millimetres are 1 cubic centimetre, which at a density of 2.7 gives a mass of 2.7.
  EXPECT_EQ(s.bodies[0].mass, 2.7);
  // No volume: the volume is written null and there is no mass.
  EXPECT_FALSE(s.bodies[1].mass.has_value());
  EXPECT_NE(model_summary_text(s).find(R"("volume":null)"), std::string::npos);
  // The union of both boxes, axis by axis: x runs from -5 to 10, y from 0 to 20 and z from 0 to
  // 10. The body without a volume still counts.
  EXPECT_EQ(s.bbox, (api::BoundingBox{{-5, 0, 0}, {10, 20, 10}}));
  EXPECT_EQ(s.revision, 2u);
  EXPECT_EQ(s.dirty, true);
  EXPECT_EQ(s.source_path, "/models/p.lvcad");
  EXPECT_EQ(s.origin_path, "/models");
  EXPECT_TRUE(s.warnings.empty());

  // The part is clean only while the saved revision equals the current one, here 2. Without a
  // saved revision it is dirty.
  state.saved_revision = 2;
  EXPECT_EQ(part_summary("m4", state).dirty, false);
  state.saved_revision.reset();
  EXPECT_EQ(part_summary("m4", state).dirty, true);
}

TEST(ModelSummaries, EveryKindInOpeningOrder) {
  DocumentRegistry registry;
  EXPECT_TRUE(list_model_summaries(registry).empty());

  // Ids are handed out by the registry before each document is added, so m1 to m3 follow the
  // opening order that the list must keep.
  registry.add(ImportedModel{.summary = {.model_id = registry.next_model_id(), .name = "a.step",
                                         .source_path = "/p/a.step", .units = "mm",
                                         .kind = part::ModelKind::Imported}});
  registry.add(std::make_shared<OpenDrawing>(registry.next_model_id(),
                                             drawing::DrawingDocument{.name = "Sheet"}, std::nullopt));
  registry.add(std::make_shared<OpenPart>(registry.next_model_id(),
                                          state_of(part::empty_part_document("P"), {})));
  const auto all = list_model_summaries(registry);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].model_id, "m1");
  EXPECT_EQ(all[1].model_id, "m2");
  EXPECT_EQ(all[2].model_id, "m3");

  // An imported model has neither revision nor dirty flag.
  EXPECT_EQ(model_summary_text(all[0]),
            R"({"modelId":"m1","name":"a.step","sourcePath":"/p/a.step","units":"mm","bodies":[],)"
            R"("bbox":{"min":[null,null,null],"max":[null,null,null]},"warnings":[],"loadMs":0.0,)"
            R"("kind":"imported"})");
  // A drawing without source geometry bounds a box of zeros and took no time.
  EXPECT_EQ(model_summary_text(all[1]),
            R"({"modelId":"m2","name":"Sheet","sourcePath":"","units":"mm","bodies":[],)"
            R"("bbox":{"min":[0.0,0.0,0.0],"max":[0.0,0.0,0.0]},"warnings":[],"loadMs":0.0,)"
            R"("kind":"drawing","revision":1,"dirty":true})");
  // An id that was never added is an error that names it, not an empty summary.
  EXPECT_EQ(model_by_id(registry, "m9").error(), not_found("no open model with id 'm9'"));
}

TEST(PartStateById, CopiesTheDocumentAndSnapshotsTheCurrentRevision) {
  DocumentRegistry registry;
  part::RegenOutcome outcome{.features = {{.id = "f1", .status = FeatureStatus::Error}},
                             .bodies = {body("b0", 5.0, {{0, 0, 0}, {1, 1, 1}})}};
  PartState state = state_of(part::empty_part_document("Bracket"), outcome);
  // Raised before the state is moved into the registry, so that the report and its mesh paths must
  // show 7 and not the initial revision.
  state.revision = 7;
  registry.add(std::make_shared<OpenPart>(registry.next_model_id(), std::move(state)));
  registry.add(std::make_shared<OpenDrawing>(registry.next_model_id(), drawing::DrawingDocument{}, 1));

  const auto reply = part_state_by_id(registry, "m1");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->document.name, "Bracket");
  EXPECT_EQ(reply->report.revision, 7u);
  // Counted from the features whose status is Error, here f1 alone, which has no message.
  EXPECT_EQ(reply->report.errors, 1u);
  ASSERT_EQ(reply->report.bodies.size(), 1u);
  EXPECT_EQ(reply->report.bodies[0].mesh_path, "mesh/m1/r7/b0");
  // m2 is open but of another kind, so the message says what it is and does not claim that it is
  // missing.
  EXPECT_EQ(part_state_by_id(registry, "m2").error().message, "model 'm2' is a drawing, not a part");
}

}  // namespace
}  // namespace lv::document
