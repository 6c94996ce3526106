/*
 * Pins how boolean results are assembled from loose faces and how their failures are worded. Boxes
 * with known corners supply the faces, which go through gathering, finishing into a solid, or
 * extraction of boundary wires. Expectations compare cell addresses and identities as well as
 * points, so a result with the right shape but rebuilt or wrongly shared topology still fails.
 * Many checks index faces directly and so rely on the face order of a built box, with the top face
 * last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// Fixes the numeric kind and the full display text of the errors in the table, so renumbering a
// kind or rewording a message shows up here. The diagnostic gives each printed field a
// recognisable value, and leaves the boundary length unset to exercise the None form.
TEST(BooleanErrorDisplay, EveryKind) {
  OutputShellDiagnostic d;
  d.operation = "or";
  d.index = 1;
  d.empty = false;
  d.connected = true;
  d.condition = topology::ShellCondition::Oriented;
  d.boundary_loops = 2;
  // The three coordinates cover different number forms: 0.5 prints as is, the whole number -2
  // gains a decimal and prints as -2.0, and 1e20 stays in exponent form.
  d.first_boundary_front = Point3{0.5, -2, 1e20};
  d.first_boundary_back = Point3{0, 0, 0};
  d.singular_vertices = 1;
  d.first_singular = Point3{1, 2, 3};
  struct Case {
    BooleanError error;
    std::uint8_t kind;
    const char* text;
  };
  // The shell index 18446744073709551615 is the largest unsigned 64-bit value, so it would print
  // wrongly if the index were narrowed or treated as signed. A null text marks the entry whose
  // message embeds another module's wording.
  const Case cases[] = {
      {ToleranceTooSmall{}, 0, "`tol` must be at least `TOLERANCE`."},
      {ClipNotInvertible{}, 1, "`world_to_clip` must be invertible for `clip_half_space_z`."},
      {NoBooleanBackend{}, 2,
       "no boolean backend available: enable `marching-ssi` (default) or link an external SSI backend."},
      {DivideFailed{3}, 3, "failed to divide faces for shell 3."},
      {ClassifyFailed{18446744073709551615u}, 4, "failed to classify unknown faces for shell 18446744073709551615."},
      {ConvertFailed{"and"}, 5, "failed to convert temporary shell for `and`."},
      {InvalidOutputShell{d}, 6,
       "invalid output shell for `or` at index 1: empty=false, connected=true, condition=Oriented, "
       "boundary_loops=2, first_boundary_len=None, first_boundary_front=Some(Point3 [0.5, -2.0, 1e20]), "
       "first_boundary_back=Some(Point3 [0.0, 0.0, 0.0]), singular_vertices=1, "
       "first_singular=Some(Point3 [1.0, 2.0, 3.0])."},
      {NoBoundaryShells{"or"}, 7, "invalid output shell for `or`: no boundary shells."},
      {NoBoundaryShells{"normalized boolean"}, 7, "invalid output shell for `normalized boolean`: no boundary shells."},
      {OutputShellTopology{topology::TopologyError::NotClosedShell, "and"}, 8, nullptr},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(boolean_error_kind(k.error), k.kind);
    // For a null text the expected message is built from the topology error's own string, so
    // rewording that string does not break this test.
    const std::string expected =
        k.text ? std::string(k.text)
               : "invalid output shell for `and`: " +
                     std::string(topology::to_string(topology::TopologyError::NotClosedShell)) + ".";
    EXPECT_EQ(boolean_error_display(k.error), expected);
  }
  // Swaps which optional fields are filled: the length now prints as Some(4) and the singular
  // point as None, the opposite of the table entry. The trailing comma and full stop in the
  // searches also pin where each field sits in the message.
  d.first_boundary_len = 4;
  d.first_singular.reset();
  const std::string text = boolean_error_display(InvalidOutputShell{d});
  EXPECT_NE(text.find("first_boundary_len=Some(4),"), std::string::npos);
  EXPECT_NE(text.find("first_singular=None."), std::string::npos);
  const std::pair<topology::ShellCondition, const char*> names[] = {{topology::ShellCondition::Irregular, "Irregular"},
                                                                    {topology::ShellCondition::Regular, "Regular"},
                                                                    {topology::ShellCondition::Oriented, "Oriented"},
                                                                    {topology::ShellCondition::Closed, "Closed"}};
  for (const auto& [c, name] : names) EXPECT_EQ(adapter::shell_condition_name(c), name);
}

// Returns the faces as a list of its own, which a test can shorten, interleave or edit before
// handing it on.
std::vector<topology::Face> box_face_list(Point3 a, Point3 b) { return test::faces_of(*modeling::make_box(a, b)); }

TEST(GatherBooleanFaces, CopiesShareCells) {
  const auto box = modeling::make_box({0, 0, 0}, {1, 1, 1});
  const topology::Solid& solid = test::solid(*box);
  const auto faces = gather_boolean_faces(solid);
  ASSERT_EQ(faces.size(), 6u);
  for (std::size_t f = 0; f < 6; ++f) {
    const topology::Face& source = solid.boundaries[0].faces[f];
    // Equal addresses mean the gathered face refers to the same surface and curve cells as the
    // solid, not to equal copies, so identity comparisons still work across the two.
    EXPECT_EQ(faces[f].surface_cell.address(), source.surface_cell.address());
    EXPECT_EQ(faces[f].orientation, source.orientation);
    EXPECT_EQ(faces[f].boundaries[0].edges[0].curve_cell.address(),
              source.boundaries[0].edges[0].curve_cell.address());
    // The wires, unlike the cells, are separate objects, so changing a gathered face's wire list
    // leaves the solid's list alone.
    EXPECT_NE(&faces[f].boundaries[0], &source.boundaries[0]);
  }
}

TEST(FinishBooleanResult, ShellsAndChecks) {
  // Nothing: a solid without shells.
  const auto none = finish_boolean_result("or", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->boundaries.empty());
  // Two separate boxes, their faces interleaved: two shells, in the order
  // of their first face, each in list order.
  const auto a = box_face_list({0, 0, 0}, {1, 1, 1});
  const auto b = box_face_list({5, 0, 0}, {6, 1, 1});
  std::vector<topology::Face> mixed;
  for (std::size_t f = 0; f < 6; ++f) {
    // The list runs b0, a0, b1, a1 and so on. Because b0 comes first, box b must become shell 0
    // and box a shell 1, although a was built first.
    mixed.push_back(b[f]);
    mixed.push_back(a[f]);
  }
  const auto two = finish_boolean_result("or", mixed);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->boundaries.size(), 2u);
  // The allocator still stands at 1 with two shells and twelve faces in the solid.
  EXPECT_EQ(two->id_allocator.next, 1u);
  for (std::size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(two->boundaries[0].faces[f].surface_cell.address(), b[f].surface_cell.address());
    EXPECT_EQ(two->boundaries[1].faces[f].surface_cell.address(), a[f].surface_cell.address());
  }
  // An open box fails its check with the operation's word.
  std::vector<topology::Face> open(a.begin(), a.end() - 1);
  const auto bad = finish_boolean_result("and", open);
  ASSERT_FALSE(bad);
  EXPECT_EQ(boolean_error_display(bad.error()),
            "invalid output shell for `and`: " +
                std::string(topology::to_string(topology::TopologyError::NotClosedShell)) + ".");
  // A wire without edges.
  auto empty_wire = a;
  // The face keeps its good outer wire and gains a second one with no edges. The error must be the
  // specific EmptyWire, not the NotClosedShell that the open box gives.
  empty_wire[0].boundaries.emplace_back();
  const auto wire = finish_boolean_result("or", empty_wire);
  ASSERT_FALSE(wire);
  EXPECT_EQ(std::get<OutputShellTopology>(wire.error()).error, topology::TopologyError::EmptyWire);
}

// Two boxes whose faces share one edge and its vertices, as the pipeline
// leaves two wedges of material whose edges lie within its tolerance of
// each other: the edge is used by four faces, two each way. Each box keeps
// an edge and vertices of its own, so that both shells close.
TEST(FinishBooleanResult, EdgeOfTwoWedgesIsParted) {
  const auto a = box_face_list({0, 0, 0}, {1, 1, 1});
  auto b = box_face_list({1, 1, 0}, {2, 2, 1});
  const Point3 lo{1, 1, 0};
  const Point3 hi{1, 1, 1};
  // Matches by end points in either direction, because the two boxes may store the edge with its
  // vertices in opposite order.
  const auto on_line = [&](const topology::Edge& e) {
    const Point3 p = e.vertices[0].point();
    const Point3 q = e.vertices[1].point();
    return (p == lo && q == hi) || (p == hi && q == lo);
  };
  const topology::Edge* shared = nullptr;
  for (const auto& f : a) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        // Two faces of the box use this edge, so the last match wins. Either one serves, since the
        // direction is reconciled below. The pointer looks into the first box's list, which must
        // not be changed while it is in use.
        if (on_line(e)) shared = &e;
      }
    }
  }
  ASSERT_NE(shared, nullptr);
  // The second box takes the first one's edge and vertices there.
  for (auto& f : b) {
    for (auto& w : f.boundaries) {
      for (auto& e : w.edges) {
        if (on_line(e)) {
          // Both values must be read before the assignment overwrites the edge. The flag is
          // flipped when the stored vertex orders differ: an edge stored low to high and walked
          // forward becomes the shared edge, stored high to low and walked backward, so the face
          // still goes round the same way.
          const bool same_way = e.vertices[0].point() == shared->vertices[0].point();
          const bool walked = e.orientation;
          e = *shared;
          e.orientation = same_way ? walked : !walked;
          continue;
        }
        // Neighbouring edges that end on the line must take the shared vertices too, otherwise the
        // second box's wires would no longer join up by vertex identity.
        for (auto& v : e.vertices) {
          for (const auto& mine : shared->vertices) {
            if (v.point() == mine.point()) v = mine;
          }
        }
      }
    }
  }
  std::vector<topology::Face> both = a;
  both.insert(both.end(), b.begin(), b.end());
  const auto parted = finish_boolean_result("or", both);
  // The streamed message is evaluated only when the assertion fails, so the error is read only
  // when there is no result.
  ASSERT_TRUE(parted) << boolean_error_display(parted.error());
  ASSERT_EQ(parted->boundaries.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    const auto& shell = parted->boundaries[s].faces;
    ASSERT_EQ(shell.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) {
      EXPECT_EQ(shell[f].surface_cell.address(), (s == 0 ? a : b)[f].surface_cell.address());
    }
  }
  // The two shells share no edge and no vertex along that line.
  const auto keys = [&](std::size_t s, bool vertices) {
    std::vector<const void*> out;
    for (const auto& f : parted->boundaries[s].faces) {
      for (const auto& w : f.boundaries) {
        for (const auto& e : w.edges) {
          if (!on_line(e)) continue;
          if (!vertices) out.push_back(e.identity());
          for (const auto& v : e.vertices) {
            if (vertices) out.push_back(v.identity());
          }
        }
      }
    }
    return out;
  };
  for (const bool vertices : {false, true}) {
    const auto first = keys(0, vertices);
    const auto second = keys(1, vertices);
    // Without these two checks an empty list would let the comparison below pass without comparing
    // anything.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (const void* k : first) EXPECT_EQ(std::count(second.begin(), second.end(), k), 0) << vertices;
  }
  // Parting must not open either shell, so each is checked again by itself.
  for (const auto& shell : parted->boundaries) EXPECT_TRUE(topology::shell_check(shell.faces));
}

TEST(ShellBoundaryWires, OpenAndClosed) {
  const auto faces = boolean_faces(box_face_list({0, 0, 0}, {10, 10, 10}));
  // In a closed box each edge is used by two faces, so no edge is left over to form a wire.
  EXPECT_TRUE(shell_boundary_wires(faces).empty());
  // Without the top face: one closed wire round the top's four edges, in the
  // walking direction of the side faces (against the top's).
  const std::vector<BooleanFace> open(faces.begin(), faces.end() - 1);
  const auto wires = shell_boundary_wires(open);
  ASSERT_EQ(wires.size(), 1u);
  ASSERT_EQ(wires[0].edges.size(), 4u);
  EXPECT_TRUE(topology::wire_is_closed(wires[0].edges));
  const auto top = oriented_boundaries(faces[5]);
  for (const auto& e : wires[0].edges) {
    EXPECT_EQ(e.front().point().z, 10.0);
    EXPECT_EQ(e.back().point().z, 10.0);
    // Stays false if the wire's edge is not found in the top face, so the final expectation proves
    // both that the edge belongs to the top and that it is walked the other way.
    bool against = false;
    for (const auto& t : top[0].edges) {
      if (t.identity() == e.identity()) against = t.front().identity() == e.back().identity();
    }
    EXPECT_TRUE(against);
  }
  // Only the bottom and the top: two wires, one each.
  const std::vector<BooleanFace> caps{faces[0], faces[5]};
  EXPECT_EQ(shell_boundary_wires(caps).size(), 2u);
}

}  // namespace
}  // namespace lv::boolean
