#pragma once
// The judging of a surface analysis: the kernel's raw edge and face samples
// of one body held against the acceptance criteria, giving edge verdicts, face
// statistics and worded issues; and the summary with its issue groups. Pure
// functions of the kernel's records and the acceptance criteria, so that findings no exact
// solid produces can be tried on hand-made records.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/surface_analysis/surface_report.hpp"
#include "kernel/analysis/surface_analysis.hpp"

namespace lv::surface_analysis {

// Lists of points per face (ripples, degenerate points, knot jumps) hold at
// most this many places.
inline constexpr std::size_t kMaxPlaces = 16;
// A sample whose normal magnitude (the surface's regularity) is below this
// is a degenerate parameter point.
inline constexpr double kMinNormalMagnitude = 1e-6;
// Places closer than max(body scale x this, kMinPlaceTolerance) are one.
inline constexpr double kPlaceToleranceFactor = 1e-4;
inline constexpr double kMinPlaceTolerance = 1e-6;
// A face is flat (no smallest radius) when no curvature exceeds this.
inline constexpr double kFlatCurvature = 1e-9;
// Ripple runs: fewest values of a run, its hysteresis as a share of its
// largest magnitude, and the turning points that make a ripple.
inline constexpr std::size_t kMinRippleRun = 5;
inline constexpr double kRippleSwingShare = 0.1;
inline constexpr std::size_t kMinRippleTurns = 4;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

// What one body's judging adds to the report.
struct BodyFindings {
  std::vector<EdgeContinuity> edges{};
  std::vector<FaceQuality> faces{};
  std::vector<SurfaceIssue> issues{};
};

struct JudgeOptions {
  bool include_samples = false;
  bool include_control_net = false;
};

// The edges of one body in the kernel's order, then its faces in the
// kernel's order; `analysis.diagonal` is the body's scale.
void judge_body(std::string_view body_id, const analysis::SurfaceAnalysis& analysis, const AcceptanceSpec& spec,
                const JudgeOptions& options, BodyFindings& out);

// The edge verdict of one kernel edge record: a record and maybe an issue,
// or only an issue, or nothing (an edge with fewer than two faces).
void judge_edge(std::string_view body_id, const analysis::EdgeAnalysis& edge, const AcceptanceSpec& spec,
                bool include_samples, BodyFindings& out);

// The quality of one kernel face record: always a record, and its issues.
void judge_face(std::string_view body_id, const analysis::FaceAnalysis& face, double body_scale,
                const AcceptanceSpec& spec, bool include_control_net, BodyFindings& out);

// The confirmed turning points of one run of values (positions into the
// run), found with hysteresis `swing`: the start and the last running
// extreme are never confirmed.
[[nodiscard]] std::vector<std::size_t> turning_points(std::span<const double> run, double swing);

// The summary of the report's records: counts and the issue groups, ordered
// by severity, then by count (larger first), ties in order of creation.
[[nodiscard]] AnalysisSummary summarize(std::span<const EdgeContinuity> edges, std::span<const FaceQuality> faces,
                                        std::span<const SurfaceIssue> issues);

// A number inside a group's range: "0" for zero, two-decimal exponent form
// below 0.001 in magnitude ("4.00e-4"), four decimals below 1, else two.
[[nodiscard]] std::string range_number(double x);

}  // namespace lv::surface_analysis
