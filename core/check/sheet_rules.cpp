/*
 * Judges one body as bent sheet from its wall samples and from the faces and edges of its model.
 * The weighted median of the facing walls becomes the sheet thickness t, against which the later
 * steps measure gauges, rims, deviating faces and inside bends. Findings are appended to the
 * caller's list in a fixed order: the thickness note, deviating faces by index, sharp inside
 * edges, then tight cylinders. Without a facing sample of positive weight nothing is appended.
 */
#include "core/check/sheet_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::check {

namespace {

// Ascending, in mm. The search replaces its choice only for a strictly closer gauge, so a tie goes
// to the thinner one: 1.75 is named 1.5, not 2.
constexpr std::array<double, 7> kGauges{0.8, 1.0, 1.2, 1.5, 2.0, 2.5, 3.0};
// A thickness this close to a gauge is that gauge.
constexpr double kGaugeMatch = 0.01;
// A fraction of the sheet thickness, used when the limits set none.
constexpr double kDefaultSheetTolerance = 0.05;
// A floor in mm. With the default fraction it takes over below 0.4 mm, where 5 % would be less
// than 0.02.
constexpr double kMinThicknessTolerance = 0.02;
// Plane faces narrower than this many thicknesses are the sheet's rims.
constexpr double kRimFactor = 1.5;
// Keeps a radius that misses the limit only by rounding from being reported.
constexpr double kBendRadiusSlack = 0.000001;

// When a face has no representative triangle, the finding points at the middle of the body, so it
// still has a place.
core::Point3 centre_or_representative(const CheckModel& model, std::size_t face) {
  const auto t = face_representative_triangle(model, face);
  return t ? triangle_centroid(model, *t) : body_box_centre(model);
}

struct FaceSample {
  double thickness;
  double weight;
  core::Point3 point;
};

// Whether a plane face is narrower than the rim limit across its plane.
bool is_rim(const CheckModel& model, const CheckFace& face, const core::Vector3& n, double rim_limit) {
  // The smaller extent along u and v decides. The limit itself still counts as rim: 1.5 × 2 = 3 mm
  // on a 2 mm sheet.
  const core::Vector3 u = geometry::perpendicular_unit_vector(n);
  const core::Vector3 v = core::cross(n, u);
  // Each start value builds on the ones before it. A face without triangles keeps spans of minus
  // infinity and so counts as a rim.
  double ulo = std::numeric_limits<double>::infinity(), uhi = -ulo, vlo = ulo, vhi = -ulo;
  for (const std::uint32_t t : face.triangles) {
    for (const std::uint32_t i : model.triangles.at(t)) {
      const core::Point3& p = model.vertices.at(i);
      const core::Vector3 r{p.x, p.y, p.z};
      ulo = std::min(ulo, core::dot(r, u));
      uhi = std::max(uhi, core::dot(r, u));
      vlo = std::min(vlo, core::dot(r, v));
      vhi = std::max(vhi, core::dot(r, v));
    }
  }
  return rim_limit >= std::min(uhi - ulo, vhi - vlo);
}

}  // namespace

std::optional<double> weighted_median(std::vector<std::pair<double, double>> pairs) {
  // The negated test also drops NaN weights.
  std::erase_if(pairs, [](const auto& p) { return !(p.second > 0); });
  if (pairs.empty()) return std::nullopt;
  // A total order gives NaN thicknesses a place too; a plain < would break what the sort requires
  // of its comparison.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return core::total_order_less(a.first, b.first); });
  // For thicknesses 1, 2, 3 with weights 1, 1, 2 the total is 4, and the running sum reaches 2 at
  // the second pair, so the result is 2. It is one of the given thicknesses, never an average.
  double total = 0.0;
  for (const auto& p : pairs) total += p.second;
  double running = 0.0;
  for (const auto& p : pairs) {
    running += p.second;
    if (running >= total / 2) return p.first;
  }
  return pairs.back().first;
}

std::optional<double> check_sheet_metal(const CheckModel& model, const std::vector<ThicknessSample>& hits,
                                        const CheckLimits& limits, std::vector<CheckIssue>& issues) {
  // Only facing walls decide the sheet thickness; the per-face pass below uses samples of every
  // kind.
  std::vector<std::pair<double, double>> facing;
  for (const ThicknessSample& s : hits) {
    if (s.kind == WallKind::Facing) facing.emplace_back(s.thickness, s.weight);
  }
  const std::optional<double> sheet = weighted_median(std::move(facing));
  if (!sheet) return std::nullopt;
  const double t = *sheet;

  double gauge = kGauges[0];
  for (const double g : kGauges) {
    if (core::total_order_less(std::abs(g - t), std::abs(gauge - t))) gauge = g;
  }
  CheckIssue info;
  info.severity = Severity::Info;
  info.rule = "sheet_thickness";
  // A sheet of 2.004 mm passes as the 2 mm gauge, while 2.02 mm is reported as off gauge and gets
  // a suggestion.
  if (std::abs(gauge - t) <= kGaugeMatch) {
    info.message = fmt::format("Sheet thickness {} mm (a common gauge)", format_check_number(t));
  } else {
    info.message = fmt::format("Sheet thickness {} mm is not a common gauge (nearest {} mm)", format_check_number(t),
                               format_check_number(gauge));
    info.suggestion = fmt::format("Use {} mm stock unless your supplier stocks {} mm.", format_check_number(gauge),
                                  format_check_number(t));
  }
  info.location.body_id = model.body_id;
  info.location.point = body_box_centre(model);
  info.value = t;
  issues.push_back(std::move(info));

  // With the default fraction a 2 mm sheet tolerates 0.1 mm; for 0.3 mm the 0.015 is raised to
  // 0.02.
  const double tolerance = std::max(t * limits.sheet_tolerance.value_or(kDefaultSheetTolerance), kMinThicknessTolerance);
  // The ordered map reports faces by ascending index. A group is created only together with its
  // first sample, so front() below is valid.
  std::map<std::uint64_t, std::vector<FaceSample>> groups;
  for (const ThicknessSample& s : hits) {
    if (s.weight > 0) groups[s.source_face].push_back({s.thickness, s.weight, s.point});
  }
  for (const auto& [index, samples] : groups) {
    const CheckFace& face = model.faces.at(index);
    core::Vector3 n;
    // The first triangle stands in for a missing normal; a face with neither is passed over.
    if (face.normal) {
      n = *face.normal;
    } else if (!face.triangles.empty()) {
      n = triangle_normal(model, face.triangles.front());
    } else {
      continue;
    }
    // A wall measured from a rim runs across the sheet's width, not its thickness, and would be
    // reported as a thick region.
    if (face.kind == FaceKind::Plane && is_rim(model, face, n, kRimFactor * t)) continue;
    std::vector<std::pair<double, double>> pairs;
    for (const FaceSample& s : samples) pairs.emplace_back(s.thickness, s.weight);
    const double ft = weighted_median(std::move(pairs)).value_or(t);
    if (!(std::abs(ft - t) > tolerance)) continue;
    // The median is the thickness of one of these samples, so the search ends on a point where the
    // reported value was measured.
    const FaceSample* nearest = &samples.front();
    for (const FaceSample& s : samples) {
      if (std::abs(s.thickness - ft) < std::abs(nearest->thickness - ft)) nearest = &s;
    }
    CheckIssue issue;
    issue.severity = Severity::Warning;
    issue.rule = "sheet_thickness";
    issue.message = fmt::format(
        "Thickness here is {} mm but the sheet is {} mm: sheet-metal parts must have one uniform thickness",
        format_check_number(ft), format_check_number(t));
    issue.suggestion =
        "Make this region the same thickness as the rest (bosses, pockets and steps cannot be bent from one "
        "sheet); use a separate part or a different process for it.";
    issue.location.body_id = model.body_id;
    issue.location.face_id = face.face_id;
    issue.location.point = nearest->point;
    issue.location.size = std::max(4 * ft, 5.0);
    issue.value = ft;
    issue.limit = t;
    issues.push_back(std::move(issue));
  }

  // Both bend checks depend on this ratio and are skipped without it. A ratio of 1.5 on a 2 mm
  // sheet asks for a 3 mm inside radius.
  if (limits.min_bend_radius_ratio) {
    const double k = *limits.min_bend_radius_ratio;
    const double bend = k * t;
    for (const CheckEdge& edge : model.edges) {
      // Convex edges are not inside bends, and an edge must be longer than twice the thickness to
      // count: over 4 mm on a 2 mm sheet.
      if (edge.kind != EdgeKind::Line || edge.convexity != EdgeConvexity::Concave || !(edge.length > 2 * t)) continue;
      CheckIssue issue;
      issue.severity = Severity::Warning;
      issue.rule = "bend_radius";
      issue.message = fmt::format("Sharp inside bend (edge {}, no radius): sheet metal is bent around a radius",
                                  edge.edge_id);
      // Doubled braces print as single ones, so the text ends in a ready add_feature command with
      // the edge's midpoint and the radius filled in.
      issue.suggestion = fmt::format(
          "Round the inside of the bend with r ≥ {} mm (and the outside with r + t), e.g. "
          "{{\"op\":\"add_feature\",\"feature\":{{\"type\":\"fillet\",\"edges\":{{\"near\":[{}]}},\"radius\":{}}}}}.",
          format_check_number(bend), format_check_point(edge.midpoint), format_check_number(bend));
      issue.location.body_id = model.body_id;
      issue.location.edge_id = edge.edge_id;
      // edge.faces holds positions in model.faces, which are translated to the face's id here; an
      // edge without faces leaves the id unset.
      if (!edge.faces.empty()) issue.location.face_id = model.faces.at(edge.faces.front()).face_id;
      issue.location.point = edge.midpoint;
      issue.location.size = std::max(edge.length, 4.0);
      issue.value = 0.0;
      issue.limit = bend;
      issues.push_back(std::move(issue));
    }
    for (std::size_t f = 0; f < model.faces.size(); ++f) {
      const CheckFace& face = model.faces[f];
      const bool in_hole = face_in_hole(model, f);
      // Walls of holes are concave cylinders as well, so they must be excluded or drilled holes
      // would be reported as tight bends.
      if (face.kind != FaceKind::Cylinder || !face.concave || in_hole || !face.radius) continue;
      const double r = *face.radius;
      if (!(r < bend - kBendRadiusSlack)) continue;
      CheckIssue issue;
      issue.severity = Severity::Warning;
      issue.rule = "bend_radius";
      issue.message = fmt::format("Inside bend radius {} mm is smaller than {}× the sheet thickness ({} mm)",
                                  format_check_number(r), format_check_number(k), format_check_number(bend));
      issue.suggestion = fmt::format(
          "Use an inside radius of at least {} mm (1.5–2× t for 6061-T6 and stainless); the outside radius is then "
          "r + t.",
          format_check_number(bend));
      issue.location.body_id = model.body_id;
      issue.location.face_id = face.face_id;
      issue.location.point = centre_or_representative(model, f);
      issue.value = r;
      issue.limit = bend;
      issues.push_back(std::move(issue));
    }
  }
  return t;
}

}  // namespace lv::check
