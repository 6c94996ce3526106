#pragma once
// Face boundaries read as closed polygons in their face's plane: whether a
// blend's new boundary keeps clear of the boundaries it leaves alone. The
// straight-edge builder asks it of the band a straight or circular edge's
// blend takes from a flat face (a cone's ruling's from the wall through the
// cone's axis, along its curved spring) before it keeps the face; the fillet
// engine (a chain, or one edge on its own) asks it of a flat face whose wire
// took a blend's contact curves, after a cheap test of boxes.

#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// Segments of a curved edge when a boundary is read as a polygon.
inline constexpr std::size_t kFlatWireSegments = 64;

// A plane read in 2D: a point of it and two unit directions across its
// normal.
struct FlatFrame {
  core::Point3 origin;
  core::Vector3 e1;
  core::Vector3 e2;
  [[nodiscard]] core::Point2 at(core::Point3 p) const {
    const core::Vector3 d = p - origin;
    return core::Point2{core::dot(d, e1), core::dot(d, e2)};
  }
};

// The frame of the plane through `origin` across the unit `normal`.
[[nodiscard]] FlatFrame flat_frame_across(core::Point3 origin, core::Vector3 normal);

struct FlatBox {
  core::Point2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  core::Point2 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  void add(core::Point2 p);
  void add(std::span<const core::Point2> points);
  [[nodiscard]] bool meets(const FlatBox& b) const;
};

// Whether the closed polygons (last point joined to the first) touch or
// cross.
[[nodiscard]] bool flat_polygons_meet(std::span<const core::Point2> p, std::span<const core::Point2> q);

// Whether p lies inside the closed polygon, of either orientation (on its
// boundary counts as inside).
[[nodiscard]] bool flat_point_inside(std::span<const core::Point2> polygon, core::Point2 p);

// Whether the band a blend takes from a flat face (a closed polygon in the
// frame's plane, between the edge and the blend's spring on that face)
// keeps clear of the face's wires other than the edge's own: it neither
// meets one nor holds one. A hole's rim blended wider than the face round
// the hole runs out through the face's outer boundary or into the next
// hole; a face's edge blended wider than the room to a hole beside it runs
// into the hole. Only wires whose box meets the band's are read.
[[nodiscard]] bool flat_band_clear_of_other_wires(const topology::Face& face, const topology::Edge& edge,
                                                  const FlatFrame& frame, std::span<const core::Point2> band);

// A box in space, of the axes' directions.
struct SpaceBox {
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  void add(core::Point3 p);
  void add(const SpaceBox& b);
  [[nodiscard]] bool meets(const SpaceBox& b) const;
};

// The box of an engine edge's curve: a NURBS curve's control points hold
// it; any other curve is read at kFlatWireSegments equal parameter steps.
[[nodiscard]] SpaceBox fillet_edge_box(const FilletEdge& edge);

// The boxes of engine wires, made once for a run of chains that reads the
// same untouched wires of a face again and again (a plate's top face with
// its holes, one hole's rim after another). A wire's boxes are kept under
// its first edge and used only for a wire of the very same edges, which the
// cache holds, so that no edge seen is ever mistaken for a later one at the
// same address. What it answers never depends on what it holds.
class WireBoxes {
 public:
  struct Boxes {
    SpaceBox wire;
    std::vector<SpaceBox> edges;
  };
  [[nodiscard]] const Boxes& of(const FilletWire& wire);

 private:
  struct Kept {
    // The wire's edges (held) and their identities, in wire order.
    std::vector<FilletEdge> edges;
    std::vector<EdgeId> ids;
    Boxes boxes;
  };
  std::unordered_map<EdgeId, std::vector<Kept>> kept_;
};

// Whether the wires of a flat face rewritten by a blend (`after`, made from
// `before` wire for wire; a wire whose edges differ took substitutes: a
// hole's rim its contact circle) keep clear of the wires it left alone, as
// flat_wire_moves_clear reads them. The wires are read as polygons only
// where the box of a rewritten wire, before and after, meets the box of an
// edge of another wire; `boxes` (when given) keeps the boxes of every wire
// read, the rewritten ones before and after too (the next blend on the face
// leaves the new wire alone).
// A curved face, or one whose wires changed in number, is not read.
[[nodiscard]] bool rewritten_wires_keep_clear(const FilletFace& before, const FilletFace& after, WireBoxes* boxes);

// Whether a face's boundary moved from `before` to `after` keeps clear of
// `other`, a boundary of the same face left as it was: no edge of `after`
// crosses one of `other`, no point of `after` has gone to the other side of
// `other`, nor a point of `other` to the other side of `after`, by more than
// `tolerance` (so `after` may touch
// `other`, not cross it, take it in or leave it). A hole's rim put out
// beyond the face round it fails here.
[[nodiscard]] bool flat_wire_moves_clear(std::span<const core::Point2> before, std::span<const core::Point2> after,
                                         std::span<const core::Point2> other, double tolerance);

}  // namespace lv::fillet
