#include "core/part/sketch/edit/intersections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::part {

namespace {

constexpr double kBoxMargin = 4.0;
constexpr double kWindowLow = -1e-9;
constexpr double kWindowHigh = 1.000000001;
constexpr double kParallelGuard = 1e-300;
constexpr int kNewtonSteps = 12;
constexpr double kResidualStop = 1e-13;
constexpr double kStepStop = 1e-15;
constexpr double kAcceptance = 10.0;
constexpr double kDuplicatePair = 1e-7;
constexpr double kDuplicateParameter = 1e-9;
// Polylines longer than this are searched through an index of their boxes.
constexpr std::size_t kIndexedSegments = 64;

struct Box {
  double min_x, min_y, max_x, max_y;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Box kEverywhere{-kInf, -kInf, kInf, kInf};

// A NaN coordinate does not widen the box: the other value is taken.
Box segment_box(Vec2 p, Vec2 q) {
  return {core::fmin_skip_nan(p.x, q.x), core::fmin_skip_nan(p.y, q.y), core::fmax_skip_nan(p.x, q.x),
          core::fmax_skip_nan(p.y, q.y)};
}

void widen(Box& b, const Box& other) {
  b.min_x = core::fmin_skip_nan(b.min_x, other.min_x);
  b.min_y = core::fmin_skip_nan(b.min_y, other.min_y);
  b.max_x = core::fmax_skip_nan(b.max_x, other.max_x);
  b.max_y = core::fmax_skip_nan(b.max_y, other.max_y);
}

// True when the boxes are apart by more than the margin.
bool apart(const Box& a, const Box& b, double margin) {
  return b.min_y > a.max_y + margin || b.min_x > a.max_x + margin || a.min_x > b.max_x + margin ||
         a.min_y > b.max_y + margin;
}

// A curve flattened piece by piece, on demand: a Bezier chain by its
// segments, any other curve whole. Each piece has a box that holds it (a
// segment's control polygon, by the convex hull of positive weights), so
// that pieces far from the other curve are never flattened. Together the
// pieces' polylines have the segments of the whole curve's polyline: a
// chain's samples are those of its segments in turn, each segment adding
// its own from its start. A curve far larger than the sketch, which
// flattens into millions of samples at the sketch's tolerance, is so
// flattened only where it comes near the other curve.
class FlatCurve {
 public:
  FlatCurve(const SketchCurve& curve, double tol) : curve_(curve), tol_(tol) {
    if (const auto* chain = std::get_if<BezierChain>(&curve)) {
      for (std::size_t k = 0; k < chain->segments.size(); ++k)
        if (!chain->segments[k].empty()) pieces_.push_back({control_box(chain->segments[k]), k});
      count_ = chain->segments.size();
    } else {
      pieces_.push_back({whole_box(curve), 0});
    }
    box_ = pieces_.empty() ? Box{kInf, kInf, -kInf, -kInf} : pieces_.front().box;
    for (const auto& p : pieces_) widen(box_, p.box);
    flat_.resize(pieces_.size());
  }

  const SketchCurve& curve() const { return curve_; }
  const Box& box() const { return box_; }
  std::size_t pieces() const { return pieces_.size(); }
  const Box& piece_box(std::size_t i) const { return pieces_[i].box; }

  struct Flat {
    std::vector<CurveSample> samples;
    std::vector<Box> boxes;  // of each polyline segment
    // For long polylines: the segments in order of their boxes' lowest x,
    // and the widest box, to find the segments near a box without a scan.
    std::vector<std::size_t> by_min_x;
    double widest = 0.0;
  };
  const Flat& flat(std::size_t i) {
    if (!flat_[i]) {
      Flat f;
      if (const auto* chain = std::get_if<BezierChain>(&curve_)) {
        const std::size_t k = pieces_[i].segment;
        f.samples = curve_flatten(BezierChain{{chain->segments[k]}}, tol_);
        const double n = static_cast<double>(count_);
        for (auto& s : f.samples) s.t = (s.t + static_cast<double>(k)) / n;
      } else {
        f.samples = curve_flatten(curve_, tol_);
      }
      if (f.samples.size() >= 2) {
        f.boxes.reserve(f.samples.size() - 1);
        for (std::size_t j = 0; j + 1 < f.samples.size(); ++j)
          f.boxes.push_back(segment_box(f.samples[j].p, f.samples[j + 1].p));
      }
      if (f.boxes.size() > kIndexedSegments) {
        // Boxes with NaN or infinite sides are left out: such a segment
        // never yields a crossing (its crossing test is not finite).
        for (std::size_t j = 0; j < f.boxes.size(); ++j) {
          const Box& b = f.boxes[j];
          if (!(std::isfinite(b.min_x) && std::isfinite(b.max_x) && std::isfinite(b.min_y) && std::isfinite(b.max_y)))
            continue;
          f.by_min_x.push_back(j);
          f.widest = std::max(f.widest, b.max_x - b.min_x);
        }
        std::stable_sort(f.by_min_x.begin(), f.by_min_x.end(), [&](std::size_t x, std::size_t y) {
          return core::total_order_less(f.boxes[x].min_x, f.boxes[y].min_x);
        });
      }
      flat_[i] = std::move(f);
    }
    return *flat_[i];
  }

 private:
  struct Piece {
    Box box;
    std::size_t segment;
  };

  static Box control_box(const BezierSegment& seg) {
    Box b{kInf, kInf, -kInf, -kInf};
    for (const auto& h : seg) {
      if (!(std::isfinite(h.w) && h.w > 0.0)) return kEverywhere;
      const Vec2 p = dehomog(h);
      widen(b, segment_box(p, p));
    }
    return b;
  }

  static Box whole_box(const SketchCurve& curve) {
    if (const auto* l = std::get_if<LineCurve>(&curve)) return segment_box(l->start, l->end);
    if (const auto* a = std::get_if<ArcCurve>(&curve)) {
      const double r = std::fabs(a->radius);
      return {a->center.x - r, a->center.y - r, a->center.x + r, a->center.y + r};
    }
    const auto& e = std::get<EllipseCurve>(curve);
    const double r = norm(e.major) + norm(e.minor);
    return {e.center.x - r, e.center.y - r, e.center.x + r, e.center.y + r};
  }

  const SketchCurve& curve_;
  double tol_;
  std::vector<Piece> pieces_;
  std::size_t count_ = 1;
  Box box_{};
  std::vector<std::optional<Flat>> flat_;
};

// The crossings of two flattened curves, in the order of A's polyline
// segments and, for each, of B's.
std::vector<CurveCrossing> intersect_flat(FlatCurve& fa, FlatCurve& fb, double tol) {
  std::vector<CurveCrossing> kept;
  const double margin = kBoxMargin * tol;
  if (apart(fa.box(), fb.box(), margin)) return kept;
  const SketchCurve& a = fa.curve();
  const SketchCurve& b = fb.curve();
  std::vector<std::size_t> near;
  std::vector<std::size_t> candidates;
  for (std::size_t p = 0; p < fa.pieces(); ++p) {
    if (apart(fa.piece_box(p), fb.box(), margin)) continue;
    near.clear();
    for (std::size_t q = 0; q < fb.pieces(); ++q)
      if (!apart(fa.piece_box(p), fb.piece_box(q), margin)) near.push_back(q);
    if (near.empty()) continue;
    const auto& sa = fa.flat(p).samples;
    for (std::size_t i = 0; i + 1 < sa.size(); ++i) {
      const Box ba = segment_box(sa[i].p, sa[i + 1].p);
      for (const std::size_t q : near) {
        const auto& flat_b = fb.flat(q);
        const auto& sb = flat_b.samples;
        const auto try_pair = [&](std::size_t j) {
          const Vec2 da = sa[i + 1].p - sa[i].p;
          const Vec2 db = sb[j + 1].p - sb[j].p;
          const double den = da.x * db.y - da.y * db.x;
          if (!(std::fabs(den) >= kParallelGuard)) return;
          const Vec2 w = sb[j].p - sa[i].p;
          const double s = (w.x * db.y - w.y * db.x) / den;
          const double u = (w.x * da.y - w.y * da.x) / den;
          if (!(s >= kWindowLow && s <= kWindowHigh && u >= kWindowLow && u <= kWindowHigh)) return;

          double ta = sa[i].t + (sa[i + 1].t - sa[i].t) * std::clamp(s, 0.0, 1.0);
          double tb = sb[j].t + (sb[j + 1].t - sb[j].t) * std::clamp(u, 0.0, 1.0);
          for (int round = 0; round < kNewtonSteps; ++round) {
            const Vec2 r = curve_point_at(a, ta) - curve_point_at(b, tb);
            if (norm(r) < kResidualStop) break;
            const Vec2 dA = sketch_curve_derivative(a, ta);
            const Vec2 dB = sketch_curve_derivative(b, tb);
            const double det = dA.y * dB.x - dA.x * dB.y;
            if (!(std::fabs(det) >= kParallelGuard)) break;
            const double na = std::clamp(ta + (r.x * dB.y - r.y * dB.x) / det, 0.0, 1.0);
            const double nb = std::clamp(tb + (r.x * dA.y - r.y * dA.x) / det, 0.0, 1.0);
            if (std::fabs(na - ta) < kStepStop && std::fabs(nb - tb) < kStepStop) break;
            ta = na;
            tb = nb;
          }
          // A candidate that did not settle on finite parameters, or whose
          // two points are not within the acceptance distance, is no crossing.
          const double d = dist(curve_point_at(a, ta), curve_point_at(b, tb));
          if (!(d <= kAcceptance * tol) || !std::isfinite(ta) || !std::isfinite(tb)) return;
          const bool seen = std::any_of(kept.begin(), kept.end(), [&](const CurveCrossing& k) {
            return std::fabs(ta - k.t_a) < kDuplicatePair && std::fabs(tb - k.t_b) < kDuplicatePair;
          });
          if (!seen) kept.push_back({ta, tb});
        };
        if (flat_b.by_min_x.empty()) {
          for (std::size_t j = 0; j + 1 < sb.size(); ++j)
            if (!apart(ba, flat_b.boxes[j], margin)) try_pair(j);
          continue;
        }
        // The segments whose lowest x could lie near the box, then in
        // polyline order as a scan would meet them.
        const double lo = ba.min_x - margin - flat_b.widest;
        const double hi = ba.max_x + margin;
        const auto first = std::lower_bound(flat_b.by_min_x.begin(), flat_b.by_min_x.end(), lo,
                                            [&](std::size_t j, double x) { return flat_b.boxes[j].min_x < x; });
        candidates.clear();
        for (auto it = first; it != flat_b.by_min_x.end() && !(flat_b.boxes[*it].min_x > hi); ++it)
          if (!apart(ba, flat_b.boxes[*it], margin)) candidates.push_back(*it);
        std::sort(candidates.begin(), candidates.end());
        for (const std::size_t j : candidates) try_pair(j);
      }
    }
  }
  return kept;
}

}  // namespace

std::vector<CurveCrossing> intersect_curves(const SketchCurve& a, const SketchCurve& b, double tol) {
  FlatCurve fa(a, tol), fb(b, tol);
  return intersect_flat(fa, fb, tol);
}

std::vector<SketchCrossing> sketch_intersections(const SketchEditContext& ctx, std::string_view id,
                                                 const SketchCurve& curve) {
  const double tol = std::max(ctx.extent * 1e-5, 1e-7);
  std::vector<SketchCrossing> kept;
  // The picked curve is flattened once, piece by piece as others come near.
  FlatCurve picked(curve, tol);
  // The parameters kept so far, for the 1e-9 duplicate test.
  std::set<double> taken;
  const auto take = [&](const SketchCurve& other, const std::string& other_id) {
    FlatCurve fo(other, tol);
    for (const auto& c : intersect_flat(picked, fo, tol)) {
      const auto near = taken.lower_bound(c.t_a - kDuplicateParameter);
      if (near != taken.end() && std::fabs(*near - c.t_a) < kDuplicateParameter) continue;
      if (near != taken.begin() && std::fabs(*std::prev(near) - c.t_a) < kDuplicateParameter) continue;
      taken.insert(c.t_a);
      kept.push_back({c.t_a, other_id});
    }
  };
  for (const auto& e : ctx.entities) {
    const std::string& other_id = entity_id(e);
    if (other_id == id) continue;
    if (e.index() == 7 || e.index() == 8) {
      const auto outline = slot_outline(e);
      if (!outline) continue;
      for (const auto& piece : *outline) take(piece, other_id);
      continue;
    }
    const auto other = entity_curve(e);
    if (!other || !*other) continue;
    take(**other, other_id);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SketchCrossing& x, const SketchCrossing& y) { return core::total_order_less(x.t, y.t); });
  return kept;
}

}  // namespace lv::part
