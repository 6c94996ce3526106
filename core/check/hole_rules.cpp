/*
 * Identifies each hole of a check model, lists it for the report and tests it against the limits
 * of the chosen process. A hole is first matched with the wizard records by axis, position and
 * diameter, and only when that gives no label is its diameter looked up in the table of screw
 * sizes. The identity then feeds the hole's label, its report entry and the standard-size rule,
 * while the other rules work from geometry: ray hits for the distance to the part edge and pairs
 * of holes for spacing. The smallest diameter on each hole's axis is worked out once, before the
 * loop, because both identification and spacing need it. Limits that are not set switch their
 * rules off.
 */
#include "core/check/hole_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "core/check/check_rules.hpp"
#include "core/check/triangle_bvh.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::check {

namespace {

// A diameter's distance from a standard size, to the nanometre: a hole
// half-way between two sizes in millimetres (6.7 between 6.6 and 6.8) is
// as near to both, whatever the last bit of its binary value, and the
// smaller size comes first.
constexpr double kSizeDistanceStep = 1e-6;
double size_distance(double d, double size) { return std::round(std::abs(d - size) / kSizeDistanceStep); }

using core::Point3;
using core::Vector3;

// The order of the diameters must match kSizeColumns, since standard_hole_sizes pairs the two by
// index.
struct SizeRow {
  const char* size;
  std::array<double, 5> diameters;  // fine, medium, coarse clearance, tap drill, counterbore
};

constexpr std::array<SizeRow, 9> kIsoSizes{{
    {"M2", {2.2, 2.4, 2.6, 1.6, 4.4}},
    {"M2.5", {2.7, 2.9, 3.1, 2.05, 5.5}},
    {"M3", {3.2, 3.4, 3.6, 2.5, 6.5}},
    {"M4", {4.3, 4.5, 4.8, 3.3, 8.0}},
    {"M5", {5.3, 5.5, 5.8, 4.2, 9.5}},
    {"M6", {6.4, 6.6, 7.0, 5.0, 11.0}},
    {"M8", {8.4, 9.0, 10.0, 6.8, 14.0}},
    {"M10", {10.5, 11.0, 12.0, 8.5, 17.5}},
    {"M12", {13.0, 13.5, 14.5, 10.2, 20.0}},
}};
// These texts become the ends of the size labels. diameter_candidates recognises a counterbore by
// the ending " counterbore", so rewording that one changes how ties are settled.
constexpr std::array<const char*, 5> kSizeColumns{"clearance (fine)", "clearance (medium)", "clearance (coarse)",
                                                  "tap drill", "counterbore"};
constexpr double kHeatSetInsertDiameter = 4.0;

// Two axes count as the same line within these.
constexpr double kParallelCosine = 0.999;
// In millimetres, measured from one hole's centre to the other's axis line.
constexpr double kCoaxialDistance = 0.001;
// A wizard record matches a found hole within this cosine and a diameter and
// axis offset of max(d, 1) times kMatchTolerance.
constexpr double kMatchCosine = 0.999999;
// A 6 mm hole may differ by 0.006 mm; a 0.5 mm hole still gets 0.001 mm because of the floor of 1.
constexpr double kMatchTolerance = 0.001;
// A diameter coincides with a standard size within this.
constexpr double kCandidateTolerance = 0.02;
// Printed holes come out up to this much larger than the size they are for.
constexpr double kPrintedOversize = 0.3;
// The size-based rules look at holes up to this diameter only.
constexpr double kMaxStandardDiameter = 20.5;
// Smaller holes are left out of the standard-size rule.
constexpr double kMinStandardDiameter = 1.5;
// The slacks let a value that sits exactly on its limit pass in spite of rounding.
constexpr double kSmallHoleSlack = 1e-4;
constexpr double kDepthRatioSlack = 1e-9;
constexpr double kRatioSlack = 1e-6;
// A cnc hole deeper than this many diameters is an error.
constexpr double kDeepHoleErrorRatio = 10.0;
constexpr double kSetupCosine = 0.999;
// Goes with the 10 degree step in edge_distance: 36 rays make one full turn, so change both
// together.
constexpr int kEdgeRays = 36;
using lv::core::kDegreesPerRadian;

bool is_printing(Process process) { return process == Process::PrintFdm || process == Process::PrintSla; }

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Turns indices into the model's face list into the face ids a report uses, in the same order; an
// index out of range throws.
std::vector<std::uint32_t> hole_face_ids(const CheckModel& model, const CheckHole& hole) {
  std::vector<std::uint32_t> ids;
  ids.reserve(hole.faces.size());
  for (const std::size_t f : hole.faces) ids.push_back(model.faces.at(f).face_id);
  return ids;
}

// The standard label of a matched wizard record, none without a size.
std::optional<std::string> wizard_label(const part::CachedHole& w, std::string_view match) {
  if (!w.size) return std::nullopt;
  std::string size = *w.size;
  // Drops what follows the diameter: "M6x1" becomes "M6", and "M6" stays whole because find then
  // returns npos.
  if (size.starts_with('M')) size = size.substr(0, size.find('x'));
  if (match == "counterbore") return size + " counterbore";
  if (match == "counterdrill") return size + " counterdrill";
  if (w.kind == "tapped") return size + " tap drill";
  if (w.kind == "simple") return size + " nominal diameter";
  // A fit that is neither close nor loose, or is absent, is labelled medium.
  const std::string_view fit_class = w.fit == "close" ? "fine" : w.fit == "loose" ? "coarse" : "medium";
  return fmt::format("{} clearance ({})", size, fit_class);
}

// The candidate sizes of a hole of diameter d identified by its diameter
// alone.
std::vector<std::string> diameter_candidates(double d, double coaxial, bool printing) {
  const std::vector<StandardSize> sizes = standard_hole_sizes(printing);
  std::vector<StandardSize> list;
  for (const StandardSize& s : sizes) {
    if (std::abs(d - s.diameter) <= kCandidateTolerance) list.push_back(s);
  }
  // Nothing lies within the tolerance. For printing, the nearest size up to 0.3 mm below the hole
  // is taken: 3.8 mm becomes "M3 clearance (coarse)", whose size is 3.6. For other processes the
  // list stays empty.
  if (list.empty()) {
    const StandardSize* best = nullptr;
    double best_distance = 0.0;
    for (const StandardSize& s : sizes) {
      const double distance = std::abs(d - s.diameter);
      const double over = d - s.diameter;
      if (!(distance <= kCandidateTolerance || (printing && over >= 0 && over <= kPrintedOversize))) continue;
      if (best == nullptr || distance < best_distance || (distance == best_distance && s.label < best->label)) {
        best = &s;
        best_distance = distance;
      }
    }
    if (best != nullptr) list.push_back(*best);
  }
  // Several sizes can share a diameter: 5.5 mm is both "M5 clearance (medium)" and "M2.5
  // counterbore". The nearest comes first, then the label decides.
  if (list.size() >= 2) {
    std::stable_sort(list.begin(), list.end(), [d](const StandardSize& a, const StandardSize& b) {
      const double da = size_distance(d, a.diameter);
      const double db = size_distance(d, b.diameter);
      if (da != db) return da < db;
      return a.label < b.label;
    });
    const auto is_counterbore = [](const StandardSize& s) { return ends_with(s.label, " counterbore"); };
    const std::size_t counterbores = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), is_counterbore));
    // coaxial is the smallest diameter on the hole's axis, the hole's own included, so it equals d
    // when no narrower step exists. A NaN fails the test and takes the other branch.
    if (coaxial < d - 1e-6) {
      // A smaller bore continues on the axis: this is the wide step of a
      // counterbore.
      if (counterbores > 0) std::erase_if(list, [&](const StandardSize& s) { return !is_counterbore(s); });
    } else if (counterbores < list.size()) {
      // A lone bore is not read as a counterbore, so 5.5 mm keeps only the M5 clearance. The
      // condition on the branch keeps the list from being emptied when every candidate is a
      // counterbore.
      std::erase_if(list, is_counterbore);
    }
  }
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (StandardSize& s : list) labels.push_back(std::move(s.label));
  return labels;
}

// Holds references only, so it must not outlive the model, the hole or the identity;
// check_hole_rules builds a new one for each hole.
struct HoleContext {
  const CheckModel& model;
  const CheckHole& hole;
  const HoleIdentity& identity;
  double d = 0.0;
  std::string label;  // "Ø6 mm hole", "Ø6 mm hole (blind)"
};

// The end of the hole where its marker goes: the one the axis points to, unless the hole is open
// only below. A through hole and one closed at both ends use the upper end.
Point3 hole_mouth(const CheckHole& hole) {
  const double s = (hole.open_above || !hole.open_below) ? 0.5 : -0.5;
  return hole.center + hole.axis * (hole.length * s);
}

// Fills what the hole rules share. The marker size is the hole's length held between 3 and 6
// diameters: for d = 6, a length of 10 gives 18 and a length of 50 gives 36. Rules that have a
// better spot overwrite the point afterwards.
CheckIssue make_hole_issue(const HoleContext& c, Severity severity, std::string rule, std::string message,
                           std::string suggestion, std::optional<double> value, std::optional<double> limit) {
  CheckIssue issue;
  issue.severity = severity;
  issue.rule = std::move(rule);
  issue.message = std::move(message);
  issue.suggestion = std::move(suggestion);
  issue.location.body_id = c.model.body_id;
  issue.location.point = hole_mouth(c.hole);
  issue.location.face_ids = hole_face_ids(c.model, c.hole);
  if (!issue.location.face_ids.empty()) issue.location.face_id = issue.location.face_ids.front();
  // fmin / fmax: a NaN operand gives way to the other.
  issue.location.size = std::fmax(3 * c.d, std::fmin(6 * c.d, c.hole.length));
  if (c.identity.match != nullptr) issue.feature = c.identity.match->feature;
  issue.value = value;
  issue.limit = limit;
  return issue;
}

// The nearest part edge across the hole's wall: distance from the centre and
// the point where the ray meets it.
struct EdgeDistance {
  double distance = std::numeric_limits<double>::infinity();
  Point3 point;
};

// Casts rays from the hole's centre across its axis and keeps the shortest distance to a face
// beyond the wall that belongs to no hole. Empty when no ray finds such a face.
std::optional<EdgeDistance> edge_distance(const CheckModel& model, const CheckHole& hole) {
  const auto [v, w] = in_plane_axes(hole.axis);
  // Grows with the body: a diagonal of 100 mm gives 0.001 mm, and small bodies keep at least
  // 0.00001 mm.
  const double tol = 10 * std::max(model.diagonal * 1e-6, 1e-6);
  // The binary search needs hole.faces in ascending order; unsorted indices would make wall hits
  // look like foreign faces.
  const auto on_hole = [&](const RayHit& hit) {
    const std::size_t face = model.triangle_face.at(hit.triangle);
    return std::binary_search(hole.faces.begin(), hole.faces.end(), face);
  };
  std::optional<EdgeDistance> best;
  for (int k = 0; k < kEdgeRays; ++k) {
    const double theta = 10.0 * k / kDegreesPerRadian;
    const Vector3 dir = v * std::cos(theta) + w * std::sin(theta);
    const std::vector<RayHit> hits = ray_hits(model.bvh, hole.center, dir);
    // The scan relies on hits ordered by distance. It passes the leading hits on the hole's own
    // wall, of which there may be several where triangles meet.
    std::size_t first = 0;
    while (first < hits.size() && on_hole(hits[first])) ++first;
    // Either the ray did not meet the hole's wall first, or nothing lies behind the wall; neither
    // gives a distance.
    if (first == 0 || first == hits.size()) continue;
    const double t0 = hits[first - 1].t;
    // Hits within tol of the last wall hit belong to the same crossing, so they would give a web
    // of almost nothing.
    std::size_t edge = first;
    while (edge < hits.size() && !(hits[edge].t > t0 + tol)) ++edge;
    if (edge == hits.size()) continue;
    // What lies behind the wall is another hole and not the part's edge; check_hole_rules measures
    // the web between holes in its spacing rule.
    if (face_in_hole(model, model.triangle_face.at(hits[edge].triangle))) continue;
    const double m = hits[edge].t;
    // The distance runs from the centre, so callers subtract the radius to get the wall that is
    // left. On a tie the earlier angle stays.
    if (!best || m < best->distance) best = EdgeDistance{m, hole.center + dir * m};
  }
  return best;
}

void standard_size_rule(const HoleContext& c, Process process, std::vector<CheckIssue>& issues) {
  const bool printing = is_printing(process);
  std::vector<StandardSize> nearest = standard_hole_sizes(printing);
  std::stable_sort(nearest.begin(), nearest.end(), [d = c.d](const StandardSize& a, const StandardSize& b) {
    const double da = size_distance(d, a.diameter);
    const double db = size_distance(d, b.diameter);
    if (da != db) return da < db;
    return a.diameter < b.diameter;
  });
  // The size table is never empty, so nearest.front() below is valid.
  nearest.resize(std::min<std::size_t>(nearest.size(), 2));
  std::string screws;
  for (const StandardSize& s : nearest) {
    if (!screws.empty()) screws += " or ";
    screws += fmt::format("Ø{} ({})", format_check_number(s.diameter), s.label);
  }
  std::string drill_note;
  if (process == Process::Cnc) {
    // Drill sizes are taken to come in 0.1 mm steps up to 13 mm and 0.5 mm steps above; the tiny
    // excess keeps a computed 13 mm on the fine side.
    const double step = c.d <= 13.000000001 ? 0.1 : 0.5;
    const double steps = c.d / step;
    // Measures how far the diameter is from a whole step: 6.73 mm is 67.3 steps, so 0.03 mm off
    // and noted, while 6.7 mm is on a step and is not.
    if (!(std::abs(steps - std::round(steps)) * step <= 0.005)) {
      drill_note = " and not a standard drill size (needs a reamer or a milled bore)";
    }
  }
  issues.push_back(make_hole_issue(
      c, Severity::Info, "hole_standard_size",
      fmt::format("{} is not a standard clearance, tap-drill or counterbore size{}", c.label, drill_note),
      fmt::format("If it is for a screw, use {}{}. Change the hole diameter (or its parameter).", screws,
                  printing ? "; printed holes come out ~0.2 mm undersize, so add 0.2 mm" : ""),
      c.d, nearest.front().diameter));
}

}  // namespace

// Flattens the table into one labelled list in ascending diameter, 45 sizes, plus the heat-set
// insert for printing.
std::vector<StandardSize> standard_hole_sizes(bool printing) {
  std::vector<StandardSize> sizes;
  sizes.reserve(kIsoSizes.size() * kSizeColumns.size() + 1);
  for (const SizeRow& row : kIsoSizes) {
    for (std::size_t k = 0; k < kSizeColumns.size(); ++k) {
      sizes.push_back({fmt::format("{} {}", row.size, kSizeColumns[k]), row.diameters[k]});
    }
  }
  if (printing) sizes.push_back({"M3 heat-set insert", kHeatSetInsertDiameter});
  // Equal diameters are ordered by label, so the list has one fixed order. The stable sort in
  // standard_size_rule keeps that order between equal sizes.
  std::stable_sort(sizes.begin(), sizes.end(), [](const StandardSize& a, const StandardSize& b) {
    const int c = core::total_order_compare(a.diameter, b.diameter);
    return c != 0 ? c < 0 : a.label < b.label;
  });
  return sizes;
}

// Returns one entry per hole, in the order of model.holes, so callers index it like the holes. For
// a counterbore of 11 mm over a 6.6 mm bore, both entries are 6.6.
std::vector<double> smallest_coaxial_diameters(const CheckModel& model) {
  std::vector<double> out;
  out.reserve(model.holes.size());
  for (const CheckHole& a : model.holes) {
    double smallest = std::numeric_limits<double>::quiet_NaN();
    // The inner loop includes the hole itself, so an ordinary hole with nothing else on its axis
    // gets its own diameter.
    for (const CheckHole& b : model.holes) {
      const double d = 2 * b.radius;
      // A NaN diameter is ignored; if nothing valid is found the entry stays NaN.
      if (std::isnan(d)) continue;
      if (!(std::abs(core::dot(a.axis, b.axis)) > kParallelCosine)) continue;
      if (!(distance_from_line(b.center, a.center, a.axis) < kCoaxialDistance)) continue;
      if (std::isnan(smallest) || d < smallest) smallest = d;
    }
    out.push_back(smallest);
  }
  return out;
}

// coaxial must be the result of smallest_coaxial_diameters for the same model, as it is read at
// index without a range check. The returned match points into model.feature_holes, so the model
// has to outlive the identity.
HoleIdentity identify_hole(const CheckModel& model, std::size_t index, Process process,
                           std::span<const double> coaxial) {
  const CheckHole& hole = model.holes.at(index);
  const double d = 2 * hole.radius;
  const double e = std::max(d, 1.0) * kMatchTolerance;
  HoleIdentity out;
  std::string_view kind;
  // The first wizard record that fits wins, so the order of feature_holes matters when several
  // describe the same place. Axes may point either way, and a record whose axis has no unit vector
  // is passed over.
  for (const part::CachedHole& w : model.feature_holes) {
    if (!w.wizard) continue;
    const std::optional<Vector3> axis = unit_vector(w.axis);
    if (!axis || !(std::abs(core::dot(hole.axis, *axis)) >= kMatchCosine)) continue;
    if (!(distance_from_line(hole.center, w.origin, *axis) < e)) continue;
    // One record can describe two steps of different diameter. The drill diameter is tried first,
    // then the counterbore and the counterdrill, and the step that fits decides the label.
    if (std::abs(w.diameter - d) < e) {
      kind = "drill";
    } else if (w.counterbore && std::abs((*w.counterbore)[0] - d) < e) {
      kind = "counterbore";
    } else if (w.counterdrill && std::abs((*w.counterdrill)[0] - d) < e) {
      kind = "counterdrill";
    } else {
      continue;
    }
    out.match = &w;
    break;
  }
  // With a match, only the drilled step can be through, so a counterbore step is reported as not
  // through even when its bore is. Without one, the hole must be open at both ends.
  if (out.match != nullptr) {
    out.label = wizard_label(*out.match, kind);
    out.through = kind == "drill" && out.match->through;
  } else {
    out.through = hole.open_below && hole.open_above;
  }
  // A matched record without a size gives no label, so such a hole is looked up by its diameter as
  // well.
  if (!out.label) out.candidates = diameter_candidates(d, coaxial[index], is_printing(process));
  return out;
}

// Values are rounded here for the report only; the rules go on using the exact geometry.
ReportedHole report_hole(const CheckModel& model, std::size_t index, const HoleIdentity& identity) {
  const CheckHole& hole = model.holes.at(index);
  ReportedHole r;
  r.body_id = model.body_id;
  r.face_ids = hole_face_ids(model, hole);
  r.diameter = round_six_decimals(2 * hole.radius);
  r.depth = round_six_decimals(hole.length);
  r.through = identity.through;
  r.axis = round_six_decimals(hole.axis);
  r.center = round_six_decimals(hole.center);
  if (identity.match != nullptr) r.feature = identity.match->feature;
  r.standard = identity.label;
  r.standard_candidates = identity.candidates;
  // Follows the label and not the match: a hole matched to a record without a size names its
  // feature but says "diameter".
  r.identity = identity.label ? "feature" : "diameter";
  return r;
}

// Appends to both lists and leaves earlier entries alone. Each hole is listed in holes before its
// rules run, so it is reported even when no rule finds anything. Its issues follow in rule order.
void check_hole_rules(const CheckModel& model, Process process, const CheckLimits& limits,
                      std::span<const core::Vector3> setups, std::optional<double> sheet_thickness,
                      std::vector<CheckIssue>& issues, std::vector<ReportedHole>& holes) {
  if (model.holes.empty()) return;
  const std::vector<double> coaxial = smallest_coaxial_diameters(model);
  const bool printing = is_printing(process);
  // Without a known thickness a sheet metal part is checked against the general limits only.
  const bool sheet = process == Process::SheetMetal && sheet_thickness.has_value();
  for (std::size_t i = 0; i < model.holes.size(); ++i) {
    const CheckHole& hole = model.holes[i];
    const HoleIdentity identity = identify_hole(model, i, process, coaxial);
    holes.push_back(report_hole(model, i, identity));
    const double d = 2 * hole.radius;
    const HoleContext c{model, hole, identity, d,
                        fmt::format("Ø{} mm hole{}", format_check_number(d), identity.through ? "" : " (blind)")};

    // For sheet metal the thickness takes the place of the configured limit, but not below 1 mm: a
    // 0.8 mm sheet asks for 1 mm holes, a 2 mm sheet for 2 mm.
    const std::optional<double> small_limit =
        sheet ? std::optional<double>(std::max(*sheet_thickness, 1.0)) : limits.min_hole_diameter;
    if (small_limit && d < *small_limit - kSmallHoleSlack) {
      const std::string_view reason =
          process == Process::Cnc      ? "it needs a micro drill (slow, breaks easily)"
          : printing                   ? "printed holes this small close up or come out undersize"
          : process == Process::SheetMetal ? "punched/laser-cut holes must be at least the sheet thickness"
                                       : "it is hard to produce reliably";
      issues.push_back(make_hole_issue(
          c, Severity::Warning, "small_hole",
          fmt::format("{} is smaller than {} mm: {}", c.label, format_check_number(*small_limit), reason),
          fmt::format("Enlarge it to ≥ {} mm, or drill/ream it after {}.", format_check_number(*small_limit),
                      printing ? "printing" : "manufacturing"),
          d, *small_limit));
    }

    // A wizard label or one candidate size is enough to keep a hole out of this rule.
    if (limits.standard_holes && !identity.label && identity.candidates.empty() && d >= kMinStandardDiameter &&
        d <= kMaxStandardDiameter) {
      standard_size_rule(c, process, issues);
    }

    // For d = 6, a depth of 30 gives a ratio of 5 and a depth of 72 gives 12. Past the limit, the
    // second is an error for CNC and a warning for any other process.
    if (const auto& limit = limits.max_hole_depth_ratio) {
      const double ratio = hole.length / d;
      if (ratio > *limit + kDepthRatioSlack) {
        issues.push_back(make_hole_issue(
            c, process == Process::Cnc && ratio > kDeepHoleErrorRatio ? Severity::Error : Severity::Warning,
            "hole_depth_ratio",
            fmt::format("{} is {} mm deep ({}× its diameter; limit {}×)", c.label, format_check_number(hole.length),
                        format_check_number(ratio), format_check_number(*limit)),
            fmt::format("Keep depth ≤ {}× d ({} mm): make it shallower, larger, or drill it from both sides.",
                        format_check_number(*limit), format_check_number(*limit * d)),
            ratio, *limit));
      }
    }

    // Also avoids the ray casts for large bores, which these edge rules do not cover.
    if (d <= kMaxStandardDiameter) {
      if (const std::optional<EdgeDistance> edge = edge_distance(model, hole)) {
        const double m = edge->distance;
        bool reported = false;
        // Compares centre distance with diameter: with d = 6, an edge 9 mm away and a limit of 2,
        // the ratio 1.5 is reported. The suggestion gives 12 mm as the target and 6 mm as the wall
        // left.
        if (const auto& limit = limits.min_edge_distance_ratio; limit && m / d < *limit - kRatioSlack) {
          CheckIssue issue = make_hole_issue(
              c, Severity::Warning, "hole_edge_distance",
              fmt::format("{} centre is {} mm from the part edge ({}× d; keep ≥ {}× d = {} mm)", c.label,
                          format_check_number(m), format_check_number(m / d), format_check_number(*limit),
                          format_check_number(*limit * d)),
              fmt::format("Move the hole to ≥ {} mm from the edge (centre to edge), or widen the part there; the "
                          "wall left is only {} mm.",
                          format_check_number(*limit * d), format_check_number(m - hole.radius)),
              m / d, *limit);
          // Moves the marker from the hole's mouth to the nearest edge point.
          issue.location.point = edge->point;
          issues.push_back(std::move(issue));
          reported = true;
        }
        // The sheet rule measures the web from the hole's rim: a 2 mm sheet needs 4 mm. It is
        // skipped when the ratio rule has already reported, so a hole gets at most one
        // edge-distance issue.
        if (!reported && sheet && m - hole.radius < 2 * *sheet_thickness - kRatioSlack) {
          CheckIssue issue = make_hole_issue(
              c, Severity::Warning, "hole_edge_distance",
              fmt::format("{} edge is {} mm from the part edge (sheet metal: ≥ 2× t = {} mm)", c.label,
                          format_check_number(m - hole.radius), format_check_number(2 * *sheet_thickness)),
              "Move the hole inward or the edge outward so the web is at least 2× the sheet thickness.",
              m - hole.radius, 2 * *sheet_thickness);
          issue.location.point = edge->point;
          issues.push_back(std::move(issue));
        }
      }
    }

    // An axis opposite to a setup direction counts as along it. With no setups at all, each hole
    // is reported.
    if (process == Process::Cnc &&
        std::none_of(setups.begin(), setups.end(),
                     [&](const Vector3& s) { return std::abs(core::dot(hole.axis, s)) > kSetupCosine; })) {
      issues.push_back(make_hole_issue(
          c, Severity::Info, "hole_setup",
          fmt::format("{} axis {} is not along a setup direction: it needs an extra setup (or a 4/5-axis machine)",
                      c.label, format_check_point(hole.axis)),
          "Fine if intended; otherwise orient holes along the main tool axis to reduce setups.", std::nullopt,
          std::nullopt));
    }

    if (const auto& limit = limits.min_hole_spacing_ratio; limit && d <= kMaxStandardDiameter) {
      // Starting after i visits each pair once, so the issue is raised on the earlier hole and
      // carries the faces of both.
      for (std::size_t j = i + 1; j < model.holes.size(); ++j) {
        const CheckHole& other = model.holes[j];
        const double dj = 2 * other.radius;
        if (std::abs(core::dot(hole.axis, other.axis)) < kParallelCosine || dj > kMaxStandardDiameter) continue;
        const Vector3 e = other.center - hole.center;
        // Splits the offset between the centres: a is the part along the axis, dist the part
        // across it.
        const double a = core::dot(e, hole.axis);
        const double dist = core::magnitude(e - hole.axis * a);
        // Skips steps on one axis, such as a counterbore and its bore, and holes that share no
        // depth. Lengths of 10 and 10 with centres 10 apart along the axis only touch end to end.
        if (dist < kCoaxialDistance || std::abs(a) >= (hole.length + other.length) / 2) continue;
        const double web = dist - hole.radius - other.radius;
        // The narrowest bore on either axis sets the need, so a wide counterbore does not raise
        // it. Two 6 mm holes with centres 10 mm apart leave a 4 mm web; a limit of 2 needs 6, so
        // the suggestion is 2 mm further apart.
        const double need = std::fmin(coaxial[i], coaxial[j]) * (*limit - 1);
        if (!(web < need - kRatioSlack)) continue;
        // Holes that cut into each other have a negative web. The message shows it as 0, while the
        // issue's value and the suggested move use the real figure.
        CheckIssue issue = make_hole_issue(
            c, Severity::Warning, "hole_spacing",
            fmt::format("Holes Ø{} and Ø{} mm are {} mm apart centre to centre, leaving a {} mm web (keep ≥ {} mm, "
                        "i.e. centres ≥ {}× d)",
                        format_check_number(d), format_check_number(dj), format_check_number(dist),
                        format_check_number(std::max(web, 0.0)), format_check_number(need),
                        format_check_number(*limit)),
            fmt::format("Move the holes {} mm further apart (2.5× d for loaded bolted joints) or use smaller holes.",
                        format_check_number(need - web)),
            web, need);
        issue.location.point = core::midpoint(hole.center, other.center);
        for (const std::uint32_t id : hole_face_ids(model, other)) issue.location.face_ids.push_back(id);
        issues.push_back(std::move(issue));
      }
    }
  }
}

}  // namespace lv::check
