// Random sequences of loops-store edits on a small two-face operand: splices
// of new edges between old and new vertices with arbitrary slots and
// statuses, end locations and attachments with arbitrary (also inconsistent)
// locations, attachment slots and touched-loop marking. Kernel faults (an
// index out of range, an edge between one vertex and itself) are allowed
// outcomes; crashes, undefined behaviour, runaway growth and a loop outside
// the reach its searches are filtered by are not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/boolean/attach_end.hpp"
#include "kernel/boolean/attachment_slot.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/boolean/loop_status.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/boolean/splice.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"

namespace {

using namespace lv;
using namespace lv::boolean;
using core::Point3;
using geometry::fuzz::guarded;

// Each step adds at most two vertex pairs, so an input ends with at most 6 + 2 * 24 = 54 of them,
// and the check after every step stays cheap.
constexpr std::size_t kMaxSteps = 24;

struct Reader : geometry::fuzz::FuzzBytes {
  // The grid runs from -0.5 (tag % 41 = 0) to 9.5 (tag % 41 = 40) in steps of 0.25, over the
  // squares and slightly outside them. Tag 2 gives 0 and tag 22 gives 5, so new points often fall
  // exactly on a side or a corner.
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 235) return static_cast<double>(tag % 41) * 0.25 - 0.5;
    return raw_double();
  }
  // z stays 0, so a new point with finite coordinates lies in the plane of both faces.
  Point3 point() {
    const double x = number();
    const double y = number();
    return {x, y, 0.0};
  }
  // About half the bytes give no slot. The others reach well past the start state, where a face
  // has one loop of four edges: loop goes up to 4 and the second number up to 11.
  std::optional<AttachmentSlot> slot() {
    if (byte() < 128) return std::nullopt;
    const std::uint64_t loop = byte() % 5;
    return AttachmentSlot{loop, static_cast<std::uint64_t>(byte() % 12)};
  }
  LoopStatus status() { return static_cast<LoopStatus>(byte() % 3); }
};

// The two vertex lists run in parallel: entry i of both is made from the same point, and pick
// relies on it. An index into faces names the same face in both stores.
struct Operand {
  std::vector<Vertex> geometric_vertices;
  std::vector<Vertex> polygon_vertices;
  std::vector<BooleanFace> faces;
  GeometricStore geometric;
  PolygonStore polygon;
};

// Two picks can return the same vertex, for which making the edge is a kernel fault. Calls on
// picked vertices therefore belong inside guarded; start() may call it bare because its corners
// are distinct.
GeometricEdge line_edge(const Vertex& a, const Vertex& b) {
  return GeometricEdge::make(a, b, BooleanCurve(geometry::Curve{geometry::Line{a.point(), b.point()}}));
}

PolygonEdge poly_edge(const Vertex& a, const Vertex& b) {
  return PolygonEdge::make(a, b, PolylineCurve{{a.point(), b.point()}});
}

// Two squares of the plane z = 0 sharing the edge x = 5.
Operand start() {
  Operand op;
  const std::vector<Point3> pts{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {10, 0, 0}, {10, 5, 0}};
  for (const Point3& p : pts) {
    op.geometric_vertices.emplace_back(p);
    op.polygon_vertices.emplace_back(p);
  }
  const std::vector<std::vector<int>> loops{{0, 1, 2, 3}, {1, 4, 5, 2}};
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<GeometricEdge> shared_g;
  std::vector<PolygonEdge> shared_p;
  // The common side is made once and used by both loops. The first runs it from 1 to 2; the second
  // closes from 2 back to 1 and takes the inverse, so the faces share one edge instead of having
  // two that coincide.
  const GeometricEdge g12 = line_edge(op.geometric_vertices[1], op.geometric_vertices[2]);
  const PolygonEdge p12 = poly_edge(op.polygon_vertices[1], op.polygon_vertices[2]);
  for (const auto& l : loops) {
    GeometricWire gw;
    PolygonWire pw;
    for (std::size_t i = 0; i < l.size(); ++i) {
      const int a = l[i];
      const int b = l[(i + 1) % l.size()];
      if ((a == 1 && b == 2) || (a == 2 && b == 1)) {
        gw.edges.push_back(a == 1 ? g12 : g12.inverse());
        pw.edges.push_back(a == 1 ? p12 : p12.inverse());
      } else {
        gw.edges.push_back(line_edge(op.geometric_vertices[a], op.geometric_vertices[b]));
        pw.edges.push_back(poly_edge(op.polygon_vertices[a], op.polygon_vertices[b]));
      }
    }
    op.faces.emplace_back(std::vector<GeometricWire>{gw}, plane, true);
    // The reach is taken only once the wire has all its edges, since reaches_hold later tests the
    // wire against it.
    const LoopReach reach = wire_reach(pw);
    op.polygon.push_back({{pw, LoopStatus::Unknown, reach}});
  }
  op.geometric = build_geometric_store(op.faces);
  return op;
}

// A vertex pair (geometric, polygon): an old one or a new one at a point.
std::pair<Vertex, Vertex> pick(Reader& in, Operand& op) {
  const std::uint8_t k = in.byte();
  // Half the bytes reuse a vertex, so that edits meet existing corners: with the six starting
  // vertices, k = 127 picks number 1.
  if (k < 128 && !op.geometric_vertices.empty()) {
    const std::size_t i = k % op.geometric_vertices.size();
    return {op.geometric_vertices[i], op.polygon_vertices[i]};
  }
  const Point3 p = in.point();
  // Both lists grow together to keep their indices matched. The new pair stays available to later
  // steps even if the current one ends in a fault.
  op.geometric_vertices.emplace_back(p);
  op.polygon_vertices.emplace_back(p);
  return {op.geometric_vertices.back(), op.polygon_vertices.back()};
}

template <class C>
bool reaches_hold(const LoopsStore<C>& store) {
  for (const auto& loops : store) {
    for (const auto& loop : loops) {
      if (!reach_holds_wire(loop.reach, loop.wire)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  Operand op = start();
  // The plane x = 2.5 cuts the first square through its middle and misses the second.
  const geometry::Surface cross = geometry::Plane{{2.5, 0, 0}, {2.5, 1, 0}, {2.5, 0, 1}};
  for (std::size_t step = 0; step < kMaxSteps && in.size > 0; ++step) {
    const std::size_t face = in.byte() % 3;  // 2 is out of range
    switch (in.byte() % 5) {
      case 0: {
        const auto [ga, pa] = pick(in, op);
        const auto [gb, pb] = pick(in, op);
        const auto end_slot = in.slot();
        const auto start_slot = in.slot();
        const LoopStatus s = in.status();
        guarded([&] {
          const GeometricEdge g = line_edge(ga, gb);
          const PolygonEdge p = poly_edge(pa, pb);
          // Both stores get the same edit, the polygon store first. A fault in the second call can
          // leave only the first one edited, and later steps then run on stores that differ.
          splice_edge(checked_at(op.polygon, face), p, s, end_slot, start_slot);
          splice_edge(checked_at(op.geometric, face), g, s, end_slot, start_slot);
        });
        break;
      }
      case 1: {
        // The fields are drawn independently, so they need not agree with each other or with the
        // stores. The tag runs from -1 to 2, and the loop and edge indices can pass the end.
        EndPointLocation r;
        r.tag = static_cast<EndPointTag>(static_cast<int>(in.byte() % 4) - 1);
        r.place = static_cast<EdgePlace>(in.byte() % 3);
        r.loop_index = in.byte() % 4;
        r.edge_index = in.byte() % 10;
        r.polyline_parameter = in.number();
        r.exact_parameter = in.number();
        if (in.byte() & 1) r.exact_point = in.point();
        const auto [g, p] = pick(in, op);
        guarded([&] {
          EndReplacementMaps maps;
          // The index is built afresh from the stores as they stand, because earlier steps may
          // have changed them.
          VertexFaceIndex index(op.geometric, op.polygon);
          (void)attach_curve_end(op.polygon, op.geometric, index, face, r, p, g, maps);
        });
        break;
      }
      case 2: {
        const auto [g, p] = pick(in, op);
        const bool nearest = in.byte() & 1;
        guarded([&] {
          // Unlike the case above, the location comes from the stores themselves and is attached
          // before anything else changes them.
          const EndPointLocation r = locate_end_point(op.polygon, op.geometric, face, p, g, cross, nearest);
          if (r.tag == EndPointTag::Located || r.tag == EndPointTag::Exact) {
            EndReplacementMaps maps;
            VertexFaceIndex index(op.geometric, op.polygon);
            (void)attach_curve_end(op.polygon, op.geometric, index, face, r, p, g, maps);
          }
        });
        break;
      }
      case 3: {
        // Only the search runs here and its slot is dropped. Both faces lie on the same plane, so
        // the surface of face 0 serves whichever face was drawn.
        const auto [ga, pa] = pick(in, op);
        const auto [gb, pb] = pick(in, op);
        const bool at_end = in.byte() & 1;
        guarded([&] {
          (void)find_attachment_slot(checked_at(op.geometric, face), op.faces[0].surface(), line_edge(ga, gb),
                                     at_end ? gb : ga, at_end);
        });
        break;
      }
      default: {
        // The two points may coincide or have coordinates that are not finite.
        const std::vector<Point3> p{in.point(), in.point()};
        const geometry::Surface plane = op.faces[0].surface();
        guarded([&] {
          mark_touched_loops(p, 1, in.byte() & 1, FaceSide{cross, true}, FaceSide{plane, false}, op.geometric,
                             op.faces);
        });
        break;
      }
    }
    // This stands outside guarded and runs after steps that faulted too, so an edit broken off
    // halfway must also leave each loop within its reach.
    if (!reaches_hold(op.geometric) || !reaches_hold(op.polygon)) __builtin_trap();
  }
  return 0;
}
