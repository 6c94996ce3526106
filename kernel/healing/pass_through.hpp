#pragma once
// The last step of turning an imported shell in index form into kernel
// topology: a fixed sequence of healing steps (coincident two-edge faces,
// boundaries written twice as free edges, closed edges, pass-through edges,
// closed faces) and the extraction of the
// shell, with the repair of pinched and touching loops and the unhealed
// copy as fallbacks. Its central step cuts every edge that runs through a
// vertex of the shell without ending there, where that vertex touches an
// edge that only one face uses, so that the boundaries on both sides of the
// seam meet at the same vertices.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/healing/edge_sampling.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::healing {

// The diagnostic switches, read at every call (KN_BOOL_TRACE: the four
// timing lines; the pass-through debug switch again for every edge).
inline constexpr const char* kDisablePassThroughSwitch = "KN_BOOL_DISABLE_PASS_THROUGH_SPLIT";
inline constexpr const char* kForceSingleFaceSwitch = "KN_BOOL_FORCE_SINGLE_FACE_PASS_THROUGH";
inline constexpr const char* kDebugPassThroughSwitch = "KN_BOOL_DEBUG_PASS_THROUGH";

// The edge tolerance for a shell of this size: min(0.05, max(1e-4,
// 0.001 scale)).
[[nodiscard]] double edge_tolerance(double scale) noexcept;

// The shell healed and extracted: every index is checked first ("topology:
// The compressed shape refers to a vertex or edge that does not exist.");
// then coincident two-edge faces collapse (the fallback copy is taken
// after), closed edges are cut in two, edges are cut at pass-through
// vertices (unless KN_BOOL_DISABLE_PASS_THROUGH_SPLIT is set, or the shell
// has fewer than two faces and KN_BOOL_FORCE_SINGLE_FACE_PASS_THROUGH is
// not), closed faces get seams, vertices where the shell touches itself get
// one copy per fan of faces (split_pinched_vertices), and the shell is
// extracted; on failure the
// pinched and touching loops are repaired and the extraction tried again,
// then the fallback copy. All three failing: "topology: {}" with the first
// extraction's error (kind 5). `scale` is the shell's size (the diagonal of
// its points' box, or of its geometry's box when the points give none, or 1).
[[nodiscard]] std::expected<topology::Shell, api::KernelError> split_pass_through_edges(
    topology::CompressedShell shell, double scale);

// Where an edge is cut: the parameter and the vertex there.
struct SplitPoint {
  double t = 0.0;
  std::uint64_t vertex = 0;
  friend bool operator==(const SplitPoint&, const SplitPoint&) = default;
};

// The pass-through step alone (step 6 of the pipeline) with the edge
// tolerance: every edge present at its start is cut at the vertices that
// lie on it within tol, clear of its ends, and are not closed (every used
// edge at them shared) nor the far end of a neighbouring edge; the pieces
// after the first are appended, and every use of a cut edge becomes its
// pieces (reversed and backwards for a reversed use). No stable-id list is
// extended.
void split_edges_at_pass_through_vertices(topology::CompressedShell& shell, double tol);

// Debug-line forms of a point ("Point3 [x, y, z]"), a candidate and a split
// point, as the pass-through debug lines print them.
[[nodiscard]] std::string debug_point(core::Point3 p);
[[nodiscard]] std::string debug_candidate(const PassThroughCandidate& c);
[[nodiscard]] std::string debug_split_point(const SplitPoint& s);

}  // namespace lv::healing
