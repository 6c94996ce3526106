// Prisms of arbitrary polygons (small grid coordinates, sometimes raw
// doubles), any selection of their edges, any size and flags, through the
// straight-edge blend. Every call must answer; a built shell must be closed
// and every vertex of it finite. Kernel faults are allowed outcomes, crashes
// and undefined behaviour are not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace {

using lv::core::Point2;

struct Reader : lv::geometry::fuzz::FuzzBytes {
  double coordinate() {
    const std::uint8_t tag = byte();
    // Half is added when the tag is a multiple of 3: tag 3 gives -6.5 and tag 4 gives -6. The few
    // distinct values make repeated corners and collinear sides common.
    if (tag < 240) return static_cast<double>(tag % 21) - 10.0 + (tag % 3 == 0 ? 0.5 : 0.0);
    return raw_double();
  }
  double size() {
    const std::uint8_t tag = byte();
    if (tag < 230) return 0.1 + static_cast<double>(tag % 50) * 0.1;
    return raw_double();
  }
};

void run(Reader& in) {
  const std::size_t n = 3 + in.byte() % 6;
  std::vector<Point2> polygon;
  // Nothing keeps the corners apart or the sides from crossing; face_from_profile may refuse such
  // a polygon, and the run then ends.
  for (std::size_t i = 0; i < n; ++i) polygon.push_back({in.coordinate(), in.coordinate()});
  lv::modeling::profile::Segments path{polygon.front(), {}};
  for (std::size_t i = 1; i < n; ++i) path.segments.push_back(lv::modeling::profile::Line{polygon[i]});
  const lv::modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = lv::modeling::face_from_profile(frame, path, {});
  if (!face) return;
  const double height = 0.5 + static_cast<double>(in.byte() % 40) * 0.5;
  const auto body = lv::modeling::extrude(*face, {0, 0, height});
  if (!body) return;
  const auto solid = lv::topology::solid_of(*body);
  if (!solid) return;
  // Refers into the solid's own shell, so solid has to stay alive until the blend and the checks
  // are done.
  const auto& faces = (*solid)->boundaries.at(0).faces;
  std::vector<lv::topology::Edge> edges;
  std::set<const void*> seen;
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        // Neighbouring faces list the same edge, so identity keeps one copy, in order of first
        // appearance.
        if (seen.insert(e.identity()).second) edges.push_back(e);
      }
    }
  }
  std::vector<lv::topology::Edge> selection;
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // One byte selects for eight edges: edge 10 is decided by bit 2 of the second byte. Every
    // subset can be reached, including none and all.
    if (i % 8 == 0) bits = in.byte();
    if ((bits >> (i % 8)) & 1) selection.push_back(edges[i]);
  }
  const double size = in.size();
  // Bits 0 and 1 set the two switches independently, and the other bits are ignored.
  const std::uint8_t flags = in.byte();
  const auto outcome =
      lv::fillet::straight_edge_blend(faces, selection, size, (flags & 1) != 0, (flags & 2) != 0);
  const auto* built = std::get_if<lv::fillet::Built>(&outcome);
  // Any other outcome counts as a valid answer; only a built shell has something to check.
  if (built == nullptr) return;
  if (lv::topology::shell_condition(built->faces) != lv::topology::ShellCondition::Closed) std::abort();
  for (const auto& f : built->faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        for (const auto& v : e.vertices) {
          const auto p = v.point();
          // A single NaN or infinite coordinate aborts the run, even when the shell is closed.
          if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  // The abort calls in run stop the process, unlike the kernel faults that the guard lets pass.
  lv::geometry::fuzz::guarded([&] { run(in); });
  return 0;
}
