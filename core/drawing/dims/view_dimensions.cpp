#include "core/drawing/dims/view_dimensions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/drawing/layout/view_geometry.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/math_constants.hpp"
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
constexpr std::uint8_t kPitchDecimals = 2;
constexpr std::size_t kMostLocatedHoles = 4;
// Holes of one size this many or more, evenly spaced on a circle round
// another circle's centre, are called out on that circle (a bolt circle).
constexpr std::size_t kFewestOnPitchCircle = 3;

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

// The corner datums positions are measured from: the lowest candidate on
// the box's left side, the leftmost on its bottom.
struct Datums {
  std::optional<CandidatePoint> x;
  std::optional<CandidatePoint> y;
};

Datums datums_of(const ViewGeometry& g, std::span<const CandidatePoint> candidates) {
  const bool inverted = g.min.x > g.max.x;
  const double tol_x = inverted ? kRelativeTolerance : extent_tolerance(g.min.x, g.max.x);
  const double tol_y = inverted ? kRelativeTolerance : extent_tolerance(g.min.y, g.max.y);
  Datums out;
  if (const auto* x = extreme_candidate(candidates, Coordinate::X, g.min.x, tol_x)) out.x = *x;
  if (const auto* y = extreme_candidate(candidates, Coordinate::Y, g.min.y, tol_y)) out.y = *y;
  return out;
}

struct CircleGroup {
  double radius = 0.0;
  std::vector<const ViewCircle*> members;
};

// The diameter of the circle a group of holes stands on, evenly spaced round
// it, when that circle's centre is the centre of another full circle of the
// view (a bore, a round outline), which locates the pattern; nothing where
// the centres lie off one circle, their spacing is uneven or the circle's
// centre is located by nothing drawn.
std::optional<double> pitch_circle_diameter(const CircleGroup& group, std::span<const ViewCircle> circles) {
  const std::size_t n = group.members.size();
  if (n < kFewestOnPitchCircle) return std::nullopt;
  Point2 mid{0.0, 0.0};
  for (const ViewCircle* m : group.members) {
    mid.x += m->center.x;
    mid.y += m->center.y;
  }
  mid.x /= static_cast<double>(n);
  mid.y /= static_cast<double>(n);
  double r = 0.0;
  for (const ViewCircle* m : group.members) r += core::distance(m->center, mid);
  r /= static_cast<double>(n);
  const double tol = circle_tolerance(r);
  if (r <= tol) return std::nullopt;
  std::vector<double> angles;
  for (const ViewCircle* m : group.members) {
    if (std::fabs(core::distance(m->center, mid) - r) > tol) return std::nullopt;
    angles.push_back(std::atan2(m->center.y - mid.y, m->center.x - mid.x));
  }
  std::sort(angles.begin(), angles.end());
  const double step = core::kTwoPi / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double gap = i + 1 < n ? angles[i + 1] - angles[i] : angles[0] + core::kTwoPi - angles[i];
    if (std::fabs(gap - step) * r > tol) return std::nullopt;
  }
  const bool centred = std::any_of(circles.begin(), circles.end(), [&](const ViewCircle& c) {
    return c.axis_along_view && c.full && c.edge &&
           std::none_of(group.members.begin(), group.members.end(), [&](const ViewCircle* m) { return m == &c; }) &&
           core::distance(c.center, mid) <= tol;
  });
  if (!centred) return std::nullopt;
  return 2.0 * r;
}

void dimension_view(const View& view, ViewOrientation orientation, const ViewGeometry& g, Working& work,
                    const std::set<std::string_view>& chamfer_rims, DimensionNaming& naming,
                    std::vector<Dimension>& out) {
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

  const Datums datums = datums_of(g, candidates);
  const CandidatePoint* datum_x = datums.x ? &*datums.x : nullptr;
  const CandidatePoint* datum_y = datums.y ? &*datums.y : nullptr;

  const char letter = view_axis_letter(orientation);
  for (const CircleGroup& group : holes) {
    if (!work.hole_keys.insert({micrometre_key(group.radius), letter}).second) continue;
    const ViewCircle& first = *group.members.front();
    const std::string suffix =
        first.thru ? std::string(" THRU") : fmt::format(" DEPTH {}", sheet::format_number(first.depth, kDepthDecimals));
    const std::optional<double> pitch = pitch_circle_diameter(group, g.circles);
    std::string text = group.members.size() >= 2 ? fmt::format("{}X <>{}", group.members.size(), suffix)
                                                 : fmt::format("<>{}", suffix);
    if (pitch) text += fmt::format(" EQ SP ON Ø{} BC", sheet::format_number(*pitch, kPitchDecimals));
    out.push_back(Dimension{.id = next_dimension_id(naming),
                            .view = view.id,
                            .kind = DimensionKind::Diameter,
                            .refs = {*first.edge},
                            .text = text});
    // Holes on a bolt circle are located by it and by its centre's circle.
    if (pitch || group.members.size() > kMostLocatedHoles) continue;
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
    if (chamfer_rims.contains(e.id)) continue;  // a chamfer's edge: its callout names it
    const double r = *e.radius;
    const double tol = circle_tolerance(r);
    const bool on_circle = std::any_of(g.circles.begin(), g.circles.end(), [&](const ViewCircle& c) {
      return c.axis_along_view && c.full && std::fabs(c.radius - r) <= tol &&
             core::distance(c.center, *e.center) <= tol;
    });
    if (on_circle) continue;
    auto group =
        std::find_if(arcs.begin(), arcs.end(), [&](const ArcGroup& a) { return std::fabs(a.radius - r) <= tol; });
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
    Dimension d{
        .id = next_dimension_id(naming), .view = view.id, .kind = DimensionKind::Radius, .refs = {group.first->id}};
    if (group.centres.size() >= 2) d.text = fmt::format("{}X <>", group.centres.size());
    out.push_back(std::move(d));
  }
}

// ---- Chamfers and pockets ----

using EdgeIndex = std::map<std::string_view, const ViewEdge*>;

EdgeIndex edge_index(const ViewGeometry& g) {
  EdgeIndex index;
  for (const auto& e : g.edges) index.emplace(e.id, &e);
  return index;
}

struct OrthoView {
  const View* view = nullptr;
  const ViewGeometry* geometry = nullptr;
  project::ViewFrame frame{};
  EdgeIndex edges{};

  [[nodiscard]] const ViewEdge* edge(std::string_view id) const {
    const auto it = edges.find(id);
    return it == edges.end() ? nullptr : it->second;
  }
};

constexpr double kAlongView = 0.9999;
constexpr std::uint8_t kLegDecimals = 2;
constexpr std::uint8_t kAngleDecimals = 1;
// A bevel's leg against the chamfer's within this fraction (at least 1 mm).
constexpr double kBevelLegFactor = 0.01;

bool along(const core::Vector3& a, const core::Vector3& b) { return std::fabs(core::dot(a, b)) > kAlongView; }

// Chamfers of one size: equal rings of one radius together, the others by
// leg and angle.
struct ChamferGroup {
  std::int64_t leg = 0;
  std::int64_t angle = 0;
  std::optional<std::int64_t> ring;
  std::vector<const SourceChamfer*> members;
};

std::vector<ChamferGroup> chamfer_groups(std::span<const SourceChamfer> chamfers) {
  std::vector<ChamferGroup> groups;
  for (const SourceChamfer& c : chamfers) {
    ChamferGroup key{.leg = micrometre_key(c.distance),
                     .angle = core::saturating_cast<std::int64_t>(std::round(c.angle * 10.0)),
                     .ring = c.ring ? std::optional<std::int64_t>(micrometre_key(c.ring->radius)) : std::nullopt};
    auto it = std::find_if(groups.begin(), groups.end(), [&](const ChamferGroup& g) {
      return g.leg == key.leg && g.angle == key.angle && g.ring == key.ring;
    });
    if (it == groups.end()) {
      groups.push_back(std::move(key));
      it = std::prev(groups.end());
    }
    it->members.push_back(&c);
  }
  return groups;
}

// A callout on a rim drawn as a circle or an arc in some view: a radius
// leader whose text names the chamfer.
std::optional<Dimension> chamfer_on_rim(const ChamferGroup& group, std::span<const OrthoView> views,
                                        DimensionNaming& naming) {
  for (const OrthoView& v : views) {
    for (const SourceChamfer* c : group.members) {
      if (c->ring && !along(c->ring->axis, v.frame.dir)) continue;
      for (const std::string& id : c->rims) {
        const ViewEdge* e = v.edge(id);
        if (e == nullptr || !e->drawn || !e->visible || !e->center || !e->radius) continue;
        if (e->shape != EdgeShape::Arc && e->shape != EdgeShape::Circle) continue;
        return Dimension{.id = next_dimension_id(naming),
                         .view = v.view->id,
                         .kind = DimensionKind::Radius,
                         .refs = {id},
                         .text = chamfer_callout_text(group.members.size(),
                                                      sheet::format_number(c->distance, kLegDecimals), c->angle)};
      }
    }
  }
  return std::nullopt;
}

// Across a straight chamfer seen along its strip: the section line, whose
// run along the sheet's x or y is the leg.
std::optional<Dimension> chamfer_on_bevel(const ChamferGroup& group, std::span<const OrthoView> views,
                                          DimensionNaming& naming) {
  for (const OrthoView& v : views) {
    for (const SourceChamfer* c : group.members) {
      const double tol = std::max(c->distance, 1.0) * kBevelLegFactor;
      for (const std::string& id : c->bevels) {
        const ViewEdge* e = v.edge(id);
        if (e == nullptr || !e->drawn || e->shape != EdgeShape::Line) continue;
        const double dx = std::fabs(e->b.x - e->a.x);
        const double dy = std::fabs(e->b.y - e->a.y);
        // A section runs across both ways; one along x or y is the strip
        // seen flat.
        if (!(dx > tol && dy > tol)) continue;
        std::optional<DimensionKind> kind;
        if (std::fabs(dx - c->distance) <= tol) kind = DimensionKind::Horizontal;
        if (!kind && std::fabs(dy - c->distance) <= tol) kind = DimensionKind::Vertical;
        if (!kind) continue;
        return Dimension{.id = next_dimension_id(naming),
                         .view = v.view->id,
                         .kind = *kind,
                         .refs = {id},
                         .text = chamfer_callout_text(group.members.size(), "<>", c->angle)};
      }
    }
  }
  return std::nullopt;
}

void dimension_chamfers(std::span<const SourceChamfer> chamfers, std::span<const OrthoView> views,
                        DimensionNaming& naming, std::vector<Dimension>& out) {
  for (const ChamferGroup& group : chamfer_groups(chamfers)) {
    auto d = chamfer_on_rim(group, views, naming);
    if (!d) d = chamfer_on_bevel(group, views, naming);
    if (d) out.push_back(std::move(*d));
  }
}

// A point of a pocket's outline a dimension can end at.
struct OutlinePoint {
  std::string ref;
  Point2 p;
};

// The outline's end along x or y at `value`: an end point there (the one
// with the smallest other coordinate), or, where an arc has both its ends
// there, that arc's centre: the outline bulges past them (a slot's round
// end), and such ends are dimensioned centre to centre.
std::optional<OutlinePoint> outline_end(std::span<const ViewEdge* const> edges, Coordinate which, double value,
                                        double tol) {
  const auto at = [&](Point2 p) { return which == Coordinate::X ? p.x : p.y; };
  const auto other = [&](Point2 p) { return which == Coordinate::X ? p.y : p.x; };
  std::optional<OutlinePoint> end;
  for (const ViewEdge* e : edges) {
    const bool a_here = std::fabs(at(e->a) - value) <= tol;
    const bool b_here = std::fabs(at(e->b) - value) <= tol;
    if (e->shape == EdgeShape::Arc && e->center && a_here && b_here) {
      return OutlinePoint{fmt::format("{}.center", e->id), *e->center};
    }
    for (const auto& [here, p, suffix] : {std::tuple{a_here, e->a, "start"}, std::tuple{b_here, e->b, "end"}}) {
      if (here && (!end || core::total_order_less(other(p), other(end->p)))) {
        end = OutlinePoint{fmt::format("{}.{}", e->id, suffix), p};
      }
    }
  }
  return end;
}

std::optional<std::pair<OutlinePoint, OutlinePoint>> outline_extremes(std::span<const ViewEdge* const> edges,
                                                                     Coordinate which) {
  const auto at = [&](Point2 p) { return which == Coordinate::X ? p.x : p.y; };
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const ViewEdge* e : edges) {
    for (const Point2 p : {e->a, e->b}) {
      lo = std::min(lo, at(p));
      hi = std::max(hi, at(p));
    }
  }
  if (!(hi - lo > kSmallestSpan)) return std::nullopt;
  const double tol = extent_tolerance(lo, hi);
  auto first = outline_end(edges, which, lo, tol);
  auto last = outline_end(edges, which, hi, tol);
  if (!first || !last) return std::nullopt;
  return std::pair{std::move(*first), std::move(*last)};
}

// The pocket's outline as the view draws it: lines and arcs, or nothing
// when a piece of it is some other curve or the view draws none of it.
std::optional<std::vector<const ViewEdge*>> drawn_outline(const OrthoView& v, std::span<const std::string> ids) {
  std::vector<const ViewEdge*> out;
  bool drawn = false;
  for (const std::string& id : ids) {
    const ViewEdge* e = v.edge(id);
    if (e == nullptr || (e->shape != EdgeShape::Line && e->shape != EdgeShape::Arc)) return std::nullopt;
    drawn = drawn || e->drawn;
    out.push_back(e);
  }
  if (!drawn || out.empty()) return std::nullopt;
  return out;
}

// A point of the view on the plane at `offset` along the pocket's normal
// (seen as the view's x or y): a point of one of the pocket's own edges,
// else any line or arc end there (a rim that lies along the part's outline
// is drawn as the outline).
std::optional<std::string> point_on_plane(const OrthoView& v, std::span<const std::string> own, Coordinate which,
                                          double value) {
  const double tol = extent_tolerance(which == Coordinate::X ? v.geometry->min.x : v.geometry->min.y,
                                      which == Coordinate::X ? v.geometry->max.x : v.geometry->max.y);
  const auto at = [&](Point2 p) { return which == Coordinate::X ? p.x : p.y; };
  for (const std::string& id : own) {
    const ViewEdge* e = v.edge(id);
    if (e == nullptr || e->shape == EdgeShape::Curve) continue;
    if (std::fabs(at(e->a) - value) <= tol) return fmt::format("{}.start", e->id);
    if (std::fabs(at(e->b) - value) <= tol) return fmt::format("{}.end", e->id);
  }
  for (const CandidatePoint& c : candidate_points(*v.geometry)) {
    if (std::fabs(coordinate_of(c, which) - value) <= tol) return c.ref;
  }
  return std::nullopt;
}

void dimension_pocket(const SourcePocket& pocket, std::span<const OrthoView> views, DimensionNaming& naming,
                      std::vector<Dimension>& out) {
  bool depth_given = pocket.kind == PocketKind::Cutout;  // a cut-out goes through
  std::optional<std::size_t> width_at;
  for (const OrthoView& v : views) {
    if (!along(pocket.normal, v.frame.dir)) continue;
    const auto outline = drawn_outline(v, pocket.rims);
    if (!outline) continue;
    const auto xs = outline_extremes(*outline, Coordinate::X);
    const auto ys = outline_extremes(*outline, Coordinate::Y);
    if (!xs || !ys) continue;
    const Datums datums = datums_of(*v.geometry, candidate_points(*v.geometry));
    const auto add = [&](DimensionKind kind, std::string from, std::string to) {
      out.push_back(Dimension{
          .id = next_dimension_id(naming), .view = v.view->id, .kind = kind, .refs = {std::move(from), std::move(to)}});
    };
    width_at = out.size();
    add(DimensionKind::Horizontal, xs->first.ref, xs->second.ref);
    add(DimensionKind::Vertical, ys->first.ref, ys->second.ref);
    if (datums.x && std::fabs(xs->first.p.x - v.geometry->min.x) > kOffDatum) {
      add(DimensionKind::Horizontal, datums.x->ref, xs->first.ref);
    }
    if (datums.y && std::fabs(ys->first.p.y - v.geometry->min.y) > kOffDatum) {
      add(DimensionKind::Vertical, datums.y->ref, ys->first.ref);
    }
    break;
  }
  if (!width_at) return;
  for (const OrthoView& v : views) {
    if (depth_given) break;
    std::optional<Coordinate> which;
    double sign = 1.0;
    const std::pair<core::Vector3, Coordinate> axes[] = {{v.frame.up, Coordinate::Y}, {v.frame.right, Coordinate::X}};
    for (const auto& [axis, coordinate] : axes) {
      if (!along(pocket.normal, axis)) continue;
      which = coordinate;
      sign = core::dot(pocket.normal, axis) > 0.0 ? 1.0 : -1.0;
    }
    if (!which) continue;
    const auto rim = point_on_plane(v, pocket.rims, *which, sign * pocket.rim_offset);
    const auto floor = point_on_plane(v, pocket.floors, *which, sign * (pocket.rim_offset - pocket.depth));
    if (!rim || !floor) continue;
    out.push_back(Dimension{.id = next_dimension_id(naming),
                            .view = v.view->id,
                            .kind = *which == Coordinate::Y ? DimensionKind::Vertical : DimensionKind::Horizontal,
                            .refs = {*rim, *floor}});
    depth_given = true;
  }
  // No view across it: the depth goes with the width.
  if (!depth_given) {
    out[*width_at].text = fmt::format("<> {} {}", pocket.kind == PocketKind::Boss ? "HEIGHT" : "DEPTH",
                                      sheet::format_number(pocket.depth, kDepthDecimals));
  }
}

}  // namespace

std::string chamfer_callout_text(std::size_t count, std::string_view leg, double angle) {
  const std::string one = fmt::format("{} × {}°", leg, sheet::format_number(angle, kAngleDecimals));
  return count >= 2 ? fmt::format("{}X {}", count, one) : one;
}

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
                                               DimensionNaming& naming, const SourceFeatures& features) {
  Working work;
  for (const Dimension& d : doc.dimensions) {
    if (d.kind != DimensionKind::Horizontal && d.kind != DimensionKind::Vertical) continue;
    const auto view = std::find_if(doc.views.begin(), doc.views.end(), [&](const View& v) { return v.id == d.view; });
    if (view == doc.views.end() || !view->orientation || *view->orientation == ViewOrientation::Iso) continue;
    work.covered.insert(d.kind == DimensionKind::Horizontal ? horizontal_axis(*view->orientation)
                                                            : vertical_axis(*view->orientation));
  }
  std::set<std::string_view> chamfer_rims;
  for (const auto& c : features.chamfers) chamfer_rims.insert(c.rims.begin(), c.rims.end());
  std::vector<Dimension> out;
  std::vector<ViewToDimension> taken;
  for (const auto& pair : views) {
    const auto& [view, geometry] = pair;
    if (view == nullptr || geometry == nullptr) continue;
    if (!view->orientation || *view->orientation == ViewOrientation::Iso || geometry->edges.empty()) continue;
    dimension_view(*view, *view->orientation, *geometry, work, chamfer_rims, naming, out);
    taken.push_back(pair);
  }
  std::vector<OrthoView> ortho;
  for (const auto& [view, geometry] : taken) {
    if (auto frame = layout::view_frame(doc.views, *view)) {
      ortho.push_back(OrthoView{view, geometry, *frame, edge_index(*geometry)});
    }
  }
  dimension_chamfers(features.chamfers, ortho, naming, out);
  for (const SourcePocket& pocket : features.pockets) dimension_pocket(pocket, ortho, naming, out);
  return out;
}

}  // namespace lv::drawing::dims
