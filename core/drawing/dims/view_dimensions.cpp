#include "core/drawing/dims/view_dimensions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::dims {
namespace {

using core::Point2;
using sheet::EdgeShape;
using sheet::ViewCircle;
using sheet::ViewEdge;
using sheet::ViewGeometry;

constexpr double kRelativeTolerance = 1e-6;
constexpr double kSameCircleFactor = 1e-3;
constexpr double kSameCentre = 1e-5;
constexpr double kSmallestSpan = 1e-9;
constexpr double kOffDatum = 1e-6;
constexpr std::uint8_t kDepthDecimals = 2;
constexpr std::size_t kMostLocatedHoles = 4;

enum class ModelAxis : std::uint8_t { X, Y, Z };

// The model axis a sheet direction shows in a view of that orientation.
ModelAxis horizontal_axis(ViewOrientation o) {
  return o == ViewOrientation::Left || o == ViewOrientation::Right ? ModelAxis::Y : ModelAxis::X;
}
ModelAxis vertical_axis(ViewOrientation o) {
  return o == ViewOrientation::Top || o == ViewOrientation::Bottom ? ModelAxis::Y : ModelAxis::Z;
}
// The letter of the model axis along the view direction.
char view_axis_letter(ViewOrientation o) {
  switch (o) {
    case ViewOrientation::Front:
    case ViewOrientation::Back: return 'y';
    case ViewOrientation::Left:
    case ViewOrientation::Right: return 'x';
    default: break;
  }
  return 'z';
}

std::int64_t micrometre_key(double length) {
  return core::saturating_cast<std::int64_t>(std::round(length * 1000.0));
}
double size_tolerance(double r) { return std::max(r, 1.0) * kRelativeTolerance; }
// Arcs of one circle: radii and centres this close. Looser than the size
// tolerance: the kernel's intersection edges (a chamfer's or a fillet's rim)
// are splines whose circle fits are off by some 1e-4 of the radius.
double circle_tolerance(double r) { return std::max(r, 1.0) * kSameCircleFactor; }
double extent_tolerance(double lo, double hi) { return std::max(hi - lo, 1.0) * kRelativeTolerance; }

bool same_centre(core::Point2 a, core::Point2 b) {
  return std::fabs(a.x - b.x) <= kSameCentre && std::fabs(a.y - b.y) <= kSameCentre;
}

double coordinate_of(const CandidatePoint& c, Coordinate which) { return which == Coordinate::X ? c.x : c.y; }
double other_of(const CandidatePoint& c, Coordinate which) { return which == Coordinate::X ? c.y : c.x; }

// The candidate with the smallest other coordinate among those within `tol`
// of `value` along `which`; the earliest on ties.
const CandidatePoint* extreme_candidate(std::span<const CandidatePoint> candidates, Coordinate which, double value,
                                        double tol) {
  const CandidatePoint* best = nullptr;
  for (const auto& c : candidates) {
    if (!(std::fabs(coordinate_of(c, which) - value) <= tol)) continue;
    if (best == nullptr || core::total_order_less(other_of(c, which), other_of(*best, which))) best = &c;
  }
  return best;
}

std::vector<CandidatePoint> candidate_points(const ViewGeometry& g) {
  std::vector<const ViewEdge*> lines;
  for (const auto& e : g.edges) {
    if (e.drawn && e.shape == EdgeShape::Line && e.id.find(":s") == std::string::npos) lines.push_back(&e);
  }
  // Visible before hidden, then nearer first; ties keep the edge order.
  std::stable_sort(lines.begin(), lines.end(), [](const ViewEdge* a, const ViewEdge* b) {
    if (a->visible != b->visible) return a->visible;
    return core::total_order_less(a->depth, b->depth);
  });
  std::vector<CandidatePoint> out;
  const auto push_ends = [&](const ViewEdge& e) {
    out.push_back({fmt::format("{}.start", e.id), e.a.x, e.a.y});
    out.push_back({fmt::format("{}.end", e.id), e.b.x, e.b.y});
  };
  for (const ViewEdge* e : lines) push_ends(*e);
  for (const auto& e : g.edges) {
    if (e.drawn && e.shape == EdgeShape::Arc) push_ends(e);
  }
  return out;
}

struct Working {
  std::set<ModelAxis> covered;
  std::set<std::int64_t> radius_keys;
  std::set<std::pair<std::int64_t, char>> hole_keys;
};

// The overall dimension along one coordinate, when the extreme candidates
// reach the view's box on both sides.
std::optional<Dimension> overall_dimension(const View& view, const ViewGeometry& g,
                                           std::span<const CandidatePoint> candidates, Coordinate which,
                                           DimensionNaming& naming) {
  if (candidates.empty()) return std::nullopt;
  double lo = std::numeric_limits<double>::quiet_NaN();
  double hi = lo;
  for (const auto& c : candidates) {
    lo = core::fmin_skip_nan(lo, coordinate_of(c, which));
    hi = core::fmax_skip_nan(hi, coordinate_of(c, which));
  }
  const double box_lo = which == Coordinate::X ? g.min.x : g.min.y;
  const double box_hi = which == Coordinate::X ? g.max.x : g.max.y;
  const double tol = extent_tolerance(box_lo, box_hi);
  if (!(std::fabs(lo - box_lo) <= tol && hi - lo > kSmallestSpan && std::fabs(hi - box_hi) <= tol)) {
    return std::nullopt;
  }
  auto from = pick_extreme_point_ref(candidates, which, lo, box_hi - box_lo);
  auto to = pick_extreme_point_ref(candidates, which, hi, box_hi - box_lo);
  if (!from || !to) return std::nullopt;
  return Dimension{.id = next_dimension_id(naming),
                   .view = view.id,
                   .kind = which == Coordinate::X ? DimensionKind::Horizontal : DimensionKind::Vertical,
                   .refs = {std::move(*from), std::move(*to)}};
}

struct CircleGroup {
  double radius = 0.0;
  std::vector<const ViewCircle*> members;
};

void dimension_view(const View& view, ViewOrientation orientation, const ViewGeometry& g, Working& work,
                    DimensionNaming& naming, std::vector<Dimension>& out) {
  const std::vector<CandidatePoint> candidates = candidate_points(g);

  const ModelAxis across = horizontal_axis(orientation);
  if (!work.covered.contains(across)) {
    if (auto d = overall_dimension(view, g, candidates, Coordinate::X, naming)) {
      out.push_back(std::move(*d));
      work.covered.insert(across);
    }
  }
  const ModelAxis upward = vertical_axis(orientation);
  if (!work.covered.contains(upward)) {
    if (auto d = overall_dimension(view, g, candidates, Coordinate::Y, naming)) {
      out.push_back(std::move(*d));
      work.covered.insert(upward);
    }
  }

  std::vector<CircleGroup> holes;
  for (const auto& c : g.circles) {
    if (!c.axis_along_view || !c.hole || !c.full || !c.edge) continue;
    const double tol = size_tolerance(c.radius);
    auto group = std::find_if(holes.begin(), holes.end(),
                              [&](const CircleGroup& h) { return std::fabs(h.radius - c.radius) <= tol; });
    if (group == holes.end()) {
      holes.push_back({c.radius, {&c}});
      continue;
    }
    const bool repeat = std::any_of(group->members.begin(), group->members.end(),
                                    [&](const ViewCircle* m) { return same_centre(m->center, c.center); });
    if (!repeat) group->members.push_back(&c);
  }

  // Datums: the lowest candidate on the box's left side, the leftmost on its bottom.
  const bool inverted = g.min.x > g.max.x;
  const double tol_x = inverted ? kRelativeTolerance : extent_tolerance(g.min.x, g.max.x);
  const double tol_y = inverted ? kRelativeTolerance : extent_tolerance(g.min.y, g.max.y);
  const CandidatePoint* datum_x = extreme_candidate(candidates, Coordinate::X, g.min.x, tol_x);
  const CandidatePoint* datum_y = extreme_candidate(candidates, Coordinate::Y, g.min.y, tol_y);

  const char letter = view_axis_letter(orientation);
  for (const CircleGroup& group : holes) {
    if (!work.hole_keys.insert({micrometre_key(group.radius), letter}).second) continue;
    const ViewCircle& first = *group.members.front();
    const std::string suffix =
        first.thru ? std::string(" THRU") : fmt::format(" DEPTH {}", sheet::format_number(first.depth, kDepthDecimals));
    const std::string text = group.members.size() >= 2 ? fmt::format("{}X <>{}", group.members.size(), suffix)
                                                       : fmt::format("<>{}", suffix);
    out.push_back(Dimension{.id = next_dimension_id(naming),
                            .view = view.id,
                            .kind = DimensionKind::Diameter,
                            .refs = {*first.edge},
                            .text = text});
    if (group.members.size() > kMostLocatedHoles) continue;
    std::set<std::int64_t> xs;
    std::set<std::int64_t> ys;
    for (const ViewCircle* m : group.members) {
      const std::string centre = fmt::format("{}.center", *m->edge);
      if (datum_x != nullptr && std::fabs(m->center.x - g.min.x) > kOffDatum &&
          xs.insert(micrometre_key(m->center.x)).second) {
        out.push_back(Dimension{.id = next_dimension_id(naming),
                                .view = view.id,
                                .kind = DimensionKind::Horizontal,
                                .refs = {datum_x->ref, centre}});
      }
      if (datum_y != nullptr && std::fabs(m->center.y - g.min.y) > kOffDatum &&
          ys.insert(micrometre_key(m->center.y)).second) {
        out.push_back(Dimension{.id = next_dimension_id(naming),
                                .view = view.id,
                                .kind = DimensionKind::Vertical,
                                .refs = {datum_y->ref, centre}});
      }
    }
  }

  // Radii of arcs that are not part of a circle seen along its axis. Arcs
  // of one circle (an edge the kernel split, or a circle the view cuts into
  // visible runs) count once.
  struct ArcGroup {
    double radius = 0.0;
    const ViewEdge* first = nullptr;
    std::vector<Point2> centres;  // one per circle
  };
  std::vector<ArcGroup> arcs;
  for (const auto& e : g.edges) {
    if (!e.visible || e.shape != EdgeShape::Arc || !e.center || !e.radius) continue;
    const double r = *e.radius;
    const double tol = circle_tolerance(r);
    const bool on_circle = std::any_of(g.circles.begin(), g.circles.end(), [&](const ViewCircle& c) {
      return c.axis_along_view && c.full && std::fabs(c.radius - r) <= tol && core::distance(c.center, *e.center) <= tol;
    });
    if (on_circle) continue;
    auto group = std::find_if(arcs.begin(), arcs.end(), [&](const ArcGroup& a) { return std::fabs(a.radius - r) <= tol; });
    if (group == arcs.end()) {
      arcs.push_back({r, &e, {*e.center}});
      continue;
    }
    const bool known = std::any_of(group->centres.begin(), group->centres.end(),
                                   [&](Point2 c) { return core::distance(c, *e.center) <= tol; });
    if (!known) group->centres.push_back(*e.center);
  }
  for (const ArcGroup& group : arcs) {
    if (!work.radius_keys.insert(micrometre_key(group.radius)).second) continue;
    Dimension d{.id = next_dimension_id(naming), .view = view.id, .kind = DimensionKind::Radius, .refs = {group.first->id}};
    if (group.centres.size() >= 2) d.text = fmt::format("{}X <>", group.centres.size());
    out.push_back(std::move(d));
  }
}

}  // namespace

std::string next_dimension_id(DimensionNaming& naming) {
  for (;;) {
    ++naming.counter;
    std::string id = fmt::format("d{}", naming.counter);
    if (std::find(naming.taken.begin(), naming.taken.end(), id) == naming.taken.end()) return id;
  }
}

std::optional<std::string> pick_extreme_point_ref(std::span<const CandidatePoint> candidates, Coordinate coordinate,
                                                  double value, double extent) {
  const double tol = std::max(extent, 1.0) * kRelativeTolerance;
  const CandidatePoint* best = extreme_candidate(candidates, coordinate, value, tol);
  if (best == nullptr) return std::nullopt;
  return best->ref;
}

std::vector<Dimension> compute_view_dimensions(const DrawingDocument& doc, std::span<const ViewToDimension> views,
                                               DimensionNaming& naming) {
  Working work;
  for (const Dimension& d : doc.dimensions) {
    if (d.kind != DimensionKind::Horizontal && d.kind != DimensionKind::Vertical) continue;
    const auto view = std::find_if(doc.views.begin(), doc.views.end(), [&](const View& v) { return v.id == d.view; });
    if (view == doc.views.end() || !view->orientation || *view->orientation == ViewOrientation::Iso) continue;
    work.covered.insert(d.kind == DimensionKind::Horizontal ? horizontal_axis(*view->orientation)
                                                            : vertical_axis(*view->orientation));
  }
  std::vector<Dimension> out;
  for (const auto& [view, geometry] : views) {
    if (view == nullptr || geometry == nullptr) continue;
    if (!view->orientation || *view->orientation == ViewOrientation::Iso || geometry->edges.empty()) continue;
    dimension_view(*view, *view->orientation, *geometry, work, naming, out);
  }
  return out;
}

}  // namespace lv::drawing::dims
