/*
 * Turns parsed parameters into typed holder fields, choosing the reader at compile time from each
 * field's C++ type. A place-holder reader keeps a reference as written or reads the holder in
 * place; for a plain holder, read_plain unwraps the keyword, checks the count and lets read_fields
 * walk the HolderInfo member pointers in step with the list. Each value goes to the Field
 * specialisation for its type, which for a nested holder calls back into the place-holder readers.
 * The first error returns through all levels unchanged. No state is kept between calls.
 */
#pragma once
// The machinery the holder readers share: one field reader per field kind,
// the positional and inline readers of a plain holder built from its
// attribute list, and the place-holder readers of plain holders and of
// choices. Only the reader sources include this header.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/io/step_read.hpp"
#include "kernel/json/error.hpp"

namespace lv::io::detail {

using step_types::Box;
using step_types::PlaceHolder;

// The module path place-holder messages show before a holder's name.
#define LV_STEP_TYPES_PATH "lumovessa_kernel_io::step::load::step_types::"

// ---- Messages ---------------------------------------------------------------------

inline ReadError invalid_type(Parameter found, std::string_view expected) {
  return {json::invalid_type(describe_parameter(found), expected)};
}
// Takes text instead of a Parameter because its callers refuse a typed value for its keyword, not
// for its kind.
inline ReadError invalid_value(std::string_view found, std::string_view expected) {
  return {json::invalid_value(found, expected)};
}
inline ReadError invalid_length(std::size_t count, std::string_view expected) {
  return {json::invalid_length(count, expected)};
}

// $ or * where a place-holder is required.
ReadError option_place_holder_error(std::string_view qualified_name);
// An enumeration where a place-holder is expected.
ReadError place_holder_enumeration_error(Parameter value);

// Call it only on a value of kind Reference, as the place-holder readers do. Entity and Value
// references carry a number, the remaining kinds a name, and the member that does not apply keeps
// its default. For #12 the kind is Entity and the id 12.
inline step_types::Reference reference_of(Parameter value) {
  step_types::Reference r;
  r.kind = value.reference_kind();
  if (r.kind == ReferenceKind::Entity || r.kind == ReferenceKind::Value) {
    r.id = value.reference_id();
  } else {
    r.name = step_types::ConstantName(value.reference_name());
  }
  return r;
}

// A list reader reserves at most this much element storage up front.
inline constexpr std::size_t kMaxListReserveBytes = std::size_t{1} << 20;

// ---- Descriptions of holders and enumerations ---------------------------------------

// Specialised beside each holder's reader: `keyword`, `qualified_name` and
// `fields`, the member pointers in attribute order.
template <class H>
struct HolderInfo;

// Field<E> casts the position found in `names` straight to E, so the names must stand in the order
// of the enumerators, which must count up from zero. A name added in the wrong place shifts the
// ones after it without a compile error.
template <class E>
struct EnumInfo;

// The names are in the form that enumeration_identifier gives: .POLYLINE_FORM. becomes
// PolylineForm, position 0, and .UNSPECIFIED. is position 5.
template <>
struct EnumInfo<step_types::BsplineCurveForm> {
  static constexpr std::string_view names[] = {"PolylineForm",  "CircularArc",   "EllipticArc",
                                               "ParabolicArc", "HyperbolicArc", "Unspecified"};
  static constexpr std::string_view expected = "enum BsplineCurveForm";
};
template <>
struct EnumInfo<step_types::KnotType> {
  // Unspecified stands second here, at position 1, not last as in the curve and surface forms.
  static constexpr std::string_view names[] = {"UniformKnots", "Unspecified", "QuasiUniformKnots",
                                               "PiecewiseBezierKnots"};
  static constexpr std::string_view expected = "enum KnotType";
};
template <>
struct EnumInfo<step_types::BsplineSurfaceForm> {
  static constexpr std::string_view names[] = {
      "PlaneSurf", "CylindricalSurf", "ConicalSurf", "SphericalSurf", "ToroidalSurf",         "SurfOfRevolution",
      "RuledSurf", "GeneralisedCone", "QuadricSurf", "SurfOfLinearExtrusion", "Unspecified"};
  static constexpr std::string_view expected = "enum BsplineSurfaceForm";
};
template <>
struct EnumInfo<step_types::PreferredSurfaceCurveRepresentation> {
  static constexpr std::string_view names[] = {"Curve3D", "PcurveS1", "PcurveS2"};
  static constexpr std::string_view expected = "enum PreferredSurfaceCurveRepresentation";
};
template <>
struct EnumInfo<step_types::TrimmingPreference> {
  static constexpr std::string_view names[] = {"Cartesian", "Parameter", "Unspecified"};
  static constexpr std::string_view expected = "enum TrimmingPreference";
};
template <>
struct EnumInfo<step_types::TransitionCode> {
  static constexpr std::string_view names[] = {"Discontinuous", "Continuous", "ContSameGradient",
                                               "ContSameGradientSameCurvature"};
  static constexpr std::string_view expected = "enum TransitionCode";
};
template <>
struct EnumInfo<step_types::SurfaceCurveEntityKind> {
  // Looked up only when the kind is read as an attribute, the fifth value of an inline
  // SURFACE_CURVE. For instances the caller of read_surface_curve_params passes the kind.
  static constexpr std::string_view names[] = {"Surface", "Seam", "Intersection"};
  static constexpr std::string_view expected = "enum SurfaceCurveEntityKind";
};

// ---- Field readers --------------------------------------------------------------

template <class T>
struct Field;

// Bridges readers that return a value to the out-parameter form that Field uses. On an error `out`
// keeps its old value.
template <class T>
ReadResult assign(std::expected<T, ReadError>&& r, T& out) {
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <>
struct Field<std::string> {
  static ReadResult read(Parameter v, std::string& out) {
    if (!v.is(ParameterKind::String)) return std::unexpected(invalid_type(v, "a string"));
    out.assign(v.text());
    return {};
  }
};
// Accepts an integer as well, so a radius written 5 reads as 5.0. An integer beyond 2^53 in size
// may be rounded by the conversion.
template <>
struct Field<double> {
  static ReadResult read(Parameter v, double& out) {
    if (v.is(ParameterKind::Real)) {
      out = v.real();
      return {};
    }
    if (v.is(ParameterKind::Integer)) {
      out = static_cast<double>(v.integer());
      return {};
    }
    return std::unexpected(invalid_type(v, "f64"));
  }
};
// The widening does not work the other way: 3.0 is refused for an integer field although it has no
// fraction.
template <>
struct Field<std::int64_t> {
  static ReadResult read(Parameter v, std::int64_t& out) {
    if (!v.is(ParameterKind::Integer)) return std::unexpected(invalid_type(v, "i64"));
    out = v.integer();
    return {};
  }
};
template <>
struct Field<bool> {
  static ReadResult read(Parameter v, bool& out) { return assign(read_boolean(v), out); }
};
template <>
struct Field<step_types::Logical> {
  static ReadResult read(Parameter v, step_types::Logical& out) { return assign(read_logical(v), out); }
};
// Serves every enumeration that has an EnumInfo. The constraint keeps this partial specialisation
// away from other types, and an enumeration without an EnumInfo fails to compile.
template <class E>
  requires std::is_enum_v<E>
struct Field<E> {
  static ReadResult read(Parameter v, E& out) {
    auto r = read_enumeration(v, EnumInfo<E>::names, EnumInfo<E>::expected);
    if (!r) return std::unexpected(std::move(r.error()));
    out = static_cast<E>(*r);
    return {};
  }
};
// Recurses through Field<T>, so a vector of vectors reads a list of lists. `out` is emptied first,
// and an error at element i leaves the i elements before it in place. An empty list is accepted
// and gives an empty vector.
template <class T>
struct Field<std::vector<T>> {
  static ReadResult read(Parameter v, std::vector<T>& out) {
    if (!v.is(ParameterKind::List)) return std::unexpected(invalid_type(v, "a sequence"));
    const std::size_t n = v.size();
    out.clear();
    // The cap bounds only the first allocation, not the length: with 24-byte elements at most
    // 43690 are reserved, and a longer list grows through push_back.
    out.reserve(std::min(n, kMaxListReserveBytes / sizeof(T)));
    for (std::size_t i = 0; i < n; ++i) {
      T element{};
      if (auto r = Field<T>::read(v[i], element); !r) return r;
      out.push_back(std::move(element));
    }
    return {};
  }
};
template <>
struct Field<step_types::Label> {
  static ReadResult read(Parameter v, step_types::Label& out) {
    if (!v.is(ParameterKind::String)) return std::unexpected(invalid_type(v, "a string"));
    out = step_types::Label(v.text());
    return {};
  }
};
template <>
struct Field<step_types::RealList> {
  static ReadResult read(Parameter v, step_types::RealList& out) {
    if (!v.is(ParameterKind::List)) return std::unexpected(invalid_type(v, "a sequence"));
    const std::size_t n = v.size();
    out.clear();
    // With 8-byte doubles the cap comes to 131072 elements.
    out.reserve(std::min(n, kMaxListReserveBytes / sizeof(double)));
    for (std::size_t i = 0; i < n; ++i) {
      double element = 0.0;
      if (auto r = Field<double>::read(v[i], element); !r) return r;
      out.push_back(element);
    }
    return {};
  }
};
// Both $ and * empty the optional. Any other value must satisfy the reader of T, so a wrong kind
// is an error and not an absent value. The value is read into a local first, so `out` changes only
// on success.
template <class T>
struct Field<std::optional<T>> {
  static ReadResult read(Parameter v, std::optional<T>& out) {
    if (v.is(ParameterKind::NotProvided) || v.is(ParameterKind::Omitted)) {
      out.reset();
      return {};
    }
    T value{};
    if (auto r = Field<T>::read(v, value); !r) return r;
    out = std::move(value);
    return {};
  }
};
// Overload resolution on H picks the plain or the choice reader. This call closes the recursion,
// because reading a holder's fields can lead to further holders written in place.
template <class H>
struct Field<PlaceHolder<H>> {
  static ReadResult read(Parameter v, PlaceHolder<H>& out) { return read_place_holder(v, out); }
};
// A trimming value: a point (a reference or a point written in place) or
// PARAMETER_VALUE(t).
template <>
struct Field<step_types::TrimmingSelectHolder> {
  static ReadResult read(Parameter v, step_types::TrimmingSelectHolder& out) {
    // This keyword has to be tested first, since the point reader would refuse it as a foreign
    // one.
    if (v.is(ParameterKind::Typed) && v.keyword() == "PARAMETER_VALUE") {
      Parameter inner = v.inner();
      // The number may arrive bare or as a list of one; both give the same t. A list of any other
      // length is left as it is and is then refused as a sequence where f64 is expected.
      if (inner.is(ParameterKind::List) && inner.size() == 1) inner = inner[0];
      double t = 0.0;
      if (auto r = Field<double>::read(inner, t); !r) return r;
      out.parameter = t;
      return {};
    }
    // Whatever is not PARAMETER_VALUE must be a point, so the point reader's messages apply, also
    // for $ and *. Only the member that was read is set in `out`.
    PlaceHolder<step_types::CartesianPointHolder> point;
    if (auto r = read_place_holder(v, point); !r) return r;
    out.point = std::move(point);
    return {};
  }
};

// ---- Plain holders -----------------------------------------------------------------

// `values` is a list parameter or a span of parameters (the parameters of a
// complex instance's parts, assembled).
template <class H, class Values, std::size_t... I>
ReadResult read_fields(const Values& list, H& out, std::index_sequence<I...>) {
  // Starts as success, which is also the result for an empty attribute tuple. The fold over &&
  // goes from left to right and stops at the first refused value, so r holds that error and later
  // fields stay untouched. list[I] is not checked here: the callers must have compared the count
  // with the tuple size.
  ReadResult r;
  (void)((r = Field<std::remove_cvref_t<decltype(out.*std::get<I>(HolderInfo<H>::fields))>>::read(
              list[I], out.*std::get<I>(HolderInfo<H>::fields)),
          r.has_value()) &&
         ...);
  return r;
}

// An inline typed value with the holder's keyword (nested ones peeled off)
// or a positional list of exactly its attributes; the keyword test comes
// before the inner value is looked at, the count test before any attribute.
template <class H>
ReadResult read_plain(Parameter v, H& out) {
  using Info = HolderInfo<H>;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Info::fields)>>;
  // Goes round once for each keyword: LINE(LINE('',#1,#2)) is peeled twice before its list is
  // read. `continue` inside the switch acts on this loop, and the other cases return.
  for (;;) {
    switch (v.kind()) {
      case ParameterKind::Typed:
        if (v.keyword() != Info::keyword) return std::unexpected(invalid_value(v.keyword(), Info::keyword));
        v = v.inner();
        continue;
      case ParameterKind::List:
        if (v.size() != n) return std::unexpected(invalid_length(v.size(), Info::keyword));
        return read_fields(v, out, std::make_index_sequence<n>{});
      default:
        // A reference lands here too. Following the field kinds, it is the place-holder reader
        // that accepts references, while a plain holder has to be written out.
        return std::unexpected(invalid_type(v, Info::keyword));
    }
  }
}

// The counterpart of read_plain for values that have no list parameter around them. Its count test
// protects the unchecked indexing in read_fields in the same way.
template <class H>
ReadResult read_plain_values(std::span<const Parameter> values, H& out) {
  using Info = HolderInfo<H>;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Info::fields)>>;
  if (values.size() != n) return std::unexpected(invalid_length(values.size(), Info::keyword));
  return read_fields(values, out, std::make_index_sequence<n>{});
}

// The holder is read into a local and boxed only when complete, so after an error `out` still has
// its earlier content. Strings and numbers fall to the default case and are reported against the
// holder's keyword.
template <class H>
ReadResult read_plain_place_holder(Parameter v, PlaceHolder<H>& out) {
  switch (v.kind()) {
    case ParameterKind::Reference:
      out = PlaceHolder<H>(reference_of(v));
      return {};
    case ParameterKind::Typed:
    case ParameterKind::List: {
      H h{};
      if (auto r = read_plain(v, h); !r) return r;
      out = PlaceHolder<H>(Box<H>(std::move(h)));
      return {};
    }
    case ParameterKind::Enumeration:
      return std::unexpected(place_holder_enumeration_error(v));
    case ParameterKind::NotProvided:
    case ParameterKind::Omitted:
      return std::unexpected(option_place_holder_error(HolderInfo<H>::qualified_name));
    default:
      return std::unexpected(invalid_type(v, HolderInfo<H>::keyword));
  }
}

// ---- Choices ---------------------------------------------------------------------

// A reference, or an inline value whose keyword `entry` dispatches on; a
// list has no positional form.
template <class H, class Entry>
ReadResult read_choice_place_holder(Parameter v, PlaceHolder<H>& out, std::string_view expected,
                                    std::string_view qualified_name, Entry&& entry) {
  // Differs from the plain reader in one case: a list has no keyword to choose an alternative by,
  // so it falls to the default and is refused as a sequence.
  switch (v.kind()) {
    case ParameterKind::Reference:
      out = PlaceHolder<H>(reference_of(v));
      return {};
    case ParameterKind::Typed: {
      // `entry` gets the keyword and the value inside it separately, and must refuse keywords it
      // does not know. Its error is passed on as it stands.
      std::expected<H, ReadError> r = entry(v.keyword(), v.inner());
      if (!r) return std::unexpected(std::move(r.error()));
      out = PlaceHolder<H>(Box<H>(std::move(*r)));
      return {};
    }
    case ParameterKind::Enumeration:
      return std::unexpected(place_holder_enumeration_error(v));
    case ParameterKind::NotProvided:
    case ParameterKind::Omitted:
      return std::unexpected(option_place_holder_error(qualified_name));
    default:
      return std::unexpected(invalid_type(v, expected));
  }
}

// Reads `v` as the plain holder H and wraps it as the choice alternative.
template <class Choice, class H>
std::expected<Choice, ReadError> read_alternative(Parameter v) {
  // The qualified call is looked up where this template is defined, so H must have its read_holder
  // declared in step_read.hpp; a declaration in a reader source alone would not be found.
  H h{};
  if (auto r = lv::io::read_holder(v, h); !r) return std::unexpected(std::move(r.error()));
  return Choice(Box<H>(std::move(h)));
}

}  // namespace lv::io::detail

// Defines, in namespace lv::io, the two public readers of a plain holder
// whose HolderInfo is in scope.
#define LV_DEFINE_PLAIN_READERS(H)                                                                     \
  ReadResult read_holder(Parameter value, step_types::H& out) { return detail::read_plain(value, out); } \
  ReadResult read_place_holder(Parameter value, step_types::PlaceHolder<step_types::H>& out) {          \
    return detail::read_plain_place_holder(value, out);                                                 \
  }
