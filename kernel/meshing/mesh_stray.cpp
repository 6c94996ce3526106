#include "kernel/meshing/mesh_stray.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/surface_point_search.hpp"

namespace lv::meshing {

namespace {

// Newton steps of a sample's foot point: it starts within a triangle's
// width of it.
constexpr std::size_t kFootSteps = 16;
// Steps along each side of the finer lattice of a far-straying triangle.
constexpr int kLatticeSteps = 8;

// A surface whose distance from any point has a closed form: a sphere, a
// torus (both under a rigid motion with one scale), a circular extrusion's
// cylinder, or a line or circle revolved in a plane through the axis (a
// cone, a cylinder, a torus, a sphere). Measuring with it instead of the
// foot-point search takes a few dozen operations a sample instead of a
// Newton run, and gives the distance to the nearest point of the whole
// surface, no farther than the search's local foot (none is lost at a pole,
// an apex or a seam either). Only the distance is wanted here, so the
// sphere's and torus's are read straight off the centre and the tube's
// circle rather than through geometry::closed_form_nearest_foot, whose
// parameters (arc cosines and sines) would cost more than the rest of a
// sample.
struct ClosedForm {
  enum class Kind { Sphere, Cylinder, Torus, MeridianLine, MeridianCircle } kind = Kind::Sphere;
  core::Point3 centre;  // on the axis
  core::Vector3 axis;   // unit; all but the sphere's
  double radius = 0.0;  // the sphere's, the cylinder's, the torus's centre circle, the meridian circle's
  double tube = 0.0;    // the torus's tube radius
  // The profile in the meridian plane, as (distance from the axis with a
  // sign, height along it from the centre): a line through a and b, or a
  // circle about a of `radius`.
  core::Point2 a;
  core::Point2 b;
};

// The transform's one scale when it moves rigidly and scales alike along
// every axis (within 1e-12 of its size); none for any other.
std::optional<double> uniform_scale(const core::Matrix4& m) {
  if (m.x.w != 0.0 || m.y.w != 0.0 || m.z.w != 0.0 || m.w.w != 1.0) return std::nullopt;
  const core::Vector3 a = m.x.truncate();
  const core::Vector3 b = m.y.truncate();
  const core::Vector3 c = m.z.truncate();
  const double s2 = core::magnitude2(a);
  constexpr double kSlack = 1e-12;
  if (!(s2 > 0.0) || !std::isfinite(s2)) return std::nullopt;
  if (std::abs(core::magnitude2(b) - s2) > kSlack * s2 || std::abs(core::magnitude2(c) - s2) > kSlack * s2) {
    return std::nullopt;
  }
  if (std::abs(core::dot(a, b)) > kSlack * s2 || std::abs(core::dot(b, c)) > kSlack * s2 ||
      std::abs(core::dot(c, a)) > kSlack * s2) {
    return std::nullopt;
  }
  return std::sqrt(s2);
}

// The revolved curve's profile when it is a line or a circle in a plane
// through the axis (within 1e-9 of its distance from the axis' origin),
// in the entity's own frame; none for any other.
std::optional<ClosedForm> meridian_form(const geometry::RevolvedCurve& turned) {
  const core::Point3 o = turned.revolution.origin;
  const double length = core::magnitude(turned.revolution.axis);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  const core::Vector3 axis = turned.revolution.axis * (1.0 / length);
  // The meridian plane's direction away from the axis through q.
  const auto away = [&](core::Point3 q) -> std::optional<core::Vector3> {
    const core::Vector3 d = q - o;
    const core::Vector3 off = d - axis * core::dot(d, axis);
    const double r = core::magnitude(off);
    if (!(r > 1e-9 * core::magnitude(d)) || !std::isfinite(r)) return std::nullopt;
    return off * (1.0 / r);
  };
  const auto meridian = [&](core::Point3 q, core::Vector3 e) {
    return core::Point2{core::dot(q - o, e), core::dot(q - o, axis)};
  };
  ClosedForm out;
  out.centre = o;
  out.axis = axis;
  if (const auto* line = std::get_if<geometry::Line>(&turned.curve)) {
    auto e = away(line->p1);
    if (!e) e = away(line->p0);
    if (!e) return std::nullopt;
    const double size = std::max(core::magnitude(line->p0 - o), core::magnitude(line->p1 - o));
    const core::Vector3 normal = core::cross(axis, *e);
    if (std::abs(core::dot(line->p0 - o, normal)) > 1e-9 * size ||
        std::abs(core::dot(line->p1 - o, normal)) > 1e-9 * size) {
      return std::nullopt;
    }
    out.kind = ClosedForm::Kind::MeridianLine;
    out.a = meridian(line->p0, *e);
    out.b = meridian(line->p1, *e);
    if (!(core::magnitude(out.b - out.a) > 1e-9 * size)) return std::nullopt;
    return out;
  }
  if (const auto* arc = std::get_if<geometry::NurbsCurve>(&turned.curve)) {
    const auto [t0, t1] = geometry::bspline_curve_parameter_range(*arc);
    const core::Point3 q[3] = {geometry::curve_subs(turned.curve, t0),
                               geometry::curve_subs(turned.curve, 0.5 * (t0 + t1)),
                               geometry::curve_subs(turned.curve, t1)};
    auto e = away(q[1]);
    if (!e) return std::nullopt;
    const double size = std::max({core::magnitude(q[0] - o), core::magnitude(q[1] - o), core::magnitude(q[2] - o)});
    const auto circle = geometry::nurbs_curve_circle(*arc, core::normalize(core::cross(axis, *e)), 1e-9 * size);
    if (!circle) return std::nullopt;
    out.kind = ClosedForm::Kind::MeridianCircle;
    out.a = meridian(circle->centre, *e);
    out.radius = circle->radius;
    return out;
  }
  return std::nullopt;
}

std::optional<ClosedForm> closed_form(const geometry::Surface& surface) {
  if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&surface)) {
    const auto scale = uniform_scale(sphere->transform);
    if (!scale) return std::nullopt;
    ClosedForm out;
    out.centre = core::to_point(sphere->transform * core::to_homogeneous(sphere->entity.center));
    out.radius = sphere->entity.radius * *scale;
    return out;
  }
  if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&surface)) {
    const auto scale = uniform_scale(torus->transform);
    if (!scale) return std::nullopt;
    ClosedForm out;
    out.kind = ClosedForm::Kind::Torus;
    out.centre = core::to_point(torus->transform * core::to_homogeneous(torus->entity.center));
    out.axis = torus->transform.z.truncate() * (1.0 / *scale);
    out.radius = torus->entity.large_radius * *scale;
    out.tube = torus->entity.small_radius * *scale;
    return out;
  }
  if (const auto* turned = std::get_if<geometry::RevolutionSurface>(&surface)) {
    const auto scale = uniform_scale(turned->transform);
    if (!scale) return std::nullopt;
    auto form = meridian_form(turned->entity);
    if (!form) return std::nullopt;
    const core::Matrix4& m = turned->transform;
    form->centre = core::to_point(m * core::to_homogeneous(form->centre));
    form->axis = core::normalize(core::transform_vector(m, form->axis));
    form->a = core::Point2{form->a.x * *scale, form->a.y * *scale};
    form->b = core::Point2{form->b.x * *scale, form->b.y * *scale};
    form->radius *= *scale;
    return form;
  }
  if (std::holds_alternative<geometry::NurbsSurface>(surface)) {
    const auto side = geometry::cylinder_side(surface);
    if (!side) return std::nullopt;
    ClosedForm out;
    out.kind = ClosedForm::Kind::Cylinder;
    out.centre = side->centre;
    out.axis = side->axis;
    out.radius = side->radius;
    return out;
  }
  return std::nullopt;
}

double closed_distance(const ClosedForm& form, core::Point3 at) {
  const core::Vector3 d = at - form.centre;
  switch (form.kind) {
    case ClosedForm::Kind::Sphere:
      return std::abs(core::magnitude(d) - form.radius);
    case ClosedForm::Kind::Cylinder: {
      const core::Vector3 radial = d - form.axis * core::dot(d, form.axis);
      return std::abs(core::magnitude(radial) - form.radius);
    }
    case ClosedForm::Kind::MeridianLine:
    case ClosedForm::Kind::MeridianCircle: {
      // The meridian plane through the point cuts the profile and its
      // mirror image across the axis.
      const double h = core::dot(d, form.axis);
      const double rho = core::magnitude(d - form.axis * h);
      const auto off = [&](double x) {
        const core::Vector2 q{x - form.a.x, h - form.a.y};
        if (form.kind == ClosedForm::Kind::MeridianCircle) return std::abs(core::magnitude(q) - form.radius);
        const core::Vector2 along = form.b - form.a;
        return std::abs(core::cross(along, q)) / core::magnitude(along);
      };
      return std::min(off(rho), off(-rho));
    }
    case ClosedForm::Kind::Torus: {
      const double h = core::dot(d, form.axis);
      const double rho = core::magnitude(d - form.axis * h);
      return std::abs(std::hypot(rho - form.radius, h) - form.tube);
    }
  }
  return 0.0;
}

// The mesh point at barycentric weights w of the corners, and the distance
// from it to the surface's nearest point: in closed form where `form` is
// given, else by Newton from the weighted (u, v); none when the search finds
// none.
std::optional<double> sample_stray(const geometry::Surface& surface, const ClosedForm* form,
                                   const core::Point3 (&p)[3], const core::Point2 (&uv)[3], const double (&w)[3]) {
  const core::Point3 at = core::to_point(core::to_vector(p[0]) * w[0] + core::to_vector(p[1]) * w[1] +
                                         core::to_vector(p[2]) * w[2]);
  if (form) {
    const double d = closed_distance(*form, at);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  }
  const core::Point2 start{uv[0].x * w[0] + uv[1].x * w[1] + uv[2].x * w[2],
                           uv[0].y * w[0] + uv[1].y * w[1] + uv[2].y * w[2]};
  const auto foot = newton_foot_point(surface, at, start, kFootSteps);
  if (!foot) return std::nullopt;
  const double d = core::distance(at, geometry::surface_subs(surface, foot->u, foot->v));
  // A foot farther than the triangle's corners is one of the surface's
  // other sheets (the far side of a closed one): the corners lie on the
  // surface, so the nearest point is no farther than they are.
  const double reach = std::max({core::distance(at, p[0]), core::distance(at, p[1]), core::distance(at, p[2])});
  if (!std::isfinite(d) || d > reach) return std::nullopt;
  return d;
}

// The barycentric weights of the triangle's circumcentre when it lies
// inside the triangle: there a triangle whose corners lie on a sphere sinks
// deepest below it (an obtuse one, at its longest side's midpoint).
std::optional<std::array<double, 3>> inner_circumcentre(const core::Point3 (&p)[3]) {
  const double a2 = core::magnitude2(p[1] - p[2]);
  const double b2 = core::magnitude2(p[2] - p[0]);
  const double c2 = core::magnitude2(p[0] - p[1]);
  const std::array<double, 3> w{a2 * (b2 + c2 - a2), b2 * (c2 + a2 - b2), c2 * (a2 + b2 - c2)};
  const double sum = w[0] + w[1] + w[2];
  if (!(w[0] > 0.0 && w[1] > 0.0 && w[2] > 0.0 && sum > 0.0 && std::isfinite(sum))) return std::nullopt;
  return std::array<double, 3>{w[0] / sum, w[1] / sum, w[2] / sum};
}

double measured_stray(const geometry::Surface& surface, const ClosedForm* form, const mesh::IndexedMesh& mesh,
                      double chord_tolerance) {
  constexpr double kThird = 1.0 / 3.0;
  // The centroid, the sides' midpoints and the points halfway from the
  // centroid to those midpoints' opposite corners.
  static constexpr double kSamples[7][3] = {{kThird, kThird, kThird}, {0.5, 0.5, 0.0},   {0.0, 0.5, 0.5},
                                            {0.5, 0.0, 0.5},          {0.5, 0.25, 0.25}, {0.25, 0.5, 0.25},
                                            {0.25, 0.25, 0.5}};
  double stray = 0.0;
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(mesh)) {
    if (!t[0].uv || !t[1].uv || !t[2].uv) continue;
    if (*t[0].uv >= mesh.uvs.size() || *t[1].uv >= mesh.uvs.size() || *t[2].uv >= mesh.uvs.size()) continue;
    const core::Point3 p[3] = {mesh::corner_position(mesh, t[0]), mesh::corner_position(mesh, t[1]),
                               mesh::corner_position(mesh, t[2])};
    const core::Point2 uv[3] = {mesh.uvs[*t[0].uv], mesh.uvs[*t[1].uv], mesh.uvs[*t[2].uv]};
    double own = 0.0;
    for (const auto& w : kSamples) {
      if (const auto d = sample_stray(surface, form, p, uv, w)) own = std::max(own, *d);
    }
    if (const auto w = inner_circumcentre(p)) {
      const double weights[3] = {(*w)[0], (*w)[1], (*w)[2]};
      if (const auto d = sample_stray(surface, form, p, uv, weights)) own = std::max(own, *d);
    }
    // A triangle that strays as far as the tolerance spans much of the
    // surface's bending, whose deepest point may lie anywhere in it: it is
    // sampled over a finer lattice too.
    if (own > chord_tolerance) {
      for (int i = 0; i <= kLatticeSteps; ++i) {
        for (int j = 0; i + j <= kLatticeSteps; ++j) {
          const double weights[3] = {static_cast<double>(i) / kLatticeSteps, static_cast<double>(j) / kLatticeSteps,
                                     static_cast<double>(kLatticeSteps - i - j) / kLatticeSteps};
          if (const auto d = sample_stray(surface, form, p, uv, weights)) own = std::max(own, *d);
        }
      }
    }
    stray = std::max(stray, own);
  }
  cancel::check_cancelled();
  return std::max(kMeshStrayMargin * stray, kMeshStrayFloor * chord_tolerance);
}

}  // namespace

double face_mesh_stray(const geometry::Surface& surface, const mesh::IndexedMesh& mesh, double chord_tolerance) {
  if (std::holds_alternative<geometry::Plane>(surface)) return 0.0;
  const auto form = closed_form(surface);
  return measured_stray(surface, form ? &*form : nullptr, mesh, chord_tolerance);
}

double face_mesh_stray_searched(const geometry::Surface& surface, const mesh::IndexedMesh& mesh,
                                double chord_tolerance) {
  if (std::holds_alternative<geometry::Plane>(surface)) return 0.0;
  return measured_stray(surface, nullptr, mesh, chord_tolerance);
}

}  // namespace lv::meshing
