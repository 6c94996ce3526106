#include "kernel/boolean/nested_surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "kernel/api/bounding_box.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

Point3 centre_of(const FaceSignature& s) { return {s.values[0], s.values[1], s.values[2]}; }
Vector3 axis_of(const FaceSignature& s) { return {s.values[3], s.values[4], s.values[5]}; }

// Whether two signatures stand for one surface: within `above` where
// either was fitted to a free-form face, within their rounding where both
// were read off the faces' own surfaces. Coaxial cylinders of the kernel's
// own whose radii differ by less than `above` (1e-7 of the model) are two
// surfaces: taken for one, no rung was blind to them, the ring between them
// was lost and the Boolean answered as if their sides coincided (a
// cylinder less one 1e-9 of the model narrower came out empty).
bool one_surface(const FaceSignature& x, const FaceSignature& y, double above) {
  return same_surface(x, y, x.fitted || y.fitted ? above : std::fmin(above, signature_rounding(x, y)));
}

bool measured_kind(const FaceSignature& s) {
  return s.kind == SignatureKind::Sphere || s.kind == SignatureKind::Cylinder;
}

api::BoundingBox corners_box(const std::vector<Triangle>& triangles) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const Triangle& t : triangles) {
    for (const Point3& p : t) {
      for (std::size_t k = 0; k < 3; ++k) {
        box.min[k] = std::fmin(box.min[k], p[k]);
        box.max[k] = std::fmax(box.max[k], p[k]);
      }
    }
  }
  return box;
}

// The span of a face's mesh corners along the axis through c.
std::pair<double, double> axial_span(const std::vector<Triangle>& triangles, const Point3& c, const Vector3& axis) {
  std::pair<double, double> out{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Triangle& t : triangles) {
    for (const Point3& p : t) {
      const double h = core::dot(p - c, axis);
      out = {std::fmin(out.first, h), std::fmax(out.second, h)};
    }
  }
  return out;
}

double off_line(const Point3& p, const Point3& c, const Vector3& axis) {
  const Vector3 v = p - c;
  return core::magnitude(v - axis * core::dot(v, axis));
}

// The farthest the two surfaces lie apart where the faces face each other:
// the radii's difference and the centres' distance for spheres; for
// cylinders the radii's difference and the axes' distance at the ends of
// the span both faces cover along the first axis (a line's distance from
// another is convex along it). None where the cylinders' faces share no
// span longer than their rounding.
std::optional<double> widest_gap(const FaceTriangles& fx, const FaceSignature& sx, const FaceTriangles& fy,
                                 const FaceSignature& sy) {
  if (sx.kind == SignatureKind::Sphere) {
    return std::abs(sx.values[3] - sy.values[3]) + core::distance(centre_of(sx), centre_of(sy));
  }
  const Point3 c = centre_of(sx);
  const Vector3 axis = axis_of(sx);
  const auto [x0, x1] = axial_span(fx.triangles, c, axis);
  const auto [y0, y1] = axial_span(fy.triangles, c, axis);
  const double lo = std::fmax(x0, y0);
  const double hi = std::fmin(x1, y1);
  // Sides that meet end to end share their rims' plane only, and bound no
  // band between them (a pin on a pin a hair wider: the step between their
  // rims is the rims' gap, closest_plane_gap).
  if (!(hi - lo > signature_rounding(sx, sy))) return std::nullopt;
  const double apart = std::fmax(off_line(c + axis * lo, centre_of(sy), axis_of(sy)),
                                 off_line(c + axis * hi, centre_of(sy), axis_of(sy)));
  return std::abs(sx.values[6] - sy.values[6]) + apart;
}

// The faces of x against those of y of the same kind whose boxes come
// within `below` of each other and that are not on one surface within
// `above`: the least widest gap below `below`. A gap under `above` counts:
// cylinders of one radius whose axes cross at a hair of an angle are no
// one surface (their axes are not parallel) even where they lie closer
// than that all over (a cylinder and its copy turned 1e-7 rad about a line
// across its middle, 5e-7 apart at its caps); left out, no rung was blind
// to them and the coarse run after the failed ladder took the two for one
// and answered the intersection 1.2e-4 larger than the cylinder (1.33
// smaller at 1e-8 rad).
void nested_gaps(std::span<const FaceTriangles> x, std::span<const FaceSignature> sx, std::span<const FaceTriangles> y,
                 std::span<const FaceSignature> sy, double above, double below, std::optional<double>& out) {
  const std::size_t nx = std::min(x.size(), sx.size());
  const std::size_t ny = std::min(y.size(), sy.size());
  std::vector<std::optional<api::BoundingBox>> boxes_y(ny);
  for (std::size_t i = 0; i < nx; ++i) {
    if (!measured_kind(sx[i]) || x[i].triangles.empty()) continue;
    cancel::check_cancelled();
    std::optional<api::BoundingBox> box_x;
    for (std::size_t j = 0; j < ny; ++j) {
      if (sy[j].kind != sx[i].kind || y[j].triangles.empty() || one_surface(sx[i], sy[j], above)) continue;
      // The radii alone set them farther apart.
      const std::size_t radius = sx[i].kind == SignatureKind::Sphere ? 3 : 6;
      if (!(std::abs(sx[i].values[radius] - sy[j].values[radius]) < below)) continue;
      if (!boxes_y[j]) boxes_y[j] = corners_box(y[j].triangles);
      if (!box_x) box_x = corners_box(x[i].triangles);
      if (boxes_apart(box_x, boxes_y[j], below)) continue;
      const std::optional<double> gap = widest_gap(x[i], sx[i], y[j], sy[j]);
      if (gap && *gap < below && (!out || *gap < *out)) out = *gap;
    }
  }
}

std::vector<const topology::Face*> faces_of(const topology::Solid& solid) {
  std::vector<const topology::Face*> out;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) out.push_back(&face);
  }
  return out;
}

// The signatures of the solid's faces near `box` (within `margin`), none
// for the others.
std::vector<FaceSignature> near_signatures(const topology::Solid& solid, const std::optional<api::BoundingBox>& box,
                                           double margin, double scale) {
  const std::vector<const topology::Face*> faces = faces_of(solid);
  const std::vector<bool> near = near_face_flags(solid.boundaries, box, margin);
  return pool::parallel_map_index(faces.size(), [&](std::size_t i) {
    if (i >= near.size() || !near[i]) return FaceSignature{};
    const FaceSignature s = face_signature(*faces[i], scale);
    return measured_kind(s) ? s : FaceSignature{};
  });
}

// Whether the surfaces of two signatures of one kind may lie within
// `below` of each other all over a common stretch: the radii's difference
// and the centres' distance (spheres), or the radii's difference and the
// least distance of the two axes' lines (cylinders; the widest gap over
// any common span is no less).
bool surfaces_near(const FaceSignature& x, const FaceSignature& y, double below) {
  if (x.kind != y.kind) return false;
  if (x.kind == SignatureKind::Sphere) {
    return std::abs(x.values[3] - y.values[3]) + core::distance(centre_of(x), centre_of(y)) < below;
  }
  const double radii = std::abs(x.values[6] - y.values[6]);
  if (!(radii < below)) return false;
  const Vector3 normal = core::cross(axis_of(x), axis_of(y));
  const double sine = core::magnitude(normal);
  const Vector3 between = centre_of(y) - centre_of(x);
  const double lines = sine > 1e-12 ? std::abs(core::dot(between, normal)) / sine
                                    : off_line(centre_of(y), centre_of(x), axis_of(x));
  return radii + lines < below;
}

}  // namespace

std::optional<double> nested_surface_gap(const topology::Solid& a, const topology::Solid& b, double scale, double tol,
                                         double above, double below) {
  const std::vector<FaceSignature> sa = near_signatures(a, faces_box(b.boundaries), below, scale);
  const std::vector<FaceSignature> sb = near_signatures(b, faces_box(a.boundaries), below, scale);
  std::vector<bool> keep_a(sa.size(), false);
  std::vector<bool> keep_b(sb.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (sa[i].kind == SignatureKind::None) continue;
    cancel::check_cancelled();
    for (std::size_t j = 0; j < sb.size(); ++j) {
      if (sb[j].kind == SignatureKind::None || !surfaces_near(sa[i], sb[j], below) ||
          one_surface(sa[i], sb[j], above)) {
        continue;
      }
      keep_a[i] = keep_b[j] = any = true;
    }
  }
  if (!any) return std::nullopt;
  // The faces of such pairs, meshed one by one, with their signatures.
  const auto meshed = [&](const topology::Solid& solid, const std::vector<FaceSignature>& sigs,
                          const std::vector<bool>& keep, std::vector<FaceSignature>& kept_sigs) {
    std::vector<topology::Face> faces;
    const std::vector<const topology::Face*> all = faces_of(solid);
    for (std::size_t i = 0; i < keep.size(); ++i) {
      if (!keep[i]) continue;
      faces.push_back(*all[i]);
      kept_sigs.push_back(sigs[i]);
    }
    return face_triangle_lists(faces, tol);
  };
  std::vector<FaceSignature> kept_a;
  std::vector<FaceSignature> kept_b;
  const std::vector<FaceTriangles> fa = meshed(a, sa, keep_a, kept_a);
  const std::vector<FaceTriangles> fb = meshed(b, sb, keep_b, kept_b);
  return nested_surface_gap(fa, kept_a, fb, kept_b, above, below);
}

std::optional<double> nested_surface_gap(std::span<const FaceTriangles> faces_a,
                                         std::span<const FaceSignature> signatures_a,
                                         std::span<const FaceTriangles> faces_b,
                                         std::span<const FaceSignature> signatures_b, double above, double below) {
  std::optional<double> out;
  nested_gaps(faces_a, signatures_a, faces_b, signatures_b, above, below, out);
  nested_gaps(faces_b, signatures_b, faces_a, signatures_a, above, below, out);
  return out;
}

}  // namespace lv::boolean
