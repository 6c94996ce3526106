#pragma once
// The new curve of every edge of an edited shell. A surviving edge keeps,
// transforms or straightens its old curve where that is exact; otherwise its
// old curve is sampled, every sample moved onto the meeting line of the
// edge's new faces and a B-spline fitted through the 17 points. The removal
// of a fillet or chamfer strip replaces its two side edges by the one edge
// along which the strip's two neighbours meet. Edits that would collapse or
// reverse an edge are refused.
//
// Failures are plain message texts for the rebuild of the shell.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::adapter {

// Interior sample fractions i / 16, i = 1 .. 15, of a sampled edge.
inline constexpr int kEdgeSampleSteps = 16;
// A straight edge flips when dNew . dOld is at most this times |dOld|^2;
// sampled and merged edges compare against this times the size scale.
inline constexpr double kEdgeFlip = 1e-9;

// One face of an edge, as the rebuild has it.
struct EdgeFaceState {
  const geometry::Surface* surface = nullptr;  // the face's new surface
  std::uint32_t face_id = 0;
  bool changed = false;   // a replacement surface or a move
  bool replaced = false;  // a replacement surface
  std::optional<core::Matrix4> move;
  bool removed = false;
};

// The vertex group at one end of an edge after the vertices were placed.
struct EndGroup {
  std::size_t group = 0;
  core::Point3 position;  // the new vertex's point
  bool moved = false;
  bool rigid = false;
  std::optional<core::Matrix4> transform;  // when rigid
};

// A surviving edge: its old curve (stored direction, front to back) and old
// end points, whether its two ends are different vertex objects, its faces
// and its end groups.
struct KeptEdge {
  geometry::Curve curve;
  core::Point3 old_front;
  core::Point3 old_back;
  bool distinct_ends = true;
  std::vector<EdgeFaceState> faces;
  EndGroup front;
  EndGroup back;
};

// The new curve of a surviving edge, by the first rule that fits: unchanged
// (a copy), rigid (the old curve transformed), collapsed ends (refused),
// straight between two planes (the line between the new ends, refused when
// it flips), otherwise sampled onto the new faces and fitted.
[[nodiscard]] std::expected<geometry::Curve, std::string> rebuild_edge_curve(const KeptEdge& edge, double size);

// The one face of an edge's faces that is not removed; "a removed blend side
// is not shared with exactly one remaining face" otherwise.
[[nodiscard]] std::expected<EdgeFaceState, std::string> side_face(const std::vector<EdgeFaceState>& faces);

// The two side edges of a removed strip: their old curves (stored
// directions), whether those run the same way, their faces, and the groups
// of side_a's front and back vertices with their new points.
struct MergedSides {
  geometry::Curve side_a;
  geometry::Curve side_b;
  bool same_direction = true;
  std::vector<EdgeFaceState> faces_a;
  std::vector<EdgeFaceState> faces_b;
  EndGroup front;
  EndGroup back;
};

// The curve of the edge that replaces both side edges, in side_a's direction:
// between two planes the line between the new ends (after a tangency probe),
// otherwise the strip's middle sampled onto both remaining faces and fitted.
[[nodiscard]] std::expected<geometry::Curve, std::string> merged_edge_curve(const MergedSides& sides, double size);

}  // namespace lv::adapter
