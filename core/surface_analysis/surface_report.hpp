#pragma once
// The records of a surface analysis: what is asked (AnalyzeOptions and its
// AcceptanceSpec), and the report: per edge between two faces the
// continuity reached, per face its curvature statistics and quality
// findings, every finding worded as an issue, and the issues grouped.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::surface_analysis {

// Issues share the design check's severity words and order.
using Severity = check::Severity;

// Ordered: none < G0 < G1 < G2.
enum class ContinuityLevel : std::uint8_t { None = 0, G0 = 1, G1 = 2, G2 = 3 };

// "none", "G0", "G1", "G2": the report's words and the criteria's values.
inline constexpr std::array<std::string_view, 4> kContinuityWords = {"none", "G0", "G1", "G2"};
[[nodiscard]] std::string_view continuity_word(ContinuityLevel level) noexcept;
// The same in messages, where none reads "none (gap)".
[[nodiscard]] std::string_view continuity_message_word(ContinuityLevel level) noexcept;

enum class SurfaceIssueKind : std::uint8_t { Continuity, Sliver, Ripple, Singularity, Evaluation };
// "continuity", "sliver", "ripple", "singularity", "evaluation".
[[nodiscard]] std::string_view issue_kind_word(SurfaceIssueKind kind) noexcept;

// The acceptance thresholds; members in the order they are checked and
// written.
struct AcceptanceSpec {
  double g0_gap_mm = 0.001;
  double g1_angle_deg = 0.1;
  double g2_curvature_rel = 0.05;
  // A curvature difference (1/mm) at or below this counts as none.
  double g2_curvature_abs = 0.0001;
  double sliver_min_width_mm = 0.05;
  double ripple_curvature_tol = 0.001;
  // Without a requirement, a join whose normals differ by less than this
  // (but more than g1_angle_deg) is a failed tangent join.
  double near_miss_angle_deg = 2.0;
  std::optional<ContinuityLevel> required{};
  friend bool operator==(const AcceptanceSpec&, const AcceptanceSpec&) = default;
};

// The names of the acceptance criteria's seven numbers, in member order.
inline constexpr std::array<std::string_view, 7> kSpecNumberNames = {
    "g0GapMm", "g1AngleDeg", "g2CurvatureRel", "g2CurvatureAbs", "sliverMinWidthMm", "rippleCurvatureTol",
    "nearMissAngleDeg"};
// The seven numbers in the same order.
[[nodiscard]] std::array<double, 7> spec_numbers(const AcceptanceSpec& spec) noexcept;

inline constexpr std::uint32_t kDefaultSamplesPerEdge = 16;
inline constexpr std::uint32_t kMinSamplesPerEdge = 2;
inline constexpr std::uint32_t kMaxSamplesPerEdge = 512;
// Each face is sampled on a grid of this many rows and columns.
inline constexpr std::uint32_t kFaceGridDensity = 24;

struct AnalyzeOptions {
  std::optional<std::vector<std::uint32_t>> face_ids{};
  std::optional<std::vector<std::uint32_t>> edge_ids{};
  // Absent: every body of the model.
  std::optional<std::vector<std::string>> body_ids{};
  // Clamped to 2..512 before use.
  std::uint64_t samples_per_edge = kDefaultSamplesPerEdge;
  AcceptanceSpec spec{};
  bool include_control_net = false;
  bool include_samples = false;
};

struct EdgeSample {
  double t = 0.0;  // the station's place along the edge, 0..1
  core::Point3 point{};
  double gap_mm = 0.0;
  double angle_deg = 0.0;
  std::optional<double> k_a{};  // absent when not finite
  std::optional<double> k_b{};
  friend bool operator==(const EdgeSample&, const EdgeSample&) = default;
};

struct EdgeContinuity {
  std::string body_id{};
  std::uint32_t edge_id = 0;
  std::uint32_t face_a = 0;
  std::uint32_t face_b = 0;
  ContinuityLevel achieved = ContinuityLevel::G2;
  double max_gap_mm = 0.0;
  double max_angle_deg = 0.0;
  double max_curvature_diff = 0.0;  // 1/mm
  double max_curvature_rel = 0.0;
  core::Point3 worst_point{};
  double max_curve_offset_mm = 0.0;
  bool passes = true;
  bool seam = false;
  std::optional<std::vector<EdgeSample>> samples{};
  friend bool operator==(const EdgeContinuity&, const EdgeContinuity&) = default;
};

struct ControlNet {
  std::uint64_t degree_u = 0;
  std::uint64_t degree_v = 0;
  std::uint64_t count_u = 0;
  std::uint64_t count_v = 0;
  std::vector<double> knots_u{};
  std::vector<double> knots_v{};
  bool rational = false;
  std::vector<core::Point3> points{};
  std::vector<double> weights{};
  friend bool operator==(const ControlNet&, const ControlNet&) = default;
};

struct FaceQuality {
  std::string body_id{};
  std::uint32_t face_id = 0;
  std::string surface_type{};
  double area_mm2 = 0.0;
  double k_min = 0.0;
  double k_max = 0.0;
  double gaussian_min = 0.0;
  double gaussian_max = 0.0;
  double mean_min = 0.0;
  double mean_max = 0.0;
  std::optional<double> min_radius_mm{};  // absent on a flat face
  double width_mm = 0.0;
  bool sliver = false;
  std::vector<core::Point3> ripples{};
  std::vector<core::Point3> singularities{};
  ContinuityLevel internal_continuity = ContinuityLevel::G2;
  double internal_curvature_jump = 0.0;
  double internal_angle_deg = 0.0;
  std::vector<core::Point3> knot_jumps{};
  std::optional<ControlNet> control_net{};
  friend bool operator==(const FaceQuality&, const FaceQuality&) = default;
};

struct SurfaceIssue {
  SurfaceIssueKind kind = SurfaceIssueKind::Evaluation;
  Severity severity = Severity::Warning;
  std::optional<std::string> body_id{};
  std::optional<std::uint32_t> face_id{};
  std::optional<std::uint32_t> edge_id{};
  std::optional<core::Point3> point{};
  std::string message{};
  friend bool operator==(const SurfaceIssue&, const SurfaceIssue&) = default;
};

struct IssueGroup {
  SurfaceIssueKind kind = SurfaceIssueKind::Evaluation;
  Severity severity = Severity::Warning;
  std::string rule{};
  std::uint64_t count = 0;
  std::optional<double> min_value{};
  std::optional<double> max_value{};
  std::string unit{};  // empty when the rule has none
  std::vector<std::uint64_t> issues{};  // positions in the report's issue list
  std::string message{};
  friend bool operator==(const IssueGroup&, const IssueGroup&) = default;
};

struct ContinuityCounts {
  std::uint64_t g0 = 0;
  std::uint64_t g1 = 0;
  std::uint64_t g2 = 0;
  std::uint64_t none = 0;
  friend bool operator==(const ContinuityCounts&, const ContinuityCounts&) = default;
};

struct AnalysisSummary {
  std::uint64_t edges_checked = 0;
  ContinuityCounts by_continuity{};
  std::uint64_t failing = 0;
  std::uint64_t faces = 0;
  std::uint64_t issues = 0;
  std::vector<IssueGroup> groups{};
  friend bool operator==(const AnalysisSummary&, const AnalysisSummary&) = default;
};

inline constexpr std::uint64_t kSchemaVersion = 1;

struct SurfaceAnalysisReport {
  std::uint64_t schema_version = kSchemaVersion;
  std::string model_id{};
  std::optional<std::uint64_t> revision{};  // a part's; none for an imported model
  AcceptanceSpec spec{};
  AnalysisSummary summary{};
  std::vector<EdgeContinuity> edges{};
  std::vector<FaceQuality> faces{};
  std::vector<SurfaceIssue> issues{};
  double elapsed_ms = 0.0;
};

}  // namespace lv::surface_analysis
