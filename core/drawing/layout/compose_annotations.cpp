// Sheet composition, annotation stage: notes, hole callouts, centre lines
// and marks, datum symbols, feature control frames, surface finish
// symbols, BOM tables and balloons of this sheet, in document order.
// Symbols without a position are placed clear of the placement obstacles,
// which every automatic placement extends.

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/layout/balloons.hpp"
#include "core/drawing/layout/composer.hpp"
#include "core/drawing/layout/dimension_labels.hpp"
#include "core/drawing/layout/hole_callout.hpp"
#include "core/drawing/layout/symbols.hpp"
#include "core/drawing/layout/title_cells.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;
using sheet::LayoutItem;
using sheet::SheetLayer;
using sheet::TextAnchor;

// Far beyond any sheet, so that the margin obstacles act as half planes.
constexpr double kFar = 100000.0;
// The 10 mm frame inset plus 1 mm of air.
constexpr double kMarginBox = 11.0;
constexpr double kNoteHeight = 3.5;
constexpr double kNoteLineSpacing = 1.6;
constexpr Point2 kNoteDefault{20.0, 20.0};
constexpr double kSameRadius = 1e-6;
// Cosine of the angle between two axes; about 0.08 degrees still counts as parallel.
constexpr double kParallelAxis = 0.999999;
constexpr double kSamePoint = 1e-6;
constexpr double kCalloutLineSpacing = 5.6;
constexpr double kCalloutTextHeight = 3.5;
constexpr double kShoulder = 2.0;
constexpr double kShoulderText = 2.8;
constexpr double kSymbolTop = 2.975;
constexpr double kSymbolWidth = 2.8;
constexpr double kMinMarkHalf = 1.5;
constexpr double kMarkOverhang = 3.0;
constexpr double kCenterlineOverhang = 3.0;
// These fractions say how far along the referenced edge a symbol attaches. A datum at 0.25 and a
// frame at 0.75 on one straight edge therefore start their leaders at different points.
constexpr double kDatumFraction = 0.25;
constexpr double kSurfaceFraction = 0.5;
constexpr double kBalloonFraction = 0.5;
constexpr double kFrameFraction = 0.75;
constexpr double kGrow = 2.0;
// Together with steps of kGrow this limits the walk out of a view to 200 mm.
constexpr int kMaxStandoffMoves = 100;
// The upper edge of the title block: 10 mm inset plus 40 mm height.
constexpr double kTitleBlockTop = 50.0;
constexpr double kTableRow = 6.0;

using Failure = std::optional<std::string>;


// The lines of a text: split at line feeds, a carriage return before a
// line feed dropped, no line after a final line feed.
std::vector<std::string> text_lines(std::string_view text) {
  // "a\r\n\nb\n" gives "a", "" and "b". Empty lines in the middle are kept so that callers can
  // keep their spacing, and an empty text gives no lines at all.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return lines;
}


bool blank(const std::optional<std::string>& text) {
  return !text || core::trim_unicode_white_space(*text).empty();
}

// Goes through push_item one by one, like direct drawing, so that the tags set on the builder
// apply. The items are moved out, so the vector must not be used afterwards.
void push_items(sheet::LayoutBuilder& b, std::vector<LayoutItem>& items) {
  for (auto& item : items) b.push_item(std::move(item));
}

// Carries the stage's state across annotations. build_obstacles runs first, then
// place_automatic_balloons, and only then draw for each annotation. A null bom means that there is
// no bill of materials.
struct Stage {
  Composer& c;
  const BillOfMaterials* bom;
  BomStructure numbering;
  // Centres by annotation id, filled before anything is drawn and read by balloon.
  std::map<std::string, Point2, std::less<>> auto_balloons;

  sheet::LayoutBuilder& b() { return c.builder; }

  std::optional<std::size_t> view_of(const Annotation& a) const {
    // None both for an annotation without a view and for one whose view isn't drawn on this sheet,
    // so the two cases share the "need a view" messages.
    return a.view ? c.drawn_index(*a.view) : std::nullopt;
  }

  // ---- Placement obstacles ----

  SheetTable table_of(const Annotation& a) const {
    // Dereferences bom, so callers check it for null first.
    return build_bom_table(*bom, a.structure.value_or(BomStructure::Top), a);
  }
  // Top-right corner of a table of height h.
  Point2 table_corner(const Annotation& a, double h) const {
    // Without a position the table stands on the title block against the right border. Nine rows
    // and the header are 60 mm high, which puts the corner at y = 110 and the bottom at 50.
    return a.position ? *a.position : Point2{c.width - 10.0, kTitleBlockTop + h};
  }

  // Collects what automatic symbols have to avoid, in sheet mm. All of it is gathered before the
  // first annotation is drawn, so a symbol also keeps off tables and positioned balloons that come
  // later in document order.
  void build_obstacles() {
    auto& o = c.obstacles;
    for (std::size_t i = 0; i < c.layout.views.size(); ++i) o.push_back(c.view_box(i));
    const double w = c.width;
    const double h = c.height;
    // Four strips that cover everything within 11 mm of a sheet edge and beyond it.
    o.push_back({-kFar, -kFar, kMarginBox, kFar});
    o.push_back({w - kMarginBox, -kFar, kFar, kFar});
    o.push_back({-kFar, -kFar, kFar, kMarginBox});
    o.push_back({-kFar, h - kMarginBox, kFar, kFar});
    // The title block with 2 mm of air to its left and above.
    o.push_back({w - 192.0, 10.0, w - 10.0, 52.0});
    for (const auto& a : c.doc.annotations) {
      if (a.type != AnnotationKind::BomTable || bom == nullptr || annotation_sheet_id(c.doc, a) != c.sheet_id) continue;
      const SheetTable table = table_of(a);
      const auto widths = table_column_widths(table.headers, table.rows);
      double tw = 0.0;
      for (const double x : widths) tw += x;
      // One row more than the data, for the header. The size has to match what bom_table draws, or
      // the reserved area would be wrong.
      const double th = kTableRow * (static_cast<double>(table.rows.size()) + 1.0);
      const Point2 r = table_corner(a, th);
      // The corner is the top right one, so the table extends to the left and down from it.
      o.push_back({r.x - tw - 2.0, r.y - th - 2.0, r.x + 2.0, r.y + 2.0});
    }
    for (const auto& [id, anchor] : c.label_anchors) {
      const double lw = anchor.width;
      const Point2 p = anchor.point;
      // The anchor is the middle of the text's baseline. A level label of width 20 at (100, 50)
      // blocks 89 to 111 across and 48.5 to 55 up; a turned one has its height towards smaller x
      // instead.
      if (std::fabs(anchor.rotation) < 45.0) {
        o.push_back({p.x - lw / 2.0 - 1.0, p.y - 1.5, p.x + lw / 2.0 + 1.0, p.y + 5.0});
      } else {
        o.push_back({p.x - 5.0, p.y - lw / 2.0 - 1.0, p.x + 1.5, p.y + lw / 2.0 + 1.0});
      }
    }
    for (const auto& v : c.layout.views) {
      if (!v.label) continue;
      const double lw = sheet::text_width(*v.label, 3.5);
      const double cx = (v.min.x + v.max.x) / 2.0;
      // The strip for the view label, centred 2.5 to 8 mm below the view box.
      o.push_back({cx - lw / 2.0 - 1.0, v.min.y - 8.0, cx + lw / 2.0 + 1.0, v.min.y - 2.5});
    }
    for (const auto& a : c.doc.annotations) {
      // Only balloons with a position of their own. The automatic ones are added once they have
      // been placed.
      if (a.type != AnnotationKind::Balloon || !a.position || annotation_sheet_id(c.doc, a) != c.sheet_id) continue;
      const auto drawn = view_of(a);
      if (!drawn) continue;
      const auto text = balloon_text(bom, numbering, a);
      // A balloon without a text fails when it is drawn, so it reserves no room here.
      if (!text) continue;
      const double r = balloon_radius(*text);
      // Balloon positions are given in the view and have to be converted to sheet mm.
      const Point2 p = to_sheet(c.placement(*drawn), *a.position);
      o.push_back({p.x - r - 0.5, p.y - r - 0.5, p.x + r + 0.5, p.y + r + 0.5});
    }
  }

  // Places all automatic balloons of a view together, since they share one ring. Each view's
  // balloons become obstacles for the views after it and for every symbol placed later.
  void place_automatic_balloons() {
    for (std::size_t i = 0; i < c.layout.views.size(); ++i) {
      auto candidates = view_balloons(c.doc, c.sheet_id, c.layout.views[i].id, c.laid_out(i), bom, numbering);
      if (candidates.empty()) continue;
      // Sorted by item number, then by id, so the order of the requests follows the numbers shown
      // and not the order of the document.
      std::stable_sort(candidates.begin(), candidates.end(), [](const ViewBalloon& x, const ViewBalloon& y) {
        const int order = compare_item_numbers(x.text, y.text);
        return order != 0 ? order < 0 : x.id < y.id;
      });
      std::vector<BalloonRequest> requests;
      requests.reserve(candidates.size());
      for (const auto& cand : candidates) requests.push_back({cand.anchor, cand.radius});
      const auto centres = place_balloons(requests, c.view_box(i), c.obstacles, c.context.balloons);
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        const double r = candidates[k].radius + 0.5;
        // Centres come back in request order, so index k links a centre to its candidate.
        const Point2 p = centres[k];
        c.obstacles.push_back({p.x - r, p.y - r, p.x + r, p.y + r});
        auto_balloons.emplace(candidates[k].id, p);
      }
    }
  }

  // ---- The kinds ----

  Failure note(const Annotation& a) {
    // A note without text draws nothing and counts as success. The position of a note is in sheet
    // mm, not in view coordinates as for the symbols.
    if (!a.text) return std::nullopt;
    const Point2 at = a.position.value_or(kNoteDefault);
    const double h = a.height.value_or(kNoteHeight);
    const auto lines = text_lines(*a.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An empty line is not drawn but still counts in i. At height 3.5 the lines are 5.6 mm
      // apart, so the B of "A\n\nB" sits 11.2 mm below the A.
      if (lines[i].empty()) continue;
      b().push_item(sheet::SheetText{{at.x, at.y - kNoteLineSpacing * h * static_cast<double>(i)}, h, lines[i],
                                     TextAnchor::Start, 0.0, false},
                    SheetLayer::Text);
    }
    return std::nullopt;
  }

  // Draws one callout line from left to right, moving x past each run. The total has to agree with
  // callout_text_width, which hole_callout uses to end lines at the shoulder on the left side.
  void callout_line(Point2 start, double baseline, std::string_view line) {
    double x = start.x;
    const double y = baseline;
    for (const auto& run : sheet::split_callout_runs(line)) {
      if (!run.symbol) {
        b().push_item(sheet::SheetText{{x, y}, kCalloutTextHeight, run.text, TextAnchor::Start, 0.0, false},
                      SheetLayer::Text);
        x += sheet::text_width(run.text, kCalloutTextHeight);
        continue;
      }
      // Symbols are drawn as open polylines instead of characters, with the baseline as their
      // lower edge.
      const auto poly = [&](std::vector<Point2> pts) {
        b().push_item(sheet::SheetPolyline{std::move(pts), false}, SheetLayer::Text);
      };
      switch (*run.symbol) {
        case sheet::CalloutSymbol::Counterbore:
          poly({{x, y + kSymbolTop}, {x, y}, {x + kSymbolWidth, y}, {x + kSymbolWidth, y + kSymbolTop}});
          break;
        case sheet::CalloutSymbol::Countersink:
          poly({{x, y + kSymbolTop}, {x + 1.4, y}, {x + kSymbolWidth, y + kSymbolTop}});
          break;
        case sheet::CalloutSymbol::Depth:
          poly({{x + 1.4, y + 3.325}, {x + 1.4, y + 0.07}});
          poly({{x, y}, {x + kSymbolWidth, y}});
          poly({{x + 0.616, y + 1.4}, {x + 1.4, y + 0.07}, {x + 2.184, y + 1.4}});
          break;
      }
      // The advance is the shared symbol width that belongs to the text metrics, not the drawn
      // width kSymbolWidth.
      x += sheet::kCalloutSymbolWidth;
    }
  }

  // Has two ways to its text. When a known hole matches the circle, its stored callout lines are
  // used on an elbow leader; otherwise the diameter is measured from the projection and goes on a
  // single-line leader label.
  Failure hole_callout(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "hole callouts need a view";
    if (a.refs.empty()) return "hole callouts need refs: [a circle edge]";
    const ViewPlacement& p = c.placement(*drawn);
    const auto& edges = p.projection->edges;
    const std::string& ref = a.refs.front();
    auto anchor = resolve_edge_anchor(edges, ref);
    if (!anchor) return anchor.error();
    const auto* circle = std::get_if<AnchorCircle>(&*anchor);
    if (circle == nullptr) return fmt::format("'{}' is not a circle in this view", ref);
    const Point2 q = circle->center;
    const double r = circle->radius;
    // From here q and r are in view units while s and rs are in sheet mm. Counting and hole
    // matching use the former, drawing the latter.
    const Point2 s = to_sheet(p, q);
    const double rs = p.scale * r;
    std::size_t n = 0;
    for (const auto& axis : p.projection->axes) {
      // Counts hole marks of the same radius, for the measured text only. The tolerance is
      // relative, 5e-6 for a radius of 5, but never below 1e-6.
      if (axis.is_mark != 0 && axis.hole != 0 && std::fabs(axis.radius - r) < std::max(r, 1.0) * kSameRadius) ++n;
    }
    // The referenced circle itself counts even when it has no matching mark.
    n = std::max<std::size_t>(n, 1);
    const SheetRect box = c.view_box(*drawn);
    const auto frame = view_frame(c.doc.views, p.view);
    const part::CachedHole* hole = frame ? find_hole_for_circle(c.context.holes, *frame, q, r) : nullptr;
    if (hole != nullptr) {
      std::vector<std::string> lines = hole->callout;
      // Distinct places of this hole in the view. Holes of the same feature with the same callout
      // count when their axis runs along the view direction, either way.
      std::vector<Point2> origins;
      for (const auto& other : c.context.holes) {
        if (other.feature != hole->feature || other.callout != hole->callout) continue;
        if (!(std::fabs(core::dot(other.axis, frame->dir)) > kParallelAxis)) continue;
        const Point2 o = project::view_point(*frame, other.origin);
        // Holes behind one another project to the same point and count once, since the reader sees
        // a single circle.
        if (std::none_of(origins.begin(), origins.end(), [&](Point2 x) { return core::distance(x, o) < kSamePoint; })) {
          origins.push_back(o);
        }
      }
      // Only the first line gets the count. With four places, a first line "Ø6 THRU" becomes "4X
      // Ø6 THRU".
      if (origins.size() >= 2 && !lines.empty()) lines[0] = fmt::format("{}X {}", origins.size(), lines[0]);
      if (a.text) {
        // A "<>" in the text stands for the generated callout, which may span several lines, so
        // the result is split again. Any other non-blank text replaces the callout, and a blank
        // one leaves it as it is.
        if (a.text->find("<>") != std::string::npos) {
          std::string joined;
          for (std::size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? "\n" : "") + lines[i];
          lines = text_lines(replace_all(*a.text, "<>", joined));
        } else if (!blank(a.text)) {
          lines = text_lines(*a.text);
        }
      }
      Point2 e;
      // A position set by the user is taken as it is, without a search or an overlap warning.
      if (a.position) {
        e = to_sheet(p, *a.position);
      } else {
        const OwnerId owner = c.annotation_owner(a.id);
        const OwnerId home = c.view_owner(*a.view);
        // Tests the same rim, elbow and shoulder that are drawn below. If one side changes, the
        // other has to follow, or the search would approve a leader that isn't the one drawn.
        const auto clear = [&](Point2 elbow, const SheetRect& block) {
          // With the elbow on the centre there is no direction to take, so the leader goes to the
          // right.
          const Vector2 u = elbow == s ? Vector2{1, 0} : unit_or_x(elbow - s);
          const Point2 shoulder = elbow + Vector2{u.x >= 0.0 ? kShoulder : -kShoulder, 0.0};
          return c.label_clear(block, owner) && c.occupied.segment_free(s + u * rs, elbow, owner, home) &&
                 c.occupied.segment_free(elbow, shoulder, owner, home);
        };
        if (auto found = find_clear_callout(box, lines, s, rs, clear)) {
          e = *found;
          c.leader_points.push_back(e);
        } else {
          // No free place was found: the callout is still drawn, at a place chosen with regard to
          // the earlier leader points, and a warning names it.
          e = place_callout_label(box, lines, c.leader_points, s, rs);
          std::string joined;
          for (std::size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? " " : "") + lines[i];
          c.warn_overlap("annotation", a.id, joined);
        }
      }
      const Vector2 u = e == s ? Vector2{1, 0} : unit_or_x(e - s);
      const Point2 rim = s + u * rs;
      b().push_item(sheet::SheetLine{rim, e}, SheetLayer::Dim);
      // The arrow points from the elbow to the rim: inwards for an elbow outside the circle,
      // outwards for one inside it.
      push_arrowhead(b(), rim, core::distance(e, s) < rs ? u : -u);
      const bool right = u.x >= 0.0;
      b().push_item(sheet::SheetLine{e, e + Vector2{right ? kShoulder : -kShoulder, 0.0}}, SheetLayer::Dim);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line is centred on the shoulder by half the text height, and the others follow
        // 5.6 mm apart. With e.y = 100 the baselines are 98.25, 92.65 and so on.
        const double baseline = e.y - 1.75 - kCalloutLineSpacing * static_cast<double>(i);
        // Text starts 0.8 mm beyond the 2 mm shoulder. On the left each line is shifted by its own
        // width, so that the lines end at the same x.
        const double x =
            right ? e.x + kShoulderText : e.x - kShoulderText - sheet::callout_text_width(lines[i]);
        callout_line({x, baseline}, baseline, lines[i]);
      }
      return std::nullopt;
    }
    const std::string d = sheet::format_number(2.0 * r, 2);
    std::string tail;
    if (const auto* edge = find_projected_edge(edges, parse_point_ref(ref).edge_id)) {
      // Kind 0 adds the depth and kind 1 THRU. Any other kind leaves the bare diameter.
      if (edge->hole_kind == 0) tail = " DEPTH " + sheet::format_number(edge->hole_depth, 2);
      if (edge->hole_kind == 1) tail = " THRU";
    }
    std::string text = n < 2 ? fmt::format("Ø{}{}", d, tail) : fmt::format("{}X Ø{}{}", n, d, tail);
    if (a.text) {
      if (a.text->find("<>") != std::string::npos) {
        text = replace_all(*a.text, "<>", text);
      } else if (!blank(a.text)) {
        text = *a.text;
      }
    }
    Point2 e;
    if (a.position) {
      e = to_sheet(p, *a.position);
    } else {
      const OwnerId owner = c.annotation_owner(a.id);
      const OwnerId home = c.view_owner(*a.view);
      // The text stands on the landing, so the label has no extent below it and one text height
      // above.
      const double w = sheet::text_width(text, kDimensionTextHeight);
      const auto clear = [&](Point2 knee) {
        return c.leader_clear(knee, s, rs, w, 0.0, kDimensionTextHeight, owner, home);
      };
      // Same scheme as for the elbow: a free knee is remembered for later leaders, otherwise a
      // fallback place is used and reported.
      if (auto knee = find_clear_knee(s, rs, box, clear)) {
        e = *knee;
        c.leader_points.push_back(e);
      } else {
        e = place_leader_knee(s, rs, box, c.leader_points);
        c.warn_overlap("annotation", a.id, text);
      }
    }
    push_leader_label(b(), e, s, rs, sheet::DimensionLabel{.value = text});
    return std::nullopt;
  }

  Failure centerline(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "centerlines need a view";
    if (a.refs.size() != 2) return "centerlines need refs: [point or circle, point or circle]";
    const ViewPlacement& p = c.placement(*drawn);
    Point2 pts[2];
    for (std::size_t i = 0; i < 2; ++i) {
      auto anchor = resolve_edge_anchor(p.projection->edges, a.refs[i]);
      if (!anchor) return anchor.error();
      Point2 q;
      // Exactly one of the three tests applies: a point is used as it is, a circle by its centre
      // and a segment by its midpoint.
      if (const auto* pt = std::get_if<AnchorPoint>(&*anchor)) q = pt->p;
      if (const auto* ci = std::get_if<AnchorCircle>(&*anchor)) q = ci->center;
      if (const auto* sg = std::get_if<AnchorSegment>(&*anchor)) q = core::midpoint(sg->a, sg->b);
      pts[i] = to_sheet(p, q);
    }
    // Two references to the same point give a level line of 6 mm, 3 mm to each side, instead of
    // one without direction.
    const Vector2 u = pts[0] == pts[1] ? Vector2{1, 0} : unit_or_x(pts[1] - pts[0]);
    b().push_item(sheet::SheetLine{pts[0] - u * kCenterlineOverhang, pts[1] + u * kCenterlineOverhang},
                  SheetLayer::Center);
    return std::nullopt;
  }

  Failure center_mark(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "center marks need a view";
    if (a.refs.empty()) return "center marks need refs: [a circle edge]";
    const ViewPlacement& p = c.placement(*drawn);
    auto anchor = resolve_edge_anchor(p.projection->edges, a.refs.front());
    if (!anchor) return anchor.error();
    const auto* circle = std::get_if<AnchorCircle>(&*anchor);
    if (circle == nullptr) return fmt::format("'{}' is not a circle in this view", a.refs.front());
    const Point2 s = to_sheet(p, circle->center);
    const double r = p.scale * circle->radius;
    // Measured on the sheet: a radius of 1 mm gets arms of 1.5 mm, a radius of 5 mm arms of 8 mm,
    // which reach 3 mm past the circle.
    const double half = r < kMinMarkHalf ? kMinMarkHalf : r + kMarkOverhang;
    b().push_item(sheet::SheetLine{{s.x - half, s.y}, {s.x + half, s.y}}, SheetLayer::Center);
    b().push_item(sheet::SheetLine{{s.x, s.y - half}, {s.x, s.y + half}}, SheetLayer::Center);
    return std::nullopt;
  }

  // The attach point of the first reference, or the failure message.
  std::expected<SheetAnchor, std::string> attach(const Annotation& a, std::size_t drawn, double t,
                                                 std::string_view what) const {
    if (a.refs.empty()) return std::unexpected(fmt::format("{} need refs: [an edge of the view]", what));
    return anchor_on_sheet(c.laid_out(drawn), a.refs.front(), t);
  }

  Failure datum(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "datum symbols need a view";
    const auto at = attach(a, *drawn, kDatumFraction, "datum symbols");
    if (!at) return at.error();
    // The search gets the obstacle list, not the occupancy map. Conflicts with other drawn items
    // are found afterwards by check_clear.
    const Point2 centre = a.position ? to_sheet(c.placement(*drawn), *a.position)
                                     : place_leader_label(c.view_box(*drawn), c.obstacles, at->point, at->direction,
                                                          12.0, 4.5, 4.5);
    const std::string letter = blank(a.text) ? std::string("A") : std::string(core::trim_unicode_white_space(*a.text));
    std::vector<LayoutItem> items;
    draw_datum_symbol(items, letter, centre, at->point, at->direction);
    push_items(b(), items);
    return std::nullopt;
  }

  // Either hangs below or beside the label of a dimension, or stands on its own with a leader to
  // an edge. Naming a dimension selects the first way, even if the annotation has references too.
  Failure feature_control_frame(const Annotation& a) {
    const double f = feature_control_frame_width(a);
    std::vector<LayoutItem> items;
    if (a.dimension) {
      const LabelAnchor* anchor = c.label_anchor(*a.dimension);
      // The label has to exist already, which is why dimensions are composed before annotations.
      if (anchor == nullptr) return fmt::format("dimension '{}' is not drawn", *a.dimension);
      // Below a level label and centred on it, or to the right of a turned one.
      Point2 corner = std::fabs(anchor->rotation) < 45.0 ? Point2{anchor->point.x - f / 2.0, anchor->point.y - 8.5}
                                                          : Point2{anchor->point.x + 2.0, anchor->point.y - 3.5};
      // The position counts only when no view is named, because it is then in sheet mm.
      if (a.position && !a.view) corner = *a.position;
      // Tags the frame with its dimension, so that occupy_new_items files it under that owner.
      // compose_annotations clears the tag again.
      b().dim = *a.dimension;
      draw_feature_control_frame(items, a, corner);
      push_items(b(), items);
      return std::nullopt;
    }
    const auto drawn = view_of(a);
    if (!drawn) return "feature control frames need a view";
    const auto at = attach(a, *drawn, kFrameFraction, "feature control frames");
    if (!at) return at.error();
    // k is the centre of the frame. The last two arguments are half its width and half its 7 mm
    // height, each with 1 mm of air.
    const Point2 k = a.position ? to_sheet(c.placement(*drawn), *a.position)
                                : place_leader_label(c.view_box(*drawn), c.obstacles, at->point, at->direction, 14.0,
                                                     f / 2.0 + 1.0, 4.5);
    const Point2 corner{k.x - f / 2.0, k.y - 3.5};
    draw_feature_control_frame(items, a, corner);
    draw_box_leader(items, at->point, {corner.x, corner.y, k.x + f / 2.0, k.y + 3.5});
    push_items(b(), items);
    return std::nullopt;
  }

  Failure surface_finish(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "surface finish symbols need a view";
    const auto at = attach(a, *drawn, kSurfaceFraction, "surface finish symbols");
    if (!at) return at.error();
    const Point2 pa = at->point;
    const Vector2 d = at->direction;
    const SheetRect box = c.view_box(*drawn);
    const Point2 z{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
    const Vector2 nl{-d.y, d.x};
    // The normal of the edge that points away from the middle of the view.
    const Vector2 n = core::dot(nl, pa - z) >= 0.0 ? nl : -nl;
    Point2 q = pa + n;
    // Walks along that normal until the point is 2 mm outside the view box. The point serves only
    // to tell below whether outside means up.
    for (int i = 0; i < kMaxStandoffMoves; ++i) {
      if (!(q.x > box.x0 - kGrow && q.x < box.x1 + kGrow && q.y > box.y0 - kGrow && q.y < box.y1 + kGrow)) break;
      q += n * kGrow;
    }
    std::vector<LayoutItem> items;
    std::optional<Point2> corner;
    Point2 root = pa;
    // Three cases: the user's position; an edge that is steep or faces down, where the symbol goes
    // on a leader; and a flat edge facing up, where it stands directly on the edge and corner
    // stays empty.
    if (a.position) {
      corner = to_sheet(c.placement(*drawn), *a.position);
    } else if (!(std::fabs(d.x) >= std::fabs(d.y) && q.y >= pa.y)) {
      // The search returns the centre of the area, and the offset turns it into the lower left
      // corner.
      corner = place_leader_label(box, c.obstacles, pa, d, 12.0, 11.0, 6.0) + Vector2{-11.0, -5.5};
    }
    if (corner) {
      const Point2 g = *corner;
      add_item(items, sheet::SheetLine{pa, g}, SheetLayer::Dim);
      sheet::push_layout_tick(items, pa, core::to_point(pa - g), sheet::kArrowLength, sheet::kArrowWidth);
      // A shelf of 8 mm on which the symbol stands, 5 mm from the end of the leader.
      add_item(items, sheet::SheetLine{g, g + Vector2{8.0, 0.0}}, SheetLayer::Dim);
      root = g + Vector2{5.0, 0.0};
    }
    draw_surface_symbol(items, root, a.process.value_or(SurfaceFinishProcess::Any), a.text.value_or(""));
    push_items(b(), items);
    return std::nullopt;
  }

  Failure bom_table(const Annotation& a) {
    if (bom == nullptr) return "BOM tables need an assembly drawing (the source has no bill of materials)";
    const SheetTable table = table_of(a);
    const auto widths = table_column_widths(table.headers, table.rows);
    // The same height and corner as in build_obstacles, so the table fills the area reserved for
    // it.
    const double th = kTableRow * (static_cast<double>(table.rows.size()) + 1.0);
    const Point2 corner = table_corner(a, th);
    std::vector<LayoutItem> items;
    draw_sheet_table(items, table.headers, table.rows, widths, corner.x, corner.y);
    push_items(b(), items);
    return std::nullopt;
  }

  // The centre comes from the annotation's position, else from the ring placed beforehand, else
  // from a single search. The leader starts at the same fraction of the edge in each case.
  Failure balloon(const Annotation& a) {
    const auto drawn = view_of(a);
    if (!drawn) return "balloons need a view";
    if (a.refs.empty()) return "balloons need refs: [an edge]";
    const auto at = anchor_on_sheet(c.laid_out(*drawn), a.refs.front(), kBalloonFraction);
    if (!at) return at.error();
    const auto text = balloon_text(bom, numbering, a);
    if (!text) return text.error();
    Point2 centre;
    if (a.position) {
      centre = to_sheet(c.placement(*drawn), *a.position);
    } else if (const auto it = auto_balloons.find(a.id); it != auto_balloons.end()) {
      centre = it->second;
    } else {
      centre = place_leader_label(c.view_box(*drawn), c.obstacles, at->point, at->direction, 15.0, 5.5, 5.5);
    }
    std::vector<LayoutItem> items;
    draw_balloon(items, centre, *text, at->point);
    push_items(b(), items);
    return std::nullopt;
  }

  Failure draw(const Annotation& a) {
    switch (a.type) {
      case AnnotationKind::Note: return note(a);
      case AnnotationKind::HoleCallout: return hole_callout(a);
      case AnnotationKind::Centerline: return centerline(a);
      case AnnotationKind::CenterMark: return center_mark(a);
      case AnnotationKind::Datum: return datum(a);
      case AnnotationKind::FeatureControlFrame: return feature_control_frame(a);
      case AnnotationKind::SurfaceFinish: return surface_finish(a);
      case AnnotationKind::BomTable: return bom_table(a);
      case AnnotationKind::Balloon: return balloon(a);
    }
    // Reached only for a value outside the enumeration, which draws nothing.
    return std::nullopt;
  }
};

// Symbols the obstacle search places (the balloons and the datum, surface
// finish and feature control frame symbols without a position of their
// own).
bool placed_among_obstacles(const Annotation& a) {
  if (a.position) return false;
  switch (a.type) {
    case AnnotationKind::Balloon:
    case AnnotationKind::Datum:
    case AnnotationKind::SurfaceFinish: return true;
    // A frame on a dimension takes its place from that label, without a search.
    case AnnotationKind::FeatureControlFrame: return !a.dimension;
    default: break;
  }
  return false;
}

// A warning when a text the symbol's search placed meets what the sheet
// held before it.
void check_clear(Composer& c, const Annotation& a, std::size_t first) {
  // Has to run after the symbol is drawn and before its items are entered. first is the item count
  // before drawing, so only this annotation's texts are tested.
  const OwnerId owner = c.annotation_owner(a.id);
  for (std::size_t i = first; i < c.builder.items.size(); ++i) {
    const auto* t = std::get_if<sheet::SheetText>(&c.builder.items[i].shape);
    if (t == nullptr || t->text.empty() || c.occupied.box_free(text_box(*t), owner)) continue;
    c.warn_overlap("annotation", a.id, t->text);
    // One warning per annotation is enough, even if several of its texts overlap.
    return;
  }
}

// Balloons follow the first BOM table in the document, even one on another sheet, so that their
// numbers agree with its rows. Without a table the top-level structure is used.
BomStructure numbering_structure(const DrawingDocument& doc) {
  for (const auto& a : doc.annotations) {
    if (a.type == AnnotationKind::BomTable) return a.structure.value_or(BomStructure::Top);
  }
  return BomStructure::Top;
}

}  // namespace

void compose_annotations(Composer& c) {
  // The pointer leads into the context, which has to stay alive for the whole stage.
  Stage stage{c, c.context.bom ? &*c.context.bom : nullptr, numbering_structure(c.doc), {}};
  stage.build_obstacles();
  stage.place_automatic_balloons();
  auto& b = c.builder;
  for (const Annotation& a : c.doc.annotations) {
    if (annotation_sheet_id(c.doc, a) != c.sheet_id) continue;
    if (a.dimension) {
      const auto dim = std::find_if(c.doc.dimensions.begin(), c.doc.dimensions.end(),
                                    [&](const Dimension& d) { return d.id == *a.dimension; });
      // An annotation on a dimension of another sheet is skipped without a warning here. If the
      // dimension doesn't exist at all, it goes on to draw, where a feature control frame reports
      // it as not drawn.
      if (dim != c.doc.dimensions.end()) {
        const View* view = find_view(c.doc.views, dim->view);
        if (view != nullptr && !c.on_sheet(*view)) continue;
      }
    }
    // Tags for everything draw pushes. They have to be set before it and cleared after, or later
    // items would be filed under the wrong owner.
    b.ann = a.id;
    b.view = a.view;
    b.dim.reset();
    const std::size_t first = b.items.size();
    // A failure becomes a warning and the loop goes on, so one bad annotation doesn't stop the
    // others.
    if (auto failure = stage.draw(a)) c.layout.warnings.push_back(fmt::format("annotation {}: {}", a.id, *failure));
    if (placed_among_obstacles(a)) check_clear(c, a, first);
    // Entered after each annotation, so that the next hole callout already avoids this one.
    c.occupy_new_items();
    b.ann.reset();
    b.view.reset();
    b.dim.reset();
  }
}

}  // namespace lv::drawing::layout
