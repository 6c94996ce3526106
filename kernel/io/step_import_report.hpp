#pragma once
// The conversion of one B-rep shell of a loaded STEP file into the index
// form over the reader's converted geometry, with a report of what was met,
// converted and lost.
//
// Three walks over the shell's face list, each in file order: the vertex
// stage converts every distinct VERTEX_POINT met through faces, bounds,
// EDGE_LOOPs and edge uses; the edge stage every distinct EDGE_CURVE; the
// face stage every face, whose wires name the converted edges. A face,
// bound, edge use, edge or vertex that cannot be read is left out, counted
// and recorded in the report; the rest of the shell is still produced. Only
// a reference that is neither an entity-instance reference nor a record
// written in place, where a vertex, curve or surface is needed, ends the
// conversion of the whole shell (with kUnsupportedReferenceMessage).
//
// Lengths are multiplied by the calling thread's length scale
// (StepLengthScaleScope). The stages call cancel::check_cancelled once per
// face that resolved and once per newly met edge; a cancellation unwinds out
// of the call as cancel::Cancelled. Resolution and conversion failures of
// surfaces, curves and vertices are also written to standard error, one
// line each.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/io/step_model.hpp"
#include "kernel/io/step_resolve.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::io {

// ---- The report ---------------------------------------------------------------------

enum class ReportKind : std::uint8_t { Faces, Bounds, EdgeUses, Edges, Vertices };

enum class IssueCode : std::uint8_t {
  FaceUnresolved,
  SurfaceUnresolved,
  SurfaceFailed,
  BoundUnresolved,
  VertexLoopBound,
  BoundNotLoop,
  EdgeUseUnresolved,
  EdgeUnresolved,
  CurveFailed,
  EdgeVertexMissing,
  VertexUnresolved,
};

struct Tally {
  std::uint64_t seen = 0;
  std::uint64_t converted = 0;
  bool operator==(const Tally&) const = default;
};

// The first occurrence's entity and detail, and how many there were.
struct Issue {
  std::uint64_t count = 1;
  std::optional<std::uint64_t> entity;
  std::optional<std::string> detail;
  bool operator==(const Issue&) const = default;
};

struct ShellReport {
  std::map<ReportKind, Tally> tallies;
  std::map<std::pair<ReportKind, IssueCode>, Issue> issues;
};

void report_count_seen(ShellReport& report, ReportKind kind, std::uint64_t n);
void report_count_converted(ShellReport& report, ReportKind kind, std::uint64_t n);
// A second occurrence only raises the count; its entity and detail are
// dropped.
void report_record_issue(ShellReport& report, ReportKind kind, IssueCode code, std::optional<std::uint64_t> entity,
                         std::optional<std::string> detail);

// ---- Vertex points --------------------------------------------------------------------

// A VERTEX_POINT with its point, as the file writes them.
struct VertexPoint {
  std::string label;
  std::string point_label;
  std::vector<double> coordinates;
};

inline constexpr std::string_view kUnsupportedReferenceMessage = "not implemented: ENTITY is only supported now";

// The vertex's point: an inline CARTESIAN_POINT as written, or the record
// its id names ("Lookup failed for #{}"): a CARTESIAN_POINT, or a
// DEGENERATE_PCURVE's point (its surface where its curve of parameters
// starts; its conversion's refusal as a Deserialize error); a named-value
// point is UnsupportedReference.
[[nodiscard]] Resolved<VertexPoint> resolve_vertex_point(const step_types::VertexPointHolder& vertex,
                                                         const StepModel& model);
[[nodiscard]] Resolved<VertexPoint> vertex_point_by_id(const StepModel& model, std::uint64_t id);

// The first three coordinates (0 for missing ones), times the thread's
// length scale unless it is exactly 1.
[[nodiscard]] core::Point3 vertex_position(std::span<const double> coordinates) noexcept;

// ---- Lookups shared by the three stages -------------------------------------------------

// A face of a shell's face list: an oriented face, a plain face, or nothing.
using FaceLookup =
    std::variant<std::monostate, const step_types::OrientedFaceHolder*, const step_types::FaceSurfaceHolder*>;
[[nodiscard]] FaceLookup lookup_face_any(const step_types::PlaceHolder<step_types::FaceAnyHolder>& face,
                                         const StepModel& model);

struct ResolvedFace {
  bool orientation = true;
  const step_types::FaceSurfaceHolder* face = nullptr;
};
// A plain face is (true, face); an oriented face must name a plain face
// (inline or by id in the face table).
[[nodiscard]] std::optional<ResolvedFace> face_with_orientation(const FaceLookup& face, const StepModel& model);

// One bound reference of a face: its id when it is an entity-instance
// reference, and the bound, or null when it does not resolve.
struct BoundEntry {
  std::optional<std::uint64_t> id;
  const step_types::FaceBoundHolder* bound = nullptr;
};
[[nodiscard]] std::vector<BoundEntry> resolve_face_bounds(const step_types::FaceSurfaceHolder& face,
                                                          const StepModel& model);

struct VertexLoopMark {
  std::uint64_t id = 0;
};
struct UnresolvedLoop {
  std::optional<std::uint64_t> id;
};
using LoopLookup = std::variant<const step_types::EdgeLoopHolder*, VertexLoopMark, UnresolvedLoop>;
[[nodiscard]] LoopLookup resolve_bound_loop(const step_types::FaceBoundHolder& bound, const StepModel& model);

// An edge use by id: an ORIENTED_EDGE whose element names an EDGE_CURVE by
// id, else an EDGE_CURVE itself; the EDGE_CURVE's id and record.
struct EdgeUse {
  std::uint64_t id = 0;
  const step_types::EdgeCurveHolder* edge = nullptr;
};
[[nodiscard]] std::optional<EdgeUse> resolve_edge_use(const step_types::PlaceHolder<step_types::EdgeAnyHolder>& use,
                                                      const StepModel& model);

// ---- The shell conversion ---------------------------------------------------------------

using StepCompressedShell = topology::BasicCompressedShell<step_geometry::Curve, step_geometry::Surface>;
using StepCompressedEdge = topology::BasicCompressedEdge<step_geometry::Curve>;
using StepCompressedFace = topology::BasicCompressedFace<step_geometry::Surface>;

struct StepShellConversion {
  StepCompressedShell shell;
  ShellReport report;
};

// The shell of a face list with its report. Fails only with
// kUnsupportedReferenceMessage (a named-value vertex, point, curve or
// surface reference), which ends the shell.
[[nodiscard]] std::expected<StepShellConversion, std::string> step_import_report(
    std::span<const step_types::PlaceHolder<step_types::FaceAnyHolder>> faces, const StepModel& model);

inline constexpr std::string_view kFailedToReferenceShell = "failed to reference shell";

// The shell an oriented shell names by id in the shell table ("failed to
// reference shell" otherwise), with every face's orientation inverted when
// the oriented shell's orientation is false.
[[nodiscard]] std::expected<StepShellConversion, std::string> convert_oriented_shell(
    const step_types::OrientedShellHolder& shell, const StepModel& model);

}  // namespace lv::io
