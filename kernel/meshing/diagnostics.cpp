/*
 * Answers the tessellation's diagnostic switches, writes its trace lines and names its failures.
 * An outcome line carries the face last noted on the same thread, so note_current_face must run
 * there before trace_boundary_projection_outcome.
 */
#include "kernel/meshing/diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::meshing {
namespace {

// The largest value marks that no face was noted; a face with that number would print as "?".
constexpr std::uint64_t kNoFace = std::numeric_limits<std::uint64_t>::max();
thread_local std::uint64_t current_face = kNoFace;

// The caller's text must bring its own newline.
void write_diagnostic_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool mesh_trace_enabled() { return lv::core::env_switch("KN_MESH_TRACE"); }

bool face_drop_trace_enabled() {
  return lv::core::env_switch("KN_FACE_DROP") || lv::core::env_switch("KN_MESH_TRACE");
}

bool verified_footpoint_from(const char* value) {
  // The null test comes first because a string_view must not be built from null; "", "00" and
  // "false" all give true.
  return value == nullptr || std::string_view(value) != "0";
}

bool verified_footpoint_enabled() {
  static const bool enabled = verified_footpoint_from(std::getenv("KN_MESH_VERIFIED_FOOTPOINT"));
  return enabled;
}

void note_current_face(std::uint64_t face) {
  if (lv::core::env_switch("KN_DEBUG_BOUNDARY_PROJECTION")) current_face = face;
}

std::string current_face_label() {
  return current_face == kNoFace ? std::string("?") : std::to_string(current_face);
}

void trace_boundary_projection_outcome(bool ok) {
  if (!lv::core::env_switch("KN_DEBUG_BOUNDARY_PROJECTION")) return;
  write_diagnostic_line(fmt::format("BPROJ_OUTCOME face={} attempt=ladder ok={}\n", current_face_label(), ok));
}

std::string_view face_failure_label(FaceMeshFailure failure) {
  switch (failure) {
    case FaceMeshFailure::UnboundedDomain:
      return "unbounded-domain";
    case FaceMeshFailure::BoundaryProjectionFailed:
      return "boundary-projection-failed";
    case FaceMeshFailure::EmptyTessellation:
      return "empty-tessellation";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return "unknown";
}

}  // namespace lv::meshing
