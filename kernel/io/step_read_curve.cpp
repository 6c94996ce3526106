// Readers of the curve holders and of the choices that stand for any curve.

#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace detail {

using namespace step_types;

// A macro, not a constant, so that the compiler can join it with the literal after it. The result,
// such as `...step_types::curve::LineHolder`, is the text the place-holder readers show when $ or
// * stands where a holder is required.
#define LV_CURVE_PATH LV_STEP_TYPES_PATH "curve::"

template <>
struct HolderInfo<LineHolder> {
  static constexpr std::string_view keyword = "LINE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "LineHolder";
  static constexpr auto fields = std::make_tuple(&LineHolder::name, &LineHolder::pnt, &LineHolder::dir);
};
template <>
struct HolderInfo<PolylineHolder> {
  static constexpr std::string_view keyword = "POLYLINE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "PolylineHolder";
  // The count is two however many points there are, because the points stand in one nested list in
  // second position.
  static constexpr auto fields = std::make_tuple(&PolylineHolder::name, &PolylineHolder::points);
};
template <>
struct HolderInfo<BsplineCurveWithKnotsHolder> {
  using H = BsplineCurveWithKnotsHolder;
  static constexpr std::string_view keyword = "BSPLINE_CURVE_WITH_KNOTS";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "BsplineCurveWithKnotsHolder";
  // Nine attributes: the six that the other B-spline curve forms share, then the three that
  // describe the knots. Each is read on its own, so the lengths of knot_multiplicities and knots
  // are not compared during the read.
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::degree, &H::control_points_list, &H::curve_form, &H::closed_curve,
                      &H::self_intersect, &H::knot_multiplicities, &H::knots, &H::knot_spec);
};

// Holds the six attributes that the Bezier, uniform and quasi-uniform forms have in common. Their
// HolderInfo specialisations inherit `fields` and add only a keyword and a name; the member
// pointers are formed from H, so the tuple fits the holder being read. Adding a member here
// changes the accepted count for all three forms at once.
template <class H>
struct BsplineCurveFieldsInfo {
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::degree, &H::control_points_list, &H::curve_form, &H::closed_curve,
                      &H::self_intersect);
};
template <>
struct HolderInfo<BezierCurveHolder> : BsplineCurveFieldsInfo<BezierCurveHolder> {
  static constexpr std::string_view keyword = "BEZIER_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "BezierCurveHolder";
};
template <>
struct HolderInfo<UniformCurveHolder> : BsplineCurveFieldsInfo<UniformCurveHolder> {
  static constexpr std::string_view keyword = "UNIFORM_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "UniformCurveHolder";
};
template <>
struct HolderInfo<QuasiUniformCurveHolder> : BsplineCurveFieldsInfo<QuasiUniformCurveHolder> {
  static constexpr std::string_view keyword = "QUASI_UNIFORM_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "QuasiUniformCurveHolder";
};
template <>
struct HolderInfo<RationalBsplineCurveHolder> {
  static constexpr std::string_view keyword = "RATIONAL_BSPLINE_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "RationalBsplineCurveHolder";
  // Just two values: the non-rational part, then the weights. Degree, control points and knots are
  // not repeated flat beside the weights, so a list of six or nine values fails the count test.
  static constexpr auto fields =
      std::make_tuple(&RationalBsplineCurveHolder::non_rational_part, &RationalBsplineCurveHolder::weights_data);
};
template <>
struct HolderInfo<CircleHolder> {
  static constexpr std::string_view keyword = "CIRCLE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "CircleHolder";
  static constexpr auto fields = std::make_tuple(&CircleHolder::name, &CircleHolder::position, &CircleHolder::radius);
};
template <>
struct HolderInfo<EllipseHolder> {
  static constexpr std::string_view keyword = "ELLIPSE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "EllipseHolder";
  // The two lengths are told apart by position alone and kept as written, whichever is larger.
  static constexpr auto fields = std::make_tuple(&EllipseHolder::name, &EllipseHolder::position,
                                                 &EllipseHolder::semi_axis_1, &EllipseHolder::semi_axis_2);
};
template <>
struct HolderInfo<HyperbolaHolder> {
  static constexpr std::string_view keyword = "HYPERBOLA";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "HyperbolaHolder";
  static constexpr auto fields = std::make_tuple(&HyperbolaHolder::name, &HyperbolaHolder::position,
                                                 &HyperbolaHolder::semi_axis, &HyperbolaHolder::semi_imag_axis);
};
template <>
struct HolderInfo<ParabolaHolder> {
  static constexpr std::string_view keyword = "PARABOLA";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "ParabolaHolder";
  static constexpr auto fields =
      std::make_tuple(&ParabolaHolder::name, &ParabolaHolder::position, &ParabolaHolder::focal_dist);
};
template <>
struct HolderInfo<PcurveHolder> {
  static constexpr std::string_view keyword = "PCURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "PcurveHolder";
  static constexpr auto fields =
      std::make_tuple(&PcurveHolder::name, &PcurveHolder::basis_surface, &PcurveHolder::reference_to_curve);
};
template <>
struct HolderInfo<SurfaceCurveHolder> {
  using H = SurfaceCurveHolder;
  static constexpr std::string_view keyword = "SURFACE_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "SurfaceCurveHolder";
  // `kind` counts as an attribute here, so the generic reader wants five values, the fifth being
  // an enumeration word such as .SEAM. for Seam. read_surface_curve_params reads the four-value
  // form and takes the kind from its caller, so the two readers accept lists of different lengths.
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::curve_3d, &H::associated_geometry, &H::master_representation, &H::kind);
};
template <>
struct HolderInfo<TrimmedCurveHolder> {
  using H = TrimmedCurveHolder;
  static constexpr std::string_view keyword = "TRIMMED_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "TrimmedCurveHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::basis_curve, &H::trim_1, &H::trim_2, &H::sense_agreement, &H::master_representation);
};
template <>
struct HolderInfo<OffsetCurve3dHolder> {
  using H = OffsetCurve3dHolder;
  static constexpr std::string_view keyword = "OFFSET_CURVE_3D";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "OffsetCurve3dHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::basis_curve, &H::distance, &H::self_intersect, &H::ref_direction);
};
template <>
struct HolderInfo<CompositeCurveSegmentHolder> {
  using H = CompositeCurveSegmentHolder;
  static constexpr std::string_view keyword = "COMPOSITE_CURVE_SEGMENT";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "CompositeCurveSegmentHolder";
  // A segment has no name, so its first value is the transition word, not a string. A list that
  // starts with a label has four values and is refused by the count test.
  static constexpr auto fields = std::make_tuple(&H::transition, &H::same_sense, &H::parent_curve);
};
template <>
struct HolderInfo<CompositeCurveHolder> {
  using H = CompositeCurveHolder;
  static constexpr std::string_view keyword = "COMPOSITE_CURVE";
  static constexpr std::string_view qualified_name = LV_CURVE_PATH "CompositeCurveHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::segments, &H::self_intersect);
};
template <>
struct HolderInfo<DefinitionalRepresentationHolder> {
  using H = DefinitionalRepresentationHolder;
  static constexpr std::string_view keyword = "DEFINITIONAL_REPRESENTATION";
  // Built from the shorter path, without `curve::`, so messages show this holder directly under
  // step_types.
  static constexpr std::string_view qualified_name = LV_STEP_TYPES_PATH "DefinitionalRepresentationHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::items, &H::context_of_items);
};
template <>
struct HolderInfo<DummyHolder> {
  static constexpr std::string_view keyword = "DUMMY";
  static constexpr std::string_view qualified_name = LV_STEP_TYPES_PATH "DummyHolder";
  static constexpr auto fields = std::make_tuple(&DummyHolder::name, &DummyHolder::flag);
};

// The inner value of a group keyword must itself be a typed value.
inline bool typed(Parameter v) { return v.is(ParameterKind::Typed); }

// Fixes the choice to ConicHolder so that each conic branch names just its plain holder. `v` is
// the value inside the keyword, for example the attribute list of CIRCLE.
template <class H>
std::expected<ConicHolder, ReadError> conic(Parameter v) {
  return read_alternative<ConicHolder, H>(v);
}

// Adds two levels of boxing: Inner goes into Alternative, and that into CurveAnyHolder. The caller
// must name Alternative, while Inner follows from the argument. An error passes through with its
// message unchanged.
template <class Alternative, class Inner>
std::expected<CurveAnyHolder, ReadError> wrap_curve(std::expected<Inner, ReadError>&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return CurveAnyHolder(Box<Alternative>(Alternative(Box<Inner>(std::move(*r)))));
}

}  // namespace detail

// These expansions stand outside `detail` because they define functions declared in lv::io. They
// must follow the HolderInfo specialisations, since each expansion makes read_plain use
// HolderInfo<H>, and a specialisation may not come after its first use. A new plain curve holder
// needs a declaration in the header, a HolderInfo and a line here.
LV_DEFINE_PLAIN_READERS(LineHolder)
LV_DEFINE_PLAIN_READERS(PolylineHolder)
LV_DEFINE_PLAIN_READERS(BsplineCurveWithKnotsHolder)
LV_DEFINE_PLAIN_READERS(BezierCurveHolder)
LV_DEFINE_PLAIN_READERS(UniformCurveHolder)
LV_DEFINE_PLAIN_READERS(QuasiUniformCurveHolder)
LV_DEFINE_PLAIN_READERS(RationalBsplineCurveHolder)
LV_DEFINE_PLAIN_READERS(CircleHolder)
LV_DEFINE_PLAIN_READERS(EllipseHolder)
LV_DEFINE_PLAIN_READERS(HyperbolaHolder)
LV_DEFINE_PLAIN_READERS(ParabolaHolder)
LV_DEFINE_PLAIN_READERS(PcurveHolder)
LV_DEFINE_PLAIN_READERS(SurfaceCurveHolder)
LV_DEFINE_PLAIN_READERS(TrimmedCurveHolder)
LV_DEFINE_PLAIN_READERS(OffsetCurve3dHolder)
LV_DEFINE_PLAIN_READERS(CompositeCurveSegmentHolder)
LV_DEFINE_PLAIN_READERS(CompositeCurveHolder)
LV_DEFINE_PLAIN_READERS(DefinitionalRepresentationHolder)
LV_DEFINE_PLAIN_READERS(DummyHolder)

using namespace step_types;

// `value` has already lost `keyword`, so each branch hands the inner value to a plain reader.
// Keywords are compared exactly, and an unknown one is refused before its value is looked at. Both
// the place-holder reader of this choice and the nested branch of read_curve_any_entry come
// through here, so a form added here is accepted in both places.
std::expected<NonRationalBsplineCurveHolder, ReadError> read_non_rational_bspline_curve_entry(std::string_view keyword,
                                                                                            Parameter value) {
  using Choice = NonRationalBsplineCurveHolder;
  if (keyword == "BSPLINE_CURVE_WITH_KNOTS") return detail::read_alternative<Choice, BsplineCurveWithKnotsHolder>(value);
  if (keyword == "BEZIER_CURVE") return detail::read_alternative<Choice, BezierCurveHolder>(value);
  if (keyword == "QUASI_UNIFORM_CURVE") return detail::read_alternative<Choice, QuasiUniformCurveHolder>(value);
  if (keyword == "UNIFORM_CURVE") return detail::read_alternative<Choice, UniformCurveHolder>(value);
  return std::unexpected(detail::invalid_value(keyword, "NON_RATIONAL_BSPLINE_CURVE"));
}

// The nested inline form: each group level must hold a typed value naming
// the next level, down to a plain holder, which reads its own fields (and
// those may be references). A reference in place of a level is refused.
std::expected<CurveAnyHolder, ReadError> read_curve_any_entry(std::string_view keyword, Parameter value) {
  using detail::typed;
  if (keyword == "LINE") return detail::read_alternative<CurveAnyHolder, LineHolder>(value);
  if (keyword == "CONIC") {
    if (!typed(value)) return std::unexpected(detail::invalid_type(value, "CONIC"));
    // The second level is split off only after the test above has shown that there is one. For
    // CONIC(CIRCLE('',#5,2.)) k2 is CIRCLE and p2 holds its three values.
    const std::string_view k2 = value.keyword();
    const Parameter p2 = value.inner();
    // The empty starting error is never reported: each branch below either replaces it or returns.
    std::expected<ConicHolder, ReadError> c = std::unexpected(ReadError{});
    if (k2 == "CIRCLE") {
      c = detail::conic<CircleHolder>(p2);
    } else if (k2 == "ELLIPSE") {
      c = detail::conic<EllipseHolder>(p2);
    } else if (k2 == "HYPERBOLA") {
      c = detail::conic<HyperbolaHolder>(p2);
    } else if (k2 == "PARABOLA") {
      c = detail::conic<ParabolaHolder>(p2);
    } else {
      return std::unexpected(detail::invalid_value(k2, "CONIC"));
    }
    if (!c) return std::unexpected(std::move(c.error()));
    // The conic is boxed a second time, so a circle ends up as CurveAnyHolder over ConicHolder
    // over CircleHolder. Code that looks for a circle has to go through the conic level.
    return CurveAnyHolder(Box<ConicHolder>(std::move(*c)));
  }
  if (keyword == "PCURVE") return detail::read_alternative<CurveAnyHolder, PcurveHolder>(value);
  if (keyword == "SURFACE_CURVE") return detail::read_alternative<CurveAnyHolder, SurfaceCurveHolder>(value);
  if (keyword == "TRIMMED_CURVE") return detail::read_alternative<CurveAnyHolder, TrimmedCurveHolder>(value);
  if (keyword == "OFFSET_CURVE_3D") return detail::read_alternative<CurveAnyHolder, OffsetCurve3dHolder>(value);
  if (keyword == "COMPOSITE_CURVE") return detail::read_alternative<CurveAnyHolder, CompositeCurveHolder>(value);
  // The deepest group. In
  // BOUNDED_CURVE(BSPLINE_CURVE(NON_RATIONAL_BSPLINE_CURVE(BEZIER_CURVE(...)))) k2 is
  // BSPLINE_CURVE, k3 is NON_RATIONAL_BSPLINE_CURVE, and BEZIER_CURVE is left for
  // read_non_rational_bspline_curve_entry to match. The expected text changes with the depth, so a
  // message tells at which level the nesting broke.
  if (keyword == "BOUNDED_CURVE") {
    if (!typed(value)) return std::unexpected(detail::invalid_type(value, "BOUNDED_CURVE_ANY"));
    const std::string_view k2 = value.keyword();
    const Parameter p2 = value.inner();
    if (k2 == "POLYLINE") {
      // A polyline keeps the bounded level in its result, unlike the two forms that follow.
      auto r = detail::read_alternative<BoundedCurveAnyHolder, PolylineHolder>(p2);
      if (!r) return std::unexpected(std::move(r.error()));
      return CurveAnyHolder(Box<BoundedCurveAnyHolder>(std::move(*r)));
    }
    // Trimmed and composite curves become direct alternatives of CurveAnyHolder even inside
    // BOUNDED_CURVE. TRIMMED_CURVE(...) and BOUNDED_CURVE(TRIMMED_CURVE(...)) therefore give the
    // same shape of result, and later code has one case to handle.
    if (k2 == "TRIMMED_CURVE") return detail::read_alternative<CurveAnyHolder, TrimmedCurveHolder>(p2);
    if (k2 == "COMPOSITE_CURVE") return detail::read_alternative<CurveAnyHolder, CompositeCurveHolder>(p2);
    // The other bounded forms have returned by now, so whatever follows deals with BSPLINE_CURVE
    // alone. This order lets the deeper split of p2 stand without another branch.
    if (k2 != "BSPLINE_CURVE") return std::unexpected(detail::invalid_value(k2, "BOUNDED_CURVE_ANY"));
    if (!typed(p2)) return std::unexpected(detail::invalid_type(p2, "BSPLINE_CURVE_ANY"));
    const std::string_view k3 = p2.keyword();
    const Parameter p3 = p2.inner();
    std::expected<BsplineCurveAnyHolder, ReadError> b = std::unexpected(ReadError{});
    if (k3 == "NON_RATIONAL_BSPLINE_CURVE") {
      if (!typed(p3)) return std::unexpected(detail::invalid_type(p3, "NON_RATIONAL_BSPLINE_CURVE"));
      // Takes one more keyword off p3, which is why p3 had to be typed. The rational branch has no
      // such test, because its plain reader takes p3 itself, as a list or a typed value.
      auto n = read_non_rational_bspline_curve_entry(p3.keyword(), p3.inner());
      if (!n) return std::unexpected(std::move(n.error()));
      b = BsplineCurveAnyHolder(Box<NonRationalBsplineCurveHolder>(std::move(*n)));
    } else if (k3 == "RATIONAL_BSPLINE_CURVE") {
      b = detail::read_alternative<BsplineCurveAnyHolder, RationalBsplineCurveHolder>(p3);
    } else {
      return std::unexpected(detail::invalid_value(k3, "BSPLINE_CURVE_ANY"));
    }
    if (!b) return std::unexpected(std::move(b.error()));
    // Boxes the B-spline choice into the bounded choice and that into the curve choice, matching
    // the levels that the polyline branch builds by hand.
    return detail::wrap_curve<BoundedCurveAnyHolder>(std::move(b));
  }
  // Forms that belong to a group are refused when they come without it: a bare CIRCLE, POLYLINE or
  // BSPLINE_CURVE ends here.
  return std::unexpected(detail::invalid_value(keyword, "CURVE_ANY"));
}

// The shared reader deals with references and with values of the wrong kind; read_curve_any_entry
// is called for typed values only. "CURVE_ANY" is the expected text for a wrong kind, and the
// qualified name is shown for $ and *.
ReadResult read_place_holder(Parameter value, PlaceHolder<CurveAnyHolder>& out) {
  return detail::read_choice_place_holder(value, out, "CURVE_ANY", LV_CURVE_PATH "CurveAnyHolder",
                                          read_curve_any_entry);
}

ReadResult read_place_holder(Parameter value, PlaceHolder<NonRationalBsplineCurveHolder>& out) {
  return detail::read_choice_place_holder(value, out, "NON_RATIONAL_BSPLINE_CURVE",
                                          LV_CURVE_PATH "NonRationalBsplineCurveHolder",
                                          read_non_rational_bspline_curve_entry);
}

// This choice is read inline nowhere else in the file, so its dispatcher is a local lambda. The
// explicit return type is needed because its branches return different types that convert to the
// same result.
ReadResult read_place_holder(Parameter value, PlaceHolder<PcurveOrSurfaceHolder>& out) {
  return detail::read_choice_place_holder(
      value, out, "PCURVE_OR_SURFACE", LV_STEP_TYPES_PATH "PcurveOrSurfaceHolder",
      [](std::string_view keyword, Parameter inner) -> std::expected<PcurveOrSurfaceHolder, ReadError> {
        if (keyword == "PCURVE") return detail::read_alternative<PcurveOrSurfaceHolder, PcurveHolder>(inner);
        if (keyword == "SURFACE") {
          // SURFACE is a group keyword: its inner value must be typed again and name the surface,
          // as in SURFACE(ELEMENTARY_SURFACE(PLANE(...))). PCURVE above has no such level, and its
          // inner value is the attribute list itself.
          auto s = read_surface_any_holder(inner);
          if (!s) return std::unexpected(std::move(s.error()));
          return PcurveOrSurfaceHolder(Box<SurfaceAnyHolder>(std::move(*s)));
        }
        return std::unexpected(detail::invalid_value(keyword, "PCURVE_OR_SURFACE"));
      });
}

// Reads the four-value form, for which the entity keyword has already settled the kind. Unlike
// read_plain it tests the count step by step, so a list of two with a refused name reports the
// name, and only a list whose first two values are good reports "invalid length 2". After an error
// `out` may hold the values read before it.
ReadResult read_surface_curve_params(Parameter value, SurfaceCurveEntityKind kind, SurfaceCurveHolder& out) {
  constexpr std::string_view kExpected = "tuple struct SurfaceCurveParams with 4 elements";
  if (!value.is(ParameterKind::List)) return std::unexpected(detail::invalid_type(value, kExpected));
  // Read in order; the first missing element ends the read with the count
  // read so far. Elements after the fourth are not looked at.
  const std::size_t n = value.size();
  // `i` is both the index of the absent element and the number of elements read before it, so it
  // can serve as the reported count.
  auto missing = [&](std::size_t i) { return std::unexpected(detail::invalid_length(i, kExpected)); };
  // Each length test must stand before the access to the element it guards; an empty list ends
  // here with a count of 0.
  if (n < 1) return missing(0);
  if (auto r = detail::Field<Label>::read(value[0], out.name); !r) return r;
  if (n < 2) return missing(1);
  if (auto r = read_place_holder(value[1], out.curve_3d); !r) return r;
  if (n < 3) return missing(2);
  // decltype picks the reader from the member's own declaration, so the two cannot drift apart if
  // its type changes.
  if (auto r = detail::Field<decltype(out.associated_geometry)>::read(value[2], out.associated_geometry); !r) {
    return r;
  }
  if (n < 4) return missing(3);
  if (auto r = detail::Field<PreferredSurfaceCurveRepresentation>::read(value[3], out.master_representation); !r) {
    return r;
  }
  // Set last, so that `kind` changes only when all four values were accepted.
  out.kind = kind;
  return {};
}

// Takes the values bare, with no keyword to peel off. This form needs exactly nine; six values
// give "invalid length 6, expected BSPLINE_CURVE_WITH_KNOTS" before any field is written.
ReadResult read_holder_values(std::span<const Parameter> values, BsplineCurveWithKnotsHolder& out) {
  return detail::read_plain_values(values, out);
}
// This form and the two after it take exactly six values, the tuple of BsplineCurveFieldsInfo. The
// count cannot tell the three apart, so the caller picks the form through the type of `out`.
ReadResult read_holder_values(std::span<const Parameter> values, BezierCurveHolder& out) {
  return detail::read_plain_values(values, out);
}
ReadResult read_holder_values(std::span<const Parameter> values, QuasiUniformCurveHolder& out) {
  return detail::read_plain_values(values, out);
}
ReadResult read_holder_values(std::span<const Parameter> values, UniformCurveHolder& out) {
  return detail::read_plain_values(values, out);
}

}  // namespace lv::io
