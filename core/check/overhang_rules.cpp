/*
 * Finds faces that look down against the build direction and turns them into findings and heatmap
 * values. Levels are projections onto the build direction, so the floor passed in must use the
 * scale of floor_level, and that direction is taken to have unit length. Resting faces are sorted
 * out first by faces_on_plate. For the rest, check_overhangs measures tilt triangle by triangle,
 * then reports at most one finding per face: small hole, bridge or plain overhang, tried in that
 * order. The heatmap shares the tilt formula but applies it to vertex normals.
 */
#include "core/check/overhang_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::check {

namespace {

using core::Point3;
using core::Vector3;

using lv::core::kDegreesPerRadian;
// acos(0.999) is about 2.6°, so a face may lean that far from straight down and still count as
// lying on the plate.
constexpr double kPlateCosine = -0.999;
// Faces tilted this much past the limit overhang.
constexpr double kTiltSlack = 0.01;
// In degrees. A later triangle must beat the worst one by more than this, so rounding noise on a
// flat face leaves the marker on its first overhanging triangle.
constexpr double kWorseTilt = 1e-9;
// In mm², compared with the overhanging triangles of a face, not with its whole area.
constexpr double kMinOverhangArea = 1.0;
// Horizontal holes up to this diameter print without support.
constexpr double kMaxUnsupportedHole = 8.0;
// A face tilted more than this is flat enough to bridge.
constexpr double kBridgeTilt = 89.0;
constexpr double kBridgeSlack = 0.000001;

double level(const Point3& p, const Vector3& b) { return core::dot(core::to_vector(p), b); }

}  // namespace

double floor_level(std::span<const CheckModel> models, const core::Vector3& build_direction) {
  double low = std::numeric_limits<double>::infinity();
  for (const CheckModel& model : models) {
    for (const Point3& p : model.vertices) {
      const double x = level(p, build_direction);
      // The comparison is false for NaN, which is how a broken vertex is passed over.
      if (x < low) low = x;
    }
  }
  return low;
}

double overhang_tilt(const core::Vector3& normal, const core::Vector3& build_direction) {
  // The negated dot product is the sine of the tilt: a normal 45° below horizontal gives 0.7071
  // and so 45°. The lower clamp turns upward faces into 0; the upper one stops a rounded value
  // just above 1 from making asin return NaN.
  return std::asin(std::min(std::max(-core::dot(normal, build_direction), 0.0), 1.0)) * kDegreesPerRadian;
}

std::vector<bool> faces_on_plate(const CheckModel& model, const core::Vector3& build_direction, double floor) {
  // The tolerance grows with the part: a diagonal of 100 accepts corners up to 0.0101 above the
  // floor.
  const double plate = model.diagonal * 0.0001 + 0.0001 + floor;
  std::vector<bool> out(model.faces.size(), false);
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    // Written as a negated comparison so that a NaN normal is rejected along with one that does
    // not point down.
    if (!face.normal || !(core::dot(*face.normal, build_direction) < kPlateCosine)) continue;
    // One corner above the plate level is enough to make the whole face count as not resting.
    out[f] = std::all_of(face.triangles.begin(), face.triangles.end(), [&](std::uint32_t t) {
      const auto& corners = model.triangles.at(t);
      return std::all_of(corners.begin(), corners.end(),
                         [&](std::uint32_t i) { return level(model.vertices.at(i), build_direction) <= plate; });
    });
  }
  return out;
}

void check_overhangs(const CheckModel& model, const core::Vector3& build_direction, double floor, Process process,
                     double angle, std::optional<double> max_bridge, std::vector<CheckIssue>& issues,
                     std::optional<double>& overhang_area) {
  const std::vector<bool> resting = faces_on_plate(model, build_direction, floor);
  // A limit of 45° flags tilts above 45.01°, so faces modelled exactly at the limit pass despite
  // rounding. The finding still shows the plain angle.
  const double threshold = angle + kTiltSlack;
  const auto [u, v] = in_plane_axes(build_direction);
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    if (resting[f]) continue;
    const CheckFace& face = model.faces[f];
    double area = 0.0;
    std::optional<std::uint32_t> worst;
    double worst_tilt = 0.0;
    for (const std::uint32_t t : face.triangles) {
      // Triangle normals are used instead of the face normal, so a curved face can overhang over
      // just part of its area.
      const double tilt = overhang_tilt(triangle_normal(model, t), build_direction);
      if (!(tilt > threshold)) continue;
      area += triangle_area(model, t);
      if (!worst || tilt > worst_tilt + kWorseTilt) {
        worst = t;
        worst_tilt = tilt;
      }
    }
    if (!worst || area < kMinOverhangArea) continue;
    CheckIssue issue;
    issue.location.body_id = model.body_id;
    issue.location.face_id = face.face_id;
    issue.location.point = triangle_centroid(model, *worst);
    issue.location.size = face_marker_size(face);
    issue.value = worst_tilt;
    issue.limit = angle;

    // Larger holes fall through to the bridge and support cases below. A small one ends here,
    // which keeps its area out of overhang_area.
    if (face_in_hole(model, f)) {
      const double diameter = 2 * model.holes.at(*model.face_hole[f]).radius;
      if (diameter <= kMaxUnsupportedHole) {
        issue.severity = Severity::Info;
        issue.rule = "overhang";
        issue.message = fmt::format(
            "Horizontal Ø{} mm hole: its top is an overhang, but holes up to ~8 mm usually print without support",
            format_check_number(diameter));
        issue.suggestion = "For a clean hole, use a teardrop or diamond-topped profile, or orient the hole vertically.";
        issues.push_back(std::move(issue));
        continue;
      }
    }
    // Bridging needs both a bridge limit and a nearly horizontal face; without max_bridge such a
    // face is reported as an ordinary overhang.
    if (worst_tilt > kBridgeTilt && max_bridge) {
      double u_low = std::numeric_limits<double>::infinity();
      double u_high = -u_low;
      double v_low = u_low;
      double v_high = -u_low;
      for (const std::uint32_t t : face.triangles) {
        for (const std::uint32_t i : model.triangles.at(t)) {
          const Vector3 p = core::to_vector(model.vertices.at(i));
          const double pu = core::dot(p, u);
          const double pv = core::dot(p, v);
          u_low = std::fmin(u_low, pu);
          u_high = std::fmax(u_high, pu);
          v_low = std::fmin(v_low, pv);
          v_high = std::fmax(v_high, pv);
        }
      }
      // The shorter side of the face's extent along u and v, taken over its whole outline: a 30 by
      // 8 mm face spans 8 mm.
      const double span = std::fmin(u_high - u_low, v_high - v_low);
      if (span <= *max_bridge + kBridgeSlack) {
        issue.severity = Severity::Info;
        issue.rule = "bridge";
        issue.message =
            fmt::format("Flat overhang spanning {} mm: prints as a bridge if it is supported at both ends (≤ {} mm)",
                        format_check_number(span), format_check_number(*max_bridge));
        issue.suggestion = "Fine for bridges; if it is a one-sided ledge, add a 45° chamfer under it or support.";
        // Value and limit change from degrees to millimetres here, to match the bridge message.
        issue.value = span;
        issue.limit = *max_bridge;
        issues.push_back(std::move(issue));
        continue;
      }
    }
    // The total stays empty until the first face that reaches this point, so "no such overhang"
    // differs from an area of 0.
    overhang_area = overhang_area.value_or(0.0) + area;
    // The process changes severity and wording; the area is counted for resin prints too.
    const bool resin = process == Process::PrintSla;
    issue.severity = resin ? Severity::Info : Severity::Warning;
    issue.rule = "overhang";
    issue.message = fmt::format("Overhang of {}° from vertical over {} mm² (limit {}°){}", format_check_number(worst_tilt),
                                format_check_number(area), format_check_number(angle),
                                resin ? ": resin prints need supports here" : ": needs support material");
    issue.suggestion = fmt::format(
        "Make the face ≤ {}° from vertical (a 45° chamfer under ledges), re-orient the part (buildDirection), or plan "
        "supports.",
        format_check_number(angle));
    issues.push_back(std::move(issue));
  }
}

std::vector<std::optional<double>> overhang_heat_values(const CheckModel& model, const core::Vector3& build_direction,
                                                        double floor) {
  const std::vector<bool> resting = faces_on_plate(model, build_direction, floor);
  std::vector<std::optional<double>> values(model.vertices.size());
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    const bool on_plate = resting.at(model.triangle_face.at(t));
    for (const std::uint32_t i : model.triangles[t]) {
      std::optional<double>& value = values.at(i);
      // Triangle order decides shared vertices: on an edge between plate and wall, a plate
      // triangle that comes first sets 0. Vertices that no triangle uses stay empty.
      if (value) continue;
      value = on_plate ? 0.0 : overhang_tilt(model.normals.at(i), build_direction);
    }
  }
  return values;
}

}  // namespace lv::check
