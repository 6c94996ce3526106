// The state of open drawings over a real part: finding the drawing,
// reading the source once per revision, the closed source, the shared
// projection keys and jobs, and the measured dimensions.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_views.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"

namespace lv::document {
namespace {

using namespace testing;
using drawing::View;
using drawing::ViewKind;
using O = drawing::ViewOrientation;

// Checks how the state of an open drawing is built from its source part and what is kept between
// calls. Tests on the fixture register drawings of a part and ask for their state through
// get_drawing_state, or call regenerate_drawing directly to put in their own projector. Both fill
// the snapshot held by the OpenDrawing, which later calls reuse, so the order of calls within a
// test matters. The tests without the fixture feed plain view lists to the functions that give
// projection keys and letters, and need no kernel.
class DrawingState : public ::testing::Test {
 protected:
  void SetUp() override {
    state = real_state();
    part_id = open_part(*state, part_with(kPlate));
  }
  std::shared_ptr<LumovessaState> state;
  std::string part_id;
};

TEST_F(DrawingState, LookUpByModelId) {
  const auto drawing = add_drawing(*state, part_id, four_view_drawing("p.lvcad"));
  // An open model of the wrong kind is a bad request with a hint, while an unknown id is not found
  // and has none.
  struct Case {
    std::string id;
    ErrorKind kind;
    std::string message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {part_id, ErrorKind::BadRequest, "model '" + part_id + "' is not a drawing",
       "use new_drawing to make a drawing of a part, assembly or STEP model"},
      {"M2", ErrorKind::NotFound, "no open model with id 'M2'", std::nullopt},
      {"m99", ErrorKind::NotFound, "no open model with id 'm99'", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto got = get_drawing_state(*state, c.id);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().hint, c.hint);
  }
  EXPECT_TRUE(get_drawing_state(*state, drawing->model_id).has_value());
}

TEST_F(DrawingState, SourceReadOncePerRevisionAndLastKnownStateWhenClosed) {
  const auto drawing = add_drawing(*state, part_id, four_view_drawing("p.lvcad"));
  const auto first = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->model_id, drawing->model_id);
  EXPECT_EQ(first->revision, 1u);
  EXPECT_TRUE(first->dirty);
  EXPECT_EQ(first->source_model_id, part_id);
  EXPECT_EQ(first->source_revision, 1u);
  EXPECT_TRUE(first->warnings.empty());
  ASSERT_EQ(first->views.size(), 4u);
  ASSERT_EQ(first->sheets.size(), 1u);
  EXPECT_EQ(first->sheets[0].id, "s1");
  // The front view shows the plate's 100 x 20 face.
  EXPECT_NEAR(first->views[0].max.x - first->views[0].min.x, 100, 1e-6);
  EXPECT_NEAR(first->views[0].max.y - first->views[0].min.y, 20, 1e-6);
  // The address tells a reused snapshot from a new one. Comparing contents could not, since
  // reading an unchanged part again gives equal views.
  const auto* snapshot = drawing->snapshot.get();

  const auto second = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(drawing->snapshot.get(), snapshot);
  EXPECT_EQ(second->views, first->views);
  EXPECT_EQ(second->revision, first->revision);

  // An edited source (its revision rises) is read again.
  {
    auto part = part_document_by_id(state->registry, part_id);
    // Only the number is raised and the features stay as they are, so it is the revision that
    // makes the next call read again. The lock ends with this block, before that call goes back to
    // the same part.
    const std::unique_lock lock((*part)->state_mutex);
    ++(*part)->state.revision;
  }
  const auto third = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(drawing->snapshot.get(), snapshot);
  EXPECT_EQ(third->source_revision, 2u);

  // Closed: the last known state, with the warning and the source revision.
  ASSERT_TRUE(close_document(*state, part_id).has_value());
  const auto closed = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->warnings, std::vector<std::string>{std::string(kSourceClosedWarning)});
  // The part is no longer open, so revision 2 can only come from what the third call stored.
  EXPECT_EQ(closed->source_revision, 2u);
  EXPECT_EQ(closed->views, third->views);

  // A drawing whose source was never read.
  const auto other = add_drawing(*state, part_id, four_view_drawing("p.lvcad"));
  // This drawing was added after the close and has no snapshot to fall back on, so the call fails
  // where the earlier drawing only got a warning.
  const auto never = get_drawing_state(*state, other->model_id);
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(never.error().message, "the drawing's source model is not open");
  EXPECT_EQ(never.error().hint, "open the part, assembly or STEP file the drawing was made from");
}

TEST_F(DrawingState, PartWithoutBodiesWarnsOnlyWithANewSnapshot) {
  const std::string empty_id = open_part(*state, part_with("[]"));
  const auto drawing = add_drawing(*state, empty_id, four_view_drawing("e.lvcad"));
  const auto first = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->warnings, std::vector<std::string>{"the source part has no bodies yet"});
  const auto second = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(second.has_value());
  // The warning comes with the reading of the source. This call reuses the snapshot and reports
  // nothing, though the part is still empty.
  EXPECT_TRUE(second->warnings.empty());
}

// Views with equal keys share one projection, so scale is left out of the key: b at 2.0 has the
// same key as a.
TEST(DrawingViews, ProjectionKeys) {
  auto front = [](std::string id) { return standard_view(std::move(id), O::Front); };
  std::vector<View> views = {front("a"), front("b"), front("c"), front("d"), front("e"), standard_view("f", O::Top)};
  views[1].scale = 2.0;
  views[2].explode = 1.5;
  // Explosion factors go into the key with four decimals, so 1.50004 and 1.5 both become 1.5000.
  views[3].explode = 1.50004;
  views[4].explode = 1e-10;
  View section{.id = "s", .type = ViewKind::Section, .parent = "f"};
  section.plane = drawing::SectionPlane{{0, 0}, drawing::SectionDirection::Vertical, false};
  section.explode = 2.0;  // a section view takes its parent's explosion, not its own
  views.push_back(section);
  // A detail view gets no key and is absent from the expected list, as is the view without an
  // orientation below.
  View detail{.id = "g", .type = ViewKind::Detail, .parent = "a"};
  views.push_back(detail);
  views.push_back(View{.id = "h", .type = ViewKind::Standard});  // no orientation
  const auto keys = view_projection_keys(views);
  // The pairs follow the order of the views. The numbers of the section key have nine decimals and
  // zeros keep their minus sign, so the text must match to the character.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "front"},
      {"b", "front"},
      {"c", "front@x1.5000"},
      {"d", "front@x1.5000"},
      {"e", "front"},
      {"f", "top"},
      {"s", "section:-1.000000000,-0.000000000,-0.000000000:-0.000000000"},
  };
  EXPECT_EQ(keys, expected);
}

// Letters count on from the character code of A: index 25 gives 65 + 25 = 90, which is Z, and
// index 26 gives 91, the opening bracket. The standard view takes no place in the count, since d0
// still gets A.
TEST(DrawingViews, LettersOfDetailAndSectionViews) {
  std::vector<View> views = {standard_view("v", O::Front)};
  for (int i = 0; i < 30; ++i) {
    View d{.id = "d" + std::to_string(i), .type = ViewKind::Detail, .parent = "v"};
    if (i == 1) d.name = "Q";
    views.push_back(d);
  }
  const auto letters = view_letters(views);
  EXPECT_EQ(letters.at("d0"), "A");
  EXPECT_EQ(letters.at("d1"), "Q");  // named, still takes a letter
  EXPECT_EQ(letters.at("d2"), "C");
  EXPECT_EQ(letters.at("d25"), "Z");
  EXPECT_EQ(letters.at("d26"), "[");
  EXPECT_EQ(letters.at("d27"), "\\");
  EXPECT_EQ(letters.at("d28"), "]");
}

TEST_F(DrawingState, SharedJobsAndAFailingJob) {
  auto doc = four_view_drawing("p.lvcad");
  // Without the iso view, the right view is the only one whose direction has a part along x, so
  // the test on dir.x below picks out exactly one job.
  doc.views.pop_back();  // front, top, right
  doc.views.push_back(standard_view("v5", O::Front));
  doc.views.back().scale = 0.5;
  const auto drawing = add_drawing(*state, part_id, doc);
  std::atomic<int> calls{0};
  // The right view (looking along -x) fails.
  const Projector failing = [&](const drawing::project::ProjectionScene& scene, const drawing::project::ViewFrame& f,
                                std::optional<core::Point3> p) {
    calls.fetch_add(1);
    if (std::fabs(f.dir.x) > 0.5) throw std::runtime_error("boom");
    return drawing::project::project_model_edges(scene, f, p);
  };
  const auto failed = regenerate_drawing(*state, *drawing, doc, 1, true, failing);
  ASSERT_FALSE(failed.has_value());
  // The exception thrown in the projector does not leave regenerate_drawing; it comes back as an
  // error value holding its text.
  EXPECT_EQ(failed.error().kind, ErrorKind::Panic);
  EXPECT_EQ(failed.error().message, "projection crashed: boom");
  EXPECT_EQ(calls.load(), 3);  // the two front views share one job
  // Front and top are kept although the call as a whole failed, so the next call has only the
  // right view left to project.
  EXPECT_EQ(drawing->snapshot->projections.size(), 2u);

  calls = 0;
  const Projector counting = [&](const drawing::project::ProjectionScene& scene, const drawing::project::ViewFrame& f,
                                 std::optional<core::Point3> p) {
    calls.fetch_add(1);
    return drawing::project::project_model_edges(scene, f, p);
  };
  const auto again = regenerate_drawing(*state, *drawing, doc, 1, true, counting);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(calls.load(), 1);  // only the failed one
  ASSERT_EQ(again->views.size(), 4u);
  EXPECT_EQ(again->views[3].edges, again->views[0].edges);  // scales share the projection
  calls = 0;
  ASSERT_TRUE(regenerate_drawing(*state, *drawing, doc, 1, true, counting).has_value());
  EXPECT_EQ(calls.load(), 0);  // all cached: no job
}

TEST_F(DrawingState, DimensionsMeasuredOrCleared) {
  auto doc = four_view_drawing("p.lvcad");
  // Edge ids come from the projection, so a first drawing without dimensions is read just to learn
  // the id of a real edge.
  const auto probe = add_drawing(*state, part_id, doc);
  const auto geometry = get_drawing_state(*state, probe->model_id);
  ASSERT_TRUE(geometry.has_value());
  std::string bottom_edge;
  for (const auto& e : geometry->views[0].edges) {
    if (e.shape == drawing::sheet::EdgeShape::Line && std::fabs(e.a.y - e.b.y) < 1e-9 &&
        std::fabs(std::fabs(e.a.x - e.b.x) - 100) < 1e-6) {
      bottom_edge = e.id;
      break;
    }
  }
  ASSERT_FALSE(bottom_edge.empty());
  // Neither stored value fits the plate: 5.0 has to give way to the measured 100, and 7.0 to no
  // value at all, as edge b0:e99 cannot be found.
  doc.dimensions = {
      {.id = "d1", .view = "v1", .kind = drawing::DimensionKind::Horizontal, .refs = {bottom_edge}, .value = 5.0},
      {.id = "d2", .view = "v1", .kind = drawing::DimensionKind::Linear, .refs = {"b0:e99"}, .value = 7.0},
  };
  const auto drawing = add_drawing(*state, part_id, doc);
  const auto got = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->document.dimensions.size(), 2u);
  ASSERT_TRUE(got->document.dimensions[0].value.has_value());
  EXPECT_NEAR(*got->document.dimensions[0].value, 100, 1e-6);
  EXPECT_EQ(got->document.dimensions[1].value, std::nullopt);
  // A lost reference does not fail the call or remove the dimension; it only clears the value and
  // adds this warning.
  ASSERT_EQ(got->warnings.size(), 1u);
  EXPECT_TRUE(got->warnings[0].starts_with("dimension d2: ")) << got->warnings[0];
}

}  // namespace
}  // namespace lv::document
