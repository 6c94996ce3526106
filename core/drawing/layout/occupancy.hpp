#pragma once
// What a sheet already holds, for placing labels where nothing else is: the
// boxes of its texts and the strokes of its lines, arcs, circles and
// outlines, each with the owner that drew it (a dimension, an annotation, a
// view, or none for the frame and title block). A label never collides
// with its own owner's strokes.
//
// Texts and the strokes of dimensions, annotations and the frame are kept
// exactly, in a grid of 8 mm cells so that a candidate asks only its
// neighbourhood. A view's strokes, most of what a sheet holds, are drawn
// into a raster of 0.5 mm pixels over the view's own extent: a label box
// that meets a marked pixel meets the view's line work (to within a pixel,
// which only adds air).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/placement.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::layout {

using core::Point2;

// 0 stands for no owner (the frame and the title block).
using OwnerId = std::uint32_t;

// The box of a text item from its baseline to its cap height, turned with
// it and taken axis-aligned.
[[nodiscard]] SheetRect text_box(const sheet::SheetText& text);
// The box of the rectangle from `along0` to `along1` along the direction
// `rotation` degrees from +x through `origin`, and from `across0` to
// `across1` to its left, taken axis-aligned.
[[nodiscard]] SheetRect turned_box(Point2 origin, double rotation, double along0, double along1, double across0,
                                   double across1);
[[nodiscard]] SheetRect grown(const SheetRect& box, double by);
// Whether the segment has a point inside the box or on its edges.
[[nodiscard]] bool segment_meets_box(Point2 a, Point2 b, const SheetRect& box);
// Whether two segments share a point.
[[nodiscard]] bool segments_cross(Point2 a, Point2 b, Point2 c, Point2 d);
// Calls `stroke(a, b)` for every straight piece of the item's strokes (arcs
// and circles as chords at most 0.1 mm off the curve); texts and fills give
// none.
void item_strokes(const sheet::SheetShape& shape, const std::function<void(Point2, Point2)>& stroke);

class Occupancy {
 public:
  Occupancy() = default;
  Occupancy(double width, double height);

  // The owner of a dimension, an annotation or a view ("view"): one id per
  // name.
  OwnerId owner(std::string_view kind, std::string_view id);

  void add_box(const SheetRect& box, OwnerId owner);
  void add_segment(Point2 a, Point2 b, OwnerId owner);
  // Every text of the items as a box, every stroke as segments; fills add
  // nothing.
  void add_items(std::span<const sheet::SheetItem> items, OwnerId owner);
  // A view's items, items[first, last): texts as boxes, strokes into the
  // view's raster, which is drawn when a query first reaches its extent
  // (most views are never reached by more than a few labels' searches).
  // The items are found by their indices: the list may grow, those items
  // must stay as they are until the last query.
  void add_view_items(const std::vector<sheet::SheetItem>& items, std::size_t first, std::size_t last, OwnerId view);

  // Whether the box, grown by `clearance`, meets no box, no segment and no
  // view stroke of another owner.
  [[nodiscard]] bool box_free(const SheetRect& box, OwnerId owner, double clearance = 0.0) const;
  // Whether the segment meets no box of another owner and crosses no
  // stroke of a view other than `home_view` (a dimension's lines may cross
  // its own view's, never another's).
  [[nodiscard]] bool segment_free(Point2 a, Point2 b, OwnerId owner, OwnerId home_view = 0) const;

 private:
  struct Segment {
    Point2 a;
    Point2 b;
    OwnerId owner;
  };
  struct Box {
    SheetRect r;
    OwnerId owner;
  };
  // A view's strokes as marked pixels, rows of 64-bit words, drawn on
  // first use from the items it was given.
  struct Raster {
    OwnerId owner = 0;
    SheetRect extent{};  // of the strokes
    const std::vector<sheet::SheetItem>* items = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
    mutable bool drawn = false;
    mutable double x0 = 0.0;
    mutable double y0 = 0.0;
    mutable std::size_t columns = 0;
    mutable std::size_t rows = 0;
    mutable std::size_t words = 0;  // per row
    mutable std::vector<std::uint64_t> bits;
    void draw() const;
    [[nodiscard]] bool any_in(const SheetRect& box) const;
    [[nodiscard]] bool any_on(Point2 a, Point2 b) const;
  };
  static constexpr double kCell = 8.0;
  static constexpr double kInverseCell = 1.0 / kCell;

  std::size_t cell_x(double x) const {
    const double c = (x - origin_x_) * kInverseCell;
    if (!(c >= 1.0)) return 0;  // NaN too
    return c >= static_cast<double>(columns_ - 1) ? columns_ - 1 : static_cast<std::size_t>(c);
  }
  std::size_t cell_y(double y) const {
    const double c = (y - origin_y_) * kInverseCell;
    if (!(c >= 1.0)) return 0;
    return c >= static_cast<double>(rows_ - 1) ? rows_ - 1 : static_cast<std::size_t>(c);
  }
  template <class Visit>
  bool any_box_in(const SheetRect& area, Visit&& visit) const;
  template <class Visit>
  bool any_segment_in(const SheetRect& area, Visit&& visit) const;
  void next_query() const;

  double origin_x_ = 0.0;
  double origin_y_ = 0.0;
  std::size_t columns_ = 0;
  std::size_t rows_ = 0;
  // Per cell, the boxes and the segments that reach into it.
  std::vector<std::vector<std::uint32_t>> box_cells_;
  std::vector<std::vector<std::uint32_t>> segment_cells_;
  std::vector<Box> boxes_;
  std::vector<Segment> segments_;
  std::vector<Raster> rasters_;
  std::vector<std::string> owners_;
  std::vector<bool> view_owners_;  // by owner id - 1
  // Per entry, the number of the last query that tested it.
  mutable std::vector<std::uint32_t> box_stamps_;
  mutable std::vector<std::uint32_t> segment_stamps_;
  mutable std::uint32_t query_ = 0;
};

}  // namespace lv::drawing::layout
