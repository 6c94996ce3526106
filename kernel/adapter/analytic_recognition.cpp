#include "kernel/adapter/analytic_recognition.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/face_samples.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/surface_grid.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"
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
  put(core::env_switch(geometry::kRevolutionFastPathSwitch) ? 1 : 0);
  put(std::bit_cast<std::uint64_t>(model_size));
  h.write(content);
  return h.wide_digest();
}

std::optional<geometry::Surface> recognize_afresh(const topology::Face& face, double model_size,
                                                  const geometry::WideDigest& content);

}  // namespace

std::optional<geometry::Surface> recognize_analytic_surface(const topology::Face& face, double model_size) {
  // One content digest keys the recognition, its grid and the grid's
  // parameter box.
  const geometry::WideDigest content = meshing::face_content_digest(face);
  const geometry::WideDigest key = recognition_key(content, model_size);
  if (auto known = recognition_memo().find(key)) return std::move(*known);
  auto found = recognize_afresh(face, model_size, content);
  recognition_memo().store(key, found, sizeof(found) + sizeof(key) + 64);
  return found;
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

std::optional<RecognitionGrid> recognition_grid_afresh(const topology::Face& face, const geometry::Surface& surface,
                                                       const geometry::WideDigest& content) {
  const auto box = face_parameter_box(face, surface, kParameterBoxMargin, content);
  if (!box) return std::nullopt;
  const double n = static_cast<double>(kRecognitionGridDivisions);
  std::array<double, kRecognitionGridDivisions + 1> us;
  std::array<double, kRecognitionGridDivisions + 1> vs;
  for (std::size_t i = 0; i <= kRecognitionGridDivisions; ++i) {
    us[i] = box->ustart + static_cast<double>(i) * (box->uend - box->ustart) / n;
    vs[i] = box->vstart + static_cast<double>(i) * (box->vend - box->vstart) / n;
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

std::optional<RecognitionGrid> recognition_grid(const topology::Face& face, const geometry::Surface& surface,
                                                const geometry::WideDigest& content) {
  geometry::ContentHasher h(true);
  const std::uint64_t fast_path = core::env_switch(geometry::kRevolutionFastPathSwitch) ? 1u : 0u;
  h.write(&fast_path, sizeof fast_path);
  h.write(content);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = recognition_grid_memo().find(key)) return std::move(*known);
  auto grid = recognition_grid_afresh(face, surface, content);
  const std::size_t points = grid ? grid->points.size() : 0;
  recognition_grid_memo().store(key, grid, sizeof(grid) + sizeof(key) + 64 + points * 2 * sizeof(Point3));
  return grid;
}

std::optional<geometry::Surface> recognize_afresh(const topology::Face& face, double model_size,
                                                  const geometry::WideDigest& content) {
  const geometry::Surface surface = face.surface();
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

  std::vector<Point3> tests;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      const auto samples = meshing::edge_sample_points(edge, kRecognitionEdgeDivisions);
      tests.insert(tests.end(), samples.begin(), samples.end());
    }
  }
  const double tau = kRecognitionAcceptFactor * scale;

  if (fit.kind == geometry::kSurfaceFitPlane && fit.normal) {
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
  if (fit.kind == geometry::kSurfaceFitCylinder && fit.axis && fit.point && fit.radius) {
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
    auto uv = geometry::surface_search_parameter(candidate, c, std::nullopt, kCentreSearchTrials);
    if (!uv) uv = geometry::surface_search_nearest_parameter(candidate, c, std::nullopt, kCentreSearchTrials);
    if (!uv) return std::nullopt;
    const auto normal = geometry::surface_normal_in_adapter(candidate, uv->first, uv->second);
    if (!normal) return std::nullopt;
    if (core::dot(*normal, m) > 0.0) return candidate;
    return line_revolution_surface(q, a, axis_point, smax + w, smin - w);
  }
  return std::nullopt;
}

}  // namespace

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
