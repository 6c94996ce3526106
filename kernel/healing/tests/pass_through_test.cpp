#include "kernel/healing/pass_through.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "kernel/healing/shell_uses.hpp"
#include "kernel/healing/tests/healing_shells.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::healing {
namespace {

using namespace lv::healing::testing;

// Sets or clears environment variables for one scope, restoring nothing
// but clearing them again at its end.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* name : kSwitches) ::unsetenv(name);
    for (const auto& [name, value] : vars) ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    for (const char* name : kSwitches) ::unsetenv(name);
  }

 private:
  static constexpr const char* kSwitches[] = {"KN_BOOL_TRACE", "KN_BOOL_DISABLE_PASS_THROUGH_SPLIT",
                                              "KN_BOOL_FORCE_SINGLE_FACE_PASS_THROUGH", "KN_BOOL_DEBUG_PASS_THROUGH"};
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The pipeline's own trace lines (the closed-face pass adds lines of its own
// for steps that happen to take 10 ms or more).
std::vector<std::string> robust_split_lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string& line : lines_of(text)) {
    if (line.starts_with("trace bool robust_split ")) out.push_back(std::move(line));
  }
  return out;
}

// The straight edge 0 from (0, 0, 0) to (3, 0, 0), stored forwards or
// backwards, used once by the triangle face 0 with apex 4; the other side
// is three edges through vertices 1 (1, 0, 0) and 2 (2, 0, 0) in face 1.
CompressedShell t_junctions(bool reversed) {
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5, 1, 0}, {1.5, -1, 0}};
  const auto edge = [&](std::uint64_t a, std::uint64_t b) {
    s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
  };
  if (reversed) {
    edge(3, 0);
  } else {
    edge(0, 3);
  }
  edge(3, 4);
  edge(4, 0);
  edge(0, 1);
  edge(1, 2);
  edge(2, 3);
  edge(3, 5);
  edge(5, 0);
  s.faces.push_back(CompressedFace{{{{0, !reversed}, {1, true}, {2, true}}}, true, z_plane(0, true)});
  s.faces.push_back(
      CompressedFace{{{{5, false}, {4, false}, {3, false}, {7, false}, {6, false}}}, true, z_plane(0, true)});
  return s;
}

TEST(SplitEdgesAtPassThroughVertices, TwoSplitPointsMakeThreePieces) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "stored backwards" : "stored forwards");
    CompressedShell s = t_junctions(reversed);
    split_edges_at_pass_through_vertices(s, edge_tolerance(shell_scale(s)));
    ASSERT_EQ(s.edges.size(), 10u);
    if (!reversed) {
      EXPECT_EQ(s.edges[0].vertices, (std::array<std::uint64_t, 2>{0, 1}));
      EXPECT_EQ(s.edges[8].vertices, (std::array<std::uint64_t, 2>{1, 2}));
      EXPECT_EQ(s.edges[9].vertices, (std::array<std::uint64_t, 2>{2, 3}));
      EXPECT_EQ(s.faces[0].boundaries[0], (Loop{{0, true}, {8, true}, {9, true}, {1, true}, {2, true}}));
    } else {
      EXPECT_EQ(s.edges[0].vertices, (std::array<std::uint64_t, 2>{3, 2}));
      EXPECT_EQ(s.edges[8].vertices, (std::array<std::uint64_t, 2>{2, 1}));
      EXPECT_EQ(s.edges[9].vertices, (std::array<std::uint64_t, 2>{1, 0}));
      EXPECT_EQ(s.faces[0].boundaries[0], (Loop{{9, false}, {8, false}, {0, false}, {1, true}, {2, true}}));
    }
    // The pieces are cut where the vertices lie.
    const auto& piece = std::get<geometry::Line>(static_cast<const geometry::Curve::variant&>(s.edges[8].curve));
    EXPECT_EQ(piece.p0, s.vertices[s.edges[8].vertices[0]]);
    EXPECT_EQ(piece.p1, s.vertices[s.edges[8].vertices[1]]);
    // The new edges are not examined again, and the other face is as it was.
    EXPECT_EQ(s.faces[1].boundaries[0].size(), 5u);
  }
}

TEST(SplitEdgesAtPassThroughVertices, EveryTJunctionOfAQuadSheet) {
  // Rows of 6, 3 and 6 cells: each wide cell's bottom and top edge has a
  // vertex of the fine row next to it at its middle.
  CompressedShell s = t_junction_quads(6, 3);
  const std::size_t edges = s.edges.size();
  split_edges_at_pass_through_vertices(s, 0.001);
  EXPECT_EQ(s.edges.size(), edges + 6);
  const auto healed = split_pass_through_edges(t_junction_quads(6, 3), 1.0);
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ(healed->faces.size(), 15u);
  // The wide cells now have six edges in their loops.
  for (std::size_t f = 6; f < 9; ++f) EXPECT_EQ(healed->faces[f].boundaries[0].edges.size(), 6u);
}

// Edge 0 from (0, 0, 0) to (1, 0, 0) in the triangle face 0 (apex 2 at
// (0.5, 1, 0)), a second face far off, and the vertices of the case, loose
// (touched by no edge) unless the case wires them up.
TEST(SplitEdgesAtPassThroughVertices, CandidateRules) {
  const double tol = 0.001;
  struct Case {
    const char* name;
    std::vector<core::Point3> extra;  // vertices 7, 8, ...
    std::vector<double> splits;       // expected parameters on edge 0
    // Extra wiring: closes vertex 7 (two edges, each used twice) or makes
    // it a neighbour end of edge 0.
    enum { Loose, Closed, Neighbour, BackGap } wiring = Loose;
  };
  const Case cases[] = {
      {"on the curve", {{0.25, 0, 0}}, {0.25}},
      {"within tol of the curve", {{0.25, 0.0009, 0}}, {0.25}},
      {"farther than tol", {{0.25, 0.0011, 0}}, {}},
      {"within tol of the front vertex", {{0.0009, 0, 0}}, {}},
      {"within tol of the back vertex", {{0.9995, 0.0001, 0}}, {}},
      {"within ptol of the range end", {{1, 0, 0}}, {}, Case::BackGap},
      {"two closer than tol: the smaller parameter", {{0.5004, 0, 0}, {0.5, 0, 0}}, {0.5}},
      {"two apart", {{0.75, 0, 0}, {0.5, 0, 0}}, {0.5, 0.75}},
      {"a closed vertex", {{0.25, 0, 0}}, {}, Case::Closed},
      {"the far end of a neighbouring edge", {{0.25, 0, 0}}, {}, Case::Neighbour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressedShell s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {10, 10, 0}, {11, 10, 0}, {10, 11, 0}, {12, 12, 0}};
    const auto edge = [&](std::uint64_t a, std::uint64_t b) {
      s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
      return s.edges.size() - 1;
    };
    edge(0, 1);
    edge(1, 2);
    edge(2, 0);
    edge(3, 4);
    edge(4, 5);
    edge(5, 3);
    s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}}}, true, z_plane(0, true)});
    s.faces.push_back(CompressedFace{{{{3, true}, {4, true}, {5, true}}}, true, z_plane(0, true)});
    for (const core::Point3& p : c.extra) s.vertices.push_back(p);
    if (c.wiring == Case::Closed) {
      // Vertex 7 with edges to 3 and 6, and 3-6, in two faces each way.
      const auto a = edge(7, 3);
      const auto b = edge(3, 6);
      const auto d = edge(6, 7);
      s.faces.push_back(CompressedFace{{{{a, true}, {b, true}, {d, true}}}, true, z_plane(0, true)});
      s.faces.push_back(CompressedFace{{{{d, false}, {b, false}, {a, false}}}, true, z_plane(0, true)});
    } else if (c.wiring == Case::Neighbour) {
      // A face running along edge 0 backwards and on through vertex 7.
      const auto a = edge(0, 7);
      const auto b = edge(7, 1);
      s.faces.push_back(CompressedFace{{{{0, false}, {a, true}, {b, true}}}, true, z_plane(0, true)});
    } else if (c.wiring == Case::BackGap) {
      // The edge's back vertex lies 0.05 off the end of its curve.
      s.vertices[1] = {1, 0.05, 0};
    }
    split_edges_at_pass_through_vertices(s, tol);
    std::vector<double> cuts;
    // Follow edge 0 through its pieces.
    for (const CompressedEdgeIndex& u : s.faces[0].boundaries[0]) {
      if (u.index == 1) break;
      const auto& l = std::get<geometry::Line>(static_cast<const geometry::Curve::variant&>(s.edges[u.index].curve));
      if (u.index != 0) cuts.push_back(l.p0.x);
    }
    ASSERT_EQ(cuts.size(), c.splits.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) EXPECT_NEAR(cuts[k], c.splits[k], 1e-3);
  }
}

TEST(SplitPassThroughEdges, Failures) {
  struct Case {
    const char* name;
    CompressedShell shell;
    std::string message;
  };
  std::vector<Case> cases;
  {
    CompressedShell s = plane_box({0, 0, 0}, {1, 1, 1});
    s.faces[2].boundaries.push_back({});
    cases.push_back({"an empty loop", std::move(s), "topology: This wire is empty."});
  }
  const std::string invalid = "topology: The compressed shape refers to a vertex or edge that does not exist.";
  {
    CompressedShell s = plane_box({0, 0, 0}, {1, 1, 1});
    s.faces[1].boundaries[0][2].index = 12;
    cases.push_back({"an edge index beyond the list", std::move(s), invalid});
  }
  {
    CompressedShell s = plane_box({0, 0, 0}, {1, 1, 1});
    s.edges[3].vertices[1] = 99;
    cases.push_back({"a vertex index beyond the list", std::move(s), invalid});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = split_pass_through_edges(std::move(c.shell), 1.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
    EXPECT_EQ(r.error().hint, std::nullopt);
  }
}

TEST(SplitPassThroughEdges, PinchedLoopRepairedAfterTheFirstExtraction) {
  // A figure-eight face, and a face for each lobe from the other side.
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}) {
    s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
  }
  s.faces.push_back(
      CompressedFace{{{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}}}, true, z_plane(0, true)});
  s.faces.push_back(CompressedFace{{{{2, false}, {1, false}, {0, false}}}, true, z_plane(0, false)});
  const auto r = split_pass_through_edges(std::move(s), 1.0);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->faces.size(), 3u);
}

TEST(SplitPassThroughEdges, TraceLines) {
  const CompressedShell box = compressed_of(modeling::make_box({0, 0, 0}, {1, 1, 1}).value());
  const std::regex elapsed(R"(elapsed_ms=(\d+\.\d{3}))");
  const auto millis = [&](const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, elapsed)) << line;
    return std::stod(m[1]);
  };
  {
    const ScopedEnv env{{"KN_BOOL_TRACE", ""}};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(split_pass_through_edges(box, 1.0).has_value());
    const auto lines = robust_split_lines(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "trace bool robust_split start vertices=8 edges=12 faces=6");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(trace bool robust_split after_edges elapsed_ms=\d+\.\d{3})")));
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(trace bool robust_split after_pass_through elapsed_ms=\d+\.\d{3} skipped=false)")));
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex(R"(trace bool robust_split after_faces elapsed_ms=\d+\.\d{3} changed=false)")));
    EXPECT_LE(millis(lines[1]), millis(lines[2]));
    EXPECT_LE(millis(lines[2]), millis(lines[3]));
  }
  // Skipped or not, by the face count and the two switches.
  CompressedShell one_face = box;
  one_face.faces.resize(1);
  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> env;
    const CompressedShell* shell;
    const char* skipped;
  };
  const Case cases[] = {
      {"one face", {{"KN_BOOL_TRACE", "1"}}, &one_face, "skipped=true"},
      {"one face, forced", {{"KN_BOOL_TRACE", "1"}, {"KN_BOOL_FORCE_SINGLE_FACE_PASS_THROUGH", ""}}, &one_face,
       "skipped=false"},
      {"disabled by an empty value", {{"KN_BOOL_TRACE", "1"}, {"KN_BOOL_DISABLE_PASS_THROUGH_SPLIT", ""}}, &box,
       "skipped=true"},
      {"disabled by 0", {{"KN_BOOL_TRACE", "1"}, {"KN_BOOL_DISABLE_PASS_THROUGH_SPLIT", "0"}}, &box,
       "skipped=true"},
      {"disabled by text that is not UTF-8", {{"KN_BOOL_TRACE", "1"}, {"KN_BOOL_DISABLE_PASS_THROUGH_SPLIT", "\xff"}},
       &box, "skipped=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv env(c.env);
    ::testing::internal::CaptureStderr();
    (void)split_pass_through_edges(*c.shell, 1.0);
    const auto lines = robust_split_lines(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].ends_with(c.skipped)) << lines[2];
  }
  // Switched off: nothing is written.
  ::testing::internal::CaptureStderr();
  (void)split_pass_through_edges(box, 1.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SplitPassThroughEdges, DebugLinesOfEdgesInTheWindow) {
  // Edge 0 from (0, 0.25, 0) to (0.25, 0.25, 0) has its midpoint in the
  // "origin" window; vertex 7 lies on it.
  CompressedShell s;
  s.vertices = {{0, 0.25, 0}, {0.25, 0.25, 0}, {0.15, 1, 0}, {10, 10, 0}, {11, 10, 0}, {10, 11, 0}, {12, 12, 0},
                {0.0625, 0.25, 0}};
  for (const auto& [a, b] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}) {
    s.edges.push_back(CompressedEdge{{a, b}, geometry::Line{s.vertices[a], s.vertices[b]}});
  }
  s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}}}, true, z_plane(0, true)});
  s.faces.push_back(CompressedFace{{{{3, true}, {4, true}, {5, true}}}, true, z_plane(0, true)});
  for (const char* value : {"origin", "all", "translated", "ORIGIN"}) {
    SCOPED_TRACE(value);
    const ScopedEnv env{{"KN_BOOL_DEBUG_PASS_THROUGH", value}};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(split_pass_through_edges(s, 1.0).has_value());
    const auto lines = lines_of(::testing::internal::GetCapturedStderr());
    const bool shown = std::string_view(value) == "origin" || std::string_view(value) == "all";
    if (!shown) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "debug pass-through edge front=Point3 [0.0, 0.25, 0.0] back=Point3 [0.25, 0.25, 0.0] midpoint=Point3 "
              "[0.125, 0.25, 0.0] candidates=[(7, Point3 [0.0625, 0.25, 0.0], 0.25, 0.0)]");
    EXPECT_EQ(lines[1],
              "debug pass-through candidate index=7 point=Point3 [0.0625, 0.25, 0.0] t=0.25 distance2=0.0 "
              "on_curve=true clear_of_ends=true");
    EXPECT_EQ(lines[2], "debug pass-through splits=[(0.25, 7)]");
  }
}

}  // namespace
}  // namespace lv::healing
