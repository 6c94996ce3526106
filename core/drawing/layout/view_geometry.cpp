/*
 * Derives the 3D frame each view looks along and turns projected curves into sheet shapes. Frames
 * come from a standard orientation, or through the chain of parents for detail and section views.
 * Curves take a second path: push_view_curve clips them to the placement's circle while they are
 * still in view coordinates, then maps the pieces to the sheet and adds them to the builder. Exact
 * lines, arcs and circles are kept where possible, and a curve that has to be cut is replaced by
 * sampled points.
 */
#include "core/drawing/layout/view_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/drawing/lookups.hpp"

namespace lv::drawing::layout {

namespace {

constexpr double kMinFrameDirection = 1e-300;
constexpr double kVerticalRightLength = 1e-9;
// Compared with a squared length, so it corresponds to a length of 1e-12.
constexpr double kMinSegmentLength2 = 1e-24;
constexpr double kRunStartParameter = 1e-9;
constexpr double kRunEndParameter = 0.999999999;
constexpr double kSampleDegrees = 3.0;
constexpr int kCircleSamples = 120;
// 1 / √3, which gives the Iso direction unit length.
constexpr double kIsoComponent = 0.5773502691896258;

// The direction in which the viewer looks, into the page. Front looks along +y, for which
// frame_from_direction gives right = +x and up = +z.
core::Vector3 orientation_direction(ViewOrientation o) {
  switch (o) {
    case ViewOrientation::Front: return {0, 1, 0};
    case ViewOrientation::Back: return {0, -1, 0};
    case ViewOrientation::Left: return {1, 0, 0};
    case ViewOrientation::Right: return {-1, 0, 0};
    case ViewOrientation::Top: return {0, 0, -1};
    case ViewOrientation::Bottom: return {0, 0, 1};
    case ViewOrientation::Iso: return {-kIsoComponent, kIsoComponent, -kIsoComponent};
  }
  return {0, 1, 0};
}

// A chain of parents longer than the view list is a cycle (detail views
// naming each other); it gives no frame instead of recursing for ever.
std::optional<project::ViewFrame> frame_at_depth(const std::vector<View>& views, const View& view, std::size_t depth) {
  // The depth rises by one with each parent, so a chain without repeats stays below the view
  // count.
  if (depth > views.size()) return std::nullopt;
  switch (view.type) {
    case ViewKind::Detail: {
      if (!view.parent) return std::nullopt;
      const View* parent = find_view(views, *view.parent);
      if (parent == nullptr) return std::nullopt;
      // A detail view shows its parent's projection enlarged or cut, so it takes over the parent's
      // frame unchanged.
      return frame_at_depth(views, *parent, depth + 1);
    }
    case ViewKind::Section: {
      if (!view.plane || !view.parent) return std::nullopt;
      const View* parent = find_view(views, *view.parent);
      if (parent == nullptr) return std::nullopt;
      const auto pf = frame_at_depth(views, *parent, depth + 1);
      if (!pf) return std::nullopt;
      // The section looks against the chosen parent axis unless flipped. Under a Front parent,
      // Horizontal takes up = (0, 0, 1) and looks along (0, 0, -1), like a Top view; the other
      // direction looks along (-1, 0, 0), like Right. The parent may itself be a section or
      // detail, since its frame is resolved first.
      const core::Vector3 axis = view.plane->direction == SectionDirection::Horizontal ? pf->up : pf->right;
      return frame_from_direction(view.plane->flip ? axis : -axis);
    }
    case ViewKind::Standard:
      break;
  }
  if (!view.orientation) return std::nullopt;
  return frame_from_direction(orientation_direction(*view.orientation));
}

// `out` must come in empty: lines and point curves replace its content, but arcs and circles
// append to it.
void append_samples(const project::CurveGeometry& curve, std::vector<Point2>& out) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, project::LineCurve>) {
          out = {{c.x1, c.y1}, {c.x2, c.y2}};
        } else if constexpr (std::is_same_v<C, project::ArcCurve>) {
          // Steps of at most 3 degrees for sweeps up to the cap: 90 degrees gives 30 steps and 31
          // points. The absolute value lets a negative sweep run clockwise with the same count.
          const double steps = std::ceil(std::fabs(c.sweep) / kSampleDegrees);
          // A sweep that is not a number or absurdly large still samples a
          // bounded number of points.
          const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 2.0, 120.0 * 1000)) : 2;
          out.reserve(static_cast<std::size_t>(n) + 1);
          for (int i = 0; i <= n; ++i) {
            const double a = (c.start + c.sweep * i / n) * std::numbers::pi / 180.0;
            out.push_back({c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a)});
          }
        } else if constexpr (std::is_same_v<C, project::CircleCurve>) {
          out.reserve(kCircleSamples + 1);
          for (int i = 0; i <= kCircleSamples; ++i) {
            // The last sample uses angle 0 again, so the ring closes on exactly its first point
            // instead of on a rounded 360 degrees.
            const double a = (i == kCircleSamples ? 0.0 : i * kSampleDegrees) * std::numbers::pi / 180.0;
            out.push_back({c.cx + c.radius * std::cos(a), c.cy + c.radius * std::sin(a)});
          }
        } else {
          out = c.points;
        }
      },
      curve);
}

}  // namespace

// Converts without sampling and keeps view coordinates; a curve given by points becomes an open
// polyline.
sheet::SheetShape curve_shape(const project::CurveGeometry& curve) {
  return std::visit(
      [](const auto& c) -> sheet::SheetShape {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, project::LineCurve>) {
          return sheet::SheetLine{{c.x1, c.y1}, {c.x2, c.y2}};
        } else if constexpr (std::is_same_v<C, project::ArcCurve>) {
          return sheet::SheetArc{{c.cx, c.cy}, c.radius, c.start, c.sweep};
        } else if constexpr (std::is_same_v<C, project::CircleCurve>) {
          return sheet::SheetCircle{{c.cx, c.cy}, c.radius};
        } else {
          return sheet::SheetPolyline{c.points, false};
        }
      },
      curve);
}

project::ViewFrame frame_from_direction(core::Vector3 d) {
  const double len = core::magnitude(d);
  // Written as a negated comparison so that a NaN length also falls back to the Front direction.
  if (!(len > kMinFrameDirection) || !std::isfinite(len)) {
    d = {0, 1, 0};
  } else {
    d = d / len;
  }
  // Horizontal and perpendicular to d, which keeps up pointing towards +z for level views. When d
  // is vertical this vector vanishes and +x is used, so Top gets up = +y and Bottom gets up = -y.
  core::Vector3 r{d.y, -d.x, 0.0};
  const double rl = core::magnitude(r);
  r = rl > kVerticalRightLength ? r / rl : core::Vector3{1, 0, 0};
  return {d, r, core::cross(r, d)};
}

std::optional<project::ViewFrame> view_frame(const std::vector<View>& views, const View& view) {
  return frame_at_depth(views, view, 0);
}

std::optional<core::Point3> section_plane_point(const std::vector<View>& views, const View& section) {
  if (!section.plane || !section.parent) return std::nullopt;
  const View* parent = find_view(views, *section.parent);
  if (parent == nullptr) return std::nullopt;
  const auto pf = view_frame(views, *parent);
  if (!pf) return std::nullopt;
  // The plane's point is given along the parent's right and up axes. Under a Front parent, (10, 5)
  // becomes (10, 0, 5); the coordinate along the viewing direction is zero.
  return core::to_point(pf->right * section.plane->point.x + pf->up * section.plane->point.y);
}

// Returns the stretches of the polyline inside the circle, each with at least two points. Every
// segment is written as p0 + t * d with t from 0 to 1, and the quadratic a t² + b t + c = 0 gives
// where it crosses the circle. From (-10, 0) to (10, 0) with radius 5 at the origin, t is 0.25 and
// 0.75, which gives (-5, 0) and (5, 0).
std::vector<std::vector<Point2>> clip_polyline_to_circle(std::span<const Point2> points, Point2 center,
                                                         double radius) {
  std::vector<std::vector<Point2>> runs;
  std::vector<Point2> run;
  bool open = false;
  const auto close = [&] {
    if (open) runs.push_back(std::move(run));
    // clear() also makes the moved-from vector usable for the next run.
    run.clear();
    open = false;
  };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point2 p0 = points[i];
    const Point2 p1 = points[i + 1];
    const Vector2 d = p1 - p0;
    const double a = core::dot(d, d);
    // Repeated points are skipped without closing the run, so they don't split it; this also keeps
    // a zero out of the divisions below.
    if (!(a > kMinSegmentLength2)) continue;
    const Vector2 m = p0 - center;
    const double b = 2.0 * core::dot(m, d);
    const double c = core::dot(m, m) - radius * radius;
    const double disc = b * b - 4.0 * a * c;
    // The line misses the circle; a NaN ends up here too.
    if (!(disc >= 0.0)) {
      close();
      continue;
    }
    const double root = std::sqrt(disc);
    const double t_in = std::max((-b - root) / (2.0 * a), 0.0);
    const double t_out = std::min((-b + root) / (2.0 * a), 1.0);
    // The crossing lies outside the segment, or the line merely touches the circle.
    if (t_in >= t_out) {
      close();
      continue;
    }
    // A segment that continues an open run adds just its end, because its start is already the
    // run's last point.
    if (t_in > kRunStartParameter || !open) {
      close();
      open = true;
      run.push_back(p0 + d * t_in);
    }
    run.push_back(p0 + d * t_out);
    // The distance test catches an exit so close to p1 that t_out alone would count as reaching
    // the end.
    if (t_out < kRunEndParameter || core::distance(p1, center) > radius) close();
  }
  close();
  return runs;
}

namespace {

std::vector<sheet::SheetShape> one_shape(sheet::SheetShape shape) {
  std::vector<sheet::SheetShape> out;
  out.push_back(std::move(shape));
  return out;
}

}  // namespace

std::vector<sheet::SheetShape> clip_curve_to_circle(const project::CurveGeometry& curve,
                                                    const std::optional<ClipCircle>& clip) {
  if (!clip) return one_shape(curve_shape(curve));
  std::vector<Point2> samples;
  append_samples(curve, samples);
  bool inside = true;
  for (const Point2& p : samples) {
    // Negated so that a NaN distance counts as outside.
    if (!(core::distance(p, clip->center) <= clip->radius)) {
      inside = false;
      break;
    }
  }
  if (inside) {
    // An arc or circle can bulge past the clip between samples, so it stays exact only if its full
    // circle fits. With a clip of radius 10 at the origin, radius 4 at (5, 0) gives 5 + 4 = 9 and
    // stays; at (7, 0) it gives 11 and goes on to be cut. Lines and polylines need no such test,
    // since a disc contains every segment between two of its points.
    const auto whole_circle_inside = [&](double cx, double cy, double r) {
      return core::distance(Point2{cx, cy}, clip->center) + r <= clip->radius;
    };
    if (const auto* a = std::get_if<project::ArcCurve>(&curve)) {
      if (whole_circle_inside(a->cx, a->cy, a->radius)) return one_shape(curve_shape(curve));
    } else if (const auto* c = std::get_if<project::CircleCurve>(&curve)) {
      if (whole_circle_inside(c->cx, c->cy, c->radius)) return one_shape(curve_shape(curve));
    } else {
      return one_shape(curve_shape(curve));
    }
  }
  std::vector<sheet::SheetShape> out;
  for (auto& run : clip_polyline_to_circle(samples, clip->center, clip->radius)) {
    // Two points make a plain line; longer runs become open polylines.
    if (run.size() == 2) {
      out.emplace_back(std::in_place_type<sheet::SheetLine>, run[0], run[1]);
    } else if (run.size() > 2) {
      out.emplace_back(std::in_place_type<sheet::SheetPolyline>, std::move(run), false);
    }
  }
  return out;
}

sheet::SheetShape view_to_sheet(sheet::SheetShape shape, const ViewPlacement& v) {
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, sheet::SheetLine>) {
          s.a = to_sheet(v, s.a);
          s.b = to_sheet(v, s.b);
        } else if constexpr (std::is_same_v<S, sheet::SheetPolyline>) {
          for (auto& p : s.pts) p = to_sheet(v, p);
        } else if constexpr (std::is_same_v<S, sheet::SheetArc> || std::is_same_v<S, sheet::SheetCircle>) {
          s.c = to_sheet(v, s.c);
          // Radii need scaling separately, since to_sheet maps points. Arc angles are kept, and
          // shapes not listed here pass through unchanged.
          s.r *= v.scale;
        }
      },
      shape);
  return shape;
}

void push_view_curve(const ViewPlacement& placement, sheet::LayoutBuilder& builder,
                     const project::CurveGeometry& curve, sheet::SheetLayer layer) {
  // Clipping comes first because the clip circle is compared with unmapped curve coordinates. One
  // curve can give several items, or none when it lies outside the clip.
  for (auto& shape : clip_curve_to_circle(curve, placement.clip)) {
    builder.push_item(view_to_sheet(std::move(shape), placement), layer);
  }
}

}  // namespace lv::drawing::layout
