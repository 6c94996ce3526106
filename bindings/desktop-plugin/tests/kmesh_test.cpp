// The kmesh scheme end to end: requests answered by jobs on the blocking
// pool from the open documents of a real program state.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/shell_events.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"

namespace lv::desktop_plugin {
namespace {

using shell::KmeshResponse;
using testing::ShellApp;
using namespace std::string_view_literals;

part::SharedBytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

KmeshResponse fetch(ShellApp& app, std::string_view uri) {
  std::promise<KmeshResponse> answer;
  auto future = answer.get_future();
  serve_kmesh(*app.host, uri, [&answer](KmeshResponse response) { answer.set_value(std::move(response)); });
  return future.get();
}

std::string body_text(const KmeshResponse& r) { return {r.body.begin(), r.body.end()}; }

const std::vector<std::pair<std::string, std::string>> kFoundHeaders = {
    {"content-type", "application/octet-stream"}, {"access-control-allow-origin", "*"}, {"cache-control", "no-store"}};
const std::vector<std::pair<std::string, std::string>> kMissingHeaders = {{"access-control-allow-origin", "*"}};

std::string commit(ShellApp& app, const std::string& id, int width, bool dry_run = false) {
  const Reply reply = app.call("apply_operations", "{\"modelId\": \"" + id + "\", \"dryRun\": " +
                                                       (dry_run ? "true" : "false") +
                                                       R"(, "ops": [{"op": "set_parameter", "name": "w", "value": )" +
                                                       std::to_string(width) + "}]}");
  EXPECT_TRUE(reply.ok) << reply.json;
  return reply.json;
}

TEST(Kmesh, PathsAndAnswers) {
  ShellApp app;
  // m1: an imported model with two bodies, one of them named like an
  // undecodable escape.
  part::ModelSummary imported;
  imported.model_id = app.state->registry.next_model_id();
  imported.kind = part::ModelKind::Imported;
  imported.bodies.push_back({.body_id = "b0"});
  imported.bodies.push_back({.body_id = "b%zz"});
  app.state->registry.add(document::ImportedModel{imported, {bytes_of("KDM1 zero\0\xff"sv), bytes_of("KDM1 odd")}});
  // m2: a part at revision 38 after 37 commits, with previews 1 to 5.
  const std::string part = document::testing::open_part(*app.state, document::testing::box_part());
  ASSERT_EQ(part, "m2");
  for (int i = 0; i < 37; ++i) commit(app, part, 11 + i);
  for (int i = 0; i < 5; ++i) commit(app, part, 100 + i, true);
  std::string body;
  part::SharedBytes r23, r38, preview5;
  {
    auto open = document::part_document_by_id(app.state->registry, part);
    ASSERT_TRUE(open);
    const std::shared_lock lock((*open)->state_mutex);
    const auto& st = (*open)->state;
    ASSERT_EQ(st.revision, 38U);
    ASSERT_EQ(st.revisions.front().number, 23U);
    body = st.revisions.front().outcome->bodies.at(0).id;
    r23 = st.revisions.front().outcome->bodies.at(0).mesh;
    r38 = st.revisions.back().outcome->bodies.at(0).mesh;
    ASSERT_EQ(st.previews.back().number, 5U);
    preview5 = st.previews.back().outcome->bodies.at(0).mesh;
  }
  ASSERT_NE(*r23, *r38);
  // m3: a drawing.
  const std::string drawing = app.state->registry.next_model_id();
  app.state->registry.add(std::make_shared<document::OpenDrawing>(drawing, drawing::DrawingDocument{}, std::nullopt));

  const std::string m2 = "mesh%2Fm2%2F";
  struct Case {
    std::string uri;
    part::SharedBytes served;  // null: 404
  };
  const Case cases[] = {
      {"kmesh://localhost/mesh%2Fm1%2Fb0", bytes_of("KDM1 zero\0\xff"sv)},
      {"kmesh://localhost/mesh%2fm1%2fb0?t=1", bytes_of("KDM1 zero\0\xff"sv)},
      {"kmesh://localhost///mesh/m1/b0#x", bytes_of("KDM1 zero\0\xff"sv)},
      {"kmesh://localhost/mesh%2Fm1%2Fb%zz", bytes_of("KDM1 odd")},
      {"kmesh://localhost/mesh/m1/b0/", nullptr},
      {"kmesh://localhost/mesh/m1/b9", nullptr},
      {"kmesh://localhost/mesh/m1/r1/b0", nullptr},
      {"kmesh://localhost/mesh/m9/b0", nullptr},
      {"kmesh://localhost/mesh/M1/b0", nullptr},
      {"kmesh://localhost/mesh%2Fm2%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r22%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r23%2F" + body, r23},
      {"kmesh://localhost/" + m2 + "r+23%2F" + body, r23},
      {"kmesh://localhost/" + m2 + "r038%2F" + body, r38},
      {"kmesh://localhost/" + m2 + "r39%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r18446744073709551616%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "preview3%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "preview5%2F" + body, preview5},
      {"kmesh://localhost/" + m2 + "preview%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "rx%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r-1%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "preview-1%2F" + body, nullptr},
      {"kmesh://localhost/" + m2 + "r23%2Fnobody", nullptr},
      {"kmesh://localhost/mesh%2Fm3%2Fb0", nullptr},
      {"kmesh://localhost/mesh%2Fm3%2Fr1%2Fb0", nullptr},
      {"kmesh://localhost/mash/m1/b0", nullptr},
      {"kmesh://localhost", nullptr},
      {"kmesh://localhost/%", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const KmeshResponse response = fetch(app, c.uri);
    if (c.served) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.headers, kFoundHeaders);
      EXPECT_EQ(response.body, *c.served);
    } else {
      EXPECT_EQ(response.status, 404);
      EXPECT_EQ(response.headers, kMissingHeaders);
      EXPECT_TRUE(response.body.empty());
    }
  }
}

TEST(Kmesh, PathDecoding) {
  struct Case {
    std::string uri;
    std::string path;
  };
  const Case cases[] = {
      {"kmesh://localhost/mesh%2Fm3%2Fr7%2Fb2", "/mesh/m3/r7/b2"},
      {"kmesh://localhost", "/"},
      {"kmesh://localhost?x=1", "/"},
      {"/a+b%20c", "/a+b c"},
      {"/a%2", "/a%2"},
      {"/a%zz%", "/a%zz%"},
      {"/%ff%41", "/\xef\xbf\xbd" "A"},
      {"/%E2%82%AC", "/\xe2\x82\xac"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::decode_kmesh_path(c.uri), c.path) << c.uri;
}

TEST(Kmesh, AnsweredEvenWithoutTheStateObjects) {
  testing::RecordingHost host;
  KmeshResponse got;
  serve_kmesh(host, "kmesh://localhost/mesh/m1/b0", [&](KmeshResponse r) { got = std::move(r); });
  EXPECT_EQ(got.status, 404);
}

}  // namespace
}  // namespace lv::desktop_plugin
