#pragma once
// What a design check is asked for, and its resolution into the fixed limits
// the rules and the report read.
//
// A request names a manufacturing process, optional overrides of the
// process's default limits, an optional build direction (print build
// direction, CNC tool axis, moulding pull direction), an optional body and an
// optional heatmap. Resolution is pure: it touches no document and no kernel,
// so a malformed request is refused before the model is looked up. The one
// JSON reader of these records serves the front-end command and the control
// method alike.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::check {

enum class Process : std::uint8_t { Cnc = 0, PrintFdm = 1, PrintSla = 2, Injection = 3, SheetMetal = 4, General = 5 };

// "cnc", "print_fdm", "print_sla", "injection", "sheet_metal", "general".
[[nodiscard]] std::string_view process_word(Process process) noexcept;
// "CNC machining", "3D printing (FDM)", "3D printing (SLA/resin)",
// "Injection molding", "Sheet metal", "General".
[[nodiscard]] std::string_view process_label(Process process) noexcept;
[[nodiscard]] std::optional<Process> process_from_word(std::string_view word) noexcept;

enum class HeatmapKind : std::uint8_t { Thickness = 0, Overhang = 1, None = 2 };

// "thickness", "overhang", "none".
[[nodiscard]] std::string_view heatmap_word(HeatmapKind kind) noexcept;
[[nodiscard]] std::optional<HeatmapKind> heatmap_from_word(std::string_view word) noexcept;

// A direction as a text naming an axis ("+Z", "-x", "y") or as [x, y, z].
using DirectionArg = std::variant<std::string, std::array<double, 3>>;

// One member of the params object with three states: absent keeps the
// process default, null switches the limit (and its rule) off, a value
// replaces the default.
template <typename T>
struct ParamOverride {
  enum class State : std::uint8_t { Absent, Null, Value };
  State state = State::Absent;
  T value{};

  [[nodiscard]] static ParamOverride absent() { return {}; }
  [[nodiscard]] static ParamOverride null() { return {State::Null, T{}}; }
  [[nodiscard]] static ParamOverride of(T v) { return {State::Value, std::move(v)}; }
  friend bool operator==(const ParamOverride&, const ParamOverride&) = default;
};

using LimitOverride = ParamOverride<double>;

// The members of the params object, in declaration order.
struct CheckParams {
  LimitOverride min_wall;                  // thinnest allowed wall, mm
  LimitOverride max_wall;                  // thickest allowed section, mm
  LimitOverride min_hole_diameter;         // mm
  LimitOverride max_hole_depth_ratio;      // depth as a multiple of the diameter
  LimitOverride min_edge_distance_ratio;   // hole centre to part edge, multiple of the diameter
  LimitOverride min_hole_spacing_ratio;    // centre to centre, multiple of the diameter
  LimitOverride tool_radius;               // cutter radius for inside corners, mm
  LimitOverride max_pocket_depth_ratio;    // pocket depth as a multiple of its width
  LimitOverride overhang_angle;            // degrees from vertical
  LimitOverride max_bridge;                // mm
  LimitOverride min_draft;                 // degrees along the pull direction
  LimitOverride sheet_tolerance;           // fraction of the sheet thickness
  LimitOverride min_bend_radius_ratio;     // multiple of the sheet thickness
  ParamOverride<std::array<double, 3>> build_volume;  // machine envelope, mm
  // Absent (or null) keeps the default in these four.
  std::optional<double> min_feature;       // mm; default 0.1
  std::optional<bool> undercuts;
  std::optional<bool> standard_holes;
  std::optional<std::vector<DirectionArg>> setups;  // CNC setup directions

  friend bool operator==(const CheckParams&, const CheckParams&) = default;
};

// One design-check request as the command layers decode it.
struct CheckRequest {
  std::string model_id;
  // None lets the check choose: the general process.
  std::optional<Process> process;
  std::optional<CheckParams> params;
  std::optional<DirectionArg> build_direction;  // default +Z
  std::optional<HeatmapKind> heatmap;           // default none
  std::optional<std::string> body_id;           // check only this body

  friend bool operator==(const CheckRequest&, const CheckRequest&) = default;
};

// The resolved parameters, in the order the report lists them. An absent
// limit means its rule is off.
struct CheckLimits {
  std::optional<double> min_wall;
  std::optional<double> max_wall;
  std::optional<double> min_hole_diameter;
  std::optional<double> max_hole_depth_ratio;
  std::optional<double> min_edge_distance_ratio;
  std::optional<double> min_hole_spacing_ratio;
  std::optional<double> tool_radius;
  std::optional<double> max_pocket_depth_ratio;
  std::optional<double> overhang_angle;
  std::optional<double> max_bridge;
  std::optional<double> min_draft;
  std::optional<double> sheet_tolerance;
  std::optional<double> min_bend_radius_ratio;
  std::optional<std::array<double, 3>> build_volume;
  double min_feature = 0.1;
  bool undercuts = false;
  bool standard_holes = false;
  core::Vector3 build_direction = core::Vector3::unit_z();

  friend bool operator==(const CheckLimits&, const CheckLimits&) = default;
};

// The process that a request without one is checked for.
inline constexpr Process kDefaultProcess = Process::General;

// The process's default limits, build direction +Z.
[[nodiscard]] CheckLimits default_limits(Process process) noexcept;

// The request's limits, or the message of the first check that fails
// ("params.minWall must be a positive number (or null to disable)", ...).
// The setups are only validated here.
[[nodiscard]] std::expected<CheckLimits, std::string> resolve_check_params(const CheckRequest& request);

// A unit direction, or the message saying why the argument is none.
[[nodiscard]] std::expected<core::Vector3, std::string> parse_direction_arg(const DirectionArg& arg);

}  // namespace lv::check
