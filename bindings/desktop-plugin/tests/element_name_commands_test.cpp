/*
 * Checks that element_names, asked by mesh path, lists face and edge names in the order of the ids
 * in the display mesh served at that path. One test opens a box, resizes it first as a dry run and
 * then for real, and so gathers three mesh paths. For each path the names come over the loopback
 * and the mesh straight from the same shared state; a name's index in the reply is used as the
 * mesh id, and that id's points must lie on the sides the name states. The other test covers paths
 * that show no part body.
 */
#include "bindings/desktop-plugin/element_name_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::desktop_plugin {
namespace {

using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;

// The corner is at the origin, so a minus side lies at 0 and a plus side at the size itself. The
// three sizes differ, so a name on the wrong axis's plus side is caught.
constexpr std::string_view kBox = R"({"schema": "lumovessa.part/1", "name": "Box", "units": "mm",
  "parameters": [], "features": [{"id": "f1", "type": "box", "size": [100, 60, 10], "corner": [0, 0, 0]}]})";

// Keeps the reply's order, because the callers use the index as the element id. Each entry must be
// a string.
std::vector<std::string> texts(const json::JsonValue& list) {
  std::vector<std::string> out;
  for (const json::JsonValue& v : *list.as_array()) out.push_back(*v.as_string());
  return out;
}

// The box of the display mesh's points of one face or edge id.
struct Span {
  // The limits start inverted, so an id without points in the mesh keeps 1e30 and -1e30 and fails
  // the comparison with a side's coordinate.
  std::array<float, 3> lo{1e30F, 1e30F, 1e30F};
  std::array<float, 3> hi{-1e30F, -1e30F, -1e30F};
  void add(const float* p) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
};

// face_ids and face_ranges run in parallel. A range counts entries of indices, and each entry
// picks a vertex whose three floats begin at 3 * index. The loop goes on after a match, so an id
// spread over several ranges is covered whole.
Span face_span(const api::MeshBuffers& mesh, std::uint32_t id) {
  Span s;
  for (std::size_t f = 0; f < mesh.face_ids.size(); ++f) {
    if (mesh.face_ids[f] != id) continue;
    const api::IndexRange r = mesh.face_ranges[f];
    for (std::uint32_t i = r.start; i < r.start + r.count; ++i) s.add(&mesh.positions[3 * mesh.indices[i]]);
  }
  return s;
}

// Edges have no index list: a range counts points directly, each three floats long in edge_points.
Span edge_span(const api::MeshBuffers& mesh, std::uint32_t id) {
  Span s;
  for (std::size_t e = 0; e < mesh.edge_ids.size(); ++e) {
    if (mesh.edge_ids[e] != id) continue;
    const api::IndexRange r = mesh.edge_ranges[e];
    for (std::uint32_t i = r.start; i < r.start + r.count; ++i) s.add(&mesh.edge_points[3 * i]);
  }
  return s;
}

// Where a box side lies: the axis and the coordinate all its points share.
std::pair<int, float> side_plane(std::string_view side, const std::array<float, 3>& size) {
  // The side is a sign and an axis letter: with size {100, 60, 10}, "+y" gives axis 1 at 60 and
  // "-y" gives axis 1 at 0.
  const int axis = side[1] - 'x';
  return {axis, side[0] == '+' ? size[axis] : 0.0F};
}

// The names answer for the body shown at `path`, checked against that
// path's display mesh: every box side's name is on the face whose points
// lie on that side, every edge's on the edge where its two sides meet.
void expect_names_on_the_mesh(Loopback& loop, const document::LumovessaState& state, const std::string& path,
                              const std::array<float, 3>& size) {
  SCOPED_TRACE(path);
  const json::JsonValue v = reply_value(loop.call("element_names", fmt::format(R"({{"meshPath": "{}"}})", path)));
  const std::vector<std::string> faces = texts(*v.find("faces"));
  const std::vector<std::string> edges = texts(*v.find("edges"));
  const shell::KmeshResponse served = shell::serve_kmesh_blocking(state, path);
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its next path.
  ASSERT_EQ(served.status, 200);
  const auto mesh = api::decode_kdm_mesh(served.body);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(faces.size(), 6U);
  ASSERT_EQ(edges.size(), 12U);
  // A copy is sorted, since faces must keep its order for the id lookup below.
  std::vector<std::string> sorted = faces;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<std::string>{"f1:+x", "f1:+y", "f1:+z", "f1:-x", "f1:-y", "f1:-z"}));
  for (std::uint32_t id = 0; id < faces.size(); ++id) {
    SCOPED_TRACE(faces[id]);
    // substr(3) drops the "f1:" prefix, so "f1:+x" becomes "+x".
    const auto [axis, at] = side_plane(faces[id].substr(3), size);
    const Span s = face_span(*mesh, id);
    // Lowest and highest both equal to the side's coordinate means the whole face is flat on that
    // side.
    EXPECT_FLOAT_EQ(s.lo[axis], at);
    EXPECT_FLOAT_EQ(s.hi[axis], at);
  }
  for (std::uint32_t id = 0; id < edges.size(); ++id) {
    SCOPED_TRACE(edges[id]);
    const auto bar = edges[id].find('|');
    ASSERT_NE(bar, std::string::npos);
    const Span s = edge_span(*mesh, id);
    // In "f1:+x|f1:+y" the bar is at 5: substr(3, 2) gives "+x", and substr(9) skips the bar and
    // the second "f1:" to give "+y". The edge must lie on both sides at once.
    for (const std::string& side : {edges[id].substr(3, bar - 3), edges[id].substr(bar + 4)}) {
      const auto [axis, at] = side_plane(side, size);
      EXPECT_FLOAT_EQ(s.lo[axis], at) << side;
      EXPECT_FLOAT_EQ(s.hi[axis], at) << side;
    }
  }
}

TEST(ElementNamesCommand, NamesLineUpWithTheDisplayMeshOfEachRevisionAndPreview) {
  auto state = fresh_state();
  auto doc = part::read_part_document(parse_json(kBox));
  ASSERT_TRUE(doc);
  const std::string id = document::testing::open_part(*state, std::move(*doc));
  Loopback loop(state);
  const json::JsonValue opened = reply_value(loop.call("get_document", fmt::format(R"({{"modelId": "{}"}})", id)));
  const std::string first = *opened.find("report")->find("bodies")->as_array()->at(0).find("meshPath")->as_string();
  const auto resize = [&](bool dry_run) {
    return reply_value(loop.call(
        "apply_operations",
        fmt::format(R"({{"modelId": "{}", "dryRun": {}, "ops": [{{"op": "update_feature", "id": "f1", )"
                    R"("patch": {{"size": [120, 60, 10]}}}}]}})",
                    id, dry_run ? "true" : "false")));
  };
  const auto path_of = [](const json::JsonValue& answer) {
    return *answer.find("report")->find("bodies")->as_array()->at(0).find("meshPath")->as_string();
  };
  // The dry run comes first, while the box is still 100 long. It makes the same change as the
  // commit, yet its body must get a path of its own.
  const std::string preview = path_of(resize(true));
  const std::string second = path_of(resize(false));
  EXPECT_NE(first, second);
  EXPECT_NE(preview, second);
  // All three paths are asked after the commit, so the first revision and the preview must still
  // answer with names that fit their own meshes.
  expect_names_on_the_mesh(loop, *state, first, {100, 60, 10});
  expect_names_on_the_mesh(loop, *state, preview, {120, 60, 10});
  expect_names_on_the_mesh(loop, *state, second, {120, 60, 10});
}

TEST(ElementNamesCommand, RefusesWhatIsNoPartBodyShown) {
  auto state = fresh_state();
  auto doc = part::read_part_document(parse_json(kBox));
  ASSERT_TRUE(doc);
  const std::string id = document::testing::open_part(*state, std::move(*doc));
  Loopback loop(state);
  struct Case {
    std::string args;
    std::string reply;
  };
  // After the missing key, the cases alter one part of the path at a time. An unknown model gets
  // the same not_found as an unknown body, with the path repeated as it was asked.
  const Case cases[] = {
      {"{}", R"("invalid args `meshPath` for command `element_names`: command element_names missing required key meshPath")"},
      {fmt::format(R"({{"meshPath": "mesh/{}/r9/b0"}})", id), fmt::format(R"({{"code":"not_found","message":"no part body is shown at 'mesh/{}/r9/b0'"}})", id)},
      {fmt::format(R"({{"meshPath": "mesh/{}/r1/b7"}})", id), fmt::format(R"({{"code":"not_found","message":"no part body is shown at 'mesh/{}/r1/b7'"}})", id)},
      {R"({"meshPath": "mesh/m99/r1/b0"})", R"({"code":"not_found","message":"no part body is shown at 'mesh/m99/r1/b0'"})"},
      {fmt::format(R"({{"meshPath": "meshes/{}/r1"}})", id), fmt::format(R"({{"code":"not_found","message":"no part body is shown at 'meshes/{}/r1'"}})", id)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply r = loop.call("element_names", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, c.reply);
  }
}

}  // namespace
}  // namespace lv::desktop_plugin
