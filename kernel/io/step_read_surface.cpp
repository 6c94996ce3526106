// Readers of the surface holders and of the choices that stand for any
// surface. Keywords are compared as written; lengths first.

#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace detail {

using namespace step_types;

#define LV_SURFACE_PATH LV_STEP_TYPES_PATH "surface::"

template <>
struct HolderInfo<PlaneHolder> {
  static constexpr std::string_view keyword = "PLANE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "PlaneHolder";
  static constexpr auto fields = std::make_tuple(&PlaneHolder::name, &PlaneHolder::position);
};
template <>
struct HolderInfo<CylindricalSurfaceHolder> {
  using H = CylindricalSurfaceHolder;
  static constexpr std::string_view keyword = "CYLINDRICAL_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "CylindricalSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::position, &H::radius);
};
template <>
struct HolderInfo<ConicalSurfaceHolder> {
  using H = ConicalSurfaceHolder;
  static constexpr std::string_view keyword = "CONICAL_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "ConicalSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::position, &H::radius, &H::semi_angle);
};
template <>
struct HolderInfo<SphericalSurfaceHolder> {
  using H = SphericalSurfaceHolder;
  static constexpr std::string_view keyword = "SPHERICAL_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "SphericalSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::position, &H::radius);
};
template <>
struct HolderInfo<ToroidalSurfaceHolder> {
  using H = ToroidalSurfaceHolder;
  static constexpr std::string_view keyword = "TOROIDAL_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "ToroidalSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::position, &H::major_radius, &H::minor_radius);
};
template <>
struct HolderInfo<DegenerateToroidalSurfaceHolder> {
  using H = DegenerateToroidalSurfaceHolder;
  static constexpr std::string_view keyword = "DEGENERATE_TOROIDAL_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "DegenerateToroidalSurfaceHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::position, &H::major_radius, &H::minor_radius, &H::select_outer);
};

template <class H>
struct BsplineSurfaceFieldsInfo {
  static constexpr auto fields = std::make_tuple(&H::name, &H::u_degree, &H::v_degree, &H::control_points_list,
                                                 &H::surface_form, &H::u_closed, &H::v_closed, &H::self_intersect);
};
template <>
struct HolderInfo<UniformSurfaceHolder> : BsplineSurfaceFieldsInfo<UniformSurfaceHolder> {
  static constexpr std::string_view keyword = "UNIFORM_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "UniformSurfaceHolder";
};
template <>
struct HolderInfo<QuasiUniformSurfaceHolder> : BsplineSurfaceFieldsInfo<QuasiUniformSurfaceHolder> {
  static constexpr std::string_view keyword = "QUASI_UNIFORM_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "QuasiUniformSurfaceHolder";
};
template <>
struct HolderInfo<BezierSurfaceHolder> : BsplineSurfaceFieldsInfo<BezierSurfaceHolder> {
  static constexpr std::string_view keyword = "BEZIER_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "BezierSurfaceHolder";
};
template <>
struct HolderInfo<BsplineSurfaceWithKnotsHolder> {
  using H = BsplineSurfaceWithKnotsHolder;
  static constexpr std::string_view keyword = "BSPLINE_SURFACE_WITH_KNOTS";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "BsplineSurfaceWithKnotsHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::u_degree, &H::v_degree, &H::control_points_list, &H::surface_form, &H::u_closed,
                      &H::v_closed, &H::self_intersect, &H::u_multiplicities, &H::v_multiplicities, &H::u_knots,
                      &H::v_knots, &H::knot_spec);
};
template <>
struct HolderInfo<RationalBsplineSurfaceHolder> {
  static constexpr std::string_view keyword = "RATIONAL_BSPLINE_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "RationalBsplineSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&RationalBsplineSurfaceHolder::non_rational_part,
                                                 &RationalBsplineSurfaceHolder::weights_data);
};
template <>
struct HolderInfo<SurfaceOfLinearExtrusionHolder> {
  using H = SurfaceOfLinearExtrusionHolder;
  static constexpr std::string_view keyword = "SURFACE_OF_LINEAR_EXTRUSION";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "SurfaceOfLinearExtrusionHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::swept_curve, &H::extrusion_axis);
};
template <>
struct HolderInfo<SurfaceOfRevolutionHolder> {
  using H = SurfaceOfRevolutionHolder;
  static constexpr std::string_view keyword = "SURFACE_OF_REVOLUTION";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "SurfaceOfRevolutionHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::swept_curve, &H::axis_position);
};

template <>
struct HolderInfo<OffsetSurfaceHolder> {
  using H = OffsetSurfaceHolder;
  static constexpr std::string_view keyword = "OFFSET_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "OffsetSurfaceHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::basis_surface, &H::distance, &H::self_intersect);
};

template <>
struct HolderInfo<RectangularTrimmedSurfaceHolder> {
  using H = RectangularTrimmedSurfaceHolder;
  static constexpr std::string_view keyword = "RECTANGULAR_TRIMMED_SURFACE";
  static constexpr std::string_view qualified_name = LV_SURFACE_PATH "RectangularTrimmedSurfaceHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::basis_surface, &H::u1, &H::u2, &H::v1, &H::v2, &H::usense, &H::vsense);
};

template <class Outer, class Inner>
std::expected<SurfaceAnyHolder, ReadError> wrap_surface(std::expected<Inner, ReadError>&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return SurfaceAnyHolder(Box<Outer>(std::move(*r)));
}

}  // namespace detail

LV_DEFINE_PLAIN_READERS(PlaneHolder)
LV_DEFINE_PLAIN_READERS(CylindricalSurfaceHolder)
LV_DEFINE_PLAIN_READERS(ConicalSurfaceHolder)
LV_DEFINE_PLAIN_READERS(SphericalSurfaceHolder)
LV_DEFINE_PLAIN_READERS(ToroidalSurfaceHolder)
LV_DEFINE_PLAIN_READERS(DegenerateToroidalSurfaceHolder)
LV_DEFINE_PLAIN_READERS(BsplineSurfaceWithKnotsHolder)
LV_DEFINE_PLAIN_READERS(UniformSurfaceHolder)
LV_DEFINE_PLAIN_READERS(QuasiUniformSurfaceHolder)
LV_DEFINE_PLAIN_READERS(BezierSurfaceHolder)
LV_DEFINE_PLAIN_READERS(RationalBsplineSurfaceHolder)
LV_DEFINE_PLAIN_READERS(SurfaceOfLinearExtrusionHolder)
LV_DEFINE_PLAIN_READERS(SurfaceOfRevolutionHolder)
LV_DEFINE_PLAIN_READERS(OffsetSurfaceHolder)
LV_DEFINE_PLAIN_READERS(RectangularTrimmedSurfaceHolder)

using namespace step_types;

// B_SPLINE_SURFACE_WITH_KNOTS is not among these: it is only a top-level
// or partial-record keyword, which the entity dispatch routes.
std::expected<NonRationalBsplineSurfaceHolder, ReadError> read_non_rational_bspline_surface_entry(
    std::string_view keyword, Parameter value) {
  using Choice = NonRationalBsplineSurfaceHolder;
  if (keyword == "BEZIER_SURFACE") return detail::read_alternative<Choice, BezierSurfaceHolder>(value);
  if (keyword == "UNIFORM_SURFACE") return detail::read_alternative<Choice, UniformSurfaceHolder>(value);
  if (keyword == "QUASI_UNIFORM_SURFACE") return detail::read_alternative<Choice, QuasiUniformSurfaceHolder>(value);
  if (keyword == "BSPLINE_SURFACE_WITH_KNOTS") {
    return detail::read_alternative<Choice, BsplineSurfaceWithKnotsHolder>(value);
  }
  return std::unexpected(detail::invalid_value(keyword, "NON_RATIONAL_BSPLINE_SURFACE"));
}

// Inline surfaces are written with their category around them:
// ELEMENTARY_SURFACE(PLANE(...)), SWEPT_SURFACE(SURFACE_OF_REVOLUTION(...)),
// BSPLINE_SURFACE(NON_RATIONAL_BSPLINE_SURFACE(BEZIER_SURFACE(...))).
std::expected<SurfaceAnyHolder, ReadError> read_surface_any_entry(std::string_view keyword, Parameter value) {
  const bool elementary = keyword == "ELEMENTARY_SURFACE";
  const bool bspline = keyword == "BSPLINE_SURFACE";
  const bool swept = keyword == "SWEPT_SURFACE";
  if (!elementary && !bspline && !swept) return std::unexpected(detail::invalid_value(keyword, "SURFACE_ANY"));
  const std::string_view expected =
      elementary ? "ELEMENTARY_SURFACE_ANY" : (bspline ? "BSPLINE_SURFACE_ANY" : "SWEPT_SURFACE_ANY");
  if (!value.is(ParameterKind::Typed)) return std::unexpected(detail::invalid_type(value, expected));
  const std::string_view k2 = value.keyword();
  const Parameter w2 = value.inner();
  if (elementary) {
    using E = ElementarySurfaceAnyHolder;
    using detail::read_alternative;
    using detail::wrap_surface;
    if (k2 == "PLANE") return wrap_surface<E>(read_alternative<E, PlaneHolder>(w2));
    if (k2 == "CONICAL_SURFACE") return wrap_surface<E>(read_alternative<E, ConicalSurfaceHolder>(w2));
    if (k2 == "TOROIDAL_SURFACE") return wrap_surface<E>(read_alternative<E, ToroidalSurfaceHolder>(w2));
    if (k2 == "SPHERICAL_SURFACE") return wrap_surface<E>(read_alternative<E, SphericalSurfaceHolder>(w2));
    if (k2 == "CYLINDRICAL_SURFACE") return wrap_surface<E>(read_alternative<E, CylindricalSurfaceHolder>(w2));
    if (k2 == "DEGENERATE_TOROIDAL_SURFACE") {
      return wrap_surface<E>(read_alternative<E, DegenerateToroidalSurfaceHolder>(w2));
    }
    return std::unexpected(detail::invalid_value(k2, expected));
  }
  if (swept) {
    using S = SweptSurfaceAnyHolder;
    using detail::read_alternative;
    using detail::wrap_surface;
    if (k2 == "SURFACE_OF_LINEAR_EXTRUSION") {
      return wrap_surface<S>(read_alternative<S, SurfaceOfLinearExtrusionHolder>(w2));
    }
    if (k2 == "SURFACE_OF_REVOLUTION") return wrap_surface<S>(read_alternative<S, SurfaceOfRevolutionHolder>(w2));
    return std::unexpected(detail::invalid_value(k2, expected));
  }
  using B = BsplineSurfaceAnyHolder;
  if (k2 == "NON_RATIONAL_BSPLINE_SURFACE") {
    if (!w2.is(ParameterKind::Typed)) {
      return std::unexpected(detail::invalid_type(w2, "NON_RATIONAL_BSPLINE_SURFACE"));
    }
    auto n = read_non_rational_bspline_surface_entry(w2.keyword(), w2.inner());
    if (!n) return std::unexpected(std::move(n.error()));
    return SurfaceAnyHolder(Box<B>(B(Box<NonRationalBsplineSurfaceHolder>(std::move(*n)))));
  }
  if (k2 == "RATIONAL_BSPLINE_SURFACE") {
    return detail::wrap_surface<B>(detail::read_alternative<B, RationalBsplineSurfaceHolder>(w2));
  }
  return std::unexpected(detail::invalid_value(k2, expected));
}

std::expected<SurfaceAnyHolder, ReadError> read_surface_any_holder(Parameter value) {
  if (!value.is(ParameterKind::Typed)) return std::unexpected(detail::invalid_type(value, "SURFACE_ANY"));
  return read_surface_any_entry(value.keyword(), value.inner());
}

ReadResult read_place_holder(Parameter value, PlaceHolder<SurfaceAnyHolder>& out) {
  return detail::read_choice_place_holder(value, out, "SURFACE_ANY", LV_SURFACE_PATH "SurfaceAnyHolder",
                                          read_surface_any_entry);
}

ReadResult read_place_holder(Parameter value, PlaceHolder<NonRationalBsplineSurfaceHolder>& out) {
  return detail::read_choice_place_holder(value, out, "NON_RATIONAL_BSPLINE_SURFACE",
                                          LV_SURFACE_PATH "NonRationalBsplineSurfaceHolder",
                                          read_non_rational_bspline_surface_entry);
}

ReadResult read_holder_values(std::span<const Parameter> values, BsplineSurfaceWithKnotsHolder& out) {
  return detail::read_plain_values(values, out);
}
ReadResult read_holder_values(std::span<const Parameter> values, UniformSurfaceHolder& out) {
  return detail::read_plain_values(values, out);
}
ReadResult read_holder_values(std::span<const Parameter> values, QuasiUniformSurfaceHolder& out) {
  return detail::read_plain_values(values, out);
}
ReadResult read_holder_values(std::span<const Parameter> values, BezierSurfaceHolder& out) {
  return detail::read_plain_values(values, out);
}

}  // namespace lv::io
