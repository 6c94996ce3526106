#pragma once
// Diagnostic switches and labels of the face tessellation. Switches are
// environment variables that count as set when present with any value (also
// empty) and are read at each use, except KN_MESH_VERIFIED_FOOTPOINT, which
// changes behaviour and is read once per process. Trace lines go to standard
// error, one whole line per write.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lv::meshing {

// KN_MESH_TRACE: the per-stage "mesh_trace" lines of the face tessellation.
bool mesh_trace_enabled();

// Whether the face-drop report writes its line: KN_FACE_DROP, or else
// KN_MESH_TRACE, is present.
bool face_drop_trace_enabled();

// KN_MESH_VERIFIED_FOOTPOINT, read once per process: false only when the
// variable is exactly "0".
bool verified_footpoint_enabled();
// The rule behind it, for a variable's value (null when absent).
bool verified_footpoint_from(const char* value);

// Records the face whose boundary the calling thread is about to project,
// but only while KN_DEBUG_BOUNDARY_PROJECTION is present; never reset.
void note_current_face(std::uint64_t face);
// The calling thread's current face number in decimal, or "?" when none.
std::string current_face_label();

// With KN_DEBUG_BOUNDARY_PROJECTION present: writes
// "BPROJ_OUTCOME face={} attempt=ladder ok={}" to standard error.
void trace_boundary_projection_outcome(bool ok);

// Why a face ended without a usable mesh.
enum class FaceMeshFailure { UnboundedDomain, BoundaryProjectionFailed, EmptyTessellation };

std::string_view face_failure_label(FaceMeshFailure failure);

}  // namespace lv::meshing

// Writes the failure's label ("unbounded-domain", ...) into a format.
template <>
struct fmt::formatter<lv::meshing::FaceMeshFailure> : fmt::formatter<std::string_view> {
  auto format(lv::meshing::FaceMeshFailure failure, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(lv::meshing::face_failure_label(failure), ctx);
  }
};
