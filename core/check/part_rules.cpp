/*
 * Checks walls for draft against a pull direction and compares the size of the whole part with a
 * build volume. check_draft works on one face at a time and adds its findings to the shared issue
 * list. part_build_extents gathers six sizes over the bodies together, and check_build_volume
 * reads the last three of them by index, so the order of that array is a contract between the two.
 * Both directions are taken as unit vectors, since dot products with them are used directly as
 * sines and lengths.
 */
#include "core/check/part_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::check {

namespace {

// Walls drafted this much less than the limit still pass.
constexpr double kDraftSlackDegrees = 0.01;
using lv::core::kDegreesPerRadian;
// Faces smaller than this many squares of the smallest feature are ignored,
// and never those below kMinDraftFaceArea.
constexpr double kDraftFaceAreaFactor = 10.0;
constexpr double kMinDraftFaceArea = 0.01;
// How much a part may exceed the build volume and still fit.
constexpr double kFitTolerance = 1e-9;

// The largest minus the smallest of the values seen (NaN ignored); 0 when
// none was seen.
struct Span {
  // The bounds start the wrong way round, so low > high marks a span that has seen no value.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double x) {
    if (std::isnan(x)) return;
    low = std::min(low, x);
    high = std::max(high, x);
  }
  [[nodiscard]] double width() const { return low <= high ? round_six_decimals(high - low) : 0.0; }
};

}  // namespace

void check_draft(const CheckModel& model, const core::Vector3& pull, double min_draft, double min_feature,
                 std::vector<CheckIssue>& issues) {
  // For a unit normal, the dot product with the pull is the sine of the draft angle, so the limit
  // is turned into a sine once: 1° becomes sin(0.99°), about 0.01728. With min_draft at 0.01 or
  // less the limit is not positive and no wall is reported.
  const double sine_limit = std::sin((min_draft - kDraftSlackDegrees) / kDegreesPerRadian);
  // A smallest feature of 0.5 mm gives 0.5 · 0.5 · 10 = 2.5 mm²; one of 0.02 mm would give 0.004,
  // so the fixed minimum of 0.01 applies.
  const double min_area = std::max(min_feature * min_feature * kDraftFaceAreaFactor, kMinDraftFaceArea);
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const CheckFace& face = model.faces[f];
    if (face.area < min_area || face.triangles.empty()) continue;
    double total = 0.0;
    double shallow = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    core::Point3 worst;
    for (const std::uint32_t t : face.triangles) {
      const double a = triangle_area(model, t);
      total += a;
      // The absolute value treats both mold halves alike. Faces square to the pull come out near 1
      // and so pass the limit easily.
      const double c = std::abs(core::dot(triangle_normal(model, t), pull));
      if (!(c < sine_limit)) continue;
      shallow += a;
      const double angle = std::asin(c) * kDegreesPerRadian;
      if (angle < smallest) {
        smallest = angle;
        worst = triangle_centroid(model, t);
      }
    }
    // With a total of 10 mm², 5 mm² of shallow area is reported and 4.9 is not. Past this test at
    // least one triangle was shallow, so smallest and worst hold real values.
    if (!(total > 0) || total / 2 > shallow) continue;
    const bool hole = face_in_hole(model, f);
    CheckIssue issue;
    issue.severity = Severity::Warning;
    issue.rule = "draft";
    issue.message = fmt::format("{} (face {}) has {}° draft along the pull direction; molded walls need ≥ {}°",
                                hole ? "Hole wall" : "Wall", face.face_id, format_check_number(smallest),
                                format_check_number(min_draft));
    // fmt prints doubled braces as single ones, so the hint reads as a JSON draft feature placed
    // at the worst point.
    issue.suggestion = fmt::format(
        "Add {}–2° of draft: a draft feature on these faces ({{\"type\":\"draft\",\"faces\":{{\"near\":[{}]}},"
        "\"angle\":{}}}) or extrude draftAngle.",
        format_check_number(min_draft), format_check_point(worst), format_check_number(min_draft));
    issue.location.body_id = model.body_id;
    issue.location.face_id = face.face_id;
    issue.location.point = worst;
    issue.location.size = face_marker_size(face);
    issue.value = smallest;
    issue.limit = min_draft;
    issues.push_back(std::move(issue));
  }
}

std::array<double, 6> part_build_extents(std::span<const CheckModel> models, const core::Vector3& build_direction) {
  const core::Vector3 u = geometry::perpendicular_unit_vector(build_direction);
  // Crossing two perpendicular unit vectors gives a third, so u, v and the build direction form a
  // square frame and their extents are true lengths.
  const core::Vector3 v = core::cross(build_direction, u);
  // The spans are shared by the models, so gaps between separate bodies count towards the size.
  std::array<Span, 6> spans;
  for (const CheckModel& model : models) {
    spans[0].add(model.box_min.x);
    spans[0].add(model.box_max.x);
    spans[1].add(model.box_min.y);
    spans[1].add(model.box_max.y);
    spans[2].add(model.box_min.z);
    spans[2].add(model.box_max.z);
    for (const core::Point3& p : model.vertices) {
      const core::Vector3 r{p.x, p.y, p.z};
      spans[3].add(core::dot(r, u));
      spans[4].add(core::dot(r, v));
      spans[5].add(core::dot(r, build_direction));
    }
  }
  std::array<double, 6> out{};
  // An infinite coordinate makes the width infinite or NaN; it is reported as 0 so that later
  // comparisons and messages get a finite number.
  for (std::size_t i = 0; i < 6; ++i) out[i] = std::isfinite(spans[i].width()) ? spans[i].width() : 0.0;
  return out;
}

void check_build_volume(std::span<const CheckModel> models, const std::array<double, 6>& extents, Process process,
                        const std::array<double, 3>& volume, std::vector<CheckIssue>& issues) {
  const double eu = extents[3];
  const double ev = extents[4];
  const double eb = extents[5];
  const double vx = volume[0];
  const double vy = volume[1];
  const double vz = volume[2];
  // The height must fit along the build direction, while the footprint may be turned a quarter:
  // 200 × 100 fits a 100 × 200 plate.
  const bool as_placed = vz + kFitTolerance >= eb && ((vx + kFitTolerance >= eu && vy + kFitTolerance >= ev) ||
                                                      (vx + kFitTolerance >= ev && vy + kFitTolerance >= eu));
  if (as_placed) return;
  std::array<double, 3> part{eu, ev, eb};
  std::array<double, 3> room{vx, vy, vz};
  // Sorting both triples pairs shortest with shortest, which tests the axis-aligned turns at once:
  // 300 × 50 × 50 fits 200 × 200 × 350 after turning. Diagonal placement is not tried. The total
  // order keeps std::sort valid even with a NaN, which plain < would not.
  std::sort(part.begin(), part.end(), core::total_order_less);
  std::sort(room.begin(), room.end(), core::total_order_less);
  bool turned = true;
  for (std::size_t i = 0; i < 3; ++i) turned = turned && part[i] <= room[i] + kFitTolerance;
  const std::string part_size = fmt::format("{} × {} × {} mm", format_check_number(eu), format_check_number(ev),
                                            format_check_number(eb));
  const std::string volume_size = fmt::format("{} × {} × {} mm", format_check_number(vx), format_check_number(vy),
                                              format_check_number(vz));
  CheckIssue issue;
  issue.rule = "build_volume";
  if (turned) {
    issue.severity = Severity::Warning;
    issue.message = fmt::format("The part ({}) only fits the typical {} build volume ({}) when re-oriented", part_size,
                                process_label(process), volume_size);
    issue.suggestion = "Choose another build direction / setup, or set params.buildVolume to your machine's size.";
  } else {
    issue.severity = Severity::Error;
    issue.message = fmt::format("The part ({}) is larger than the typical {} build volume ({})", part_size,
                                process_label(process), volume_size);
    issue.suggestion =
        "Split the part into pieces that are joined later, scale it down, or set params.buildVolume to your "
        "machine's size.";
  }
  // The finding concerns the whole part but is pinned to the first body; with no models it carries
  // no body or point.
  if (!models.empty()) {
    issue.location.body_id = models.front().body_id;
    issue.location.point = body_box_centre(models.front());
  }
  // Just the longest sides are recorded, so a warning can have a value below its limit: 300
  // against 350 in the example above.
  issue.value = std::max({0.0, eu, ev, eb});
  issue.limit = std::max({0.0, vx, vy, vz});
  issue.location.size = std::sqrt(eu * eu + ev * ev + eb * eb);
  issues.push_back(std::move(issue));
}

}  // namespace lv::check
