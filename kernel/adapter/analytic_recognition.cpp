#include "kernel/adapter/analytic_recognition.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/surface_grid.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"
#include "kernel/io/step_writer_geometry.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Below these a direction or a radial offset has no length.
constexpr double kTinyLength = 1e-12;
// A seed axis for the plane's frame, and when it is too near the normal.
constexpr double kSeedAxisLimit = 0.9;
// The smallest axial extent a recognised cylinder is given a margin for.
constexpr double kMinAxialExtent = 1e-6;
constexpr std::size_t kCentreSearchTrials = 100;

Vector3 radial(const Vector3& w, const Vector3& a) { return w - a * core::dot(w, a); }

const geometry::RevolutionSurface* line_revolution(const geometry::Surface& surface) {
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&surface);
  if (rev == nullptr || !std::holds_alternative<geometry::Line>(rev->entity.curve)) return nullptr;
  return rev;
}

// What recognition gave for a face's content and model size: the faces of
// a body cut again and again, and both operands' faces asked twice by one
// Boolean, are recognised once. At most this many bytes.
constexpr std::size_t kRecognitionMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::optional<geometry::Surface>>& recognition_memo() {
  static geometry::DigestMemo<std::optional<geometry::Surface>> memo(kRecognitionMemoBytes);
  return memo;
}

geometry::WideDigest recognition_key(const geometry::WideDigest& content, double model_size) {
  geometry::ContentHasher h(true);
  const auto put = [&h](std::uint64_t x) { h.write(&x, sizeof x); };
  // The surface search's switch changes the search on the fitted
  // cylinder, so it is part of the key.
  put(geometry::revolution_fast_path_switch_set() ? 1 : 0);
  put(std::bit_cast<std::uint64_t>(model_size));
  h.write(content);
  return h.wide_digest();
}

std::optional<geometry::Surface> recognize_afresh(const topology::Face& face, double model_size,
                                                  const geometry::WideDigest& content);

}  // namespace

namespace {

std::optional<geometry::Surface> analytic_surface_of(const topology::Face& face, double model_size,
                                                     const geometry::WideDigest& content) {
  const geometry::WideDigest key = recognition_key(content, model_size);
  if (auto known = recognition_memo().find(key)) return std::move(*known);
  auto found = recognize_afresh(face, model_size, content);
  recognition_memo().store(key, found, sizeof(found) + sizeof(key) + 64);
  return found;
}

}  // namespace

std::optional<geometry::Surface> recognize_analytic_surface(const topology::Face& face, double model_size) {
  // One content digest keys the recognition, its grid and the grid's
  // parameter box.
  return analytic_surface_of(face, model_size, meshing::face_content_digest(face));
}

geometry::Surface line_revolution_surface(const Point3& q, const Vector3& axis, const Point3& axis_origin, double s0,
                                          double s1) {
  const Vector3 a = core::normalize(axis);
  return geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{q + a * s0, q + a * s1}, geometry::Revolution{axis_origin, a}}};
}

namespace {

// The grid of surface points and unit normals over a face's parameter box
// that recognition fits; none without a box or where a normal fails.
struct RecognitionGrid {
  std::vector<Point3> points;
  std::vector<Vector3> normals;
};

// The grid's parameters of row or column i over [start, end].
double grid_parameter(double start, double end, std::size_t i) {
  return start + static_cast<double>(i) * (end - start) / static_cast<double>(kRecognitionGridDivisions);
}

std::optional<RecognitionGrid> recognition_grid_afresh(const topology::Face& face, const geometry::Surface& surface,
                                                       const geometry::WideDigest& content) {
  const auto box = face_parameter_box(face, surface, kParameterBoxMargin, content);
  if (!box) return std::nullopt;
  std::array<double, kRecognitionGridDivisions + 1> us;
  std::array<double, kRecognitionGridDivisions + 1> vs;
  for (std::size_t i = 0; i <= kRecognitionGridDivisions; ++i) {
    us[i] = grid_parameter(box->ustart, box->uend, i);
    vs[i] = grid_parameter(box->vstart, box->vend, i);
  }
  // The partials of the whole grid at once (a net's basis rows once per u
  // and per v), each as its own evaluation gives it.
  const std::vector<geometry::SurfaceFirstDerivatives> ders = geometry::surface_first_ders_grid(surface, us, vs);
  RecognitionGrid grid;
  grid.points.reserve(ders.size());
  grid.normals.reserve(ders.size());
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const auto sample = geometry::surface_point_normal_from_ders(surface, us[i], vs[j], ders[i * vs.size() + j]);
      if (!sample) return std::nullopt;
      grid.normals.push_back(sample->second);
      grid.points.push_back(sample->first);
    }
  }
  return grid;
}

// The grid by face content alone (the model size only sets the fit's
// tolerances): a face met again under another model size (a plate cut by
// tool groups of different sizes) is sampled once. At most this many bytes.
constexpr std::size_t kRecognitionGridMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::optional<RecognitionGrid>>& recognition_grid_memo() {
  static geometry::DigestMemo<std::optional<RecognitionGrid>> memo(kRecognitionGridMemoBytes);
  return memo;
}

geometry::WideDigest recognition_grid_key(const geometry::WideDigest& content) {
  geometry::ContentHasher h(true);
  const std::uint64_t fast_path = geometry::revolution_fast_path_switch_set() ? 1u : 0u;
  h.write(&fast_path, sizeof fast_path);
  h.write(content);
  return h.wide_digest();
}

std::optional<RecognitionGrid> recognition_grid(const topology::Face& face, const geometry::Surface& surface,
                                                const geometry::WideDigest& content) {
  const geometry::WideDigest key = recognition_grid_key(content);
  if (auto known = recognition_grid_memo().find(key)) return std::move(*known);
  auto grid = recognition_grid_afresh(face, surface, content);
  const std::size_t points = grid ? grid->points.size() : 0;
  recognition_grid_memo().store(key, grid, sizeof(grid) + sizeof(key) + 64 + points * 2 * sizeof(Point3));
  return grid;
}

// The candidate with its normal at (the nearest point to) c along m, or its
// other-sided form; none where the candidate has no normal there.
template <class Flip>
std::optional<geometry::Surface> facing(geometry::Surface candidate, const Point3& c, const Vector3& m, Flip&& flip) {
  auto uv = geometry::surface_search_parameter(candidate, c, std::nullopt, kCentreSearchTrials);
  if (!uv) uv = geometry::surface_search_nearest_parameter(candidate, c, std::nullopt, kCentreSearchTrials);
  if (!uv) return std::nullopt;
  const auto normal = geometry::surface_normal_in_adapter(candidate, uv->first, uv->second);
  if (!normal) return std::nullopt;
  if (core::dot(*normal, m) > 0.0) return candidate;
  return flip(std::move(candidate));
}

// Rows and columns of the grid whose crossings are probed before the whole
// grid is sampled: its sides, where an open face turns most, and two lines
// between them at 3/8 and 5/8, which a box over a whole period (a torus's
// tube, where the sides and the middle meet at two points) still sees apart.
constexpr std::array<std::size_t, 4> kProbeLines = {0, 3, 5, kRecognitionGridDivisions};
static_assert(kRecognitionGridDivisions == 8, "the probe lines are the grid's own");

// Whether the normals at the probed crossings of a face's recognition grid
// (the very values the grid holds there) already rule out the plane and
// the cylinder of the grid's fit: a curved face (a sphere's, a torus's, a
// loft's) is then refused without the other 72 samples. False where the
// grid is known already, where there is no box (the grid answers that) and
// where a probed normal fails or leaves either shape possible.
bool probe_excludes_fit(const topology::Face& face, const geometry::Surface& surface,
                        const geometry::WideDigest& content) {
  if (recognition_grid_memo().find(recognition_grid_key(content))) return false;
  const auto box = face_parameter_box(face, surface, kParameterBoxMargin, content);
  if (!box) return false;
  std::array<double, kProbeLines.size()> us;
  std::array<double, kProbeLines.size()> vs;
  for (std::size_t k = 0; k < kProbeLines.size(); ++k) {
    us[k] = grid_parameter(box->ustart, box->uend, kProbeLines[k]);
    vs[k] = grid_parameter(box->vstart, box->vend, kProbeLines[k]);
  }
  const std::vector<geometry::SurfaceFirstDerivatives> ders = geometry::surface_first_ders_grid(surface, us, vs);
  std::array<Vector3, kProbeLines.size() * kProbeLines.size()> normals;
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      const std::size_t at = i * vs.size() + j;
      const auto sample = geometry::surface_point_normal_from_ders(surface, us[i], vs[j], ders[at]);
      if (!sample) return false;
      normals[at] = sample->second;
    }
  }
  return geometry::normals_exclude_plane_and_cylinder(normals, kRecognitionAngle);
}

std::optional<geometry::Surface> recognize_afresh(const topology::Face& face, double model_size,
                                                  const geometry::WideDigest& content) {
  const geometry::Surface surface = face.surface();
  if (probe_excludes_fit(face, surface, content)) return std::nullopt;
  const std::optional<RecognitionGrid> grid = recognition_grid(face, surface, content);
  if (!grid) return std::nullopt;
  const std::vector<Point3>& points = grid->points;
  const std::vector<Vector3>& normals = grid->normals;
  const std::size_t centre = points.size() / 2;
  const Point3 c = points[centre];
  const Vector3 m = normals[centre];

  const double scale = std::max(model_size, 1.0);
  const geometry::SurfaceFit fit =
      geometry::fit_surface(points, normals, kRecognitionFitFactor * scale, kRecognitionAngle);

  // Only a plane or a cylinder fitted to the grid is tested against the
  // boundary: a face the grid fits neither (a loft's spline face) is refused
  // before its edges are sampled.
  const bool plane = fit.kind == geometry::kSurfaceFitPlane && fit.normal;
  const bool cylinder = fit.kind == geometry::kSurfaceFitCylinder && fit.axis && fit.point && fit.radius;
  if (!plane && !cylinder) return std::nullopt;
  std::vector<Point3> tests;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      const auto samples = meshing::edge_sample_points(edge, kRecognitionEdgeDivisions);
      tests.insert(tests.end(), samples.begin(), samples.end());
    }
  }
  const double tau = kRecognitionAcceptFactor * scale;

  if (plane) {
    Vector3 normal = *fit.normal;
    if (core::dot(normal, m) < 0.0) normal = -normal;
    for (const Point3& p : tests) {
      if (!(std::fabs(core::dot(p - c, normal)) <= tau)) return std::nullopt;
    }
    const Vector3 seed = std::fabs(normal.x) < kSeedAxisLimit ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 e1 = core::normalize(seed - normal * core::dot(seed, normal));
    const Vector3 e2 = core::cross(normal, e1);
    return geometry::Surface{geometry::Plane{c, c + e1, c + e2}};
  }
  const Vector3 a = core::normalize(*fit.axis);
  const Point3 axis_point = *fit.point;
  const double r = *fit.radius;
  double smin = std::numeric_limits<double>::infinity();
  double smax = -std::numeric_limits<double>::infinity();
  for (const Point3& p : tests) {
    const Vector3 w = p - axis_point;
    if (!(std::fabs(core::magnitude(radial(w, a)) - r) <= tau)) return std::nullopt;
    smin = std::min(smin, core::dot(w, a));
    smax = std::max(smax, core::dot(w, a));
  }
  const Vector3 rho = radial(c - axis_point, a);
  if (!(core::magnitude(rho) >= kTinyLength)) return std::nullopt;
  const Point3 q = axis_point + rho * (r / core::magnitude(rho));
  const double w = std::max(smax - smin, kMinAxialExtent) * kRecognitionAxialMargin;
  const geometry::Surface candidate = line_revolution_surface(q, a, axis_point, smin - w, smax + w);
  // The centre sample lies on the fitted cylinder only within the fit's
  // tolerance, where the exact search can miss it; its nearest point gives
  // the same side of the surface.
  return facing(candidate, c, m,
                [&](geometry::Surface) { return line_revolution_surface(q, a, axis_point, smax + w, smin - w); });
}

// ---- Spheres, cones and tori ----------------------------------------------------

// Points sampled along an iso-parameter curve, and the curves taken each way.
constexpr std::size_t kIsoSamples = 9;
constexpr std::size_t kIsoCurves = 3;

// The frame placing a sphere's or torus's own axis (local z) along `a`
// through `centre`, its local x along `e`.
core::Matrix4 placed_frame(const Point3& centre, const Vector3& a, const Vector3& e) {
  const Vector3 y = core::cross(a, e);
  core::Matrix4 m = core::Matrix4::identity();
  m.x = {e.x, e.y, e.z, 0.0};
  m.y = {y.x, y.y, y.z, 0.0};
  m.z = {a.x, a.y, a.z, 0.0};
  m.w = {centre.x, centre.y, centre.z, 1.0};
  return m;
}

template <class Entity>
geometry::Surface flipped_processor(geometry::Surface s) {
  auto& p = std::get<geometry::Processor<Entity>>(s);
  p.orientation = !p.orientation;
  return s;
}

geometry::Surface flipped_revolution(geometry::Surface s) {
  auto& rev = std::get<geometry::RevolutionSurface>(s);
  auto& line = std::get<geometry::Line>(rev.entity.curve);
  std::swap(line.p0, line.p1);
  return s;
}

// The axis about which the face's iso-parameter curves one way (u constant
// when `across_u`, else v constant) are circles: their common centre line,
// the centre of the middle circle as its point. None where some curve is no
// circle within `tol` or the circles do not share an axis.
struct CircleAxis {
  Point3 point;
  Vector3 axis;
};
std::optional<CircleAxis> iso_circle_axis(const geometry::Surface& surface, const ParameterBox& box, bool across_u,
                                          double tol) {
  std::array<geometry::CurveFitCircle, kIsoCurves> circles;
  for (std::size_t k = 0; k < kIsoCurves; ++k) {
    // Inside the box: an iso-parameter curve along its edge may be collapsed
    // to a point (a cone's apex, a pole).
    const double w = static_cast<double>(k + 1) / static_cast<double>(kIsoCurves + 1);
    std::array<Point3, kIsoSamples> points;
    for (std::size_t i = 0; i < kIsoSamples; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(kIsoSamples - 1);
      const double u = across_u ? box.ustart + w * (box.uend - box.ustart) : box.ustart + t * (box.uend - box.ustart);
      const double v = across_u ? box.vstart + t * (box.vend - box.vstart) : box.vstart + w * (box.vend - box.vstart);
      points[i] = geometry::surface_subs(surface, u, v);
    }
    const geometry::CurveFit fit = geometry::fit_curve(points, tol);
    const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit);
    if (circle == nullptr) return std::nullopt;
    circles[k] = *circle;
  }
  const Vector3 a = circles[1].normal;
  for (const geometry::CurveFitCircle& c : circles) {
    if (!(std::fabs(core::dot(c.normal, a)) >= std::cos(kRecognitionAngle))) return std::nullopt;
    if (!(core::magnitude(radial(c.center - circles[1].center, a)) <= tol)) return std::nullopt;
  }
  return CircleAxis{circles[1].center, a};
}

// A point's position along the axis and its distance from it.
struct Profile {
  double h = 0.0;
  double rho = 0.0;
};
Profile profile_of(const Point3& p, const CircleAxis& axis) {
  const Vector3 w = p - axis.point;
  return {core::dot(w, axis.axis), core::magnitude(radial(w, axis.axis))};
}

// The cone, sphere or torus of revolution about `axis` whose profile the
// grid points follow, with the function that measures a point's distance
// from it; none where the profile is no slanted line or circle.
struct RevolutionCandidate {
  geometry::Surface surface;
  std::function<double(const Point3&)> distance;
  std::function<geometry::Surface(geometry::Surface)> flip;
};
std::optional<RevolutionCandidate> revolution_candidate(std::span<const Point3> points, const CircleAxis& axis,
                                                        const Point3& c, double tol) {
  std::vector<Point3> profile;
  profile.reserve(points.size());
  double hmin = std::numeric_limits<double>::infinity();
  double hmax = -hmin;
  for (const Point3& p : points) {
    const Profile q = profile_of(p, axis);
    profile.push_back({q.rho, q.h, 0.0});
    hmin = std::min(hmin, q.h);
    hmax = std::max(hmax, q.h);
  }
  // The profile's half-plane: from the axis towards the centre sample.
  const Vector3 towards = radial(c - axis.point, axis.axis);
  if (!(core::magnitude(towards) > tol)) return std::nullopt;
  const Vector3 e = core::normalize(towards);
  const Vector3 a = axis.axis;
  // Line or circle through the profile points, taken in order of height.
  std::vector<Point3> ordered = profile;
  std::ranges::sort(ordered, [](const Point3& x, const Point3& y) { return x.y < y.y; });
  const geometry::CurveFit fit = geometry::fit_curve(ordered, tol);
  if (const auto* line = std::get_if<geometry::CurveFitLine>(&fit)) {
    // A slanted segment that stays off the axis over the face, lengthened a
    // little: a cone. A profile along the axis is a cylinder and one across
    // it a plane, which the analytic recognition takes.
    const Vector3 d = line->direction;
    if (!(std::fabs(d.x) > kRecognitionAngle) || !(std::fabs(d.y) > kRecognitionAngle)) return std::nullopt;
    const Point3 first = ordered.front();
    // By value: the distance function below keeps it after the return.
    const auto rho_at = [first, d](double h) { return first.x + (h - first.y) * d.x / d.y; };
    const double margin = std::max(hmax - hmin, kMinAxialExtent) * kRecognitionAxialMargin;
    double h0 = hmin - margin;
    double h1 = hmax + margin;
    const double apex = first.y - first.x * d.y / d.x;
    if (apex > hmin - margin && apex < hmin) h0 = apex;
    if (apex < hmax + margin && apex > hmax) h1 = apex;
    if (!(rho_at(h0) >= 0.0) || !(rho_at(h1) >= 0.0)) return std::nullopt;
    const Point3 p0 = axis.point + a * h0 + e * rho_at(h0);
    const Point3 p1 = axis.point + a * h1 + e * rho_at(h1);
    const double slope = d.x / d.y;
    const double cos_half = 1.0 / std::sqrt(1.0 + slope * slope);
    return RevolutionCandidate{
        geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{p0, p1}, geometry::Revolution{axis.point, a}}},
        [=](const Point3& p) {
          const Profile q = profile_of(p, axis);
          return std::fabs((q.rho - rho_at(q.h)) * cos_half);
        },
        flipped_revolution};
  }
  if (const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
    const double rc = circle->center.x;
    const double hc = circle->center.y;
    const double r = circle->radius;
    const Point3 centre = axis.point + a * hc;
    const core::Matrix4 frame = placed_frame(centre, a, e);
    if (std::fabs(rc) <= tol) {
      return RevolutionCandidate{geometry::SphericalSurface{geometry::Sphere{Point3::origin(), r}, frame, true},
                                 [=](const Point3& p) { return std::fabs(core::distance(p, centre) - r); },
                                 flipped_processor<geometry::Sphere>};
    }
    // A ring torus only: a tube that reaches the axis has no one normal
    // there.
    if (!(r < rc - tol)) return std::nullopt;
    return RevolutionCandidate{
        geometry::ToroidalSurface{geometry::Torus{Point3::origin(), rc, r}, frame, true},
        [=](const Point3& p) {
          const Profile q = profile_of(p, CircleAxis{centre, a});
          return std::fabs(std::hypot(q.rho - rc, q.h) - r);
        },
        flipped_processor<geometry::Torus>};
  }
  return std::nullopt;
}

// Kinds the writers and the kernel already hold as elementary surfaces.
bool held_as_elementary(const geometry::Surface& surface) {
  return std::visit(geometry::Overloaded{
                        [](const geometry::Plane&) { return true; },
                        [](const geometry::SphericalSurface& s) { return io::transform_is_similarity(s.transform).holds; },
                        [](const geometry::ToroidalSurface& s) { return io::transform_is_similarity(s.transform).holds; },
                        [](const geometry::RevolutionSurface& s) {
                          return io::revolution_as_cylinder(s).has_value() || io::revolution_as_cone(s).has_value();
                        },
                        [](const auto&) { return false; },
                    },
                    geometry::detail::as_variant(surface));
}

// The nappe a face lies on of a double cone: the revolution of a line that
// crosses the axis, which no cone entity holds, cut at the apex to the half
// holding the face's boundary (the line keeps its direction, so the normal
// keeps its side). None for any other surface, and where the boundary lies
// on both halves.
std::optional<geometry::Surface> cone_nappe(const topology::Face& face, const geometry::Surface& surface, double tau) {
  const geometry::RevolutionSurface* rev = line_revolution(surface);
  if (rev == nullptr || !io::transform_is_similarity(rev->transform).holds) return std::nullopt;
  const auto inverse = core::inverse(rev->transform);
  if (!inverse) return std::nullopt;
  const geometry::Line& line = std::get<geometry::Line>(rev->entity.curve);
  const Point3 o = rev->entity.revolution.origin;
  const double axis_length = core::magnitude(rev->entity.revolution.axis);
  if (!(axis_length > kTinyLength)) return std::nullopt;
  const Vector3 a = rev->entity.revolution.axis / axis_length;
  const double t0 = core::dot(line.p0 - o, a);
  const double t1 = core::dot(line.p1 - o, a);
  const Vector3 r0 = radial(line.p0 - o, a);
  const Vector3 r1 = radial(line.p1 - o, a);
  const double rho0 = core::magnitude(r0);
  const double rho1 = core::magnitude(r1);
  if (!(core::dot(r0, r1) < 0.0) || !(rho0 > tau) || !(rho1 > tau) || !(std::fabs(t1 - t0) > tau)) {
    return std::nullopt;
  }
  // The line's parameter at the apex, and at a point's height.
  const double apex = rho0 / (rho0 + rho1);
  const double scale = core::magnitude(rev->transform.x.truncate());
  bool before = false;
  bool after = false;
  double lo = 0.0;
  double hi = 1.0;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      for (const Point3& world : meshing::edge_sample_points(edge, kRecognitionEdgeDivisions)) {
        const Point3 p = core::transform_point(*inverse, world);
        const double lambda = (core::dot(p - o, a) - t0) / (t1 - t0);
        lo = std::min(lo, lambda);
        hi = std::max(hi, lambda);
        // Points at the apex belong to both halves.
        if (std::fabs(lambda - apex) * std::fabs(t1 - t0) * scale <= tau) continue;
        (lambda < apex ? before : after) = true;
      }
    }
  }
  if (before == after) return std::nullopt;
  const auto at = [&](double lambda) { return line.p0 + (line.p1 - line.p0) * lambda; };
  // The apex exactly on the axis, so that the cut line ends there.
  const Point3 tip = o + a * (t0 + (t1 - t0) * apex);
  geometry::RevolutionSurface nappe = *rev;
  nappe.entity.curve = before ? geometry::Line{at(lo), tip} : geometry::Line{tip, at(hi)};
  if (!io::revolution_as_cone(nappe)) return std::nullopt;
  return geometry::Surface{std::move(nappe)};
}

// Samples of a revolved profile taken to read it as a circle.
constexpr std::size_t kProfileSamples = 9;

// The sphere or ring torus a revolution of a circle (or an arc of one) in a
// plane through its axis is, read from the surface itself: a face on it lies
// on that surface whatever its size, where a fit of the face's own samples
// is badly conditioned on a sliver and may name a near-flat sphere or a
// plane. None for any other revolution.
std::optional<RevolutionCandidate> revolved_circle(const geometry::Surface& surface, double tol) {
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&surface);
  if (rev == nullptr || !io::transform_is_similarity(rev->transform).holds) return std::nullopt;
  const std::optional<RevolvedCircle> circle = revolved_profile_circle(*rev, tol, std::sin(kRecognitionAngle));
  if (!circle) return std::nullopt;
  const Vector3 a = circle->axis;
  const Vector3 off = circle->off;
  const double rc = core::magnitude(off);
  const double r = circle->radius;
  const Point3 centre = circle->centre;
  if (rc <= tol) {
    return RevolutionCandidate{
        geometry::SphericalSurface{geometry::Sphere{Point3::origin(), r},
                                   placed_frame(centre, a, geometry::perpendicular_unit_vector(a)), true},
        [=](const Point3& p) { return std::fabs(core::distance(p, centre) - r); }, flipped_processor<geometry::Sphere>};
  }
  // A ring torus only, as the fit below takes.
  if (!(r < rc - tol)) return std::nullopt;
  return RevolutionCandidate{geometry::ToroidalSurface{geometry::Torus{Point3::origin(), rc, r},
                                                       placed_frame(centre, a, off / rc), true},
                             [=](const Point3& p) {
                               const Profile q = profile_of(p, CircleAxis{centre, a});
                               return std::fabs(std::hypot(q.rho - rc, q.h) - r);
                             },
                             flipped_processor<geometry::Torus>};
}

// What the elementary recognition gave for a face's content and model size:
// a body written again and again (a part exported after each edit, each of
// its faces unchanged) is recognised once, the faces of revolutions that
// the analytic recognition leaves to it too (a torus revolved from a circle
// was fitted again at every export). At most this many bytes.
constexpr std::size_t kElementaryMemoBytes = std::size_t{16} << 20;

geometry::DigestMemo<std::optional<geometry::Surface>>& elementary_memo() {
  static geometry::DigestMemo<std::optional<geometry::Surface>> memo(kElementaryMemoBytes);
  return memo;
}

// The sphere, cone or torus the face's samples follow: a sphere fitted to
// the grid, else the revolution about the axis its iso-parameter circles
// share. None where neither holds.
std::optional<RevolutionCandidate> fitted_revolution(const topology::Face& face, const geometry::Surface& surface,
                                                     const RecognitionGrid& grid, const Point3& c, double fit_tol,
                                                     const geometry::WideDigest& content) {
  const auto box = face_parameter_box(face, surface, kParameterBoxMargin, content);
  if (!box) return std::nullopt;
  std::optional<CircleAxis> axis = iso_circle_axis(surface, *box, true, fit_tol);
  if (!axis) axis = iso_circle_axis(surface, *box, false, fit_tol);
  std::optional<RevolutionCandidate> candidate;
  const geometry::SurfaceFit fit = geometry::fit_surface(grid.points, grid.normals, fit_tol, kRecognitionAngle);
  if (fit.kind == geometry::kSurfaceFitSphere && fit.point && fit.radius) {
    // The sphere's own axis along its circles' where they have one, so that
    // its poles lie where the face's own do.
    const Point3 centre_point = *fit.point;
    const double r = *fit.radius;
    const Vector3 a = axis ? axis->axis : Vector3{0, 0, 1};
    Vector3 e = radial(c - centre_point, a);
    e = core::magnitude(e) > kTinyLength ? core::normalize(e) : geometry::perpendicular_unit_vector(a);
    candidate = RevolutionCandidate{
        geometry::SphericalSurface{geometry::Sphere{Point3::origin(), r}, placed_frame(centre_point, a, e), true},
        [=](const Point3& p) { return std::fabs(core::distance(p, centre_point) - r); },
        flipped_processor<geometry::Sphere>};
  } else if (axis) {
    candidate = revolution_candidate(grid.points, *axis, c, fit_tol);
  }
  return candidate;
}

std::optional<geometry::Surface> elementary_afresh(const topology::Face& face, const geometry::Surface& surface,
                                                   double model_size, const geometry::WideDigest& content) {
  if (auto nappe = cone_nappe(face, surface, kRecognitionAcceptFactor * std::max(model_size, 1.0))) return nappe;
  const double scale = std::max(model_size, 1.0);
  const double fit_tol = kRecognitionFitFactor * scale;
  const double tau = kRecognitionAcceptFactor * scale;
  std::optional<RevolutionCandidate> candidate = revolved_circle(surface, fit_tol);
  if (!candidate) {
    if (auto analytic = analytic_surface_of(face, model_size, content)) return analytic;
  }
  const std::optional<RecognitionGrid> grid = recognition_grid(face, surface, content);
  if (!grid) return std::nullopt;
  const std::size_t centre = grid->points.size() / 2;
  const Point3 c = grid->points[centre];
  const Vector3 m = grid->normals[centre];
  if (!candidate) candidate = fitted_revolution(face, surface, *grid, c, fit_tol, content);
  if (!candidate) return std::nullopt;
  for (const Point3& p : grid->points) {
    if (!(candidate->distance(p) <= fit_tol)) return std::nullopt;
  }
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      for (const Point3& p : meshing::edge_sample_points(edge, kRecognitionEdgeDivisions)) {
        if (!(candidate->distance(p) <= tau)) return std::nullopt;
      }
    }
  }
  return facing(std::move(candidate->surface), c, m, candidate->flip);
}

}  // namespace

std::optional<RevolvedCircle> revolved_profile_circle(const geometry::RevolutionSurface& surface, double fit_tol,
                                                      double across) {
  if (std::holds_alternative<geometry::Line>(surface.entity.curve)) return std::nullopt;
  const Vector3 axis = core::transform_vector(surface.transform, surface.entity.revolution.axis);
  const double axis_length = core::magnitude(axis);
  if (!(axis_length > kTinyLength)) return std::nullopt;
  const Point3 o = core::transform_point(surface.transform, surface.entity.revolution.origin);
  const Vector3 a = axis / axis_length;
  const auto [t0, t1] = geometry::curve_range_tuple(surface.entity.curve);
  if (!std::isfinite(t0) || !std::isfinite(t1)) return std::nullopt;
  std::array<Point3, kProfileSamples> points;
  for (std::size_t k = 0; k < kProfileSamples; ++k) {
    const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(kProfileSamples - 1);
    points[k] = core::transform_point(surface.transform, geometry::curve_subs(surface.entity.curve, t));
  }
  const geometry::CurveFit fit = geometry::fit_curve(points, fit_tol);
  const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit);
  if (circle == nullptr) return std::nullopt;
  if (!(std::fabs(core::dot(circle->normal, a)) <= across)) return std::nullopt;
  const Vector3 w = circle->center - o;
  if (!(std::fabs(core::dot(w, circle->normal)) <= fit_tol)) return std::nullopt;
  const double h = core::dot(w, a);
  return RevolvedCircle{o + a * h, a, radial(w, a), circle->radius};
}

std::optional<geometry::Surface> recognize_elementary_surface(const topology::Face& face, double model_size) {
  const geometry::Surface surface = face.surface();
  if (held_as_elementary(surface)) return std::nullopt;
  const geometry::WideDigest content = meshing::face_content_digest(face);
  const geometry::WideDigest key = recognition_key(content, model_size);
  if (auto known = elementary_memo().find(key)) return std::move(*known);
  auto found = elementary_afresh(face, surface, model_size, content);
  elementary_memo().store(key, found, sizeof(found) + sizeof(key) + 64);
  return found;
}

namespace {

template <class Entity>
std::optional<ElementaryShape> quadric_shape(const geometry::Processor<Entity>& p) {
  const core::Matrix4& m = p.transform;
  if (!io::transform_is_similarity(m).holds) return std::nullopt;
  const double scale = core::magnitude(m.x.truncate());
  ElementaryShape shape;
  shape.origin = core::transform_point(m, p.entity.center);
  shape.axis = core::normalize(m.z.truncate());
  if constexpr (std::is_same_v<Entity, geometry::Sphere>) {
    shape.kind = ElementaryShape::Kind::Sphere;
    shape.radius = p.entity.radius * scale;
  } else {
    shape.kind = ElementaryShape::Kind::Torus;
    shape.radius = p.entity.large_radius * scale;
    shape.minor = p.entity.small_radius * scale;
  }
  return shape;
}

}  // namespace

std::optional<ElementaryShape> elementary_shape(const geometry::Surface& surface) {
  return std::visit(
      geometry::Overloaded{
          [](const geometry::Plane& p) -> std::optional<ElementaryShape> {
            const Vector3 n = core::cross(p.p - p.o, p.q - p.o);
            if (!(core::magnitude(n) > 0.0)) return std::nullopt;
            return ElementaryShape{ElementaryShape::Kind::Plane, p.o, core::normalize(n)};
          },
          [](const geometry::SphericalSurface& s) { return quadric_shape(s); },
          [](const geometry::ToroidalSurface& s) { return quadric_shape(s); },
          [](const geometry::RevolutionSurface& s) -> std::optional<ElementaryShape> {
            if (const auto c = io::revolution_as_cylinder(s)) {
              return ElementaryShape{ElementaryShape::Kind::Cylinder, c->location, c->axis, c->radius};
            }
            if (const auto c = io::revolution_as_cone(s)) {
              return ElementaryShape{ElementaryShape::Kind::Cone, c->location, c->axis, c->radius, 0.0, c->semi_angle};
            }
            return std::nullopt;
          },
          [](const auto&) -> std::optional<ElementaryShape> { return std::nullopt; },
      },
      geometry::detail::as_variant(surface));
}

std::optional<ElementaryShape> elementary_shape_of(const topology::Face& face, double model_size) {
  const geometry::Surface surface = face.surface();
  if (held_as_elementary(surface)) return elementary_shape(surface);
  if (const auto recognised = recognize_elementary_surface(face, model_size)) return elementary_shape(*recognised);
  return std::nullopt;
}

geometry::Surface extend_line_revolution(const geometry::Surface& surface, std::span<const Point3> points) {
  const geometry::RevolutionSurface* rev = line_revolution(surface);
  if (rev == nullptr) return surface;
  const auto inverse = core::inverse(rev->transform);
  if (!inverse) return surface;
  const geometry::Line& line = std::get<geometry::Line>(rev->entity.curve);
  const Point3 origin = rev->entity.revolution.origin;
  const Vector3 axis = rev->entity.revolution.axis;
  if (!(core::magnitude(axis) > kTinyLength)) return surface;
  const Vector3 a = axis / core::magnitude(axis);
  const Point3 pa = line.p0, pb = line.p1;
  const double d = core::dot(pb - pa, a);
  if (!(std::fabs(d) >= kTinyLength)) return surface;

  double smin = 0.0, smax = 1.0;
  for (const Point3& world : points) {
    const Point3 p = core::transform_point(*inverse, world);
    const double s = (core::dot(p - origin, a) - core::dot(pa - origin, a)) / d;
    smin = std::min(smin, s);
    smax = std::max(smax, s);
  }
  if (smin >= 0.0 && smax <= 1.0) return surface;
  const double delta = kExtensionMargin * (smax - smin);
  double start = smin < 0.0 ? smin - delta : 0.0;
  double end = smax > 1.0 ? smax + delta : 1.0;

  const double ra = core::magnitude(radial(pa - origin, a));
  const double rb = core::magnitude(radial(pb - origin, a));
  if (std::fabs(rb - ra) > (std::max(ra, rb) + 1.0) * kTinyLength) {
    const double apex = -ra / (rb - ra);
    if (start < apex && apex <= 0.0) start = apex;
    if (1.0 <= apex && apex < end) end = apex;
  }
  geometry::RevolutionSurface extended = *rev;
  extended.entity.curve = geometry::Line{pa + (pb - pa) * start, pa + (pb - pa) * end};
  extended.entity.revolution.axis = a;
  return extended;
}

geometry::Surface replace_revolution_profile(const geometry::Surface& surface, const Point3& a, const Point3& b) {
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&surface);
  if (rev == nullptr) return surface;
  geometry::RevolutionSurface replaced = *rev;
  replaced.entity.curve = geometry::Line{a, b};
  replaced.entity.revolution.axis = core::normalize(rev->entity.revolution.axis);
  return replaced;
}

}  // namespace lv::adapter
