#pragma once
// The reports of one regeneration besides its bodies: one per feature, per
// sketch, per datum plane and per reference. The geometry cache stores them
// as compact text in its header; the part state snapshot hands the same
// members to the user interface.
//
// Writers emit the members in declaration order and leave absent optional
// members (and empty solver lists) out. Readers take an object (members in
// any order, unknown ones skipped, a repeated one refused, null read as
// absent for optional texts and frames) or, for every record but
// SketchReport, a positional array of all its members.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

using ReportVector = std::array<double, 3>;

struct FrameReport {
  ReportVector origin{};
  ReportVector u_axis{};
  ReportVector v_axis{};
  ReportVector normal{};
  friend bool operator==(const FrameReport&, const FrameReport&) = default;
};

enum class FeatureStatus { Ok, Error, Suppressed, Skipped };
// "ok", "error", "suppressed", "skipped".
std::string_view feature_status_word(FeatureStatus status) noexcept;

struct FeatureReport {
  std::string id;
  FeatureStatus status = FeatureStatus::Ok;
  std::optional<std::string> message;
  double ms = 0.0;
  friend bool operator==(const FeatureReport&, const FeatureReport&) = default;
};

enum class SolveStatus { FullyConstrained, UnderConstrained, OverConstrained, Failed };
// "fully_constrained", "under_constrained", "over_constrained", "failed".
std::string_view solve_status_word(SolveStatus status) noexcept;

struct SketchSolve {
  SolveStatus status = SolveStatus::FullyConstrained;
  bool solved = false;
  std::uint64_t dof = 0;
  std::vector<std::string> redundant;
  std::vector<std::string> conflicting;
  std::vector<std::string> under_constrained;
  std::uint64_t iterations = 0;
  double max_residual = 0.0;
  std::optional<std::string> message;
  friend bool operator==(const SketchSolve&, const SketchSolve&) = default;
};

struct SketchReport {
  std::string id;
  FrameReport frame;
  std::uint64_t regions = 0;
  std::optional<SketchSolve> solve;  // its members stand in the report itself
  friend bool operator==(const SketchReport&, const SketchReport&) = default;
};

struct PlaneReport {
  std::string id;
  FrameReport frame;
  friend bool operator==(const PlaneReport&, const PlaneReport&) = default;
};

struct ReferenceReport {
  std::string id;
  std::optional<FrameReport> frame;
  std::optional<std::string> error;
  friend bool operator==(const ReferenceReport&, const ReferenceReport&) = default;
};

void write_frame_report(json::JsonWriter& w, const FrameReport& frame);
void write_feature_report(json::JsonWriter& w, const FeatureReport& report);
void write_sketch_report(json::JsonWriter& w, const SketchReport& report);
// The verdict's members, into an object the caller has opened: "status",
// "solved", "dof", then "redundant", "conflicting" and "underConstrained"
// when not empty, "iterations", "maxResidual", and "message" when present.
void write_sketch_solve_members(json::JsonWriter& w, const SketchSolve& solve);
void write_plane_report(json::JsonWriter& w, const PlaneReport& report);
void write_reference_report(json::JsonWriter& w, const ReferenceReport& report);

std::expected<FrameReport, json::JsonError> read_frame_report(json::TextReader& r);
std::expected<FeatureReport, json::JsonError> read_feature_report(json::TextReader& r);
// The solve part is read from the members besides id, frame and regions; when
// they do not make one (a member missing or malformed) the report has none.
std::expected<SketchReport, json::JsonError> read_sketch_report(json::TextReader& r);
std::expected<PlaneReport, json::JsonError> read_plane_report(json::TextReader& r);
std::expected<ReferenceReport, json::JsonError> read_reference_report(json::TextReader& r);

// The solve part from an object's members (unknown ones ignored), or nothing.
std::optional<SketchSolve> sketch_solve_from_members(const json::JsonObject& members);

}  // namespace lv::part
