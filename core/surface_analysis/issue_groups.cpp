// The summary of a surface analysis and the grouping of its issues.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/surface_analysis/judge.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::surface_analysis {

namespace {

// Ranges whose ends differ by no more than this share of their size are
// written as one value.
constexpr double kSameValueShare = 1e-12;
// Below this magnitude a range number is written in exponent form.
constexpr double kExponentBelow = 0.001;

// What an issue is grouped by and the measurement it adds to the group's range. Both views point
// at string literals, so they outlive the records; the value is empty when no record or
// measurement belongs to the issue.
struct RuleValue {
  std::string_view rule;
  std::optional<double> value;
  std::string_view unit;
};

// The first record of each (body id, element id), found by binary search
// over the records sorted by element id, body id and position (the id
// first: it tells most records apart without comparing texts).
template <class Record, std::uint32_t Record::*Id>
class RecordIndex {
 public:
  // Sorts positions rather than records, so the caller's order is untouched. The span is borrowed:
  // the records must outlive the index and stay unchanged while it is used.
  explicit RecordIndex(std::span<const Record> records) : records_(records), order_(records.size()) {
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  }
  const Record* find(const std::optional<std::string>& body, const std::optional<std::uint32_t>& id) const {
    if (!body || !id) return nullptr;
    const std::tuple<std::uint32_t, std::string_view> wanted{*id, *body};
    // Compares id and body only, a prefix of the sort key, so the search lands on the lowest
    // position among records that share both.
    const auto it = std::lower_bound(order_.begin(), order_.end(), wanted, [&](std::size_t i, const auto& w) {
      return std::tuple<std::uint32_t, std::string_view>(records_[i].*Id, records_[i].body_id) < w;
    });
    // The lower bound may be a different record: with ids 3 and 7, a search for 5 stops at 7. The
    // match is therefore confirmed before it is returned.
    if (it == order_.end() || records_[*it].body_id != *body || records_[*it].*Id != *id) return nullptr;
    return &records_[*it];
  }

 private:
  std::tuple<std::uint32_t, std::string_view, std::size_t> key(std::size_t i) const {
    // The position comes last to break ties, because std::sort does not keep equal elements in
    // order.
    return {records_[i].*Id, records_[i].body_id, i};
  }
  std::span<const Record> records_;
  std::vector<std::size_t> order_;
};

using EdgeIndex = RecordIndex<EdgeContinuity, &EdgeContinuity::edge_id>;
using FaceIndex = RecordIndex<FaceQuality, &FaceQuality::face_id>;

// Picks the rule from the issue's kind and takes the number from the matching edge or face record,
// not from the message text. Continuity issues can come from an edge or from a face's internal
// knot lines, so the edge is looked up first and then the face.
RuleValue rule_of(const SurfaceIssue& issue, const EdgeIndex& edges, const FaceIndex& faces) {
  switch (issue.kind) {
    case SurfaceIssueKind::Continuity: {
      if (const EdgeContinuity* e = edges.find(issue.body_id, issue.edge_id)) {
        // Tested before the severity, because judge_edge reports gaps as errors too and they would
        // otherwise be grouped as belowRequired.
        if (e->achieved == ContinuityLevel::None) return {"gap", e->max_gap_mm, "mm"};
        if (issue.severity == Severity::Error) {
          // An edge that only reaches G0 is measured by its angle, one that got further by its
          // relative curvature difference: 0.25 becomes 25 %.
          if (e->achieved == ContinuityLevel::G0) return {"belowRequired", e->max_angle_deg, "°"};
          return {"belowRequired", e->max_curvature_rel * 100, "%"};
        }
        // Among edges that do meet, judge_edge gives a severity other than Error only to
        // near-tangent joins.
        return {"nearMiss", e->max_angle_deg, "°"};
      }
      if (const FaceQuality* f = faces.find(issue.body_id, issue.face_id)) {
        if (f->internal_continuity == ContinuityLevel::G0) return {"internalCrease", f->internal_angle_deg, "°"};
        return {"internalContinuity", f->internal_curvature_jump * 100, "%"};
      }
      return {"continuity", std::nullopt, ""};
    }
    case SurfaceIssueKind::Sliver: {
      const FaceQuality* f = faces.find(issue.body_id, issue.face_id);
      return {"sliver", f ? std::optional(f->width_mm) : std::nullopt, "mm"};
    }
    case SurfaceIssueKind::Ripple: {
      const FaceQuality* f = faces.find(issue.body_id, issue.face_id);
      return {"ripple", f ? std::optional(static_cast<double>(f->ripples.size())) : std::nullopt, "places"};
    }
    case SurfaceIssueKind::Singularity: {
      const FaceQuality* f = faces.find(issue.body_id, issue.face_id);
      return {"singularity", f ? std::optional(static_cast<double>(f->singularities.size())) : std::nullopt,
              "points"};
    }
    case SurfaceIssueKind::Evaluation: break;
  }
  // Evaluation issues carry no finer kind, so the wording decides. The message built in judge_edge
  // must keep the word "non-manifold", or those edges fall into the general evaluation group.
  if (issue.message.find("non-manifold") != std::string::npos) return {"nonManifold", std::nullopt, ""};
  return {"evaluation", std::nullopt, ""};
}

std::string_view rule_title(std::string_view rule) {
  struct Title {
    std::string_view rule;
    std::string_view title;
  };
  static constexpr Title kTitles[] = {
      {"gap", "edges whose faces do not meet (gap)"},
      {"nearMiss", "near-tangent joins (sharp edges whose normals almost agree)"},
      {"belowRequired", "edges below the required continuity"},
      {"internalCrease", "faces creased at internal knot lines"},
      {"internalContinuity", "faces with curvature jumps at internal knot lines"},
      {"sliver", "sliver faces"},
      {"ripple", "faces with curvature ripples"},
      {"singularity", "faces with degenerate parameter points"},
      {"nonManifold", "non-manifold edges (not checked)"},
      {"evaluation", "faces or edges that could not be evaluated"},
  };
  // A rule missing from the table, such as "continuity", gets the general title below. A new rule
  // in rule_of needs its entry here.
  for (const Title& t : kTitles) {
    if (t.rule == rule) return t.title;
  }
  return "continuity issues";
}

std::string group_message(const IssueGroup& g) {
  std::string range;
  if (g.min_value && g.max_value) {
    const double lo = *g.min_value;
    const double hi = *g.max_value;
    // The allowance is relative for large values but never below 1e-12: around 100 it is 1e-10,
    // around 0.01 it stays 1e-12. This keeps rounding noise from showing as a range between two
    // equal-looking numbers.
    if (std::fabs(hi - lo) <= std::max(std::fabs(hi), 1.0) * kSameValueShare) {
      range = fmt::format(" ({} {})", range_number(lo), g.unit);
    } else {
      range = fmt::format(" ({}–{} {})", range_number(lo), range_number(hi), g.unit);
    }
  }
  return fmt::format("{} × {}{}", g.count, rule_title(g.rule), range);
}

}  // namespace

// Small values get more digits so that they don't round to zero: 12.3 is written with two
// decimals, 0.5 with four and 0.0004 in exponent form. Zero is handled first because it would
// otherwise take the exponent form.
std::string range_number(double x) {
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  if (magnitude < kExponentBelow) return core::format_exp(x, 2);
  return core::format_fixed(x, magnitude < 1 ? 4 : 2);
}

AnalysisSummary summarize(std::span<const EdgeContinuity> edges, std::span<const FaceQuality> faces,
                          std::span<const SurfaceIssue> issues) {
  AnalysisSummary s;
  // Counts records, not the body's edges: judge_edge leaves no record for edges with fewer or more
  // than two faces, or for those it could not evaluate.
  s.edges_checked = edges.size();
  for (const EdgeContinuity& e : edges) {
    switch (e.achieved) {
      case ContinuityLevel::None: ++s.by_continuity.none; break;
      case ContinuityLevel::G0: ++s.by_continuity.g0; break;
      case ContinuityLevel::G1: ++s.by_continuity.g1; break;
      case ContinuityLevel::G2: ++s.by_continuity.g2; break;
    }
    if (!e.passes) ++s.failing;
  }
  s.faces = faces.size();
  s.issues = issues.size();

  // Built once for the whole loop, so that each issue costs a binary search instead of a scan over
  // the records.
  const EdgeIndex edge_index(edges);
  const FaceIndex face_index(faces);
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const SurfaceIssue& issue = issues[i];
    const RuleValue rv = rule_of(issue, edge_index, face_index);
    auto group = std::find_if(s.groups.begin(), s.groups.end(), [&](const IssueGroup& g) {
      // The unit joins the key: edges below a requirement are measured in
      // degrees (reaching G0) or in percent (G1), and one range must not
      // mix the two.
      return g.kind == issue.kind && g.severity == issue.severity && g.rule == rv.rule && g.unit == rv.unit;
    });
    if (group == s.groups.end()) {
      s.groups.push_back({.kind = issue.kind, .severity = issue.severity, .rule = std::string(rv.rule),
                          .unit = std::string(rv.unit)});
      // Appending may move the groups in memory and invalidates the end iterator, so the new group
      // is fetched again.
      group = s.groups.end() - 1;
    }
    ++group->count;
    // Positions into the caller's issue list, ascending because the issues are visited in order.
    // They lose their meaning if that list is reordered afterwards.
    group->issues.push_back(i);
    // An issue without a finite value still counts in its group but leaves the range alone, so a
    // range may cover fewer issues than the count says.
    if (rv.value && std::isfinite(*rv.value)) {
      const double v = *rv.value;
      if (!group->min_value || v < *group->min_value) group->min_value = v;
      if (!group->max_value || v > *group->max_value) group->max_value = v;
    }
  }
  // Groups follow the order of the Severity values, then the larger count first. The stable sort
  // leaves groups equal in both in the order in which their first issues appeared.
  std::stable_sort(s.groups.begin(), s.groups.end(), [](const IssueGroup& a, const IssueGroup& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    return a.count > b.count;
  });
  // Written last, because the text holds the final count and range.
  for (IssueGroup& g : s.groups) g.message = group_message(g);
  return s;
}

}  // namespace lv::surface_analysis
