// Sheet composition, middle stages: the views on the sheet, the detail
// circles and section cutting lines on parent views, the cosmetic threads.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "core/drawing/layout/composer.hpp"
#include "core/drawing/layout/title_cells.hpp"
#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;
using sheet::SheetLayer;

// Compared with the plain difference between a view's scale and the sheet's, not with their ratio.
constexpr double kScaleLabelTolerance = 1e-9;
constexpr double kLabelDrop = 7.0;
constexpr double kLabelHeight = 3.5;
// Measured at right angles to the hatch lines and in sheet units, so hatching is equally dense at
// every view scale.
constexpr double kHatchSpacing = 2.5;
// A bound on hatch lines per view, so that a section blown up to an absurd
// size cannot stall the sheet; real sections stay far below it.
constexpr int kMaxHatchLines = 100000;
// Applied in view coordinates, before scaling, so which marks merge does not depend on the view's
// scale.
constexpr double kMarkMergeDistance = 1e-6;
constexpr double kParallelCross = 1e-9;
constexpr double kOnLineDistance = 1e-6;
constexpr double kMinMarkHalfLength = 1.5;
constexpr double kViewMarkOverhang = 3.0;
constexpr double kLineOverhang = 3.0;
constexpr double kViewDiagonal = 0.7071067811865476;
// Bound on the absolute cosine between thread axis and view direction: above it the thread is seen
// end on, which allows a tilt of about 0.08 degrees.
constexpr double kEndOnAxis = 0.999999;
// Below this cosine the axis counts as lying in the picture plane. Threads between the two bounds,
// as in an isometric view, get no cosmetic lines.
constexpr double kSideOnAxis = 1e-6;

// Bounding box that starts inside out, so the first point added sets all four sides. A NaN
// coordinate is passed over, because std::min and std::max keep their first argument when the
// comparison is false.
struct Box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  void add(Point2 p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // True until a point with usable x and y has been added. A box around a single point has zero
  // size but is not empty.
  [[nodiscard]] bool empty() const { return !(x0 <= x1 && y0 <= y1); }
  void add(const sheet::SheetShape& shape) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, sheet::SheetLine>) {
            add(s.a);
            add(s.b);
          } else if constexpr (std::is_same_v<S, sheet::SheetPolyline> || std::is_same_v<S, sheet::SheetFill>) {
            for (const auto& p : s.pts) add(p);
          } else if constexpr (std::is_same_v<S, sheet::SheetCircle>) {
            add(Point2{s.c.x - s.r, s.c.y - s.r});
            add(Point2{s.c.x + s.r, s.c.y + s.r});
          } else if constexpr (std::is_same_v<S, sheet::SheetArc>) {
            // The arc is sampled in steps of about 5 degrees: a sweep of 90 gives 18 steps and 19
            // points. The samples lie on the arc, so the box can fall short of its true extent by
            // roughly a thousandth of the radius. A sweep that is not finite falls back to 2
            // steps, since casting it to int would be undefined.
            const double steps = std::ceil(s.sweep / 5.0);
            const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 2.0, 1000.0)) : 2;
            for (int k = 0; k <= n; ++k) {
              const double a = (s.start + s.sweep * k / n) * std::numbers::pi / 180.0;
              add(Point2{s.c.x + s.r * std::cos(a), s.c.y + s.r * std::sin(a)});
            }
          }
        },
        shape);
  }
};

// An explicit flag wins. Without one, the answer is yes except for isometric views; a view with no
// orientation counts as yes.
bool shows(const View& v, const std::optional<bool>& flag) {
  if (flag) return *flag;
  return !(v.orientation && *v.orientation == ViewOrientation::Iso);
}

// A missing, infinite, NaN, zero or negative scale falls back to the sheet's scale, so callers get
// a positive value as long as the sheet's own is positive.
double own_scale(const View& v, double sheet_scale) {
  if (v.scale && std::isfinite(*v.scale) && *v.scale > 0.0) return *v.scale;
  return sheet_scale;
}

// Returns an empty string for a view without a letter; compose_decorations tests for that before
// it places any letter text.
std::string letter_of(const Composer& c, const View& v) {
  const auto it = c.letters.find(v.id);
  return it == c.letters.end() ? std::string() : it->second;
}

// An explicit label replaces the generated one entirely, including the exploded prefix. Nullopt
// means that no text is drawn.
std::optional<std::string> view_label(const Composer& c, const View& v) {
  if (v.label) {
    // A label of nothing but white space is the way to switch the label off. Any other label is
    // returned untrimmed.
    if (core::trim_unicode_white_space(*v.label).empty()) return std::nullopt;
    return *v.label;
  }
  std::optional<std::string> label;
  const double s = own_scale(v, c.scale);
  switch (v.type) {
    case ViewKind::Standard:
      // A standard view states its scale only where it differs from the sheet's; otherwise it
      // stays without a label unless it is exploded.
      if (std::fabs(s - c.scale) > kScaleLabelTolerance) label = "SCALE " + scale_label(s);
      break;
    case ViewKind::Detail:
      label = fmt::format("DETAIL {} ({})", letter_of(c, v), scale_label(s));
      break;
    case ViewKind::Section: {
      const std::string l = letter_of(c, v);
      label = fmt::format("SECTION {}-{}", l, l);
      break;
    }
  }
  if (v.explode && *v.explode > 0.0) label = label ? "EXPLODED VIEW  " + *label : std::string("EXPLODED VIEW");
  return label;
}

// Picks the layer for a curve, or nullopt to leave it out. Tangent edges need an explicit
// show_tangent when visible and are dropped when hidden; other hidden edges follow show_hidden
// with its isometric default.
std::optional<SheetLayer> curve_layer(const project::ProjectedCurve& curve, const View& v) {
  if (curve.visible != 0) {
    if (curve.cls != project::CurveClass::Tangent) return SheetLayer::Visible;
    if (v.show_tangent.value_or(false)) return SheetLayer::Tangent;
    return std::nullopt;
  }
  if (curve.cls == project::CurveClass::Tangent) return std::nullopt;
  if (shows(v, v.show_hidden)) return SheetLayer::Hidden;
  return std::nullopt;
}

// Fills the loops with 45 degree lines by scan conversion in rotated axes: sigma is constant along
// a hatch line and tau runs along it. All loops are crossed together and the crossings paired by
// the even-odd rule, so a loop inside another becomes a hole.
void hatch(sheet::LayoutBuilder& b, const std::vector<std::vector<Point2>>& loops) {
  const double root2 = std::numbers::sqrt2;
  const auto sigma = [&](Point2 p) { return (p.y - p.x) / root2; };
  const auto tau = [&](Point2 p) { return (p.x + p.y) / root2; };
  double smin = std::numeric_limits<double>::infinity();
  double smax = -std::numeric_limits<double>::infinity();
  for (const auto& loop : loops) {
    for (const auto& p : loop) {
      smin = std::min(smin, sigma(p));
      smax = std::max(smax, sigma(p));
    }
  }
  // With no points at all the limits are still infinite, and the line positions could not be
  // computed.
  if (!std::isfinite(smin) || !std::isfinite(smax)) return;
  std::vector<sheet::SheetLine> segments;
  std::vector<double> taus;
  // Lines sit at multiples of the spacing in sheet coordinates, not relative to the loop, so
  // separate areas share one pattern. A square from (0,0) to (10,10) has sigma from -7.07 to 7.07:
  // first is -5, and lines follow at -2.5, 0, 2.5 and 5.
  const double first = std::ceil(smin / kHatchSpacing) * kHatchSpacing;
  for (int i = 0; i < kMaxHatchLines; ++i) {
    const double s = first + kHatchSpacing * i;
    if (!(s < smax)) break;
    taus.clear();
    for (const auto& loop : loops) {
      for (std::size_t k = 0; k < loop.size(); ++k) {
        const Point2 p = loop[k];
        const Point2 q = loop[(k + 1) % loop.size()];
        const double dp = sigma(p) - s;
        const double dq = sigma(q) - s;
        // A point exactly on the line counts as above it. A corner where the outline passes
        // through thus gives one crossing, and a corner that just touches gives none or two, which
        // keeps the pairing intact. Edges lying along the line are skipped too, so the division
        // below never has a zero divisor.
        if ((dp < 0.0) == (dq < 0.0)) continue;
        const double lambda = (sigma(p) - s) / (sigma(p) - sigma(q));
        taus.push_back(tau(p + (q - p) * lambda));
      }
    }
    // Pairing needs the crossings in order along the line. Plain < is no valid ordering for
    // std::sort once a NaN is among the values.
    std::sort(taus.begin(), taus.end(), core::total_order_less);
    for (std::size_t k = 0; k + 1 < taus.size(); k += 2) {
      const double ta = taus[k];
      const double tb = taus[k + 1];
      // Turns (sigma, tau) back into x and y. In the square above, s = 0 has crossings at tau 0
      // and 14.14, which gives the diagonal from (0,0) to (10,10).
      segments.push_back({{(ta - s) / root2, (ta + s) / root2}, {(tb - s) / root2, (tb + s) / root2}});
    }
  }
  for (auto& seg : segments) b.push_item(seg, SheetLayer::Hatch);
}


// Centre marks and lines are not part of the view's box: the box is the
// model's geometry, which dimensions and balloons keep clear of.
void centre_marks_and_lines(Composer& c, const ViewPlacement& p) {
  struct Mark {
    Point2 centre;
    double radius;
  };
  // An infinite line through start along dir, with the covered stretch held as distances from and
  // to. Collinear axes can then be merged by widening the range.
  struct Line {
    Point2 start;
    Vector2 dir;
    double from, to;
  };
  std::vector<Mark> marks;
  std::vector<Line> lines;
  for (const auto& axis : p.projection->axes) {
    if (axis.full == 0) continue;
    if (axis.is_mark != 0) {
      auto same = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) {
        return core::distance(m.centre, axis.center) < kMarkMergeDistance;
      });
      if (same != marks.end()) {
        // Concentric circles share one cross, sized for the largest of them.
        same->radius = std::max(same->radius, axis.radius);
      } else {
        marks.push_back({axis.center, axis.radius});
      }
      continue;
    }
    const Vector2 d = unit_or_x(axis.end - axis.start);
    const double len = core::distance(axis.start, axis.end);
    auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
      // The cross product is near zero for opposite directions as well, so an axis running the
      // other way still merges.
      if (!(std::fabs(core::cross(l.dir, d)) < kParallelCross)) return false;
      return std::fabs(core::cross(l.dir, axis.start - l.start)) < kOnLineDistance;
    });
    if (same == lines.end()) {
      lines.push_back({axis.start, d, 0.0, len});
      continue;
    }
    // Both ends are projected onto the stored line, in either order. With 0 to 10 stored along x,
    // an axis from x = 15 to x = 5 gives a = 15, b = 5 and the range 0 to 15. A gap between two
    // collinear axes is bridged.
    const double a = core::dot(axis.start - same->start, same->dir);
    const double b = core::dot(axis.end - same->start, same->dir);
    same->from = std::min({same->from, a, b});
    same->to = std::max({same->to, a, b});
  }
  auto& b = c.builder;
  const auto push = [&](Point2 a, Point2 e) {
    b.push_item(sheet::SheetLine{a, e}, SheetLayer::Center);
  };
  for (const Mark& m : marks) {
    // A clipped view drops a mark whose centre is outside the circle; the arms of a mark that
    // stays are not trimmed.
    if (p.clip && core::distance(m.centre, p.clip->center) > p.clip->radius) continue;
    const Point2 s = to_sheet(p, m.centre);
    const double r = m.radius * p.scale;
    // Radii here are in sheet units: r = 1 gets arms of 1.5, while r = 2 gets arms of 5, reaching
    // 3 past the circle.
    const double half = r < kMinMarkHalfLength ? kMinMarkHalfLength : r + kViewMarkOverhang;
    push({s.x - half, s.y}, {s.x + half, s.y});
    push({s.x, s.y - half}, {s.x, s.y + half});
  }
  for (const Line& l : lines) {
    const Point2 a = l.start + l.dir * l.from;
    const Point2 e = l.start + l.dir * l.to;
    if (!p.clip) {
      const Point2 sa = to_sheet(p, a);
      const Point2 se = to_sheet(p, e);
      const Vector2 u = unit_or_x(se - sa);
      push(sa - u * kLineOverhang, se + u * kLineOverhang);
      continue;
    }
    const Point2 pts[] = {a, e};
    // Clipping is done in view coordinates, before placement. These lines get no overhang, which
    // would carry them past the clip circle.
    for (const auto& run : clip_polyline_to_circle(pts, p.clip->center, p.clip->radius)) {
      if (run.size() >= 2) push(to_sheet(p, run.front()), to_sheet(p, run.back()));
    }
  }
}

}  // namespace

// Draws each placed view that has a projection and records its box, label and placement in the
// layout. It must run before compose_threads, which walks the layout entries made here.
void compose_views(Composer& c) {
  auto& b = c.builder;
  for (std::size_t i = 0; i < c.views.size(); ++i) {
    const ViewPlacement& p = c.views[i];
    const View& v = p.view;
    if (!c.on_sheet(v) || !p.projection) continue;
    b.view = v.id;
    Box box;
    for (const auto& curve : p.projection->curves) {
      const auto layer = curve_layer(curve, v);
      if (!layer) continue;
      const auto push = [&](sheet::SheetShape shape) {
        // Placed before it is measured, so the box is in sheet coordinates like the label and the
        // layout entry.
        sheet::SheetShape placed = view_to_sheet(std::move(shape), p);
        box.add(placed);
        b.push_item(std::move(placed), *layer, curve.id);
      };
      if (!p.clip) {
        push(curve_shape(curve.geometry));
        continue;
      }
      // Clipping can cut one curve into several shapes; all of them carry the id of the source
      // curve.
      for (auto& shape : clip_curve_to_circle(curve.geometry, p.clip)) push(std::move(shape));
    }
    if (p.projection->section_loops) {
      std::vector<std::vector<Point2>> loops;
      for (const auto& loop : *p.projection->section_loops) {
        std::vector<Point2> pts;
        pts.reserve(loop.size());
        for (const auto& q : loop) {
          pts.push_back(to_sheet(p, q));
          box.add(pts.back());
        }
        // Takes a copy of pts, which is moved into loops for the hatching right after.
        b.push_item(sheet::SheetPolyline{pts, true}, SheetLayer::Visible);
        loops.push_back(std::move(pts));
      }
      hatch(b, loops);
    }
    if (shows(v, v.show_centerlines)) centre_marks_and_lines(c, p);
    // A view that drew nothing collapses to its placement point, which keeps infinities out of the
    // label position and the layout.
    if (box.empty()) box = {p.placement.x, p.placement.y, p.placement.x, p.placement.y};
    auto label = view_label(c, v);
    if (label) {
      // Centred under the box: with x from 20 to 60 and a lowest y of 30, the text sits at (40,
      // 23). The string is copied here because the layout entry below takes it by move.
      b.push_item(sheet::SheetText{{(box.x0 + box.x1) / 2.0, box.y0 - kLabelDrop}, kLabelHeight, *label,
                                   sheet::TextAnchor::Middle, 0.0, false},
                  SheetLayer::Text);
    }
    c.layout.views.push_back({.id = v.id,
                              .label = std::move(label),
                              .min = {box.x0, box.y0},
                              .max = {box.x1, box.y1},
                              .position = p.placement,
                              .anchor = p.origin,
                              .scale = p.scale});
    // Grows in step with layout.views, so entry i of both belongs to the same view. Skipped views
    // make these indices differ from those of c.views.
    c.drawn.push_back(i);
  }
  b.view.reset();
}

// Marks on a parent view where its details and sections were taken. The items are tagged with the
// parent's id and use the parent's scale, since that is where they are drawn.
void compose_decorations(Composer& c) {
  auto& b = c.builder;
  for (const ViewPlacement& p : c.views) {
    const View& v = p.view;
    if (v.type == ViewKind::Standard) continue;
    const ViewPlacement* parent = nullptr;
    if (v.parent) {
      for (const auto& q : c.views) {
        if (q.view.id == *v.parent) {
          parent = &q;
          break;
        }
      }
    }
    if (parent == nullptr) {
      // A missing parent is reported only for a view that is itself on the sheet.
      if (c.on_sheet(v)) c.layout.warnings.push_back(fmt::format("view {}: parent view not found", v.id));
      continue;
    }
    if (!c.on_sheet(parent->view)) continue;
    const std::string letter = letter_of(c, v);
    b.view = parent->view.id;
    if (v.type == ViewKind::Detail) {
      if (!p.clip) continue;
      const Point2 q = to_sheet(*parent, p.clip->center);
      const double r = p.clip->radius * parent->scale;
      b.push_item(sheet::SheetCircle{q, r}, SheetLayer::Dim);
      if (!letter.empty()) {
        // Puts the letter 2 units outside the circle on its upper right diagonal: a radius of 8
        // gives an offset of about 7.07 in both x and y.
        b.push_item(sheet::SheetText{q + Vector2{kViewDiagonal, kViewDiagonal} * (r + 2.0), 5.0, letter,
                                     sheet::TextAnchor::Start, 0.0, true},
                    SheetLayer::Text);
      }
      continue;
    }
    if (!v.plane || !parent->projection) continue;
    const auto& bounds = parent->projection->bounds;
    // An empty parent has nothing to cut; its infinite bounds would make a
    // line without ends.
    if (!std::all_of(bounds.begin(), bounds.end(), [](double x) { return std::isfinite(x); })) continue;
    // The arrows point towards negative x or y by default, and towards positive when the plane is
    // flipped.
    const double s = v.plane->flip ? 1.0 : -1.0;
    const bool vertical = v.plane->direction == SectionDirection::Vertical;
    const Vector2 a = vertical ? Vector2{s, 0.0} : Vector2{0.0, s};
    // The cutting line spans the parent's whole bounds, where entries 0 and 2 are the x limits and
    // 1 and 3 the y limits.
    const Point2 pa = vertical ? Point2{v.plane->point.x, bounds[1]} : Point2{bounds[0], v.plane->point.y};
    const Point2 pb = vertical ? Point2{v.plane->point.x, bounds[3]} : Point2{bounds[2], v.plane->point.y};
    const Point2 sa = to_sheet(*parent, pa);
    const Point2 sb = to_sheet(*parent, pb);
    const Vector2 u = unit_or_x(sb - sa);
    const Point2 a1 = sa - u * 5.0;
    const Point2 b1 = sb + u * 5.0;
    b.push_item(sheet::SheetLine{a1, b1}, SheetLayer::Center);
    // The direction along points inwards at both ends. For a vertical, unflipped cut at x = 50
    // from y = 20 to 60 on the sheet, the line runs from (50, 15) to (50, 65). Its first end gets
    // a stroke up to (50, 21), an arrow from (50, 17) to (42, 17) and a letter at (39.5, 17).
    for (const auto& [end, along] : {std::pair{a1, u}, std::pair{b1, -u}}) {
      b.push_item(sheet::SheetLine{end, end + along * 6.0}, SheetLayer::Visible);
      const Point2 shaft = end + along * 2.0;
      const Point2 tip = shaft + a * 8.0;
      b.push_item(sheet::SheetLine{shaft, tip}, SheetLayer::Dim);
      std::vector<sheet::LayoutItem> head;
      sheet::push_layout_tick(head, tip, core::to_point(a), sheet::kArrowLength, sheet::kArrowWidth);
      for (auto& item : head) b.push_item(std::move(item));
      if (!letter.empty()) {
        b.push_item(sheet::SheetText{tip + a * 2.5, 5.0, letter, sheet::TextAnchor::Middle, 0.0, true},
                    SheetLayer::Text);
      }
    }
  }
  b.view.reset();
}

// Adds simplified thread lines to the drawn views. An end-on thread gets an arc; one seen from the
// side gets two lines along its length and one across its far end.
void compose_threads(Composer& c) {
  if (c.context.threads.empty() || c.layout.views.empty()) return;
  auto& b = c.builder;
  for (std::size_t i = 0; i < c.layout.views.size(); ++i) {
    const ViewPlacement& p = c.placement(i);
    const View& v = p.view;
    const auto frame = view_frame(c.doc.views, v);
    if (!frame) continue;
    b.view = v.id;
    const bool section = v.type == ViewKind::Section;
    // Set only for sections whose plane point is found. A section without one is treated below
    // like an ordinary view.
    const std::optional<core::Point3> cut = section ? section_plane_point(c.doc.views, v) : std::nullopt;
    const bool hidden_shown = shows(v, v.show_hidden);
    const auto vp = [&](core::Point3 q) { return project::view_point(*frame, q); };
    for (const auto& t : c.context.threads) {
      // The cosmetic line marks the diameter that the plain bore or shaft does not show: the major
      // one inside a hole, the minor one on a shaft.
      const double d = t.internal ? t.major : t.minor;
      const double r = d / 2.0;
      const double k = core::dot(t.axis, frame->dir);
      if (std::fabs(k) > kEndOnAxis) {
        // An arc is drawn only in uncut views and only when the thread axis points the same way as
        // the view direction, not against it.
        if (cut || k < 0.0) continue;
        const Point2 o = vp(t.origin);
        push_view_curve(p, b, project::ArcCurve{r, 90.0, 270.0, o.x, o.y}, SheetLayer::Tangent);
        continue;
      }
      if (!(std::fabs(k) < kSideOnAxis)) continue;
      SheetLayer thread_layer = SheetLayer::Tangent;
      SheetLayer end_layer = SheetLayer::Visible;
      if (cut) {
        // Here the axis is parallel to the cutting plane, so one distance holds for its whole
        // length. A thread with r = 4 is drawn when the plane passes 3 from its axis, but not at
        // 5. Internal threads that are cut stay on the visible layers.
        if (!(r > std::fabs(core::dot(frame->dir, t.origin - *cut)))) continue;
      } else if (t.internal) {
        if (!hidden_shown) continue;
        thread_layer = end_layer = SheetLayer::Hidden;
      }
      const Point2 a = vp(t.origin);
      const Point2 e = vp(t.origin + t.axis * t.length);
      const Vector2 u = unit_or_x(e - a);
      const Vector2 n{-u.y, u.x};
      const auto seg = [&](Point2 x, Point2 y, SheetLayer layer) {
        push_view_curve(p, b, project::LineCurve{x.x, x.y, y.x, y.y}, layer);
      };
      seg(a - n * r, e - n * r, thread_layer);
      seg(a + n * r, e + n * r, thread_layer);
      // The line at the thread's end spans the major diameter even where the side lines use the
      // minor one: with major 8 and minor 6.6 the sides lie at 3.3 from the axis and the end line
      // reaches 4.
      seg(e - n * (t.major / 2.0), e + n * (t.major / 2.0), end_layer);
    }
  }
  b.view.reset();
}

}  // namespace lv::drawing::layout
