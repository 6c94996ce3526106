#pragma once
// Face meshes remembered by what they are made of. A face's mesh is a
// function of its content alone (its surface, its wires' edge curves,
// orientations and vertex points, how its wires share vertices and edges)
// and of the pass's settings, so a face met again (an untouched face of a
// body cut again and again, the same body meshed for display after an
// edit) takes the mesh made the first time instead of being meshed anew:
// the same mesh, bit for bit.
//
// The memo is one of the kernel's few process-wide stores: it keeps at
// most kFaceMeshMemoBytes of meshes, the least recently used going first,
// and is bypassed while a tessellation trace or debug switch is present
// (the traces are written as the face is meshed). Keys are 128-bit content
// digests.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"

#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/meshing/integration_charts.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

inline constexpr std::size_t kFaceMeshMemoBytes = std::size_t{96} << 20;

// The wide digest of what a face is made of: its orientation, its
// surface, and its wires with their edges' curves, orientations and vertex
// points, and which uses share a vertex or an edge (by first use). The
// surface and curves enter by their cells' kept digests, so a face keyed
// again (by another memo, or in a later operation on the same cells) hashes
// only its wires. Every memo of a face's content keys on this digest.
[[nodiscard]] geometry::WideDigest face_content_digest(const topology::Face& face);

// The content digests of a solid's faces (face_content_digest), by its
// shells and faces in order, each taken at most once and kept with the body
// (its memo's FaceDigests slot): the body's box, its validity and its mass
// properties each key memos by them, face by face. A cut seeds the digests
// of the faces it put back as they were from the body it cut, whose own
// were taken already.
class FaceDigests {
 public:
  explicit FaceDigests(std::size_t faces);
  // The digest of the solid's n-th face, which is `face`.
  [[nodiscard]] geometry::WideDigest of(std::size_t n, const topology::Face& face) const;
  // The digest of the n-th face where it was taken or seeded.
  [[nodiscard]] std::optional<geometry::WideDigest> known(std::size_t n) const;
  // Seeds the n-th face's digest, known to be face_content_digest of it.
  void seed(std::size_t n, const geometry::WideDigest& digest) const;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  struct State;
  std::size_t size_;
  std::shared_ptr<State> state_;
};

// The digests of the solid's faces kept in its memo (made when first
// asked); none without a memo.
[[nodiscard]] std::shared_ptr<const FaceDigests> solid_face_digests(const topology::Solid& solid,
                                                                    const topology::SolidMemo* memo);
// The same where the memo keeps them already; none otherwise.
[[nodiscard]] std::shared_ptr<const FaceDigests> kept_face_digests(const topology::SolidMemo* memo);
// The content digest of a body's n-th face, from its table where there is
// one.
[[nodiscard]] geometry::WideDigest face_digest(const FaceDigests* digests, std::size_t n, const topology::Face& face);

// What the memos of face meshes and edge divisions read of the
// environment: whether a trace or debug switch is present (they are then
// bypassed) and the surface search's switch, part of every face mesh key.
// A pass over a shell reads them once for all its faces and edges.
struct MemoSwitches {
  bool traced = false;
  bool revolution_fast_path = false;
};
[[nodiscard]] MemoSwitches memo_switches();

// The key of a face's mesh in one pass (`robust`: the fallback pass) with
// the settings; none while a trace or debug switch is present.
[[nodiscard]] std::optional<geometry::WideDigest> face_mesh_key(const topology::Face& face,
                                                                const TessellationParams& params, bool robust);
// The same key from the face's content digest (face_content_digest) and
// the switches as read for the pass.
[[nodiscard]] std::optional<geometry::WideDigest> face_mesh_key(const geometry::WideDigest& content,
                                                                const TessellationParams& params, bool robust,
                                                                const MemoSwitches& switches);

// The remembered mesh (which may be none: a face that gave no mesh), or
// null when the key is not known. The memo and the slots that take a mesh
// share it; it is never changed once made.
using SharedFaceMesh = std::shared_ptr<const std::optional<FaceMesh>>;
[[nodiscard]] SharedFaceMesh remembered_face_mesh(const geometry::WideDigest& key);
void remember_face_mesh(const geometry::WideDigest& key, const SharedFaceMesh& mesh);

// The display triangles of a meshed face (append_face_mesh of its mesh for
// its orientation, numbered from 0), remembered by the key its mesh slot
// holds (the face mesh's, face_mesh_key) and the orientation (at most
// kFaceDisplayMemoBytes of them): the faces a body keeps from one edit to
// the next are drawn from the triangles made the first time, the same
// numbers bit for bit. A slot without a key (a mesh made while a trace
// switch was set, or not by the face pipeline) has them made anew. An
// empty part for a face without a mesh.
inline constexpr std::size_t kFaceDisplayMemoBytes = std::size_t{64} << 20;
[[nodiscard]] std::shared_ptr<const api::MeshBuffers> face_display_part(const MeshedFace& face);

// The exact integrals of a face about a reference point, remembered the
// same way (at most kFaceIntegralMemoEntries faces): exact_face_integrals
// without integrating a face met before.
inline constexpr std::size_t kFaceIntegralMemoEntries = std::size_t{1} << 18;
[[nodiscard]] std::optional<SurfaceIntegrals> remembered_face_integrals(const topology::Face& face,
                                                                        const core::Point3& reference);
// The same for a face whose digest is known.
[[nodiscard]] std::optional<SurfaceIntegrals> remembered_face_integrals(const topology::Face& face,
                                                                        const geometry::WideDigest& digest,
                                                                        const core::Point3& reference);

// divide_edge_curve of an edge's curve, remembered by the curve's content
// (the digest its cell keeps: a hit copies nothing) and the settings (at
// most kEdgeDivisionMemoBytes of polylines): an edge met again (the
// untouched edges of a body cut one tool after another, divided again by
// every cut) takes the points made the first time, bit for bit. B-spline
// curves of degree two or more, NURBS, parameter and intersection curves
// are remembered; lines and polygons cost less than their key. A parameter
// or intersection curve's digest hashes its surfaces, but the face mesh
// keys take it for every edge of a meshed face all the same, and its cell
// keeps it. Bypassed while a trace or debug switch is present.
inline constexpr std::size_t kEdgeDivisionMemoBytes = std::size_t{32} << 20;
[[nodiscard]] std::vector<core::Point3> remembered_edge_division(const topology::Edge& edge,
                                                                 std::optional<double> angle_limit,
                                                                 double chord_tolerance);
// The same with the switches as read for the pass.
[[nodiscard]] std::vector<core::Point3> remembered_edge_division(const topology::Edge& edge,
                                                                 std::optional<double> angle_limit,
                                                                 double chord_tolerance,
                                                                 const MemoSwitches& switches);
// The same division with each point's curve parameter, its circular arcs
// divided as `arcs` says (divide_edge_curve_with_parameters).
[[nodiscard]] EdgeDivision remembered_edge_samples(const topology::Edge& edge, std::optional<double> angle_limit,
                                                   double chord_tolerance, const MemoSwitches& switches,
                                                   EdgeArcs arcs = EdgeArcs::Adaptive);

// The segment of the face's NURBS net boundary that the edge's curve runs
// along (geometry::net_boundary_segment), remembered by the curve's and the
// surface's content: the meshes, the wire check and the face parameter box
// each ask it of the same edges. None for any other edge or face.
[[nodiscard]] std::optional<geometry::Line2D> remembered_net_boundary_segment(const topology::Edge& edge,
                                                                              const topology::Face& face);

// Forgets every remembered mesh and integral, the remembered curve
// divisions, what every other digest memo holds and the presearch grids
// kept between operations (benchmarks that time cold runs).
void forget_face_meshes();

}  // namespace lv::meshing
