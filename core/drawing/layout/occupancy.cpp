/*
 * Records what is drawn on a sheet and answers whether a label's box or a line can go somewhere
 * without meeting another owner's content. Texts become boxes and loose strokes become segments,
 * both listed by index in the grid cells they reach, while a view's strokes normally go into a
 * bitmap that is drawn on demand. box_free and segment_free take candidates from the grid and the
 * bitmaps and pass over those of the asking owner. These queries are const but write the stamps,
 * the query counter and the bitmaps, so two threads must not query one object at once.
 */
#include "core/drawing/layout/occupancy.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <limits>
#include <variant>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/sheet/text_metrics.hpp"

namespace lv::drawing::layout {

namespace {

// The grid reaches this far past the paper; what lies beyond sits in its
// border cells.
constexpr double kGridMargin = 16.0;
// Pixels of the views' rasters, mm, and the largest raster side (a view
// larger than a sheet is cut there).
constexpr double kPixel = 0.5;
constexpr double kInversePixel = 1.0 / kPixel;
// A stroke longer than this many pixels is not sampled (no sheet has one).
constexpr double kMaxSamples = 1e7;
// A view wider or taller than this gets no raster; its strokes go into the grid as segments. At
// the limit a raster has 8003 rows of 126 words, about 8 MB.
constexpr double kMaxRasterSize = 4000.0;
// Arcs and circles go in as chords at most this far off the curve, in
// pieces of at most 30 degrees.
constexpr double kChordError = 0.1;
constexpr double kMaxPieceDegrees = 30.0;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Boxes that only touch do not overlap.
constexpr double kTouch = 1e-9;

using sheet::SheetArc;
using sheet::SheetCircle;
using sheet::SheetFill;
using sheet::SheetLine;
using sheet::SheetPolyline;
using sheet::SheetText;

// A box a hair smaller: a segment that only touches it does not meet it.
SheetRect shrunk_for_touch(const SheetRect& r) { return {r.x0 + kTouch, r.y0 + kTouch, r.x1 - kTouch, r.y1 - kTouch}; }

SheetRect bounds_of(Point2 a, Point2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Calls out(from, to) for each chord in turn. A chord that strays e from a circle of radius r
// spans 2 acos(1 - e / r): for r = 10 that is about 16.2 degrees, so a full circle takes 23
// pieces. Radii up to kChordError keep the 30 degree piece, since below half of it the argument
// would leave the range of acos.
template <class Out>
void arc_pieces(Point2 c, double r, double start, double sweep, Out&& out) {
  double piece = kMaxPieceDegrees;
  if (r > kChordError) piece = std::min(piece, 2.0 * std::acos(1.0 - kChordError / r) / kRadiansPerDegree);
  // At least one piece, so that a zero sweep does not divide by zero below.
  const int n = std::max(1, static_cast<int>(std::ceil(std::min(std::fabs(sweep), 360.0) / piece)));
  // Turned on by one piece's angle at a time.
  const double step = sweep / n * kRadiansPerDegree;
  const double cs = std::cos(step);
  const double sn = std::sin(step);
  double ux = std::cos(start * kRadiansPerDegree);
  double uy = std::sin(start * kRadiansPerDegree);
  Point2 previous{c.x + r * ux, c.y + r * uy};
  for (int i = 1; i <= n; ++i) {
    // The new x waits in vx because the new y still needs the old x.
    const double vx = ux * cs - uy * sn;
    uy = ux * sn + uy * cs;
    ux = vx;
    const Point2 next{c.x + r * ux, c.y + r * uy};
    out(previous, next);
    previous = next;
  }
}

template <class Stroke>
void strokes_of(const sheet::SheetShape& shape, Stroke&& stroke) {
  if (const auto* l = std::get_if<SheetLine>(&shape)) {
    stroke(l->a, l->b);
  } else if (const auto* p = std::get_if<SheetPolyline>(&shape)) {
    for (std::size_t i = 1; i < p->pts.size(); ++i) stroke(p->pts[i - 1], p->pts[i]);
    // With two points the closing piece would only retrace the first one.
    if (p->closed && p->pts.size() > 2) stroke(p->pts.back(), p->pts.front());
  } else if (const auto* a = std::get_if<SheetArc>(&shape)) {
    arc_pieces(a->c, a->r, a->start, a->sweep, stroke);
  } else if (const auto* c = std::get_if<SheetCircle>(&shape)) {
    arc_pieces(c->c, c->r, 0.0, 360.0, stroke);
  }
}

}  // namespace

// Takes the bounds of the four turned corners; (c, s) points along and (-s, c) across to the left.
// From (0, 0) at 90 degrees, 0 to 10 along and 0 to 3.5 across give x from -3.5 to 0 and y from 0
// to 10.
SheetRect turned_box(Point2 origin, double rotation, double along0, double along1, double across0, double across1) {
  const double c = std::cos(rotation * kRadiansPerDegree);
  const double s = std::sin(rotation * kRadiansPerDegree);
  SheetRect box{origin.x, origin.y, origin.x, origin.y};
  bool first = true;
  for (const double k : {along0, along1}) {
    for (const double h : {across0, across1}) {
      const Point2 p{origin.x + k * c - h * s, origin.y + k * s + h * c};
      // The box starts from the first corner, not from the origin, which may lie outside the
      // rectangle.
      if (first) {
        box = {p.x, p.y, p.x, p.y};
        first = false;
      } else {
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
      }
    }
  }
  return box;
}

// The anchor only shifts where the text starts along its baseline: a middle-anchored text 20 wide
// runs from -10 to 10 around p.
SheetRect text_box(const SheetText& text) {
  const double w = sheet::text_width(text.text, text.h, text.bold);
  const double start = text.anchor == sheet::TextAnchor::Start ? 0.0
                       : text.anchor == sheet::TextAnchor::Middle ? -w / 2.0
                                                                  : -w;
  return turned_box(text.p, text.rot, start, start + w, 0.0, text.h);
}

SheetRect grown(const SheetRect& box, double by) { return {box.x0 - by, box.y0 - by, box.x1 + by, box.y1 + by}; }

// Each axis narrows the part [t0, t1] of the segment that can be inside. From (0, 0) to (10, 10)
// with a box of x 4 to 6 and y 2 to 5, x leaves 0.4 to 0.6 and y cuts that to 0.4 to 0.5, so they
// meet. A segment of zero length works as a point test.
bool segment_meets_box(Point2 a, Point2 b, const SheetRect& box) {
  // Clip the segment's parameter range to the box's slabs.
  double t0 = 0.0;
  double t1 = 1.0;
  const double d[2] = {b.x - a.x, b.y - a.y};
  const double p[2] = {a.x, a.y};
  const double lo[2] = {box.x0, box.y0};
  const double hi[2] = {box.x1, box.y1};
  for (int k = 0; k < 2; ++k) {
    // Parallel to this pair of edges: there is nothing to divide by, so the segment lies between
    // them for its whole length or misses.
    if (d[k] == 0.0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double ta = (lo[k] - p[k]) / d[k];
    double tb = (hi[k] - p[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    // Equality passes, so touching an edge or a corner counts as meeting.
    if (t0 > t1) return false;
  }
  return true;
}

// The sign of side() tells on which side of the line pq the point r lies. The segments cross
// properly when each has its ends strictly on opposite sides of the other: for (0,0)-(4,4) and
// (0,4)-(4,0) the sides are -16, 16 and 16, -16.
bool segments_cross(Point2 a, Point2 b, Point2 c, Point2 d) {
  const auto side = [](Point2 p, Point2 q, Point2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double d1 = side(c, d, a);
  const double d2 = side(c, d, b);
  const double d3 = side(a, b, c);
  const double d4 = side(a, b, d);
  if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0))) {
    return true;
  }
  // Only a range check, so it holds just for a point already known to be on the line, that is,
  // with a side of zero. It settles ends that touch and collinear segments, which share a point
  // only if their ranges overlap.
  const auto on = [](Point2 p, Point2 q, Point2 r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  return (d1 == 0.0 && on(c, d, a)) || (d2 == 0.0 && on(c, d, b)) || (d3 == 0.0 && on(a, b, c)) ||
         (d4 == 0.0 && on(a, b, d));
}

// A width of 420 gives ceil(452 / 8) + 1 = 58 columns, and a negative size counts as zero. The
// cell lists use columns_ and rows_, so those must stay declared before them in the class.
Occupancy::Occupancy(double width, double height)
    : origin_x_(-kGridMargin),
      origin_y_(-kGridMargin),
      columns_(static_cast<std::size_t>(std::ceil((std::max(width, 0.0) + 2.0 * kGridMargin) / kCell)) + 1),
      rows_(static_cast<std::size_t>(std::ceil((std::max(height, 0.0) + 2.0 * kGridMargin) / kCell)) + 1),
      box_cells_(columns_ * rows_),
      segment_cells_(columns_ * rows_) {}


// Ids are positions in owners_ plus one, which keeps 0 for no owner; they stay valid because names
// are only appended. The colon keeps ("ab", "c") apart from ("a", "bc").
OwnerId Occupancy::owner(std::string_view kind, std::string_view id) {
  std::string key;
  key.reserve(kind.size() + 1 + id.size());
  key.append(kind).append(1, ':').append(id);
  const auto it = std::find(owners_.begin(), owners_.end(), key);
  if (it != owners_.end()) return static_cast<OwnerId>(it - owners_.begin()) + 1;
  owners_.push_back(std::move(key));
  view_owners_.push_back(kind == "view");
  return static_cast<OwnerId>(owners_.size());
}


// Lists the box in each cell it covers. cell_x and cell_y clamp to the grid, so a box off the
// paper lands in border cells, where a query out there looks too.
void Occupancy::add_box(const SheetRect& box, OwnerId owner) {
  if (box_cells_.empty()) return;
  const auto index = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back({box, owner});
  // Stamps grow in step with the entries and share their index; 0 means not yet tested, as queries
  // are numbered from 1.
  box_stamps_.push_back(0);
  const std::size_t i0 = cell_x(box.x0);
  const std::size_t i1 = cell_x(box.x1);
  const std::size_t j1 = cell_y(box.y1);
  for (std::size_t j = cell_y(box.y0); j <= j1; ++j) {
    for (std::size_t i = i0; i <= i1; ++i) box_cells_[j * columns_ + i].push_back(index);
  }
}

void Occupancy::add_segment(Point2 a, Point2 b, OwnerId owner) {
  if (segment_cells_.empty()) return;
  const auto index = static_cast<std::uint32_t>(segments_.size());
  segments_.push_back({a, b, owner});
  segment_stamps_.push_back(0);
  // The cells of the segment's box; of a box wider than two cells both
  // ways, only those the segment passes through.
  const SheetRect span = bounds_of(a, b);
  const std::size_t i0 = cell_x(span.x0);
  const std::size_t i1 = cell_x(span.x1);
  const std::size_t j0 = cell_y(span.y0);
  const std::size_t j1 = cell_y(span.y1);
  // Up to two cells one way, filing in the whole span costs little. A longer slanted segment is
  // tested cell by cell: from (0, 0) to (80, 80) it enters 31 of 121 cells, counting those touched
  // at a corner.
  const bool thin = i1 - i0 < 2 || j1 - j0 < 2;
  for (std::size_t j = j0; j <= j1; ++j) {
    for (std::size_t i = i0; i <= i1; ++i) {
      const double x0 = origin_x_ + static_cast<double>(i) * kCell;
      const double y0 = origin_y_ + static_cast<double>(j) * kCell;
      // A border cell also stands for what lies beyond the grid, so its own square cannot tell
      // whether the segment belongs there.
      const bool edge_cell = i == 0 || j == 0 || i + 1 == columns_ || j + 1 == rows_;
      if (thin || edge_cell || segment_meets_box(a, b, {x0, y0, x0 + kCell, y0 + kCell})) {
        segment_cells_[j * columns_ + i].push_back(index);
      }
    }
  }
}

// Looks for a marked pixel under the box, a word of 64 pixels at a time. The extent is checked
// first so that a distant box does not cause the raster to be drawn; the negated comparison also
// turns away NaN.
bool Occupancy::Raster::any_in(const SheetRect& box) const {
  if (!(box.x0 <= extent.x1 + kPixel && box.x1 >= extent.x0 - kPixel && box.y0 <= extent.y1 + kPixel &&
        box.y1 >= extent.y0 - kPixel)) {
    return false;
  }
  if (!drawn) draw();
  const double lx = (box.x0 - x0) / kPixel;
  const double ly = (box.y0 - y0) / kPixel;
  const double hx = (box.x1 - x0) / kPixel;
  const double hy = (box.y1 - y0) / kPixel;
  // Must come before the casts: a negative value cannot be converted to an unsigned index.
  if (!(hx >= 0.0 && hy >= 0.0 && lx < static_cast<double>(columns) && ly < static_cast<double>(rows))) return false;
  const std::size_t i0 = lx > 0.0 ? static_cast<std::size_t>(lx) : 0;
  const std::size_t j0 = ly > 0.0 ? static_cast<std::size_t>(ly) : 0;
  const std::size_t i1 = std::min(static_cast<std::size_t>(hx), columns - 1);
  const std::size_t j1 = std::min(static_cast<std::size_t>(hy), rows - 1);
  for (std::size_t j = j0; j <= j1; ++j) {
    const std::uint64_t* row = bits.data() + j * words;
    for (std::size_t w = i0 / 64; w <= i1 / 64; ++w) {
      std::uint64_t mask = ~std::uint64_t{0};
      // The first and last words keep only the columns asked for: for columns 70 to 130, word 1
      // keeps bits 6 to 63 and word 2 bits 0 to 2. A last column on bit 63 needs no cut, and
      // shifting by 64 would be undefined.
      if (w == i0 / 64) mask &= ~std::uint64_t{0} << (i0 % 64);
      if (w == i1 / 64 && i1 % 64 != 63) mask &= (std::uint64_t{1} << (i1 % 64 + 1)) - 1;
      if ((row[w] & mask) != 0) return true;
    }
  }
  return false;
}

// Samples the segment at steps of at most one pixel: 10 mm gives 21 points 0.5 mm apart. Equal
// ends give a single sample.
bool Occupancy::Raster::any_on(Point2 a, Point2 b) const {
  if (!segment_meets_box(a, b, grown(extent, kPixel))) return false;
  if (!drawn) draw();
  const double len = core::distance(a, b);
  const auto n = static_cast<std::size_t>(std::min(std::ceil(len * kInversePixel), 1e7));
  for (std::size_t k = 0; k <= n; ++k) {
    const double t = n == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(n);
    const Point2 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    const double cx = (p.x - x0) / kPixel;
    const double cy = (p.y - y0) / kPixel;
    // A sample off the raster is skipped rather than ending the search, as the segment may enter
    // further on.
    if (!(cx >= 0.0 && cy >= 0.0)) continue;
    const auto i = static_cast<std::size_t>(cx);
    const auto j = static_cast<std::size_t>(cy);
    if (i >= columns || j >= rows) continue;
    if ((bits[j * words + i / 64] >> (i % 64)) & 1U) return true;
  }
  return false;
}

void Occupancy::add_view_items(const std::vector<sheet::SheetItem>& items, std::size_t first, std::size_t last,
                               OwnerId view) {
  // The extent now (a circle's or an arc's whole square); the strokes when
  // a query first reaches it.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Starts inside out, so that the first point taken sets all four sides.
  SheetRect extent{kInf, kInf, -kInf, -kInf};
  const auto take = [&](Point2 p, double r) {
    extent = {std::min(extent.x0, p.x - r), std::min(extent.y0, p.y - r), std::max(extent.x1, p.x + r),
              std::max(extent.y1, p.y + r)};
  };
  bool strokes = false;
  last = std::min(last, items.size());
  for (std::size_t i = first; i < last; ++i) {
    const auto& shape = items[i].shape;
    if (const auto* t = std::get_if<SheetText>(&shape)) {
      if (!t->text.empty()) add_box(text_box(*t), view);
    } else if (const auto* l = std::get_if<SheetLine>(&shape)) {
      take(l->a, 0.0);
      take(l->b, 0.0);
      strokes = true;
    } else if (const auto* p = std::get_if<SheetPolyline>(&shape)) {
      for (const Point2 q : p->pts) take(q, 0.0);
      strokes = strokes || !p->pts.empty();
    } else if (const auto* a = std::get_if<SheetArc>(&shape)) {
      take(a->c, std::fabs(a->r));
      strokes = true;
    } else if (const auto* c = std::get_if<SheetCircle>(&shape)) {
      take(c->c, std::fabs(c->r));
      strokes = true;
    }
  }
  if (!strokes) return;
  // Infinite or oversized extents would give a bitmap that cannot be allocated sensibly.
  if (!(std::isfinite(extent.x0) && std::isfinite(extent.y0) && std::isfinite(extent.x1) && std::isfinite(extent.y1) &&
        extent.x1 - extent.x0 <= kMaxRasterSize && extent.y1 - extent.y0 <= kMaxRasterSize)) {
    // Not a view's worth of line work: kept exactly instead.
    for (std::size_t i = first; i < last; ++i) {
      // The first pass has already filed the texts as boxes.
      if (std::holds_alternative<SheetText>(items[i].shape)) continue;
      strokes_of(items[i].shape, [&](Point2 a, Point2 b) { add_segment(a, b, view); });
    }
    return;
  }
  // The raster points to the vector object itself, so that object must stay in place and alive
  // until the last query.
  rasters_.push_back({.owner = view, .extent = extent, .items = &items, .first = first, .last = last});
}

void Occupancy::Raster::draw() const {
  drawn = true;
  x0 = extent.x0 - kPixel;
  y0 = extent.y0 - kPixel;
  // One spare pixel before the strokes and room for the far edge: 10 mm gives 23 columns and its
  // right end falls in column 21. A view of zero width still gets three.
  columns = static_cast<std::size_t>(std::ceil((extent.x1 - extent.x0) * kInversePixel)) + 3;
  rows = static_cast<std::size_t>(std::ceil((extent.y1 - extent.y0) * kInversePixel)) + 3;
  words = (columns + 63) / 64;
  bits.assign(words * rows, 0);
  // Samples step in fixed point (16 bits of a pixel), so that each costs
  // a few integer operations.
  constexpr double kFixed = 65536.0;
  const auto cols = static_cast<std::int64_t>(columns);
  const auto row_count = static_cast<std::int64_t>(rows);
  const auto mark_fixed = [&](std::int64_t fx, std::int64_t fy) {
    const std::int64_t i = fx >> 16;
    const std::int64_t j = fy >> 16;
    if (i < 0 || j < 0 || i >= cols || j >= row_count) return;
    const auto column = static_cast<std::size_t>(i);
    bits[static_cast<std::size_t>(j) * words + column / 64] |= std::uint64_t{1} << (column % 64);
  };
  const auto mark = [&](double x, double y) {
    // Tested as doubles, since NaN or a huge value must not reach the integer conversion.
    if (!(x >= 0.0 && y >= 0.0 && x < static_cast<double>(cols) && y < static_cast<double>(row_count))) return;
    mark_fixed(static_cast<std::int64_t>(x * kFixed), static_cast<std::int64_t>(y * kFixed));
  };
  // From one point to the next in pixel units; the first point is marked
  // by the caller (a polyline's points are each marked once).
  const auto run = [&](double ax, double ay, double bx, double by) {
    // The longer axis sets the step count, so no step exceeds a pixel: 10 across and 4 up take 10
    // steps of 65536 and 26214. Truncation loses less than 1/65536 pixel a step, under an eighth
    // of a pixel over the 8000 of the widest raster.
    const double dx = bx - ax;
    const double dy = by - ay;
    const double span = std::max(std::fabs(dx), std::fabs(dy));
    if (span <= 1.0) {  // a piece of a fine polyline: its end does
      mark(bx, by);
      return;
    }
    const double n = std::ceil(span);
    // Both ends inside the raster (its extent holds every stroke).
    if (!(n < kMaxSamples) || !(ax >= 0.0 && ay >= 0.0 && bx >= 0.0 && by >= 0.0)) return;
    const auto steps = static_cast<std::int64_t>(n);
    std::int64_t fx = static_cast<std::int64_t>(ax * kFixed);
    std::int64_t fy = static_cast<std::int64_t>(ay * kFixed);
    const std::int64_t sx = steps == 0 ? 0 : static_cast<std::int64_t>(dx / n * kFixed);
    const std::int64_t sy = steps == 0 ? 0 : static_cast<std::int64_t>(dy / n * kFixed);
    for (std::int64_t k = 1; k <= steps; ++k) {
      fx += sx;
      fy += sy;
      mark_fixed(fx, fy);
    }
  };
  const auto px = [&](Point2 p) { return std::pair{(p.x - x0) * kInversePixel, (p.y - y0) * kInversePixel}; };
  const auto line = [&](Point2 a, Point2 b) {
    const auto [ax, ay] = px(a);
    const auto [bx, by] = px(b);
    mark(ax, ay);
    run(ax, ay, bx, by);
  };
  // Marks points at most a pixel of arc apart, without chords: a circle of radius 5 mm is 10
  // pixels, so it takes 63 steps.
  const auto arc = [&](Point2 c, double radius, double start, double sweep) {
    const double rad = std::fabs(radius) * kInversePixel;
    const double turn = std::min(std::fabs(sweep), 360.0) * kRadiansPerDegree;
    const double n = std::ceil(rad * turn);
    if (!(n < kMaxSamples)) return;
    // At least one step, so that a zero radius or sweep still marks its point without dividing by
    // zero.
    const auto steps = std::max<std::size_t>(static_cast<std::size_t>(n), 1);
    const double step = (sweep < 0.0 ? -turn : turn) / static_cast<double>(steps);
    const double cs = std::cos(step);
    const double sn = std::sin(step);
    double ux = std::cos(start * kRadiansPerDegree);
    double uy = std::sin(start * kRadiansPerDegree);
    const double cx = (c.x - x0) * kInversePixel;
    const double cy = (c.y - y0) * kInversePixel;
    for (std::size_t k = 0; k <= steps; ++k) {
      mark(cx + rad * ux, cy + rad * uy);
      const double vx = ux * cs - uy * sn;
      uy = ux * sn + uy * cs;
      ux = vx;
    }
  };
  for (std::size_t n = first; n < last && n < items->size(); ++n) {
    const auto& shape = (*items)[n].shape;
    if (const auto* l = std::get_if<SheetLine>(&shape)) {
      line(l->a, l->b);
    } else if (const auto* p = std::get_if<SheetPolyline>(&shape)) {
      if (p->pts.empty()) continue;
      auto [x, y] = px(p->pts.front());
      mark(x, y);
      for (std::size_t i = 1; i < p->pts.size(); ++i) {
        const auto [nx, ny] = px(p->pts[i]);
        run(x, y, nx, ny);
        x = nx;
        y = ny;
      }
      // The same closing rule as in strokes_of, so that both ways of keeping a view hold the same
      // outline.
      if (p->closed && p->pts.size() > 2) {
        const auto [fx, fy] = px(p->pts.front());
        run(x, y, fx, fy);
      }
    } else if (const auto* a = std::get_if<SheetArc>(&shape)) {
      arc(a->c, a->r, a->start, a->sweep);
    } else if (const auto* c = std::get_if<SheetCircle>(&shape)) {
      arc(c->c, c->r, 0.0, 360.0);
    }
  }
}

void item_strokes(const sheet::SheetShape& shape, const std::function<void(Point2, Point2)>& stroke) {
  strokes_of(shape, stroke);
}

void Occupancy::add_items(std::span<const sheet::SheetItem> items, OwnerId owner) {
  for (const auto& item : items) {
    if (const auto* t = std::get_if<SheetText>(&item.shape)) {
      if (!t->text.empty()) add_box(text_box(*t), owner);
      continue;
    }
    strokes_of(item.shape, [&](Point2 a, Point2 b) { add_segment(a, b, owner); });
  }
}

// When the 32-bit counter wraps to 0, old stamps could equal new query numbers and hide entries,
// so all are cleared and numbering restarts at 1.
void Occupancy::next_query() const {
  ++query_;
  if (query_ != 0) return;
  std::fill(box_stamps_.begin(), box_stamps_.end(), 0);
  std::fill(segment_stamps_.begin(), segment_stamps_.end(), 0);
  query_ = 1;
}

// Calls visit on the boxes listed in the area's cells until one returns true. The stamp lets a box
// listed in several cells be tested once per query; visit must not start another grid query, which
// would change query_ midway.
template <class Visit>
bool Occupancy::any_box_in(const SheetRect& area, Visit&& visit) const {
  if (box_cells_.empty() || boxes_.empty()) return false;
  next_query();
  const std::size_t i0 = cell_x(area.x0);
  const std::size_t i1 = cell_x(area.x1);
  const std::size_t j1 = cell_y(area.y1);
  const auto test = [&](std::uint32_t index) {
    if (box_stamps_[index] == query_) return false;
    box_stamps_[index] = query_;
    return visit(boxes_[index]);
  };
  for (std::size_t j = cell_y(area.y0); j <= j1; ++j) {
    for (std::size_t i = i0; i <= i1; ++i) {
      const std::size_t cell = j * columns_ + i;
      for (const std::uint32_t index : box_cells_[cell]) {
        if (test(index)) return true;
      }
    }
  }
  return false;
}

// The counterpart for segments. A stroke that meets the area has a point there, and add_segment
// filed it under that point's cell, so the scan comes across it.
template <class Visit>
bool Occupancy::any_segment_in(const SheetRect& area, Visit&& visit) const {
  if (segment_cells_.empty() || segments_.empty()) return false;
  next_query();
  const std::size_t i0 = cell_x(area.x0);
  const std::size_t i1 = cell_x(area.x1);
  const std::size_t j1 = cell_y(area.y1);
  const auto test = [&](std::uint32_t index) {
    if (segment_stamps_[index] == query_) return false;
    segment_stamps_[index] = query_;
    return visit(segments_[index]);
  };
  for (std::size_t j = cell_y(area.y0); j <= j1; ++j) {
    for (std::size_t i = i0; i <= i1; ++i) {
      const std::size_t cell = j * columns_ + i;
      for (const std::uint32_t index : segment_cells_[cell]) {
        if (test(index)) return true;
      }
    }
  }
  return false;
}

// The clearance widens the box before all three tests: a box from x = 10 to 30 with clearance 1 is
// blocked by another owner's segment at x = 31, since touching counts. Asking as owner 0 passes
// over the entries filed under 0.
bool Occupancy::box_free(const SheetRect& box, OwnerId owner, double clearance) const {
  const SheetRect area = grown(box, clearance);
  if (any_box_in(area, [&](const Box& b) { return b.owner != owner && boxes_overlap(b.r, area); })) return false;
  for (const Raster& r : rasters_) {
    if (r.owner != owner && r.any_in(area)) return false;
  }
  return !any_segment_in(area, [&](const Segment& s) { return s.owner != owner && segment_meets_box(s.a, s.b, area); });
}

// Asks only the text boxes and the rasters; segments in the grid do not block a line.
bool Occupancy::segment_free(Point2 a, Point2 b, OwnerId owner, OwnerId home_view) const {
  const SheetRect span = bounds_of(a, b);
  if (any_box_in(span, [&](const Box& box) {
        // Shrunk so that a line may end on or run along the edge of a text's box.
        return box.owner != owner && segment_meets_box(a, b, shrunk_for_touch(box.r));
      })) {
    return false;
  }
  for (const Raster& r : rasters_) {
    if (r.owner != home_view && r.owner != owner && r.any_on(a, b)) return false;
  }
  return true;
}

}  // namespace lv::drawing::layout
