// The kmesh scheme end to end: requests answered by jobs on the blocking
// pool from the open documents of a real program state.
#include <gtest/gtest.h>

#include <future>
#include <optional>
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

// Requests meshes by kmesh URI and compares status, headers and body with bytes taken straight
// from the open documents. The two large tests fill a program state with an imported model, a part
// whose revisions and previews come from apply_operations calls, and a drawing; the URIs rely on
// the ids being given out in that order. serve_kmesh answers through a callback, which fetch turns
// into a blocking call. Bodies holding several meshes are unpacked by read_mesh_set, which rejects
// any flaw in the layout. The other tests call the encoder and the path decoder directly, or serve
// from a host with no state.
part::SharedBytes bytes_of(std::string_view text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The callback refers to a promise on this stack, which stays alive because get() waits for the
// answer. A request that is never answered hangs the test here, and a second answer would make
// set_value throw.
KmeshResponse fetch(ShellApp& app, std::string_view uri) {
  std::promise<KmeshResponse> answer;
  auto future = answer.get_future();
  serve_kmesh(*app.host, uri, [&answer](KmeshResponse response) { answer.set_value(std::move(response)); });
  return future.get();
}

// Compared as whole lists in order, so an added, missing or reordered header fails too. A 404
// keeps only the cross-origin header.
const std::vector<std::pair<std::string, std::string>> kFoundHeaders = {
    {"content-type", "application/octet-stream"}, {"access-control-allow-origin", "*"}, {"cache-control", "no-store"}};
const std::vector<std::pair<std::string, std::string>> kMissingHeaders = {{"access-control-allow-origin", "*"}};

// Sets parameter "w" in one operation. A dry run adds a preview and leaves the revision number
// alone. Callers pass a new width each time so that the mesh changes with it.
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
  // The sv suffix keeps the zero byte and what follows it: 11 bytes, where a plain literal would
  // stop after 9.
  app.state->registry.add(document::ImportedModel{imported, {bytes_of("KDM1 zero\0\xff"sv), bytes_of("KDM1 odd")}});
  // m2: a part at revision 38 after 37 commits, with previews 1 to 5.
  const std::string part = document::testing::open_part(*app.state, document::testing::box_part());
  // The URIs below spell out m1, m2 and m3. With other ids many of the expected 404s would still
  // pass, but for the wrong reason.
  ASSERT_EQ(part, "m2");
  // The part starts at revision 1, so 37 commits end at 38. Widths run from 11 to 47 here and from
  // 100 to 104 for the previews, so none repeats.
  for (int i = 0; i < 37; ++i) commit(app, part, 11 + i);
  for (int i = 0; i < 5; ++i) commit(app, part, 100 + i, true);
  std::string body;
  part::SharedBytes r23, r38, preview5;
  {
    auto open = document::part_document_by_id(app.state->registry, part);
    ASSERT_TRUE(open);
    // The document's state is read under its shared lock. The meshes are shared pointers, so the
    // copies taken here stay valid after the lock is released.
    const std::shared_lock lock((*open)->state_mutex);
    const auto& st = (*open)->state;
    ASSERT_EQ(st.revision, 38U);
    // Old revisions are dropped: 23 is the oldest still held, which makes r22 below the nearest
    // one that must give a 404.
    ASSERT_EQ(st.revisions.front().number, 23U);
    body = st.revisions.front().outcome->bodies.at(0).id;
    r23 = st.revisions.front().outcome->bodies.at(0).mesh;
    r38 = st.revisions.back().outcome->bodies.at(0).mesh;
    ASSERT_EQ(st.previews.back().number, 5U);
    preview5 = st.previews.back().outcome->bodies.at(0).mesh;
  }
  // If both meshes were equal, an answer from the wrong revision would go unnoticed.
  ASSERT_NE(*r23, *r38);
  // m3: a drawing.
  const std::string drawing = app.state->registry.next_model_id();
  app.state->registry.add(std::make_shared<document::OpenDrawing>(drawing, drawing::DrawingDocument{}, std::nullopt));

  const std::string m2 = "mesh%2Fm2%2F";
  struct Case {
    std::string uri;
    part::SharedBytes served;  // null: 404
  };
  // Escapes are decoded in either case, extra leading slashes are skipped, and the query and
  // fragment are ignored, but a trailing slash is a 404. A part needs a revision or preview in its
  // path, while an imported model must not have one. Numbers may carry a plus sign or leading
  // zeros, so "r038" is 38; 18446744073709551616 is 2^64, one more than 64 bits hold, and finds
  // nothing.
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

// A mesh set's entries read back, checking its layout on the way: the
// header words, every mesh on a 4-byte boundary, zero padding, nothing
// after the last entry.
std::optional<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> read_mesh_set(
    const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  // Reads a little-endian word and moves on only when four bytes are left. The top byte is widened
  // to unsigned before its shift, since a byte of 128 or more would not fit a signed int.
  auto word = [&]() -> std::optional<std::uint32_t> {
    if (at + 4 > bytes.size()) return std::nullopt;
    const std::uint32_t w = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
    at += 4;
    return w;
  };
  auto padding_is_zero = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  };
  const auto magic = word(), version = word(), count = word(), reserved = word();
  // Testing the last word is enough: a failed read leaves the position where it was, so all later
  // reads fail too, and a present `reserved` means the three before it are present.
  if (!reserved || *magic != shell::kMeshSetMagic || *version != 1 || *reserved != 0) return std::nullopt;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto id_length = word(), mesh_length = word();
    if (!mesh_length) return std::nullopt;
    // Rounds up to a multiple of four and leaves aligned offsets alone. With a 2-byte id after the
    // 16-byte header and two length words, the id ends at 26 and the mesh starts at (26 + 3) & ~3
    // = 28.
    const std::size_t id_end = at + *id_length, mesh_at = (id_end + 3) & ~std::size_t{3};
    const std::size_t mesh_end = mesh_at + *mesh_length, next = (mesh_end + 3) & ~std::size_t{3};
    // The bounds test comes first, and || stops there, so the padding checks never index past the
    // end.
    if (next > bytes.size() || !padding_is_zero(id_end, mesh_at) || !padding_is_zero(mesh_end, next)) return std::nullopt;
    out.emplace_back(std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(id_end)),
                     std::vector<std::uint8_t>(bytes.begin() + std::ptrdiff_t(mesh_at), bytes.begin() + std::ptrdiff_t(mesh_end)));
    at = next;
  }
  if (at != bytes.size()) return std::nullopt;
  return out;
}

TEST(Kmesh, MeshSets) {
  ShellApp app;
  part::ModelSummary imported;
  imported.model_id = app.state->registry.next_model_id();
  imported.kind = part::ModelKind::Imported;
  imported.bodies.push_back({.body_id = "b0"});
  imported.bodies.push_back({.body_id = "b%zz"});
  imported.bodies.push_back({.body_id = "b2"});
  // Lengths 11, 8 and 0: padding after a mesh, none, and an empty mesh.
  const auto zero = bytes_of("KDM1 zero\0\xff"sv), odd = bytes_of("KDM1 odd"), empty = bytes_of("");
  app.state->registry.add(document::ImportedModel{imported, {zero, odd, empty}});
  const std::string part = document::testing::open_part(*app.state, document::testing::box_part());
  for (int i = 0; i < 20; ++i) commit(app, part, 11 + i);
  for (int i = 0; i < 3; ++i) commit(app, part, 100 + i, true);
  std::string body;
  part::SharedBytes r21, preview3;
  std::uint64_t oldest = 0;
  {
    auto open = document::part_document_by_id(app.state->registry, part);
    ASSERT_TRUE(open);
    const std::shared_lock lock((*open)->state_mutex);
    const auto& st = (*open)->state;
    ASSERT_EQ(st.revision, 21U);
    ASSERT_EQ(st.revisions.back().outcome->bodies.size(), 1U);
    // Taken from the document instead of written down, so that `oldest - 1` below is a dropped
    // revision however long the history is.
    oldest = st.revisions.front().number;
    body = st.revisions.back().outcome->bodies.at(0).id;
    r21 = st.revisions.back().outcome->bodies.at(0).mesh;
    preview3 = st.previews.back().outcome->bodies.at(0).mesh;
  }
  const std::string drawing = app.state->registry.next_model_id();
  app.state->registry.add(std::make_shared<document::OpenDrawing>(drawing, drawing::DrawingDocument{}, std::nullopt));

  using Entries = std::vector<std::pair<std::string, part::SharedBytes>>;
  struct Case {
    std::string uri;
    std::optional<Entries> served;  // none: 404
  };
  const std::string m = "kmesh://localhost/meshes%2F" + part;
  // Without body ids the set holds every body in model order; with ids it follows the request,
  // repeats included. One unknown id fails the whole set instead of being left out. The same
  // number forms work as for single meshes: "r+021" is revision 21.
  const Case cases[] = {
      {"kmesh://localhost/meshes%2Fm1", Entries{{"b0", zero}, {"b%zz", odd}, {"b2", empty}}},
      {"kmesh://localhost/meshes%2Fm1?t=2", Entries{{"b0", zero}, {"b%zz", odd}, {"b2", empty}}},
      {"kmesh://localhost/meshes%2Fm1%2Fb%zz%2Fb0%2Fb0", Entries{{"b%zz", odd}, {"b0", zero}, {"b0", zero}}},
      {"kmesh://localhost///meshes/m1/b2", Entries{{"b2", empty}}},
      {"kmesh://localhost/meshes/m1/b0/b9", std::nullopt},
      {"kmesh://localhost/meshes/m1/", std::nullopt},
      {"kmesh://localhost/meshes/m1/r1", std::nullopt},
      {"kmesh://localhost/meshes/m9", std::nullopt},
      {"kmesh://localhost/meshes", std::nullopt},
      {"kmesh://localhost/meshes/", std::nullopt},
      {m + "%2Fr21", Entries{{body, r21}}},
      {m + "%2Fr+021%2F" + body + "%2F" + body, Entries{{body, r21}, {body, r21}}},
      {m + "%2Fpreview3%2F" + body, Entries{{body, preview3}}},
      {m + "%2Fpreview1", std::nullopt},
      {m + "%2Fr" + std::to_string(oldest - 1), std::nullopt},
      {m, std::nullopt},
      {m + "%2F" + body, std::nullopt},
      {m + "%2Frx", std::nullopt},
      {m + "%2Fpreview", std::nullopt},
      {m + "%2Fr21%2Fnobody", std::nullopt},
      {m + "%2Fr21%2F", std::nullopt},
      {"kmesh://localhost/meshes%2F" + drawing, std::nullopt},
      {"kmesh://localhost/meshes%2F" + drawing + "%2Fr1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const KmeshResponse response = fetch(app, c.uri);
    if (!c.served) {
      EXPECT_EQ(response.status, 404);
      EXPECT_EQ(response.headers, kMissingHeaders);
      EXPECT_TRUE(response.body.empty());
      continue;
    }
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, kFoundHeaders);
    const auto entries = read_mesh_set(response.body);
    ASSERT_TRUE(entries) << "malformed mesh set";
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(entries->size(), c.served->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
      EXPECT_EQ((*entries)[i].first, (*c.served)[i].first);
      // The dereference compares the bytes; comparing the pointers would say nothing about the
      // content.
      EXPECT_EQ((*entries)[i].second, *(*c.served)[i].second);
    }
  }
  // The one-body forms answer as they did beside the sets.
  EXPECT_EQ(fetch(app, "kmesh://localhost/mesh%2Fm1%2Fb0").body, *zero);
  EXPECT_EQ(fetch(app, m.substr(0, m.find("meshes")) + "mesh%2F" + part + "%2Fr21%2F" + body).body, *r21);
}

TEST(Kmesh, MeshSetLayout) {
  // Written out word by word: a 2-byte id padded to 4, an 8-byte mesh.
  const std::vector<shell::NamedMesh> set = {{"b7", bytes_of("KDM1abcd")}};
  // The first row is the header: magic, version 1, one entry, a reserved zero. The lengths 2 and 8
  // follow, both unpadded, then the id with two zero bytes and the mesh: 16 + 8 + 4 + 8 = 36
  // bytes.
  const std::vector<std::uint8_t> expected = {'K', 'D', 'M', 'S', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                              2,   0,   0,   0,   8, 0, 0, 0, 'b', '7', 0, 0,
                                              'K', 'D', 'M', '1', 'a', 'b', 'c', 'd'};
  EXPECT_EQ(shell::encode_mesh_set(set), expected);
  // An empty set is still a valid one: the header alone, with a count of zero.
  EXPECT_EQ(shell::encode_mesh_set({}), std::vector<std::uint8_t>({'K', 'D', 'M', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Kmesh, PathDecoding) {
  struct Case {
    std::string uri;
    std::string path;
  };
  // An absent path becomes "/", and "+" is not a space. A cut-off or non-hex escape stays as
  // written. Bytes that are not valid UTF-8 after decoding become U+FFFD, so %ff turns into EF BF
  // BD. The "A" there is a separate literal because it would otherwise be read as another digit of
  // \xbd.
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
  // `got` is read right after the call with no wait, so without the state objects the answer has
  // to come before serve_kmesh returns. It is an ordinary 404, not silence.
  serve_kmesh(host, "kmesh://localhost/mesh/m1/b0", [&](KmeshResponse r) { got = std::move(r); });
  EXPECT_EQ(got.status, 404);
}

}  // namespace
}  // namespace lv::desktop_plugin
