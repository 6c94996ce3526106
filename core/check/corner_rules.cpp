/*
 * Finds inside corners that a process cannot make well and appends one issue per finding to the
 * caller's list. The CNC check goes over the model twice, first its edges for sharp corners, then
 * its faces for rounded ones that are too tight, and the second pass runs only when the request
 * names a tool radius. The moulding check folds a whole body into a single issue placed on its
 * first matching edge. Both share the concave-line test and the edge placement helper, and neither
 * changes the model.
 */
#include "core/check/corner_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_ops.hpp"

namespace lv::check {

namespace {

// Within about 5.1 degrees of a setup direction, either sense.
constexpr double kAlongCosine = 0.996;
// Stands in for the tool when none is given, and is also the smallest fillet the sharp-corner
// suggestion proposes.
constexpr double kDefaultToolRadius = 1.0;
// Keeps a radius equal to the tool's from being reported over rounding: with a 3 mm tool,
// 2.9999995 passes.
constexpr double kRadiusSlack = 0.000001;
constexpr double kMinMarker = 4.0;
constexpr double kRadiusMarkerFactor = 8.0;
// The inside radius suggested for a moulded corner without a wall limit.
constexpr double kDefaultMouldRadius = 0.75;

// Comparing the dot product with a cosine needs unit vectors on both sides. With no setups nothing
// counts as along one, so neither CNC rule reports.
bool along_a_setup(const core::Vector3& a, std::span<const core::Vector3> setups) {
  return std::any_of(setups.begin(), setups.end(),
                     [&](const core::Vector3& s) { return std::abs(core::dot(a, s)) > kAlongCosine; });
}

bool concave_line(const CheckEdge& edge) {
  return edge.kind == EdgeKind::Line && edge.convexity == EdgeConvexity::Concave;
}

// Only the edge's first face becomes the main face; an edge without faces leaves it unset.
void place_on_edge(const CheckModel& model, const CheckEdge& edge, CheckIssue& issue) {
  issue.location.body_id = model.body_id;
  issue.location.edge_id = edge.edge_id;
  issue.location.point = edge.midpoint;
  if (!edge.faces.empty()) issue.location.face_id = model.faces.at(edge.faces[0]).face_id;
}

}  // namespace

void check_cnc_corners(const CheckModel& model, std::span<const core::Vector3> setups,
                       std::optional<double> tool_radius, std::vector<CheckIssue>& issues) {
  const double r = tool_radius.value_or(kDefaultToolRadius);
  for (const CheckEdge& edge : model.edges) {
    if (!concave_line(edge) || !along_a_setup(edge.tangent, setups)) continue;
    CheckIssue issue;
    issue.severity = Severity::Error;
    issue.rule = "sharp_internal_corner";
    issue.message = fmt::format(
        "Sharp inside corner (edge {}, {} mm long) along the tool axis: a rotating cutter always leaves a radius here",
        edge.edge_id, format_check_number(edge.length));
    // Doubled braces print as single ones, so the text carries literal JSON. A 0.5 mm tool gives
    // "≥ 0.5 mm" but a fillet of 1 mm; a 3 mm tool gives 3 in both places.
    issue.suggestion = fmt::format(
        "Give the corner a radius ≥ {} mm (3 mm or ⅓ of the pocket depth machines faster): set cornerRadius on the "
        "pocket's rect profile, or add {{\"op\":\"add_feature\",\"feature\":{{\"type\":\"fillet\",\"edges\":{{"
        "\"near\":[{}]}},\"radius\":{}}}}}.",
        format_check_number(r), format_check_point(edge.midpoint), format_check_number(std::max(r, kDefaultToolRadius)));
    place_on_edge(model, edge, issue);
    // Starts at 1 because place_on_edge has already stored face 0.
    for (std::size_t k = 1; k < edge.faces.size(); ++k) issue.location.face_ids.push_back(model.faces.at(edge.faces[k]).face_id);
    issue.location.size = std::max(edge.length, kMinMarker);
    // A sharp corner has radius zero, which is compared with the tool radius as limit.
    issue.value = 0.0;
    issue.limit = r;
    issues.push_back(std::move(issue));
  }
  if (!tool_radius) return;
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    if (face.kind != FaceKind::Cylinder || !face.concave || !face.axis || !face.radius) continue;
    // Bores are concave cylinders too, so without this test small holes would be reported as tight
    // corners.
    if (face_in_hole(model, f) || !along_a_setup(*face.axis, setups)) continue;
    // Written as a negated "less than" so that a NaN radius is skipped, not reported.
    if (!(*face.radius < r - kRadiusSlack)) continue;
    CheckIssue issue;
    issue.severity = Severity::Warning;
    issue.rule = "internal_corner_radius";
    issue.message = fmt::format("Inside corner radius {} mm is smaller than the tool radius {} mm",
                                format_check_number(*face.radius), format_check_number(r));
    issue.suggestion = fmt::format(
        "Increase the radius to ≥ {} mm (or set params.toolRadius to the cutter you will use).", format_check_number(r));
    issue.location.body_id = model.body_id;
    issue.location.face_id = face.face_id;
    const std::optional<std::uint32_t> t = face_representative_triangle(model, f);
    issue.location.point = t ? triangle_centroid(model, *t) : body_box_centre(model);
    // A 2 mm radius gets a 16 mm marker; a 0.3 mm one would get 2.4 and is raised to 4.
    issue.location.size = std::max(kRadiusMarkerFactor * *face.radius, kMinMarker);
    issue.value = *face.radius;
    issue.limit = r;
    issues.push_back(std::move(issue));
  }
}

// Setup directions play no part here: a concave straight edge counts whichever way it runs. A body
// without one adds no issue.
void check_moulded_corners(const CheckModel& model, std::optional<double> min_wall, std::vector<CheckIssue>& issues) {
  const CheckEdge* first = nullptr;
  std::size_t n = 0;
  for (const CheckEdge& edge : model.edges) {
    if (!concave_line(edge)) continue;
    if (first == nullptr) first = &edge;
    ++n;
  }
  if (first == nullptr) return;
  CheckIssue issue;
  issue.severity = Severity::Info;
  issue.rule = "sharp_internal_corner";
  issue.message = fmt::format("{} sharp inside corner{} (e.g. edge {}): they concentrate stress and disturb the melt flow",
                              n, n == 1 ? "" : "s", first->edge_id);
  // A 2 mm minimum wall suggests a 1 mm inside radius.
  issue.suggestion =
      fmt::format("Round inside corners with r ≥ 0.5× the wall (≈ {} mm); outside radius = inside radius + wall.",
                  format_check_number(min_wall ? 0.5 * *min_wall : kDefaultMouldRadius));
  place_on_edge(model, *first, issue);
  issue.value = static_cast<double>(n);
  issues.push_back(std::move(issue));
}

}  // namespace lv::check
