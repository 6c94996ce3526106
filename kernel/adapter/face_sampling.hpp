#pragma once
// How kernel operations look at faces through points instead of exact
// geometry: the rectangle of surface parameters a face's boundary occupies,
// the boundary of shells as one flat list of outward triangles, and the
// classification of a point against such a triangle list by a majority of
// ray-parity votes. The coarse face sampling itself is the tessellation's
// measuring pass (meshing::sample_faces).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kernel/api/bounding_box.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Samples per edge curve when a face's parameter box is measured.
inline constexpr std::size_t kParameterBoxEdgeSamples = 17;
// Trials of the hinted search from the previous sample, and of the others.
inline constexpr std::size_t kParameterBoxHintedTrials = 50;
inline constexpr std::size_t kParameterBoxSearchTrials = 100;
// The box is widened by this fraction of its length on both sides.
inline constexpr double kParameterBoxMargin = 0.03;
// A parameter joins the box only where its derivative exceeds this fraction
// of the larger of the two derivatives (a pole does not stretch the box).
inline constexpr double kDegenerateDerivative = 1e-6;
// The number of directions in the ray table.
inline constexpr std::size_t kMaxVoteRays = 7;
// Ray-triangle determinants below this magnitude are no hit.
inline constexpr double kVoteDeterminant = 1e-14;

// The u range [ustart, uend] and v range [vstart, vend], each with
// start < end.
struct ParameterBox {
  double ustart = 0.0;
  double uend = 0.0;
  double vstart = 0.0;
  double vend = 0.0;
  friend bool operator==(const ParameterBox&, const ParameterBox&) = default;
};

// Three corners, wound so that the triangle faces out of its face.
using BoundaryTriangle = std::array<core::Point3, 3>;

// The fixed table of ray directions, used in order.
extern const std::array<core::Vector3, kMaxVoteRays> kVoteDirections;

// The box of the parameters at which 17 samples of every boundary edge lie
// on the face's surface, widened by 3 % of each range on both sides and
// clamped to the surface's range. None for a surface with an open range and
// when the samples leave either range empty. An intersection edge whose
// parameter curve on the face's surface (an imported file's, lifted along
// the edge's leader) keeps its control hull 1 % of each range inside the
// ranges of the other edges' samples cannot widen them and is not sampled.
[[nodiscard]] std::optional<ParameterBox> face_parameter_box(const topology::Face& face);
// The same widened by `margin` of each range instead (0: the samples' own
// ranges).
[[nodiscard]] std::optional<ParameterBox> face_parameter_box(const topology::Face& face, double margin);
// The same for a caller that holds the face's surface (face.surface()) and
// content digest (meshing::face_content_digest(face)) already.
[[nodiscard]] std::optional<ParameterBox> face_parameter_box(const topology::Face& face,
                                                             const geometry::Surface& surface, double margin,
                                                             const geometry::WideDigest& content);

// Points per side of the grid a curved face's surface is evaluated on over
// its parameter rectangle.
inline constexpr std::size_t kFaceBoxGrid = 33;

// What a face's surface adds to the box of its edges: nothing for a plane
// (a plane face lies within the hull of its edges); for a curved face the
// surface over the rectangle of parameters its boundary spans (margin 0),
// or over the surface's own bounded range for a face without edges, on a
// kFaceBoxGrid x kFaceBoxGrid grid (a circle's extreme is missed by at most
// half a percent of its radius: a bound by the face's own size). Points
// that are not finite are skipped. None for a sphere or torus face (a
// bounded surface whose boundary samples cover it, and whose rectangle from
// the boundary can miss a pole the face reaches around) and when the face
// has no such rectangle.
[[nodiscard]] std::optional<api::BoundingBox> face_surface_box(const topology::Face& face);

// The box of every vertex and 17 samples along every edge of the shells;
// none when no finite point exists.
[[nodiscard]] std::optional<api::BoundingBox> shells_bounding_box(std::span<const topology::Shell> shells);

// The size scale of shells: the diagonal of their box, at least 0.001; 1 when
// they have no box.
[[nodiscard]] double shells_size(std::span<const topology::Shell> shells);

// The same size from the shells' box: its diagonal, at least 0.001; 1 for
// no box.
[[nodiscard]] double box_size(const std::optional<api::BoundingBox>& box);

// The boundary of the shells as triangles, from a sampling of every face at
// the model's tessellation tolerance of their size
// (meshing::model_tessellation_tolerance of shells_size). Faces without a
// mesh give nothing. A triangle with a corner outside its face's box (its
// edges' box with face_surface_box) grown by the box's diagonal (at least
// the tolerance) is no sample of the face and is left out; faces without a
// surface box (sphere and torus faces among them) keep all their triangles.
[[nodiscard]] std::vector<BoundaryTriangle> shells_boundary_triangles(std::span<const topology::Shell> shells);

// The number of triangles the ray from p along d crosses (Moller-Trumbore:
// determinants below 1e-14 are no hit; barycentric u in [0, 1], v >= 0,
// u + v <= 1 and a positive ray distance).
[[nodiscard]] std::size_t ray_crossings(std::span<const BoundaryTriangle> triangles, const core::Point3& p,
                                        const core::Vector3& d);

// Whether p lies inside the closed triangle surface: each of the first
// `rays` table directions votes inside when the ray from p crosses an odd
// number of triangles, and a majority of votes decides. More rays than the
// table holds use the whole table; no ray or no triangle gives outside.
// No band here: points 2 tolerances off any curved face are judged right; callers keep 2+.
[[nodiscard]] bool point_in_solid_votes(std::span<const BoundaryTriangle> triangles, const core::Point3& p,
                                        std::size_t rays);

// The start point of each boundary edge as the face uses it (a reversed face
// walks its wires backwards), at most n points, in wire and edge order.
[[nodiscard]] std::vector<core::Point3> face_boundary_points(const topology::Face& face, std::size_t n);

}  // namespace lv::adapter
