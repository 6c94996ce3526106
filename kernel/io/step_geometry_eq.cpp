/*
 * Compares converted curves and surfaces by structure, and offers one looser test that compares
 * two surfaces by sampled points. The comparisons are mutually recursive: a curve may lie on
 * surfaces, and a swept surface has a profile curve, so step_curve_eq and surface_eq call each
 * other until they reach plain data. Each variant is compared through same_kind_and, which settles
 * the kind before the payload is read. No state is kept between calls.
 */
#include "kernel/io/step_geometry_eq.hpp"

#include <cstddef>
#include <variant>

#include "kernel/io/step_surface_eval.hpp"

namespace lv::io {

namespace {

using geometry::Overloaded;
namespace sg = step_geometry;

// Same kind and equal payloads by `eq`, which is called with two values of
// the same alternative.
template <class Variant, class Eq>
bool same_kind_and(const Variant& a, const Variant& b, const Eq& eq) {
  // This test must come first: the std::get below throws std::bad_variant_access if b holds
  // another alternative.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // T is the alternative a holds, so the overload set in eq is picked by a single type and
        // needs no mixed-kind cases.
        return eq(x, std::get<T>(b));
      },
      a);
}

// A conic in space or in the plane: the same fields, its transform's size
// aside.
template <class M>
bool conic_eq(const geometry::Processor<geometry::TrimmedCurve<geometry::UnitConic>, M>& a,
              const geometry::Processor<geometry::TrimmedCurve<geometry::UnitConic>, M>& b) {
  return a.entity.curve == b.entity.curve && a.orientation == b.orientation && a.entity.range == b.entity.range &&
         a.transform == b.transform;
}

// Order matters: the same surfaces listed in another order compare unequal, and two empty lists
// compare equal.
bool items_eq(const std::vector<sg::AssociatedItem>& a, const std::vector<sg::AssociatedItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    // Both items must have a parameter curve or both lack one; after this line, testing x.curve
    // alone is enough before both are dereferenced.
    if (x.curve.has_value() != y.curve.has_value()) return false;
    if (x.curve && !curve_2d_eq(**x.curve, **y.curve)) return false;
    if (!surface_eq(*x.surface, *y.surface)) return false;
  }
  return true;
}

// The kinds compared without descending into a leader; intersection curves
// compare their two surfaces here and their leaders in the caller's loop.
bool curve_head_eq(const sg::Curve& a, const sg::Curve& b) {
  // A true result for two intersection curves is only half an answer, since their leaders are
  // still to be compared; step_curve_eq is the function that finishes the job.
  return same_kind_and(
      static_cast<const sg::Curve::variant&>(a), static_cast<const sg::Curve::variant&>(b),
      Overloaded{
          [](const sg::Line& x, const sg::Line& y) { return x.start == y.start && x.end == y.end; },
          [](const sg::Polyline& x, const sg::Polyline& y) { return x.points == y.points; },
          [](const sg::Conic& x, const sg::Conic& y) { return conic_eq(x, y); },
          [](const sg::BsplineCurve& x, const sg::BsplineCurve& y) { return x == y; },
          [](const sg::StepParameterCurve& x, const sg::StepParameterCurve& y) {
            return curve_2d_eq(*x.curve, *y.curve) && surface_eq(*x.surface, *y.surface);
          },
          [](const sg::SurfaceCurve& x, const sg::SurfaceCurve& y) {
            // The cheap enum goes first, then the 3D curve, then the list of surfaces. The nested
            // step_curve_eq call means surface curves inside surface curves recurse, unlike
            // leaders.
            return x.master_representation == y.master_representation && step_curve_eq(*x.curve_3d, *y.curve_3d) &&
                   items_eq(x.associated_geometry, y.associated_geometry) && x.entity_kind == y.entity_kind;
          },
          [](const sg::IntersectionCurve& x, const sg::IntersectionCurve& y) {
            return surface_eq(*x.surface0, *y.surface0) && surface_eq(*x.surface1, *y.surface1);
          },
          [](const sg::NurbsCurve& x, const sg::NurbsCurve& y) { return x == y; },
      });
}

// The caller compares the entities and passes the result in, because RevolvedSegment has no
// equality operator of its own and goes through segment_eq, while spheres and tori use ==.
template <class E>
bool processor_eq(const geometry::Processor<E>& a, const geometry::Processor<E>& b, bool entities_equal) {
  return entities_equal && matrix4_eq(a.transform, b.transform) && a.orientation == b.orientation;
}

bool segment_eq(const sg::RevolvedSegment& a, const sg::RevolvedSegment& b) {
  return a.start == b.start && a.end == b.end && a.origin == b.origin && a.axis == b.axis;
}

}  // namespace

bool matrix4_eq(const core::Matrix4& a, const core::Matrix4& b) noexcept { return a == b; }

bool curve_2d_eq(const geometry::Curve2D& a, const geometry::Curve2D& b) {
  // The last, generic lambda takes the planar kinds not named before it and uses their own ==.
  // Overload resolution prefers the exact lambdas, so a conic still goes to conic_eq.
  return same_kind_and(static_cast<const geometry::Curve2D::variant&>(a),
                       static_cast<const geometry::Curve2D::variant&>(b),
                       Overloaded{
                           [](const geometry::Line2D& x, const geometry::Line2D& y) {
                             return x.p0 == y.p0 && x.p1 == y.p1;
                           },
                           [](const geometry::Polyline2D& x, const geometry::Polyline2D& y) {
                             return x.points == y.points;
                           },
                           [](const geometry::Conic2D& x, const geometry::Conic2D& y) { return conic_eq(x, y); },
                           [](const auto& x, const auto& y) { return x == y; },
                       });
}

bool step_curve_eq(const sg::Curve& a, const sg::Curve& b) {
  const sg::Curve* x = &a;
  const sg::Curve* y = &b;
  // Nested intersection curves are walked down their leaders in this loop.
  while (true) {
    // Once the heads agree, both curves are of the same kind, which is why the std::get on y
    // further down cannot throw.
    if (!curve_head_eq(*x, *y)) return false;
    const auto* ix = std::get_if<sg::IntersectionCurve>(x);
    // Any other kind was compared in full by curve_head_eq. An intersection curve whose leader is
    // an intersection curve led by a line takes three passes and returns here on the third.
    if (ix == nullptr) return true;
    x = &*ix->leader;
    y = &*std::get<sg::IntersectionCurve>(*y).leader;
  }
}

bool revolved_step_curve_eq(const sg::RevolvedProfile& a, const sg::RevolvedProfile& b) {
  return step_curve_eq(a.profile, b.profile) && a.origin == b.origin && a.axis == b.axis;
}

// Two nested dispatches are needed for elementary and swept surfaces: the outer one settles the
// family, the inner one the kind within it. A cylinder and a cone with identical data therefore
// stay unequal.
bool surface_eq(const sg::Surface& a, const sg::Surface& b) {
  return same_kind_and(
      static_cast<const sg::Surface::variant&>(a), static_cast<const sg::Surface::variant&>(b),
      Overloaded{
          [](const sg::ElementarySurface& x, const sg::ElementarySurface& y) {
            return same_kind_and(
                static_cast<const sg::ElementarySurface::variant&>(x),
                static_cast<const sg::ElementarySurface::variant&>(y),
                Overloaded{
                    [](const sg::Plane& p, const sg::Plane& q) { return p == q; },
                    [](const sg::SphericalSurface& p, const sg::SphericalSurface& q) {
                      return processor_eq(p, q, p.entity == q.entity);
                    },
                    [](const sg::CylindricalSurface& p, const sg::CylindricalSurface& q) {
                      return processor_eq<sg::RevolvedSegment>(p, q, segment_eq(p.entity, q.entity));
                    },
                    [](const sg::ToroidalSurface& p, const sg::ToroidalSurface& q) {
                      return processor_eq(p, q, p.entity == q.entity);
                    },
                    [](const sg::ConicalSurface& p, const sg::ConicalSurface& q) {
                      return processor_eq<sg::RevolvedSegment>(p, q, segment_eq(p.entity, q.entity));
                    },
                });
          },
          [](const sg::SweptSurface& x, const sg::SweptSurface& y) {
            return same_kind_and(static_cast<const sg::SweptSurface::variant&>(x),
                                 static_cast<const sg::SweptSurface::variant&>(y),
                                 Overloaded{
                                     [](const sg::LinearExtrusion& p, const sg::LinearExtrusion& q) {
                                       return step_curve_eq(p.profile, q.profile) && p.vector == q.vector;
                                     },
                                     [](const sg::SurfaceOfRevolution& p, const sg::SurfaceOfRevolution& q) {
                                       // The flag is compared first as the cheapest member; the
                                       // profile may lead into a whole tree of curves and
                                       // surfaces.
                                       return p.orientation == q.orientation &&
                                              revolved_step_curve_eq(p.entity, q.entity) &&
                                              matrix4_eq(p.transform, q.transform);
                                     },
                                 });
          },
          [](const sg::BsplineSurface& x, const sg::BsplineSurface& y) { return x == y; },
          [](const sg::NurbsSurface& x, const sg::NurbsSurface& y) { return x == y; },
      });
}

bool surfaces_coincide(const sg::Surface& a, const sg::Surface& b) {
  // This comes before the bounds test, so structurally equal surfaces coincide even when their
  // domain is unbounded.
  if (surface_eq(a, b)) return true;
  using Kind = geometry::ParameterBound::Kind;
  const auto [au, av] = surface_parameter_range(a);
  const auto [bu, bv] = surface_parameter_range(b);
  // All eight ends are checked before sampling, because the interpolation below reads the value of
  // each one.
  for (const auto* bound : {&au.first, &au.second, &av.first, &av.second, &bu.first, &bu.second, &bv.first,
                            &bv.second}) {
    if (bound->kind == Kind::Unbounded) return false;
  }
  // Maps a fraction of the range to a parameter: for a range from 2 to 6, 0 gives 2, 0.5 gives 4
  // and 1 gives 6.
  const auto at = [](const geometry::ParameterRange& r, double f) {
    return r.first.value + f * (r.second.value - r.first.value);
  };
  constexpr double kSamples[5][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.5, 0.5}};
  for (const auto& [s, t] : kSamples) {
    // Each surface is sampled at the same fraction of its own range, so differing scales do not
    // matter: with u over [0, 1] on a and [0, 10] on b, the centre compares u = 0.5 with u = 5. A
    // surface whose parameter runs the other way meets different corners and generally fails.
    const core::Point3 pa = step_surface_subs(a, at(au, s), at(av, t));
    const core::Point3 pb = step_surface_subs(b, at(bu, s), at(bv, t));
    // A NaN difference fails too.
    if (!(std::abs(pa.x - pb.x) <= 1e-6) || !(std::abs(pa.y - pb.y) <= 1e-6) || !(std::abs(pa.z - pb.z) <= 1e-6)) {
      return false;
    }
  }
  return true;
}

}  // namespace lv::io
