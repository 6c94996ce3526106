#pragma once
// Sending every divided face of both operands to the intersection ("and":
// inside the other operand) or the union ("or": outside it). Faces are
// first settled by connection to decided faces; the rest by a vote of five
// pseudo-random rays from a point inside the face against the other
// operand's face meshes. Then both result face lists are assembled in their
// fixed order.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/interior_point.hpp"

namespace lv::boolean {

// One byte: 0 undecided, 1 inside the other operand ("and"), anything else
// outside it ("or").
enum class FaceStatus : std::uint8_t { Undecided = 0, And = 1, Or = 2 };

// A face's id in the classification: the identity of its surface cell
// (copies of a face share it).
using FaceId = const void*;

// One operand's divided faces with their statuses (every face has one) and,
// for a face rebuilt from an operand face (its replacement, or a piece of
// its division), that face's id.
struct FacesClassification {
  std::vector<BooleanFace> faces;
  std::unordered_map<FaceId, FaceStatus> status;
  std::unordered_map<FaceId, FaceId> parents;
  // The corners of the loops of known status the division left out as
  // negligible (pieces of one side of a face that no result holds), face by
  // face in order.
  std::vector<core::Point3> dropped_known_corners;
};

// Face id -> status byte (in the coplanar case the coplanar status: 0 a
// partner facing the same way covers the face, 1 one facing the other way;
// or, for a lens of the arrangement beside a partner, kOutsideOther or
// kInsideOther: where it lies against the other operand).
using KnownStatusMap = std::unordered_map<FaceId, std::uint8_t>;
inline constexpr std::uint8_t kOutsideOther = 2;
inline constexpr std::uint8_t kInsideOther = 3;

inline void set_face_status(KnownStatusMap& map, FaceId id, std::uint8_t status) { map[id] = status; }

using TakenFace = std::pair<BooleanFace, std::uint8_t>;

// Moves out of the record, in order, every face whose own id or (one step)
// whose parent's id has a known status, with that status (its own first);
// their status entries go. The other faces keep their order.
[[nodiscard]] std::vector<TakenFace> take_known_faces(FacesClassification& record, const KnownStatusMap& known);

struct StatusSplit {
  std::vector<BooleanFace> and_faces;
  std::vector<BooleanFace> or_faces;
  std::vector<BooleanFace> undecided;
};

// Copies of the record's faces by status, each list in the record's order.
// A face without a status is the internal fault "face without status".
[[nodiscard]] StatusSplit split_by_status(const FacesClassification& record);

// Whether an edge of the operand lies on the other operand's surface.
// Crossing such an edge may cross the other operand's boundary (the edge
// of one body lying on a face or an edge of the other, an intersection
// edge), so it neither joins undecided faces nor passes a status on.
using EdgeOnOther = std::function<bool(const GeometricEdge&)>;

// Settles undecided faces by connection: each connected group of undecided
// faces (sharing edges that are not on the other operand) takes And when
// the first edge of its boundary wires that is not on the other operand
// lies on the boundary of the And faces, else Or when it lies on the
// boundary of the Or faces, else stays undecided. Without `on_other` no
// edge is on the other operand. Returns the groups left undecided, each
// its faces' ids in the order of the record's faces.
std::vector<std::vector<FaceId>> classify_components(FacesClassification& record,
                                                     const EdgeOnOther& on_other = {});

// An operand's face meshes as seen from points: whether a point lies within
// `reach` of one of their triangles (the distance to the triangle's closest
// point at most reach). A face's triangles are only tried when the point
// lies within reach of their box along every axis. The boxes are read (each
// mesh under its lock) the first time a point is asked about, and a box
// tree over them leads a point to the faces it may be near; a face's
// triangles are copied the first time a point comes within reach of its
// box. Meshes are not changed once made, so the answers are those of
// trying every face in turn. A face mesh remembered by its content (its
// slot's key) takes the triangles and their tree made the first time:
// every rung and operation that meets the same mesh asks the same of it.
class NearFaceMeshes {
 public:
  NearFaceMeshes(std::span<const MeshedFace> faces, double reach) : faces_(faces), reach_(reach) {}
  [[nodiscard]] bool near(core::Point3 p);

 private:
  struct Node {
    core::Point3 lo;
    core::Point3 hi;
    std::uint32_t first = 0;  // children at first and first + 1, or a leaf's items in its order
    std::uint32_t count = 0;  // 0 for an inner node
  };
  // A face mesh's triangles and, for a face of many (a plate's face around
  // hundreds of holes), a box tree over them: a point is tried against the
  // triangles whose boxes it comes within reach of. Triangles with a
  // corner that is not finite are tried at every point.
  struct Triangles {
    std::vector<std::array<core::Point3, 3>> triangles;
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order;
    std::vector<core::Point3> boxes;  // lo and hi of each triangle
    std::vector<std::uint32_t> unboxed;
    [[nodiscard]] std::size_t bytes() const noexcept;
  };
  struct Patch {
    core::Point3 lo;
    core::Point3 hi;
    const mesh::MeshSlot* slot = nullptr;
    // Null until a point first comes within reach of the box.
    std::shared_ptr<const Triangles> triangles;
  };
  void load();
  [[nodiscard]] bool apart(const core::Point3& lo, const core::Point3& hi, const core::Point3& p) const;
  [[nodiscard]] bool patch_near(Patch& patch, const core::Point3& p);
  static std::shared_ptr<const Triangles> face_triangles(const mesh::MeshSlot& slot, const mesh::IndexedMesh& m);
  static void index_triangles(Triangles& t);

  std::span<const MeshedFace> faces_;
  double reach_;
  bool loaded_ = false;
  std::vector<Patch> patches_;
  // Patches with finite boxes under the tree; the others are tried at
  // every point.
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> unboxed_;
};

// Records a copy of the meshed face's mesh (taken under its lock) under the
// id, replacing an earlier one; nothing for a face without a mesh.
void insert_face_mesh(FaceMeshMap& map, FaceId id, const MeshedFace& meshed);

// Whether the faces' meshes, each taken in its face's orientation, enclose
// a negative volume (zero and not-a-number volumes are not).
[[nodiscard]] bool mesh_is_inverted(std::span<const MeshedFace> faces);

// One operand as the classification reads it.
struct ClassifiedOperand {
  FacesClassification* divided = nullptr;
  // The operand's working faces and meshed faces, index for index.
  std::span<const BooleanFace> faces;
  std::span<const MeshedFace> meshed;
  // The coplanar pieces taken out of the divided faces (keep flag 0: kept).
  std::vector<TakenFace> coplanar;
};

struct ResultFaceLists {
  std::vector<BooleanFace> intersection;
  std::vector<BooleanFace> union_faces;
};

// The classification and assembly: statuses settled by connection, the face
// meshes mapped, undecided faces voted on by five rays each (three inside
// votes send a face inside), the coplanar pieces added. Intersection: the
// first operand's inside faces, then the second's and its kept coplanar
// pieces; union: the first's outside faces and its kept coplanar pieces,
// then the second's outside faces. An edge passes no status on where it
// comes within `reach` of the other operand's face meshes (edge_on_surface):
// the run's coincidence tolerance, within which its curves were taken to
// run along a face's boundary and went into the other face alone. A run
// that imprints faces on one sheet has a coarser one than a plain run: at
// the plain reach, an edge that such a crossing was taken to run along (and
// so did not split its face) passed its face's status on to the face beyond
// it, across the other operand. None when a face of the operand voted
// against has no mesh. Checks for cancellation before each vote.
[[nodiscard]] std::optional<ResultFaceLists> classify_and_assemble(ClassifiedOperand first, ClassifiedOperand second,
                                                                   double tol, double reach);

}  // namespace lv::boolean
