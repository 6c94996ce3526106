#pragma once
// Coplanar faces of the two operands never cross, so face division cannot
// cut them. Each planar face with coplanar partner faces is cut here into
// the regions of the planar arrangement of its own boundary and the partner
// edges that run inside it; each region becomes a face on its own copy of
// the surface, labelled with the first partner covering it, and the
// covered regions get a status: 0 when the partner faces the same way, 1
// when it faces the other way.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/classification.hpp"
#include "kernel/boolean/face_sheet.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

using CoplanarFrame = SheetFrame;
using Ring = Polygon2;

// The clearance, in tolerances, of the point that stands for a face or
// region narrower than the tolerance: the point that classifies a sliver
// kept for its corners, and the overlap test's sample of a face with no
// other sample inside it.
inline constexpr double kSliverClearance = 1.0 / 16.0;

// The edge divided over its whole range at tol, from its oriented front to
// its oriented back.
[[nodiscard]] std::vector<core::Point3> edge_polyline(const topology::Edge& edge, double tol);

// Edge curves divided at one tolerance, each curve (by its cell) once for
// all the faces of an arrangement that read it: a plate's top with hundreds
// of holes is read by the arrangement of every tool cap in it. The points
// are those edge_polyline gives; the edges are held, so that no cell read
// goes and lends its address to another.
class CurveDivisions {
 public:
  explicit CurveDivisions(double tol) : tol_(tol) {}
  [[nodiscard]] double tolerance() const noexcept { return tol_; }
  // The division of the edge's curve in the curve's own direction.
  [[nodiscard]] const std::vector<core::Point3>& of(const topology::Edge& edge);
  // edge_polyline(edge, tolerance()).
  [[nodiscard]] std::vector<core::Point3> polyline(const topology::Edge& edge);
  // The box of the division's points, and whether every coordinate of them
  // is finite (the box holds the finite ones).
  struct Box {
    core::Point3 lo;
    core::Point3 hi;
    bool finite = true;
  };
  [[nodiscard]] const Box& box(const topology::Edge& edge);

 private:
  struct Entry {
    topology::Edge edge;
    std::vector<core::Point3> points;
    std::optional<Box> box;
  };
  Entry& entry(const topology::Edge& edge);
  double tol_;
  std::unordered_map<const void*, Entry> divided_;
};

// One ring per boundary wire taken in face orientation (each edge's points
// but its last).
[[nodiscard]] std::vector<Ring> face_polygons_2d(const topology::Face& face, const CoplanarFrame& frame, double tol);
[[nodiscard]] std::vector<Ring> face_polygons_2d(const topology::Face& face, const CoplanarFrame& frame,
                                                 CurveDivisions& divisions);

// The even-odd test over all rings, and whether the point is strictly
// nearer than tol to a ring segment (closing ones included).
[[nodiscard]] bool inside_rings(std::span<const Ring> rings, core::Point2 p);
[[nodiscard]] bool near_rings(std::span<const Ring> rings, core::Point2 p, double tol);

struct ArrangedRegion {
  topology::Face face;
  bool has_partner = false;
  std::size_t partner = 0;
  // A lens between an edge of the face and a partner's edge beside it
  // outside the partner: whether it lies outside the other operand (read
  // from that operand's face across the partner's edge).
  std::optional<bool> outside_other;
};

// The regions of the face's arrangement with its partners, seen in the
// frame, or none when it fails (a walk without a way on or into another
// cycle, a hole outside every outer cycle, a region without an interior
// point, or a partner edge inside the face shorter than tol: both its ends
// on one arrangement vertex).
[[nodiscard]] std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face,
                                                                      const CoplanarFrame& frame,
                                                                      std::span<const topology::Face> partners,
                                                                      double tol);
// The same with the divisions of one arrangement (at its tolerance).
// `others`, where given, are the other operand's faces: a partner's edge
// beside an edge of the face then bounds a lens with it (see the code).
[[nodiscard]] std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face,
                                                                      const CoplanarFrame& frame,
                                                                      std::span<const topology::Face> partners,
                                                                      CurveDivisions& divisions,
                                                                      std::span<const topology::Face> others = {});
// The same in the frame of the face's plane; none for a face that is not
// planar.
[[nodiscard]] std::optional<std::vector<ArrangedRegion>> arrange_face(const topology::Face& face,
                                                                      std::span<const topology::Face> partners,
                                                                      double tol);

// The face pairs (first-operand index, second-operand index) of the
// coplanar overlaps.
using FacePairs = std::vector<std::pair<std::size_t, std::size_t>>;
[[nodiscard]] std::vector<std::size_t> partners_in_first(const FacePairs& pairs, std::size_t face);
[[nodiscard]] std::vector<std::size_t> partners_in_second(const FacePairs& pairs, std::size_t face);

// The operand's faces with every face that has partners replaced by its
// regions (in the frame of its sheet), the covered regions' statuses
// recorded (sheet_status of the face's sheet and the partner's); none when
// an arrangement fails or a face with partners has no sheet or frame.
[[nodiscard]] std::optional<std::vector<topology::Face>> arrange_coplanar_faces(
    std::span<const topology::Face> faces, std::span<const topology::Face> others, double tol, const FacePairs& pairs,
    std::vector<std::size_t> (*partners_of)(const FacePairs&, std::size_t),
    std::span<const std::optional<FaceSheet>> face_sheets, std::span<const std::optional<FaceSheet>> other_sheets,
    KnownStatusMap& statuses, CurveDivisions* divisions = nullptr);

}  // namespace lv::boolean
