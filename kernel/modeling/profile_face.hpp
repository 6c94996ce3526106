#pragma once
// The planar face of a closed sketch profile, the start of every extrusion
// and revolution: one outer path and any number of hole paths in the 2D
// coordinates of a plane frame, each a full circle or a chain of lines,
// three-point arcs and cubic Béziers.

#include <expected>
#include <variant>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/modeling/modeling_error.hpp"
#include "kernel/modeling/profile_edges.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// The path records are shared with the section preparation of lofts and
// sweeps.
namespace profile = sections::profile;
using sections::ProfilePath;
using sections::ProfileSegment;

// The operation label of face_from_profile.
inline constexpr std::string_view kProfileLabel = "sketch profile";

// The face body of a profile: one planar face whose boundary is the outer
// loop (counter-clockwise about the loop normal) followed by the holes
// (clockwise), facing along plane.normal, with new vertices, edges and
// curves. Path failures come back unchanged, face-level ones as "cannot make
// a planar face from the profile: {}"; all of kind invalid argument. Runs
// under the crash guard labelled "sketch profile".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> face_from_profile(
    const PlaneFrame& plane, const ProfilePath& outer, const std::vector<ProfilePath>& holes);

// One path as a closed wire of new vertices and edges, tangent-continuous
// runs of cubics merged into single edges.
[[nodiscard]] std::expected<topology::Wire, api::KernelError> profile_path_to_wire(const PlaneFrame& plane,
                                                                                  const ProfilePath& path);

// The planar face bounded by closed wires: outer loop by the largest area
// (oriented counter-clockwise about the loops' normal), holes inside it
// (clockwise), then attach_plane. WireNotClosed, WireNotPlanar,
// AmbiguousLoopNesting or attach_plane's errors.
[[nodiscard]] std::expected<topology::Face, ModelingError> planar_face_from_wires(std::vector<topology::Wire> wires);

}  // namespace lv::modeling
