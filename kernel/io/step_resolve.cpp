/*
 * Turns parsed holders into self-contained records by following their references through the
 * model's id tables, recursively. A field is either resolved in place or looked up by id; the
 * lookup picks one table or tries several in a fixed order, and the holder it finds has its own
 * fields resolved the same way. Along the way a path of open ids stops cycles and excessive depth,
 * and a running count limits how many records one call may build. With a memo, finished surfaces
 * are kept and reused wherever a fresh resolution would give the same result. Each public function
 * makes its own resolver, so path and count start empty for each call.
 */
#include "kernel/io/step_resolve.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv::io {
namespace {

using namespace step_types;

template <class T>
using R = Resolved<T>;

// An empty type that carries the wanted record type as an argument. C++ cannot overload on return
// type alone, so by_id is selected through this parameter.
template <class T>
struct Tag {};

// Failures that end the whole resolution instead of one member of a choice.
bool ends_resolution(const RecordReadError& e) {
  // Other errors, such as an unknown id, a cycle or too great a depth, concern one member of a
  // choice, and the next member may still succeed. An exhausted budget would fail for the next
  // member as well.
  return std::holds_alternative<record_error::UnsupportedReference>(e) ||
         std::holds_alternative<record_error::TooManyRecords>(e);
}

// Declares var in the enclosing scope and leaves it there as the expected itself, so later code
// reads the value as *var. It expands to two statements: it needs a braced body around it and a
// new name for each use in a scope.
#define LV_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return std::unexpected(std::move(var.error()))

class Resolver {
 public:
  // Without a memo the resolver does not collect met ids, and each surface is resolved afresh.
  explicit Resolver(const StepModel& model, SurfaceResolutionMemo* memo = nullptr) : m_(model), memo_(memo) {}

  // ---- Fields ------------------------------------------------------------------

  template <class H>
  R<Owned<H>> place(const PlaceHolder<H>& p) {
    // An inline holder has no id, so it joins neither the path nor the depth check. Its records
    // still count against the budget.
    if (const H* h = p.owned()) return resolve(*h);
    // Checked when the field is reached, before any table is consulted.
    if (p.reference_kind() != ReferenceKind::Entity) return std::unexpected(record_error::UnsupportedReference{});
    // Owned<H> names the record type that belongs to the holder, and that type selects the by_id
    // overload and thereby the tables consulted.
    return by_id(p.reference_id(), Tag<Owned<H>>{});
  }

  template <class H>
  R<std::optional<Owned<H>>> optional(const std::optional<PlaceHolder<H>>& p) {
    // An absent field is a success with an empty value. A field that is present but cannot be
    // resolved fails the whole record and is not taken as absent.
    if (!p) return std::optional<Owned<H>>{};
    LV_TRY(r, place(*p));
    return std::optional<Owned<H>>(std::move(*r));
  }

  template <class H>
  R<std::vector<Owned<H>>> list(const std::vector<PlaceHolder<H>>& items) {
    // Order and repeats are kept, and an empty list gives an empty vector. A point named three
    // times is resolved three times and costs three records. The first failing item ends the list
    // and its error is returned.
    std::vector<Owned<H>> out;
    out.reserve(items.size());
    for (const auto& item : items) {
      LV_TRY(r, place(item));
      out.push_back(std::move(*r));
    }
    return out;
  }

  template <class H>
  R<std::vector<std::vector<Owned<H>>>> rows(const std::vector<std::vector<PlaceHolder<H>>>& grid) {
    // Rows are resolved one by one and may differ in length; the shape of the grid is passed on as
    // it was read.
    std::vector<std::vector<Owned<H>>> out;
    out.reserve(grid.size());
    for (const auto& row : grid) {
      LV_TRY(r, list(row));
      out.push_back(std::move(*r));
    }
    return out;
  }

  // ---- Lookups by id -----------------------------------------------------------

  // A stored holder resolved under its id: the id joins the path of lookups
  // for the time of its resolution, so a reference back to it is a cycle.
  template <class H>
  R<Owned<H>> entry(std::uint64_t id, const H& holder) {
    // Noted before the two checks below, so that an id refused as a cycle is also listed. by_id
    // for surfaces relies on this to see that a result depended on the path above it.
    if (memo_ != nullptr) met_.push_back(id);
    // The search is linear, but the path can hold no more than kMaxResolutionDepth ids. Running it
    // before the depth check makes a loop at full depth report a cycle.
    if (std::find(path_.begin(), path_.end(), id) != path_.end()) {
      return std::unexpected(record_error::ReferenceCycle{id});
    }
    if (path_.size() >= kMaxResolutionDepth) {
      // A choice may drop the error returned below and still succeed with another member. The flag
      // outlives the error, so that such a result is not remembered as valid at other depths.
      too_deep_ = true;
      return std::unexpected(record_error::ReferencesTooDeep{id});
    }
    path_.push_back(id);
    deepest_ = std::max<std::uint64_t>(deepest_, path_.size());
    // The result is held in a variable so that the id leaves the path on failure as well as on
    // success. An id left behind would make the next reference to it look like a cycle.
    auto r = resolve(holder);
    path_.pop_back();
    return r;
  }

  // One table: its failures pass out unchanged.
  template <class H>
  R<Owned<H>> single(std::uint64_t id, const IdTable<H>& table) {
    // An id that is not in the table fails before entry, so it joins neither the path nor the met
    // ids.
    const H* h = table.find(id);
    if (h == nullptr) return std::unexpected(lookup_failed(id));
    return entry(id, *h);
  }

  // A choice: members are tried in order where their table holds the id;
  // the first success wins, a member's failure is dropped, and without a
  // success the id itself is not found.
  template <class T>
  struct Trial {
    Resolver& r;
    std::uint64_t id;
    // Empty while undecided. It is filled by the first success or by an error that ends the whole
    // resolution, and both stop later members.
    std::optional<R<T>> result;

    template <class H, class Wrap>
    Trial& member(const IdTable<H>& table, Wrap&& wrap) {
      if (result) return *this;
      // An id that several tables hold gets one attempt per table until a member succeeds.
      const H* h = table.find(id);
      if (h == nullptr) return *this;
      // Records counted during an attempt stay counted when it fails, so failed members use up
      // budget too.
      auto o = r.entry(id, *h);
      if (o) {
        result = R<T>(wrap(std::move(*o)));
      } else if (ends_resolution(o.error())) {
        // Storing the error as the result makes finish return it unchanged in place of a lookup
        // failure.
        result = R<T>(std::unexpected(std::move(o.error())));
      }
      return *this;
    }
    // Take a circle #10 whose placement #11 is in no table. Looked up as a Circle the error names
    // 11, since single passes it on; looked up as a CurveAny it names 10, since the member's error
    // was dropped. The result is moved out, so call this once.
    R<T> finish() { return result ? std::move(*result) : R<T>(std::unexpected(lookup_failed(id))); }
  };

  template <class T>
  static auto as() {
    // For choices that hold the record itself; the return type is a plain T, so the caller gets a
    // value and no reference to v.
    return [](auto&& v) { return T(std::move(v)); };
  }
  template <class T, class Inner>
  static auto boxed() {
    // Three steps: the record becomes the inner choice, that is boxed, and the box becomes an
    // alternative of T.
    return [](auto&& v) { return T(Box<Inner>(Inner(std::move(v)))); };
  }

  R<CartesianPoint> by_id(std::uint64_t id, Tag<CartesianPoint>) { return single(id, m_.cartesian_point); }
  R<Direction> by_id(std::uint64_t id, Tag<Direction>) { return single(id, m_.direction); }
  R<Vector> by_id(std::uint64_t id, Tag<Vector>) { return single(id, m_.vector); }
  R<Axis1Placement> by_id(std::uint64_t id, Tag<Axis1Placement>) { return single(id, m_.axis1_placement); }
  R<Axis2Placement2d> by_id(std::uint64_t id, Tag<Axis2Placement2d>) { return single(id, m_.axis2_placement_2d); }
  R<Axis2Placement3d> by_id(std::uint64_t id, Tag<Axis2Placement3d>) { return single(id, m_.axis2_placement_3d); }
  R<Axis2Placement> by_id(std::uint64_t id, Tag<Axis2Placement>) {
    // The members run in the order of the variant's tags, 2D before 3D. The order matters when
    // both tables hold the id.
    Trial<Axis2Placement> t{*this, id, {}};
    t.member(m_.axis2_placement_2d, as<Axis2Placement>()).member(m_.axis2_placement_3d, as<Axis2Placement>());
    return t.finish();
  }

  R<Line> by_id(std::uint64_t id, Tag<Line>) { return single(id, m_.line); }
  R<Polyline> by_id(std::uint64_t id, Tag<Polyline>) { return single(id, m_.polyline); }
  R<BsplineCurveWithKnots> by_id(std::uint64_t id, Tag<BsplineCurveWithKnots>) {
    return single(id, m_.b_spline_curve_with_knots);
  }
  R<BezierCurve> by_id(std::uint64_t id, Tag<BezierCurve>) { return single(id, m_.bezier_curve); }
  R<QuasiUniformCurve> by_id(std::uint64_t id, Tag<QuasiUniformCurve>) { return single(id, m_.quasi_uniform_curve); }
  R<UniformCurve> by_id(std::uint64_t id, Tag<UniformCurve>) { return single(id, m_.uniform_curve); }
  R<RationalBsplineCurve> by_id(std::uint64_t id, Tag<RationalBsplineCurve>) {
    return single(id, m_.rational_bspline_curves);
  }
  // Adds a family of members to a trial the caller owns, so nested choices run as one flat
  // sequence over one id. Each level wraps the value once more: for a CurveAny, a Bezier curve
  // becomes a NonRationalBsplineCurve, then a BsplineCurve, a BoundedCurve and last the boxed
  // alternative.
  template <class T, class Wrap>
  void non_rational_curve_members(Trial<T>& t, Wrap wrap) {
    // The lambdas capture wrap by reference, which holds because member calls them before it
    // returns and does not keep them.
    t.member(m_.b_spline_curve_with_knots, [&](auto&& v) { return wrap(NonRationalBsplineCurve(std::move(v))); })
        .member(m_.bezier_curve, [&](auto&& v) { return wrap(NonRationalBsplineCurve(std::move(v))); })
        .member(m_.quasi_uniform_curve, [&](auto&& v) { return wrap(NonRationalBsplineCurve(std::move(v))); })
        .member(m_.uniform_curve, [&](auto&& v) { return wrap(NonRationalBsplineCurve(std::move(v))); });
  }
  template <class T, class Wrap>
  void bspline_curve_members(Trial<T>& t, Wrap wrap) {
    // The non-rational tables come before the rational one, so an id held by both is taken as
    // non-rational if that attempt succeeds.
    non_rational_curve_members(t, [&](NonRationalBsplineCurve&& v) { return wrap(BsplineCurve(std::move(v))); });
    t.member(m_.rational_bspline_curves, [&](auto&& v) { return wrap(BsplineCurve(std::move(v))); });
  }
  template <class T, class Wrap>
  void conic_members(Trial<T>& t, Wrap wrap) {
    t.member(m_.circle, [&](auto&& v) { return wrap(Conic(std::move(v))); })
        .member(m_.ellipse, [&](auto&& v) { return wrap(Conic(std::move(v))); })
        .member(m_.hyperbola, [&](auto&& v) { return wrap(Conic(std::move(v))); })
        .member(m_.parabola, [&](auto&& v) { return wrap(Conic(std::move(v))); });
  }
  R<NonRationalBsplineCurve> by_id(std::uint64_t id, Tag<NonRationalBsplineCurve>) {
    Trial<NonRationalBsplineCurve> t{*this, id, {}};
    // The lambda's return type is deduced as a value, so the moved curve is returned as an object
    // and not as a reference.
    non_rational_curve_members(t, [](NonRationalBsplineCurve&& v) { return std::move(v); });
    return t.finish();
  }
  R<BsplineCurve> by_id(std::uint64_t id, Tag<BsplineCurve>) {
    Trial<BsplineCurve> t{*this, id, {}};
    bspline_curve_members(t, [](BsplineCurve&& v) { return std::move(v); });
    return t.finish();
  }
  R<BoundedCurve> by_id(std::uint64_t id, Tag<BoundedCurve>) {
    Trial<BoundedCurve> t{*this, id, {}};
    // Polylines come first, then the B-spline tables, as in the tags of BoundedCurve.
    t.member(m_.polyline, as<BoundedCurve>());
    bspline_curve_members(t, [](BsplineCurve&& v) { return BoundedCurve(std::move(v)); });
    return t.finish();
  }
  R<Circle> by_id(std::uint64_t id, Tag<Circle>) { return single(id, m_.circle); }
  R<Ellipse> by_id(std::uint64_t id, Tag<Ellipse>) { return single(id, m_.ellipse); }
  R<Hyperbola> by_id(std::uint64_t id, Tag<Hyperbola>) { return single(id, m_.hyperbola); }
  R<Parabola> by_id(std::uint64_t id, Tag<Parabola>) { return single(id, m_.parabola); }
  R<Conic> by_id(std::uint64_t id, Tag<Conic>) {
    Trial<Conic> t{*this, id, {}};
    conic_members(t, [](Conic&& v) { return std::move(v); });
    return t.finish();
  }
  R<Pcurve> by_id(std::uint64_t id, Tag<Pcurve>) { return single(id, m_.pcurve); }
  R<SurfaceCurve> by_id(std::uint64_t id, Tag<SurfaceCurve>) { return single(id, m_.surface_curve); }
  R<TrimmedCurve> by_id(std::uint64_t id, Tag<TrimmedCurve>) { return single(id, m_.trimmed_curve); }
  R<OffsetCurve3d> by_id(std::uint64_t id, Tag<OffsetCurve3d>) { return single(id, m_.offset_curve_3d); }
  R<CompositeCurveSegment> by_id(std::uint64_t id, Tag<CompositeCurveSegment>) {
    return single(id, m_.composite_curve_segment);
  }
  R<CompositeCurve> by_id(std::uint64_t id, Tag<CompositeCurve>) { return single(id, m_.composite_curve); }
  R<DefinitionalRepresentation> by_id(std::uint64_t id, Tag<DefinitionalRepresentation>) {
    return single(id, m_.definitional_representation);
  }
  // Contexts and other instances no table took: their text and whether the
  // instance was simple.
  R<Dummy> by_id(std::uint64_t id, Tag<Dummy>) {
    // This lookup bypasses entry, because an unknown entity is kept as text and has no references
    // to follow. It therefore needs no path, and it has to count its record itself.
    const UnknownEntity* u = m_.unknown_entities.find(id);
    if (u == nullptr) return std::unexpected(lookup_failed(id));
    if (auto e = count()) return std::unexpected(std::move(*e));
    return Dummy{u->diagnostic_text, u->is_simple};
  }
  R<CurveAny> by_id(std::uint64_t id, Tag<CurveAny>) {
    Trial<CurveAny> t{*this, id, {}};
    t.member(m_.line, [](Line&& v) { return CurveAny(Box<Line>(std::move(v))); })
        .member(m_.polyline, boxed<CurveAny, BoundedCurve>());
    // B-splines share the BoundedCurve alternative with polylines, so they are wrapped in a
    // BoundedCurve before boxing.
    bspline_curve_members(t, [](BsplineCurve&& v) { return CurveAny(Box<BoundedCurve>(BoundedCurve(std::move(v)))); });
    conic_members(t, [](Conic&& v) { return CurveAny(Box<Conic>(std::move(v))); });
    t.member(m_.pcurve, [](Pcurve&& v) { return CurveAny(Box<Pcurve>(std::move(v))); })
        .member(m_.surface_curve, [](SurfaceCurve&& v) { return CurveAny(Box<SurfaceCurve>(std::move(v))); })
        .member(m_.trimmed_curve, [](TrimmedCurve&& v) { return CurveAny(Box<TrimmedCurve>(std::move(v))); })
        .member(m_.offset_curve_3d, [](OffsetCurve3d&& v) { return CurveAny(Box<OffsetCurve3d>(std::move(v))); })
        .member(m_.composite_curve, [](CompositeCurve&& v) { return CurveAny(Box<CompositeCurve>(std::move(v))); });
    return t.finish();
  }

  R<Plane> by_id(std::uint64_t id, Tag<Plane>) { return single(id, m_.plane); }
  R<SphericalSurface> by_id(std::uint64_t id, Tag<SphericalSurface>) { return single(id, m_.spherical_surface); }
  R<CylindricalSurface> by_id(std::uint64_t id, Tag<CylindricalSurface>) {
    return single(id, m_.cylindrical_surface);
  }
  R<ToroidalSurface> by_id(std::uint64_t id, Tag<ToroidalSurface>) { return single(id, m_.toroidal_surface); }
  R<DegenerateToroidalSurface> by_id(std::uint64_t id, Tag<DegenerateToroidalSurface>) {
    return single(id, m_.degenerate_toroidal_surface);
  }
  R<ConicalSurface> by_id(std::uint64_t id, Tag<ConicalSurface>) { return single(id, m_.conical_surface); }
  R<BsplineSurfaceWithKnots> by_id(std::uint64_t id, Tag<BsplineSurfaceWithKnots>) {
    return single(id, m_.b_spline_surface_with_knots);
  }
  R<UniformSurface> by_id(std::uint64_t id, Tag<UniformSurface>) { return single(id, m_.uniform_surface); }
  R<QuasiUniformSurface> by_id(std::uint64_t id, Tag<QuasiUniformSurface>) {
    return single(id, m_.quasi_uniform_surface);
  }
  R<BezierSurface> by_id(std::uint64_t id, Tag<BezierSurface>) { return single(id, m_.bezier_surface); }
  R<RationalBsplineSurface> by_id(std::uint64_t id, Tag<RationalBsplineSurface>) {
    return single(id, m_.rational_bspline_surfaces);
  }
  R<SurfaceOfLinearExtrusion> by_id(std::uint64_t id, Tag<SurfaceOfLinearExtrusion>) {
    return single(id, m_.surface_of_linear_extrusion);
  }
  R<SurfaceOfRevolution> by_id(std::uint64_t id, Tag<SurfaceOfRevolution>) {
    return single(id, m_.surface_of_revolution);
  }
  R<OffsetSurface> by_id(std::uint64_t id, Tag<OffsetSurface>) { return single(id, m_.offset_surface); }
  R<RectangularTrimmedSurface> by_id(std::uint64_t id, Tag<RectangularTrimmedSurface>) {
    return single(id, m_.rectangular_trimmed_surface);
  }

  // One generic lambda serves the whole family, since ElementarySurface can be built from each
  // member's record type. The tables are tried in tag order.
  template <class T, class Wrap>
  void elementary_members(Trial<T>& t, Wrap wrap) {
    auto w = [&](auto&& v) { return wrap(ElementarySurface(std::move(v))); };
    t.member(m_.plane, w)
        .member(m_.spherical_surface, w)
        .member(m_.cylindrical_surface, w)
        .member(m_.toroidal_surface, w)
        .member(m_.degenerate_toroidal_surface, w)
        .member(m_.conical_surface, w);
  }
  template <class T, class Wrap>
  void non_rational_surface_members(Trial<T>& t, Wrap wrap) {
    auto w = [&](auto&& v) { return wrap(NonRationalBsplineSurface(std::move(v))); };
    t.member(m_.b_spline_surface_with_knots, w)
        .member(m_.uniform_surface, w)
        .member(m_.quasi_uniform_surface, w)
        .member(m_.bezier_surface, w);
  }
  template <class T, class Wrap>
  void bspline_surface_members(Trial<T>& t, Wrap wrap) {
    non_rational_surface_members(t, [&](NonRationalBsplineSurface&& v) { return wrap(BsplineSurface(std::move(v))); });
    // Tried after the four non-rational tables, the same order as for curves.
    t.member(m_.rational_bspline_surfaces, [&](auto&& v) { return wrap(BsplineSurface(std::move(v))); });
  }
  template <class T, class Wrap>
  void swept_members(Trial<T>& t, Wrap wrap) {
    auto w = [&](auto&& v) { return wrap(SweptSurface(std::move(v))); };
    t.member(m_.surface_of_linear_extrusion, w).member(m_.surface_of_revolution, w);
  }
  template <class T, class Wrap>
  void surface_members(Trial<T>& t, Wrap wrap) {
    // Each family gets a box of its own, matching the alternatives of SurfaceAny. Both the plain
    // surface lookup and the associated geometry lookup build on this one sequence.
    elementary_members(t, [&](ElementarySurface&& v) { return wrap(SurfaceAny(Box<ElementarySurface>(std::move(v)))); });
    bspline_surface_members(t, [&](BsplineSurface&& v) { return wrap(SurfaceAny(Box<BsplineSurface>(std::move(v)))); });
    swept_members(t, [&](SweptSurface&& v) { return wrap(SurfaceAny(Box<SweptSurface>(std::move(v)))); });
    t.member(m_.offset_surface, [&](OffsetSurface&& v) { return wrap(SurfaceAny(Box<OffsetSurface>(std::move(v)))); });
    t.member(m_.rectangular_trimmed_surface, [&](RectangularTrimmedSurface&& v) {
      return wrap(SurfaceAny(Box<RectangularTrimmedSurface>(std::move(v))));
    });
  }
  // The wrap for a choice that is itself the target: it hands the value on, by value because of
  // the deduced return type.
  static auto same() {
    return [](auto&& v) { return std::move(v); };
  }

  R<ElementarySurface> by_id(std::uint64_t id, Tag<ElementarySurface>) {
    Trial<ElementarySurface> t{*this, id, {}};
    elementary_members(t, same());
    return t.finish();
  }
  R<NonRationalBsplineSurface> by_id(std::uint64_t id, Tag<NonRationalBsplineSurface>) {
    Trial<NonRationalBsplineSurface> t{*this, id, {}};
    non_rational_surface_members(t, same());
    return t.finish();
  }
  R<BsplineSurface> by_id(std::uint64_t id, Tag<BsplineSurface>) {
    Trial<BsplineSurface> t{*this, id, {}};
    bspline_surface_members(t, same());
    return t.finish();
  }
  R<SweptSurface> by_id(std::uint64_t id, Tag<SweptSurface>) {
    Trial<SweptSurface> t{*this, id, {}};
    swept_members(t, same());
    return t.finish();
  }
  R<SurfaceAny> by_id(std::uint64_t id, Tag<SurfaceAny>) {
    if (memo_ == nullptr) return surface_by_id(id);
    // A remembered surface that does not fit here is passed over, not reported. The fresh
    // resolution below then yields the result or error that is right for this path and budget.
    if (const SurfaceResolutionMemo::Entry* known = memo_->find(id); known != nullptr && answers(*known)) {
      // As the resolution it stands for would leave the bookkeeping.
      met_.insert(met_.end(), known->met.begin(), known->met.end());
      // The full cost is charged although nothing is rebuilt: a surface that took 5 records adds 5
      // again. Whether a call exceeds the budget thus does not depend on what the memo holds.
      records_ += known->records;
      deepest_ = std::max<std::uint64_t>(deepest_, path_.size() + known->depth);
      return known->surface;
    }
    // Marks where this surface's own ids begin. The list is not cut back afterwards, as an
    // enclosing surface needs these ids among its own.
    const std::size_t first_met = met_.size();
    const std::uint64_t records_before = records_;
    const std::uint64_t deepest_before = deepest_;
    const bool too_deep_before = too_deep_;
    // Both trackers restart here so that they describe this surface alone; the earlier values are
    // merged back below.
    deepest_ = path_.size();
    too_deep_ = false;
    R<SurfaceAny> r = surface_by_id(id);
    // Failures are not remembered, and neither is a success during which some lookup was refused
    // for depth, since a shorter path might have led to another result.
    if (r && !too_deep_) {
      std::vector<std::uint64_t> met(met_.begin() + static_cast<std::ptrdiff_t>(first_met), met_.end());
      // meets_path uses a binary search, so the list has to be sorted; removing repeats keeps the
      // stored entry small.
      std::sort(met.begin(), met.end());
      met.erase(std::unique(met.begin(), met.end()), met.end());
      // A met id that is still on the path was refused as a cycle, yet a choice got past it. That
      // outcome belongs to this path only, so it is not stored.
      if (!meets_path(met)) {
        // Depth is stored relative to the current path. With 3 ids open, a plane, its placement
        // and that placement's point bring the path to 6, so the depth is 3. With both directions
        // given the record count is 5: plane, placement, point, axis and reference direction. The
        // surface is copied, as r is still returned.
        memo_->store(id, {*r, std::move(met), deepest_ - path_.size(), records_ - records_before});
      }
    }
    // The enclosing resolution must see the deepest point and any depth refusal of its parts, or
    // it could store an entry with too small a depth.
    deepest_ = std::max(deepest_, deepest_before);
    too_deep_ = too_deep_ || too_deep_before;
    return r;
  }
  // An associated geometry element: a PCURVE first, then any surface.
  R<PcurveOrSurface> by_id(std::uint64_t id, Tag<PcurveOrSurface>) {
    // The surface tables are tried directly here and not through the SurfaceAny overload, so the
    // memo is not consulted for this id itself. Surfaces further down, such as a pcurve's basis
    // surface, do go through it.
    Trial<PcurveOrSurface> t{*this, id, {}};
    t.member(m_.pcurve, [](Pcurve&& v) { return PcurveOrSurface(Box<Pcurve>(std::move(v))); });
    surface_members(t, [](SurfaceAny&& v) { return PcurveOrSurface(Box<SurfaceAny>(std::move(v))); });
    return t.finish();
  }

  // ---- Remembered surfaces ---------------------------------------------------------

  // Whether a remembered surface is what resolving it afresh here gives: no
  // id its resolution met is on the path (no new cycle), the lookups it
  // went down stay within the depth (its deepest entry at path size
  // path + depth - 1), and its records within the budget.
  bool answers(const SurfaceResolutionMemo::Entry& e) const {
    // Both limits are inclusive, in step with entry and count: a path may reach
    // kMaxResolutionDepth ids, and a count equal to kMaxResolvedRecords is still accepted.
    return path_.size() + e.depth <= kMaxResolutionDepth && records_ + e.records <= kMaxResolvedRecords &&
           !meets_path(e.met);
  }
  bool meets_path(const std::vector<std::uint64_t>& sorted_ids) const {
    // Costs one binary search per open id; the argument must be sorted ascending.
    return std::any_of(path_.begin(), path_.end(),
                       [&](std::uint64_t p) { return std::binary_search(sorted_ids.begin(), sorted_ids.end(), p); });
  }
  // The lookup without the memo. The SurfaceAny overload calls it either as the whole answer or to
  // produce the surface to be remembered.
  R<SurfaceAny> surface_by_id(std::uint64_t id) {
    Trial<SurfaceAny> t{*this, id, {}};
    surface_members(t, same());
    return t.finish();
  }

  // ---- Holders -------------------------------------------------------------------

  // Every record built counts against the resolution's budget.
  std::optional<RecordReadError> count() {
    // The count is raised before the test, so exactly kMaxResolvedRecords records may be built and
    // the next one fails.
    if (++records_ > kMaxResolvedRecords) {
      // Names the outermost open id, since the budget belongs to the whole resolution and not to
      // the record that overran it. It is 0 when no id is open, as for a holder passed in
      // directly.
      return RecordReadError{record_error::TooManyRecords{path_.empty() ? 0 : path_.front()}};
    }
    return std::nullopt;
  }

// Stands first in a resolve body, so a record is charged before its fields and an exhausted budget
// stops the descent early.
#define LV_COUNT() \
  if (auto e = count()) return std::unexpected(std::move(*e))

  R<CartesianPoint> resolve(const CartesianPointHolder& h) {
    LV_COUNT();
    return CartesianPoint{h.name.str(), h.coordinates};
  }
  R<Direction> resolve(const DirectionHolder& h) {
    LV_COUNT();
    return Direction{h.name.str(), h.direction_ratios};
  }
  R<Vector> resolve(const VectorHolder& h) {
    LV_COUNT();
    LV_TRY(orientation, place(h.orientation));
    return Vector{h.name.str(), std::move(*orientation), h.magnitude};
  }
  R<Axis1Placement> resolve(const Axis1PlacementHolder& h) {
    LV_COUNT();
    LV_TRY(location, place(h.location));
    // An absent axis stays empty in the record; no default direction is filled in here, so readers
    // of the record must handle the empty case.
    LV_TRY(axis, optional(h.axis));
    return Axis1Placement{h.name.str(), std::move(*location), std::move(*axis)};
  }
  R<Axis2Placement2d> resolve(const Axis2Placement2dHolder& h) {
    LV_COUNT();
    LV_TRY(location, place(h.location));
    LV_TRY(ref_direction, optional(h.ref_direction));
    return Axis2Placement2d{h.name.str(), std::move(*location), std::move(*ref_direction)};
  }
  R<Axis2Placement3d> resolve(const Axis2Placement3dHolder& h) {
    LV_COUNT();
    // Fields are resolved in declaration order, and the first failure is the one reported: with a
    // bad location and a bad axis, the location's error comes out.
    LV_TRY(location, place(h.location));
    LV_TRY(axis, optional(h.axis));
    LV_TRY(ref_direction, optional(h.ref_direction));
    return Axis2Placement3d{h.name.str(), std::move(*location), std::move(*axis), std::move(*ref_direction)};
  }

  // An inline choice resolves the alternative it holds.
  template <class Out, class Choice>
  R<Out> alternative(const Choice& choice) {
    // The choice itself is not counted, only the record inside it. The cast to the variant base
    // lets std::visit work on a type that derives from std::variant.
    return std::visit(
        [&](const auto& box) -> R<Out> {
          LV_TRY(r, resolve(*box));
          // Choices such as Axis2Placement hold the record directly and take it as it is; those
          // that hold boxes, such as CurveAny, need it boxed first. The test runs at compile time,
          // so only the branch that fits the type is compiled.
          if constexpr (std::is_constructible_v<Out, std::remove_cvref_t<decltype(*r)>&&>) {
            return Out(std::move(*r));
          } else {
            return Out(Box<std::remove_cvref_t<decltype(*r)>>(std::move(*r)));
          }
        },
        static_cast<const typename Choice::variant&>(choice));
  }

  R<Axis2Placement> resolve(const Axis2PlacementHolder& h) { return alternative<Axis2Placement>(h); }

  R<Line> resolve(const LineHolder& h) {
    LV_COUNT();
    LV_TRY(pnt, place(h.pnt));
    LV_TRY(dir, place(h.dir));
    return Line{h.name.str(), std::move(*pnt), std::move(*dir)};
  }
  R<Polyline> resolve(const PolylineHolder& h) {
    LV_COUNT();
    LV_TRY(points, list(h.points));
    return Polyline{h.name.str(), std::move(*points)};
  }
  R<BsplineCurveWithKnots> resolve(const BsplineCurveWithKnotsHolder& h) {
    LV_COUNT();
    LV_TRY(points, list(h.control_points_list));
    // Multiplicities and knots are copied as they were read; their lengths are not compared with
    // each other or with the control points at this stage.
    return BsplineCurveWithKnots{h.name.str(),           h.degree, std::move(*points),    h.curve_form, h.closed_curve,
                                 h.self_intersect, h.knot_multiplicities, h.knots, h.knot_spec};
  }
  template <class Out>
  R<Out> curve_fields(const BsplineCurveFields& h) {
    LV_COUNT();
    LV_TRY(points, list(h.control_points_list));
    Out out;
    // Bezier, quasi-uniform and uniform curves add no members to BsplineCurveRecord, so assigning
    // the base part fills the whole record. Only the type keeps the three apart.
    static_cast<BsplineCurveRecord&>(out) =
        BsplineCurveRecord{h.name.str(), h.degree, std::move(*points), h.curve_form, h.closed_curve, h.self_intersect};
    return out;
  }
  R<BezierCurve> resolve(const BezierCurveHolder& h) { return curve_fields<BezierCurve>(h); }
  R<QuasiUniformCurve> resolve(const QuasiUniformCurveHolder& h) { return curve_fields<QuasiUniformCurve>(h); }
  R<UniformCurve> resolve(const UniformCurveHolder& h) { return curve_fields<UniformCurve>(h); }
  R<NonRationalBsplineCurve> resolve(const NonRationalBsplineCurveHolder& h) {
    return alternative<NonRationalBsplineCurve>(h);
  }
  R<RationalBsplineCurve> resolve(const RationalBsplineCurveHolder& h) {
    LV_COUNT();
    // The label lives in the non-rational part, as the rational record has none of its own. A
    // rational curve with 4 control points costs 6 records: itself, its part and the points.
    LV_TRY(part, place(h.non_rational_part));
    return RationalBsplineCurve{std::move(*part), h.weights_data};
  }
  R<BsplineCurve> resolve(const BsplineCurveAnyHolder& h) { return alternative<BsplineCurve>(h); }
  R<BoundedCurve> resolve(const BoundedCurveAnyHolder& h) { return alternative<BoundedCurve>(h); }

  // Conics and elementary surfaces: a name and a placement, then their own sizes.
  template <class Out, class H>
  R<Out> positioned(const H& h) {
    // Counts the record on behalf of its callers, which must not count again.
    LV_COUNT();
    LV_TRY(position, place(h.position));
    // The size fields keep their zero defaults until the caller sets them. Out may hold a 2D-or-3D
    // placement, as conics do, or a 3D one, as elementary surfaces do; the holder's field decides
    // how it is resolved.
    Out out;
    out.label = h.name.str();
    out.position = std::move(*position);
    return out;
  }
  R<Circle> resolve(const CircleHolder& h) {
    // c is the expected itself, so the sizes are written into the record through it and the same
    // object is returned.
    LV_TRY(c, positioned<Circle>(h));
    c->radius = h.radius;
    return c;
  }
  R<Ellipse> resolve(const EllipseHolder& h) {
    LV_TRY(c, positioned<Ellipse>(h));
    c->semi_axis_1 = h.semi_axis_1;
    c->semi_axis_2 = h.semi_axis_2;
    return c;
  }
  R<Hyperbola> resolve(const HyperbolaHolder& h) {
    LV_TRY(c, positioned<Hyperbola>(h));
    c->semi_axis = h.semi_axis;
    c->semi_imag_axis = h.semi_imag_axis;
    return c;
  }
  R<Parabola> resolve(const ParabolaHolder& h) {
    LV_TRY(c, positioned<Parabola>(h));
    c->focal_dist = h.focal_dist;
    return c;
  }
  R<Conic> resolve(const ConicHolder& h) { return alternative<Conic>(h); }

  R<Dummy> resolve(const DummyHolder& h) {
    LV_COUNT();
    // An inline context takes its text and flag from the holder, whereas one found by id takes
    // them from the unknown entity.
    return Dummy{h.name.str(), h.flag};
  }
  R<DefinitionalRepresentation> resolve(const DefinitionalRepresentationHolder& h) {
    LV_COUNT();
    DefinitionalRepresentation out;
    out.label = h.name.str();
    out.items.reserve(h.items.size());
    // Written out instead of using list, because the record stores each curve in a box and list
    // returns them unboxed.
    for (const auto& item : h.items) {
      LV_TRY(curve, place(item));
      out.items.emplace_back(std::move(*curve));
    }
    // The context is required: if its id is not among the unknown entities, the whole
    // representation fails, and with it the pcurve that holds it.
    LV_TRY(context, place(h.context_of_items));
    out.context_of_items = std::move(*context);
    return out;
  }
  R<Pcurve> resolve(const PcurveHolder& h) {
    LV_COUNT();
    // A basis surface given by id goes through the SurfaceAny lookup, so pcurves lying on the same
    // surface can share one remembered resolution. Each pcurve still receives its own copy.
    LV_TRY(surface, place(h.basis_surface));
    LV_TRY(representation, place(h.reference_to_curve));
    return Pcurve{h.name.str(), Box<SurfaceAny>(std::move(*surface)), std::move(*representation)};
  }
  R<PcurveOrSurface> resolve(const PcurveOrSurfaceHolder& h) { return alternative<PcurveOrSurface>(h); }
  R<SurfaceCurve> resolve(const SurfaceCurveHolder& h) {
    LV_COUNT();
    LV_TRY(curve, place(h.curve_3d));
    // One associated element that cannot be resolved fails the whole surface curve, even when its
    // 3D curve was resolved. As a member of a CurveAny choice that turns into a lookup failure for
    // the surface curve's id.
    LV_TRY(associated, list(h.associated_geometry));
    return SurfaceCurve{h.name.str(), Box<CurveAny>(std::move(*curve)), std::move(*associated), h.master_representation,
                        h.kind};
  }
  R<std::vector<TrimmingSelect>> trimming(const std::vector<TrimmingSelectHolder>& values) {
    std::vector<TrimmingSelect> out;
    out.reserve(values.size());
    for (const TrimmingSelectHolder& v : values) {
      // Point and parameter are independent: either or both may be present. The select is not
      // counted as a record, but its point is.
      LV_TRY(point, optional(v.point));
      out.push_back({std::move(*point), v.parameter});
    }
    return out;
  }
  R<TrimmedCurve> resolve(const TrimmedCurveHolder& h) {
    LV_COUNT();
    // The basis curve comes first, then the two trims; either trim list may be empty, which gives
    // an empty vector.
    LV_TRY(basis, place(h.basis_curve));
    LV_TRY(trim_1, trimming(h.trim_1));
    LV_TRY(trim_2, trimming(h.trim_2));
    return TrimmedCurve{h.name.str(), Box<CurveAny>(std::move(*basis)), std::move(*trim_1), std::move(*trim_2),
                        h.sense_agreement, h.master_representation};
  }
  R<OffsetCurve3d> resolve(const OffsetCurve3dHolder& h) {
    LV_COUNT();
    LV_TRY(basis, place(h.basis_curve));
    LV_TRY(direction, place(h.ref_direction));
    return OffsetCurve3d{h.name.str(), Box<CurveAny>(std::move(*basis)), h.distance, h.self_intersect,
                         std::move(*direction)};
  }
  R<CompositeCurveSegment> resolve(const CompositeCurveSegmentHolder& h) {
    LV_COUNT();
    // The parent can be a composite curve again. If composite #1 has segment #2 whose parent is
    // #1, the path is 1, 2 when #1 is met again and refused. The parent is a choice, so the
    // segment sees a lookup failure for 1 and not the cycle error.
    LV_TRY(parent, place(h.parent_curve));
    return CompositeCurveSegment{h.transition, h.same_sense, Box<CurveAny>(std::move(*parent))};
  }
  R<CompositeCurve> resolve(const CompositeCurveHolder& h) {
    LV_COUNT();
    // Segment order is kept, and one failing segment fails the whole curve.
    LV_TRY(segments, list(h.segments));
    return CompositeCurve{h.name.str(), std::move(*segments), h.self_intersect};
  }
  R<CurveAny> resolve(const CurveAnyHolder& h) { return alternative<CurveAny>(h); }

  // A plane has no sizes of its own, so the shared part is already the complete record.
  R<Plane> resolve(const PlaneHolder& h) { return positioned<Plane>(h); }
  R<SphericalSurface> resolve(const SphericalSurfaceHolder& h) {
    LV_TRY(s, positioned<SphericalSurface>(h));
    s->radius = h.radius;
    return s;
  }
  R<CylindricalSurface> resolve(const CylindricalSurfaceHolder& h) {
    LV_TRY(s, positioned<CylindricalSurface>(h));
    s->radius = h.radius;
    return s;
  }
  R<ToroidalSurface> resolve(const ToroidalSurfaceHolder& h) {
    LV_TRY(s, positioned<ToroidalSurface>(h));
    s->major_radius = h.major_radius;
    s->minor_radius = h.minor_radius;
    return s;
  }
  R<DegenerateToroidalSurface> resolve(const DegenerateToroidalSurfaceHolder& h) {
    LV_TRY(s, positioned<DegenerateToroidalSurface>(h));
    s->major_radius = h.major_radius;
    s->minor_radius = h.minor_radius;
    // Apart from this flag the record matches the plain torus, but it is a separate type with its
    // own table and tag.
    s->select_outer = h.select_outer;
    return s;
  }
  R<ConicalSurface> resolve(const ConicalSurfaceHolder& h) {
    LV_TRY(s, positioned<ConicalSurface>(h));
    s->radius = h.radius;
    s->semi_angle = h.semi_angle;
    return s;
  }
  R<ElementarySurface> resolve(const ElementarySurfaceAnyHolder& h) { return alternative<ElementarySurface>(h); }

  // The grid row by row, point by point; the first failing point ends it.
  R<BsplineSurfaceRecord> surface_fields(const BsplineSurfaceFields& h) {
    // The one count for a B-spline surface without weights; surface_of and the overloads built on
    // it add none. A grid of 2 rows by 3 points costs 7 records.
    LV_COUNT();
    LV_TRY(grid, rows(h.control_points_list));
    return BsplineSurfaceRecord{h.name.str(),       h.u_degree, h.v_degree, std::move(*grid),
                                h.surface_form, h.u_closed, h.v_closed, h.self_intersect};
  }
  template <class Out>
  R<Out> surface_of(const BsplineSurfaceFields& h) {
    LV_TRY(fields, surface_fields(h));
    Out out;
    // Assigns only the base part of Out. Members that a derived record adds keep their defaults
    // until its own resolve fills them.
    static_cast<BsplineSurfaceRecord&>(out) = std::move(*fields);
    return out;
  }
  R<BsplineSurfaceWithKnots> resolve(const BsplineSurfaceWithKnotsHolder& h) {
    // The fields shared with the other surface kinds are in place after this line; the
    // multiplicities, knots and knot type are then copied as read.
    LV_TRY(s, surface_of<BsplineSurfaceWithKnots>(h));
    s->u_multiplicities = h.u_multiplicities;
    s->v_multiplicities = h.v_multiplicities;
    s->u_knots = h.u_knots;
    s->v_knots = h.v_knots;
    s->knot_spec = h.knot_spec;
    return s;
  }
  R<UniformSurface> resolve(const UniformSurfaceHolder& h) { return surface_of<UniformSurface>(h); }
  R<QuasiUniformSurface> resolve(const QuasiUniformSurfaceHolder& h) { return surface_of<QuasiUniformSurface>(h); }
  R<BezierSurface> resolve(const BezierSurfaceHolder& h) { return surface_of<BezierSurface>(h); }
  R<NonRationalBsplineSurface> resolve(const NonRationalBsplineSurfaceHolder& h) {
    return alternative<NonRationalBsplineSurface>(h);
  }
  R<RationalBsplineSurface> resolve(const RationalBsplineSurfaceHolder& h) {
    LV_COUNT();
    // As with rational curves, the label and control points are in this part; the weights are
    // copied without comparing their grid with that of the points.
    LV_TRY(part, place(h.non_rational_part));
    return RationalBsplineSurface{std::move(*part), h.weights_data};
  }
  R<BsplineSurface> resolve(const BsplineSurfaceAnyHolder& h) { return alternative<BsplineSurface>(h); }
  R<SurfaceOfLinearExtrusion> resolve(const SurfaceOfLinearExtrusionHolder& h) {
    LV_COUNT();
    // The swept curve may be a surface curve or pcurve that names surfaces in turn, so recursion
    // passes between curves and surfaces. The shared path catches a loop that runs through both
    // kinds.
    LV_TRY(curve, place(h.swept_curve));
    LV_TRY(axis, place(h.extrusion_axis));
    return SurfaceOfLinearExtrusion{h.name.str(), Box<CurveAny>(std::move(*curve)), std::move(*axis)};
  }
  R<SurfaceOfRevolution> resolve(const SurfaceOfRevolutionHolder& h) {
    LV_COUNT();
    LV_TRY(curve, place(h.swept_curve));
    LV_TRY(axis, place(h.axis_position));
    return SurfaceOfRevolution{h.name.str(), Box<CurveAny>(std::move(*curve)), std::move(*axis)};
  }
  R<SweptSurface> resolve(const SweptSurfaceAnyHolder& h) { return alternative<SweptSurface>(h); }
  R<OffsetSurface> resolve(const OffsetSurfaceHolder& h) {
    LV_COUNT();
    // A nested basis surface passes through the memo as well, so an offset of an offset can leave
    // an entry for each level.
    LV_TRY(basis, place(h.basis_surface));
    return OffsetSurface{h.name.str(), Box<SurfaceAny>(std::move(*basis)), h.distance, h.self_intersect};
  }
  R<RectangularTrimmedSurface> resolve(const RectangularTrimmedSurfaceHolder& h) {
    LV_COUNT();
    LV_TRY(basis, place(h.basis_surface));
    // The bounds are copied in the order u1, u2, v1, v2 without sorting, so u1 may be larger than
    // u2.
    return RectangularTrimmedSurface{h.name.str(), Box<SurfaceAny>(std::move(*basis)), h.u1, h.u2, h.v1, h.v2,
                                     h.usense, h.vsense};
  }
  R<SurfaceAny> resolve(const SurfaceAnyHolder& h) { return alternative<SurfaceAny>(h); }

#undef LV_COUNT

 private:
  // Held by reference: the model must outlive the resolver. The functions below keep the resolver
  // as a local for one call.
  const StepModel& m_;
  // The ids now being resolved, outermost first. Each push in entry has its pop, so it is empty
  // again once a lookup from the top has returned.
  std::vector<std::uint64_t> path_;
  // Only ever grows during a resolution.
  std::uint64_t records_ = 0;
  // With a memo: the ids entered or tried (in order, repeats kept), the
  // longest path reached, and whether a lookup was refused as too deep.
  SurfaceResolutionMemo* memo_ = nullptr;
  std::vector<std::uint64_t> met_;
  // Kept up to date without a memo too, though it is read only when a surface is being remembered.
  std::uint64_t deepest_ = 0;
  bool too_deep_ = false;
};

#undef LV_TRY

}  // namespace

// The templates are defined in this source file, so other translation units can link only to the
// instantiations listed at the end.
template <class Holder>
Resolved<Owned<Holder>> resolve_holder(const StepModel& model, const Holder& holder) {
  Resolver r(model);
  return r.resolve(holder);
}

template <class Holder>
Resolved<Owned<Holder>> resolve_place_holder(const StepModel& model, const step_types::PlaceHolder<Holder>& field) {
  Resolver r(model);
  return r.place(field);
}

// The record type selects the tables: a plain record is sought in one, a choice in all of its
// members in order.
template <class Record>
Resolved<Record> owned_by_id(const StepModel& model, std::uint64_t id) {
  Resolver r(model);
  return r.by_id(id, Tag<Record>{});
}

// The memo outlives the call, so surfaces met beneath one curve can serve the next. Its entries
// are found by id alone, so one memo must be used with one model. The curve itself is not
// remembered.
Resolved<step_types::CurveAny> resolve_geometry_holder(const StepModel& model, std::uint64_t id,
                                                       SurfaceResolutionMemo& memo) {
  Resolver r(model, &memo);
  return r.by_id(id, Tag<step_types::CurveAny>{});
}

// Here the requested surface itself can be answered from the memo, or stored in it after a
// success.
Resolved<step_types::SurfaceAny> resolve_surface_by_id(const StepModel& model, std::uint64_t id,
                                                       SurfaceResolutionMemo& memo) {
  Resolver r(model, &memo);
  return r.by_id(id, Tag<step_types::SurfaceAny>{});
}

// The first two functions deduce their type from the argument; owned_by_id has to name it, because
// Record appears only in its return type.
#define LV_STEP_RESOLUTION(H)                                                                      \
  template Resolved<Owned<step_types::H>> resolve_holder(const StepModel&, const step_types::H&);  \
  template Resolved<Owned<step_types::H>> resolve_place_holder(                                    \
      const StepModel&, const step_types::PlaceHolder<step_types::H>&);                            \
  template Resolved<Owned<step_types::H>> owned_by_id<Owned<step_types::H>>(const StepModel&, std::uint64_t);

// A new holder needs a resolve overload, a by_id overload for its record and a line in this list.
// Without the line, callers in other source files compile but fail to link.
LV_STEP_RESOLUTION(CartesianPointHolder)
LV_STEP_RESOLUTION(DirectionHolder)
LV_STEP_RESOLUTION(VectorHolder)
LV_STEP_RESOLUTION(Axis1PlacementHolder)
LV_STEP_RESOLUTION(Axis2Placement2dHolder)
LV_STEP_RESOLUTION(Axis2Placement3dHolder)
LV_STEP_RESOLUTION(Axis2PlacementHolder)
LV_STEP_RESOLUTION(LineHolder)
LV_STEP_RESOLUTION(PolylineHolder)
LV_STEP_RESOLUTION(BsplineCurveWithKnotsHolder)
LV_STEP_RESOLUTION(BezierCurveHolder)
LV_STEP_RESOLUTION(QuasiUniformCurveHolder)
LV_STEP_RESOLUTION(UniformCurveHolder)
LV_STEP_RESOLUTION(NonRationalBsplineCurveHolder)
LV_STEP_RESOLUTION(RationalBsplineCurveHolder)
LV_STEP_RESOLUTION(BsplineCurveAnyHolder)
LV_STEP_RESOLUTION(BoundedCurveAnyHolder)
LV_STEP_RESOLUTION(CircleHolder)
LV_STEP_RESOLUTION(EllipseHolder)
LV_STEP_RESOLUTION(HyperbolaHolder)
LV_STEP_RESOLUTION(ParabolaHolder)
LV_STEP_RESOLUTION(ConicHolder)
LV_STEP_RESOLUTION(DummyHolder)
LV_STEP_RESOLUTION(DefinitionalRepresentationHolder)
LV_STEP_RESOLUTION(PcurveHolder)
LV_STEP_RESOLUTION(PcurveOrSurfaceHolder)
LV_STEP_RESOLUTION(SurfaceCurveHolder)
LV_STEP_RESOLUTION(TrimmedCurveHolder)
LV_STEP_RESOLUTION(OffsetCurve3dHolder)
LV_STEP_RESOLUTION(CompositeCurveSegmentHolder)
LV_STEP_RESOLUTION(CompositeCurveHolder)
LV_STEP_RESOLUTION(CurveAnyHolder)
LV_STEP_RESOLUTION(PlaneHolder)
LV_STEP_RESOLUTION(SphericalSurfaceHolder)
LV_STEP_RESOLUTION(CylindricalSurfaceHolder)
LV_STEP_RESOLUTION(ToroidalSurfaceHolder)
LV_STEP_RESOLUTION(DegenerateToroidalSurfaceHolder)
LV_STEP_RESOLUTION(ConicalSurfaceHolder)
LV_STEP_RESOLUTION(ElementarySurfaceAnyHolder)
LV_STEP_RESOLUTION(BsplineSurfaceWithKnotsHolder)
LV_STEP_RESOLUTION(UniformSurfaceHolder)
LV_STEP_RESOLUTION(QuasiUniformSurfaceHolder)
LV_STEP_RESOLUTION(BezierSurfaceHolder)
LV_STEP_RESOLUTION(NonRationalBsplineSurfaceHolder)
LV_STEP_RESOLUTION(RationalBsplineSurfaceHolder)
LV_STEP_RESOLUTION(BsplineSurfaceAnyHolder)
LV_STEP_RESOLUTION(SurfaceOfLinearExtrusionHolder)
LV_STEP_RESOLUTION(SurfaceOfRevolutionHolder)
LV_STEP_RESOLUTION(OffsetSurfaceHolder)
LV_STEP_RESOLUTION(RectangularTrimmedSurfaceHolder)
LV_STEP_RESOLUTION(SweptSurfaceAnyHolder)
LV_STEP_RESOLUTION(SurfaceAnyHolder)
#undef LV_STEP_RESOLUTION

}  // namespace lv::io
