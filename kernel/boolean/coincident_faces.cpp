#include "kernel/core/steady_measure.hpp"
#include "kernel/boolean/coincident_faces.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/glue_tools.hpp"
#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/similarity.hpp"
#include "kernel/geometry/arc_frame.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;
using Clock = std::chrono::steady_clock;

constexpr double kParallelCross = 1e-9;
constexpr double kSimilarity = 1e-9;
constexpr double kPerpendicular = 1e-12;
constexpr double kCylinderSlope = 1e-9;
constexpr double kTinyFactor = 1e-7;
// A cylinder side sunk into a plane by more than this share of the model
// crosses it along two lines, which the ladder's rungs tell apart (its
// finest rung for a gap or an overlap, on the magnified copy, is measured
// on a model no larger than both operands' diagonals together): the thin
// overlap between them is a solid, not a contact. Sunk less, or clear of
// the plane by up to kTinyFactor, the side touches it.
constexpr double kSunkCrossingShare = 2.0 * kGapRungShare * kFinestMagnifiedShare;
constexpr double kNearFactor = 10.0;
constexpr double kReachFactor = 3.0;
constexpr int kContactSpans = 64;
constexpr double kBackToBack = -0.9;
constexpr double kCoplanarDot = 0.999999999;
// Planar faces closer to parallel than this sine never count as crossing
// at a small angle: the rounding of their corners moves the line where
// they cross by more than their spread. Between it and 1e-7 the
// coplanar stages take them for one plane only where they lie within a
// run's tolerance of each other, which a rung at a share of their spread
// does not (a box's copy turned by 1e-7 rad, some faces by 2e-8, was
// otherwise answered as the box).
constexpr double kTiltedMinSine = 1e-8;
// Planar faces closer to parallel than this sine lie on one plane to the
// rounding of their normals.
constexpr double kHairSine = 1e-12;
// A corner of one of two faces crossing at a small angle that lies within
// this share of their spread of the other's plane lies on their crossing
// (a copy turned about a line through the corner leaves it there, to the
// rounding).
constexpr double kCornerOnCrossing = 1e-3;
// A revolved profile read as a circle: within this share of the model's
// size of one circle.
constexpr double kProfileFit = 1e-9;

struct BoxAcc {
  api::BoundingBox box = api::BoundingBox::empty();
  bool finite = true;
  void add(const Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) finite = false;
    for (std::size_t a = 0; a < 3; ++a) {
      box.min[a] = std::min(box.min[a], p[a]);
      box.max[a] = std::max(box.max[a], p[a]);
    }
  }
  void add(const api::BoundingBox& b) {
    add(b.min);
    add(b.max);
  }
};

template <class P>
std::optional<Point3> euclidean(const P& p) {
  if constexpr (std::is_same_v<P, Point3>) {
    return p;
  } else {
    if (!(p.w > 0.0)) return std::nullopt;
    return Point3{p.x / p.w, p.y / p.w, p.z / p.w};
  }
}

// A placement's scale when it is a similarity (its last row not looked at).
std::optional<double> similarity_scale(const core::Matrix4& m) {
  return core::similarity_scale(m, {.relative = kSimilarity});
}

std::vector<const topology::Face*> all_faces(std::span<const topology::Shell> shells) {
  std::vector<const topology::Face*> out;
  for (const auto& s : shells) {
    for (const auto& f : s.faces) out.push_back(&f);
  }
  return out;
}

bool parallel(const Vector3& a, const Vector3& b) { return core::magnitude(core::cross(a, b)) <= kParallelCross; }

Vector3 sig_axis(const FaceSignature& s) { return {s.values[3], s.values[4], s.values[5]}; }
Point3 sig_point(const FaceSignature& s) { return {s.values[0], s.values[1], s.values[2]}; }

double triangle_reach(const Point3& p, const Triangle& t) { return point_triangle_distance(p, t[0], t[1], t[2]); }

bool near_face(const Point3& p, const FaceTriangles& f, double reach) {
  return std::any_of(f.triangles.begin(), f.triangles.end(),
                     [&](const Triangle& t) { return triangle_reach(p, t) <= reach; });
}

struct Cylinder {
  Point3 c;
  Vector3 d;
  double r;
};

std::vector<std::optional<Cylinder>> cylinder_records(std::span<const topology::Shell> x,
                                                      std::span<const topology::Shell> y, double scale) {
  const auto faces = all_faces(x);
  const auto flags = near_face_flags(x, faces_box(y), kNearFactor * tessellation_tolerance(scale));
  return pool::parallel_map_index(faces.size(), [&](std::size_t i) -> std::optional<Cylinder> {
    if (!flags[i]) return std::nullopt;
    const FaceSignature s = face_signature(*faces[i], scale);
    if (s.kind != SignatureKind::Cylinder) return std::nullopt;
    return Cylinder{sig_point(s), sig_axis(s), s.values[6]};
  });
}

struct Candidate {
  std::string text;
  bool on_first = true;
  std::size_t face = 0;
  std::size_t cylinder_face = 0;
  Point3 point;
  Vector3 direction;
  double radius = 0.0;
  // Between crossing parallel sides: the section of the sliver between
  // their lines (crossing_circles_section); none for a plane.
  double section = 0.0;
};

std::string p4(const Point3& p) { return fmt::format("({:.4f}, {:.4f}, {:.4f})", p.x, p.y, p.z); }

}  // namespace

namespace {

double box_diagonal(const std::optional<api::BoundingBox>& box) {
  if (!box) return 1.0;
  if (box->is_empty()) return 0.0;
  return core::distance(box->min, box->max);
}

}  // namespace

double solid_diagonal(std::span<const topology::Shell> shells) { return box_diagonal(adapter::shells_bounding_box(shells)); }

double solid_diagonal(const topology::Solid& solid, const topology::SolidMemo* memo) {
  // The memo's box is the one shells_bounding_box measures.
  return box_diagonal(meshing::solid_bounding_box(solid, memo));
}

double boolean_scale(double diagonal_a, double diagonal_b) {
  // fmax ignores a NaN diagonal.
  // Steady: a tool moved to another place has the same scale.
  return std::fmax(core::steady_length(std::fmax(diagonal_a, diagonal_b)), 0.001);
}

double boolean_scale(std::span<const topology::Shell> a, std::span<const topology::Shell> b) {
  return boolean_scale(solid_diagonal(a), solid_diagonal(b));
}

namespace {

// Slack on a revolution's box for the rounding of the circle extents.
constexpr double kRevolutionBoxSlack = 1e-9;
// An axis this close to unit length turns points by a rotation.
constexpr double kUnitAxis = 1e-12;

// The box of a surface of revolution over every turn: each point of the
// profile's control polygon taken a whole turn about the axis. A profile
// point is a convex combination of the control points, and so is its circle
// (centre and radius), so the circles' boxes hold the surface; an affine
// placement maps the box into the box of its mapped corners. None for a
// profile without a control polygon (a parameter or intersection curve), a
// weight that is not positive, an axis that is not a unit vector and a
// placement that is not affine.
std::optional<api::BoundingBox> revolution_control_box(const geometry::RevolutionSurface& surface) {
  const geometry::RevolvedCurve& e = surface.entity;
  const Vector3 a = e.revolution.axis;
  if (!(std::abs(core::dot(a, a) - 1.0) <= kUnitAxis)) return std::nullopt;
  const core::Matrix4& m = surface.transform;
  if (m.x.w != 0.0 || m.y.w != 0.0 || m.z.w != 0.0 || m.w.w != 1.0) return std::nullopt;
  const Point3 o = e.revolution.origin;
  BoxAcc entity;
  const auto turn = [&](const Point3& p) {
    const Vector3 x = p - o;
    const Point3 c = o + a * core::dot(a, x);
    const double r = core::magnitude(p - c);
    for (std::size_t k = 0; k < 3; ++k) {
      const double reach = r * std::sqrt(std::max(0.0, 1.0 - a[k] * a[k])) * (1.0 + kRevolutionBoxSlack);
      Point3 lo = c;
      Point3 hi = c;
      lo[k] -= reach;
      hi[k] += reach;
      entity.add(lo);
      entity.add(hi);
    }
  };
  const bool polygon = std::visit(
      core::Overloaded{
          [&](const geometry::Line& l) {
            turn(l.p0);
            turn(l.p1);
            return true;
          },
          [&](const geometry::BsplineCurve<Point3>& b) {
            for (const Point3& p : b.control_points) turn(p);
            return !b.control_points.empty();
          },
          [&](const geometry::NurbsCurve& n) {
            for (const auto& p : n.control_points) {
              const auto q = euclidean(p);
              if (!q) return false;
              turn(*q);
            }
            return !n.control_points.empty();
          },
          [](const auto&) { return false; },
      },
      geometry::detail::as_variant(e.curve));
  if (!polygon || !entity.finite || entity.box.is_empty()) return std::nullopt;
  BoxAcc placed;
  for (std::size_t i = 0; i < 8; ++i) {
    const Point3 corner{(i & 1) != 0 ? entity.box.max.x : entity.box.min.x,
                        (i & 2) != 0 ? entity.box.max.y : entity.box.min.y,
                        (i & 4) != 0 ? entity.box.max.z : entity.box.min.z};
    placed.add(core::transform_point(m, corner));
  }
  if (!placed.finite) return std::nullopt;
  return placed.box;
}

}  // namespace

std::optional<api::BoundingBox> face_control_box(const topology::Face& face) {
  if (const auto revolved = face.surface_cell.with([](const geometry::Surface& s) -> std::optional<api::BoundingBox> {
        const auto* r = std::get_if<geometry::RevolutionSurface>(&s);
        return r != nullptr ? revolution_control_box(*r) : std::nullopt;
      })) {
    return revolved;
  }
  BoxAcc acc;
  const auto net = [&](const auto& surface) -> bool {
    for (const auto& row : surface.control_points) {
      for (const auto& p : row) {
        const auto e = euclidean(p);
        if (!e || std::isnan(e->x) || std::isnan(e->y) || std::isnan(e->z)) return false;
        acc.add(*e);
      }
    }
    return true;
  };
  // Read in the cell: the net is only summed, never kept.
  const bool summed = face.surface_cell.with([&](const geometry::Surface& s) {
    if (const auto* b = std::get_if<geometry::BsplineSurface<Point3>>(&s)) return net(*b);
    if (const auto* n = std::get_if<geometry::NurbsSurface>(&s)) return net(*n);
    return false;
  });
  if (!summed) return std::nullopt;
  if (acc.box.is_empty()) return std::nullopt;
  return acc.box;
}

namespace {

// Grows acc by the box of one face: a planar face by its boundary curves'
// end and control points, any other by its surface's control net; false
// where a curve or the surface gives no such points.
bool add_face_box(const topology::Face& face, BoxAcc& acc) {
  const bool planar =
      face.surface_cell.with([](const geometry::Surface& s) { return std::holds_alternative<geometry::Plane>(s); });
  if (!planar) {
    const auto b = face_control_box(face);
    if (!b) return false;
    acc.add(*b);
    return true;
  }
  for (const auto& wire : face.boundaries) {
    for (const auto& edge : wire.edges) {
      const geometry::Curve c = edge.curve();
      if (const auto* line = std::get_if<geometry::Line>(&c)) {
        acc.add(line->p0);
        acc.add(line->p1);
      } else if (const auto* b = std::get_if<geometry::BsplineCurve<Point3>>(&c)) {
        for (const auto& p : b->control_points) acc.add(p);
      } else if (const auto* n = std::get_if<geometry::NurbsCurve>(&c)) {
        for (const auto& p : n->control_points) {
          const auto e = euclidean(p);
          if (!e) return false;
          acc.add(*e);
        }
      } else {
        return false;
      }
    }
  }
  return true;
}

// The triangles at tol of the faces of the shells that `wanted` takes (by
// their index in all_faces order, and the face), by that index, each shell's
// faces sampled with the shell's model tolerance: the triangles face_triangles
// gives them.
template <class Wanted>
std::map<std::size_t, FaceTriangles> wanted_face_triangles(std::span<const topology::Shell> shells, double tol,
                                                          const Wanted& wanted) {
  std::map<std::size_t, FaceTriangles> out;
  std::size_t first = 0;
  for (const topology::Shell& shell : shells) {
    std::vector<topology::Face> picked;
    std::vector<std::size_t> index;
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      if (!wanted(first + f, shell.faces[f])) continue;
      picked.push_back(shell.faces[f]);
      index.push_back(first + f);
    }
    first += shell.faces.size();
    if (picked.empty()) continue;
    auto lists = face_triangle_lists(picked, tol, topology::model_tolerance(shell.faces));
    for (std::size_t k = 0; k < lists.size() && k < index.size(); ++k) out.emplace(index[k], std::move(lists[k]));
  }
  return out;
}

// Whether the face may have a point within `reach` of the segment's box:
// false only for a face whose box (add_face_box) lies farther off.
bool face_may_reach(const topology::Face& face, const Point3& start, const Point3& end, double reach) {
  BoxAcc acc;
  if (!add_face_box(face, acc) || !acc.finite || acc.box.is_empty()) return true;
  for (std::size_t k = 0; k < 3; ++k) {
    const double lo = std::min(start[k], end[k]) - reach;
    const double hi = std::max(start[k], end[k]) + reach;
    if (acc.box.max[k] < lo || acc.box.min[k] > hi) return false;
  }
  return true;
}

}  // namespace

std::optional<api::BoundingBox> faces_box(std::span<const topology::Shell> shells) {
  BoxAcc acc;
  for (const topology::Face* face : all_faces(shells)) {
    if (!add_face_box(*face, acc)) return std::nullopt;
  }
  if (!acc.finite || acc.box.is_empty()) return std::nullopt;
  return acc.box;
}

std::vector<bool> near_face_flags(std::span<const topology::Shell> shells, const std::optional<api::BoundingBox>& box,
                                  double margin) {
  std::vector<bool> out;
  for (const topology::Face* face : all_faces(shells)) {
    if (!box) {
      out.push_back(true);
      continue;
    }
    const auto fb = face_control_box(*face);
    bool near = true;
    if (fb) {
      for (std::size_t a = 0; a < 3; ++a) {
        near = near && fb->max[a] >= box->min[a] - margin && fb->min[a] <= box->max[a] + margin;
      }
    }
    out.push_back(near);
  }
  return out;
}

FaceSignature face_signature(const topology::Face& face, double scale) {
  geometry::Surface s = face.surface();
  // A side of a cylinder as the kernel builds it (rational arcs of one
  // circle extruded along its axis) is that cylinder exactly: its axis and
  // radius are read off its net, where recognition would fit them to a grid
  // of points found on the face (a plate's hundreds of holes, each side
  // recognised by every stage of every cut, spent a fifth of the cut there).
  if (const auto* nurbs = std::get_if<geometry::NurbsSurface>(&s)) {
    if (const auto side = geometry::cylinder_side(*nurbs)) {
      FaceSignature sig;
      sig.kind = SignatureKind::Cylinder;
      sig.values = {side->centre.x, side->centre.y, side->centre.z, side->axis.x, side->axis.y, side->axis.z,
                    side->radius, 0.0};
      return sig;
    }
  }
  bool fitted = false;
  if (std::holds_alternative<geometry::BsplineSurface<Point3>>(s) ||
      std::holds_alternative<geometry::NurbsSurface>(s)) {
    auto recognised = adapter::recognize_analytic_surface(face, scale);
    if (!recognised) return {};
    s = std::move(*recognised);
    fitted = true;
  }
  FaceSignature sig;
  sig.fitted = fitted;
  if (const auto* rev = std::get_if<geometry::RevolutionSurface>(&s)) {
    const auto* line = std::get_if<geometry::Line>(&rev->entity.curve);
    if (!line || !similarity_scale(rev->transform)) return {};
    const Point3 o = core::transform_point(rev->transform, rev->entity.revolution.origin);
    const Vector3 d = core::normalize(core::transform_vector(rev->transform, rev->entity.revolution.axis));
    const Point3 p0 = core::transform_point(rev->transform, line->p0);
    const Point3 p1 = core::transform_point(rev->transform, line->p1);
    const auto along = [&](const Point3& p) { return core::dot(p - o, d); };
    const auto off = [&](const Point3& p) {
      const Vector3 v = p - o;
      return core::magnitude(v - core::dot(v, d) * d);
    };
    const double h0 = along(p0);
    const double h1 = along(p1);
    const double r0 = off(p0);
    const double r1 = off(p1);
    if (!(std::abs(h1 - h0) >= kPerpendicular)) return {};
    const double k = (r1 - r0) / (h1 - h0);
    if (std::abs(k) < kCylinderSlope) {
      sig.kind = SignatureKind::Cylinder;
      sig.values = {o.x, o.y, o.z, d.x, d.y, d.z, (r0 + r1) / 2.0, 0.0};
    } else {
      const Point3 apex = o + (h0 - r0 / k) * d;
      sig.kind = SignatureKind::Cone;
      sig.values = {apex.x, apex.y, apex.z, d.x, d.y, d.z, std::abs(k), 0.0};
    }
    return sig;
  }
  if (const auto* sphere = std::get_if<geometry::SphericalSurface>(&s)) {
    const auto sc = similarity_scale(sphere->transform);
    if (!sc) return {};
    const Point3 c = core::transform_point(sphere->transform, sphere->entity.center);
    sig.kind = SignatureKind::Sphere;
    sig.values = {c.x, c.y, c.z, sphere->entity.radius * *sc, 0, 0, 0, 0};
    return sig;
  }
  if (const auto* torus = std::get_if<geometry::ToroidalSurface>(&s)) {
    const auto sc = similarity_scale(torus->transform);
    if (!sc) return {};
    const Point3 c = core::transform_point(torus->transform, torus->entity.center);
    const Vector3 d = core::normalize(core::transform_vector(torus->transform, {0, 0, 1}));
    sig.kind = SignatureKind::Torus;
    sig.values = {c.x, c.y, c.z, d.x, d.y, d.z, torus->entity.large_radius * *sc, torus->entity.small_radius * *sc};
    return sig;
  }
  return {};
}

FaceSignature revolved_torus_signature(const topology::Face& face, double scale) {
  const geometry::Surface s = face.surface();
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&s);
  if (!rev || !similarity_scale(rev->transform)) return {};
  // A circle turned about an axis in its plane, clear of it: a torus. Read
  // to the coplanar stages' own tolerances, finer than the recognition's.
  const double fit = kProfileFit * std::max(scale, 1.0);
  const auto circle = adapter::revolved_profile_circle(*rev, fit, kParallelCross);
  if (!circle) return {};
  const double big = core::magnitude(circle->off);
  if (!(big > circle->radius)) return {};
  const Point3 c = circle->centre;
  const Vector3 d = circle->axis;
  FaceSignature sig;
  sig.kind = SignatureKind::Torus;
  sig.values = {c.x, c.y, c.z, d.x, d.y, d.z, big, circle->radius};
  return sig;
}

std::vector<FaceSignature> surface_signatures(std::span<const topology::Shell> x, std::span<const topology::Shell> y,
                                              double scale) {
  const auto faces = all_faces(x);
  const auto flags = near_face_flags(x, faces_box(y), kNearFactor * tessellation_tolerance(scale));
  const auto sigs = pool::parallel_map_index(faces.size(), [&](std::size_t i) {
    return flags[i] ? face_signature(*faces[i], scale) : FaceSignature{};
  });
  std::vector<FaceSignature> out;
  for (const auto& s : sigs) {
    if (s.kind != SignatureKind::None) out.push_back(s);
  }
  return out;
}

bool share_curved_surface(const topology::Solid& x, const topology::Solid& y, double scale, double e) {
  // The operand with fewer faces is read first and the other only when that
  // one has any (a plate against many cylinders recognises no cylinder).
  const bool x_first = all_faces(x.boundaries).size() <= all_faces(y.boundaries).size();
  const topology::Solid& first = x_first ? x : y;
  const topology::Solid& second = x_first ? y : x;
  const std::vector<FaceSignature> near_first = surface_signatures(first.boundaries, second.boundaries, scale);
  if (near_first.empty()) return false;
  const std::vector<FaceSignature> near_second = surface_signatures(second.boundaries, first.boundaries, scale);
  return std::any_of(near_first.begin(), near_first.end(), [&](const FaceSignature& s) {
    cancel::check_cancelled();  // each of thousands of holes against every tool
    return std::any_of(near_second.begin(), near_second.end(),
                       [&](const FaceSignature& t) { return same_surface(s, t, e); });
  });
}

bool same_surface(const FaceSignature& a, const FaceSignature& b, double e) {
  if (a.kind != b.kind || a.kind == SignatureKind::None) return false;
  const auto& u = a.values;
  const auto& v = b.values;
  // The tests that reject most pairs cheaply come first (a body's many
  // holes share their radius and their axes' direction, not their axes).
  switch (a.kind) {
    case SignatureKind::Sphere:
      return core::distance(sig_point(a), sig_point(b)) <= e && std::abs(u[3] - v[3]) <= e;
    case SignatureKind::Cylinder: {
      const Vector3 d = sig_axis(a);
      const Vector3 w = sig_point(b) - sig_point(a);
      return std::abs(u[6] - v[6]) <= e && core::magnitude(w - core::dot(w, d) * d) <= e && parallel(d, sig_axis(b));
    }
    case SignatureKind::Cone:
      return std::abs(u[6] - v[6]) <= e && core::distance(sig_point(a), sig_point(b)) <= e &&
             parallel(sig_axis(a), sig_axis(b));
    case SignatureKind::Torus:
      return std::abs(u[6] - v[6]) <= e && std::abs(u[7] - v[7]) <= e &&
             core::distance(sig_point(a), sig_point(b)) <= e && parallel(sig_axis(a), sig_axis(b));
    case SignatureKind::None:
      return false;
  }
  return false;
}

double signature_rounding(const FaceSignature& a, const FaceSignature& b) {
  constexpr double kRoundingUnits = 256.0;
  double largest = 0.0;
  for (const FaceSignature* s : {&a, &b}) {
    for (const double v : s->values) largest = std::fmax(largest, std::abs(v));
  }
  return kRoundingUnits * std::numeric_limits<double>::epsilon() * largest;
}

double crossing_circles_section(double between, double r1, double r2) {
  const double inner = std::abs(r1 - r2);
  if (!(between > inner) || !(between < r1 + r2)) return 0.0;
  // The depth of the crossing from the nearer of the two tangencies, and
  // how fast the circles part on either side of it.
  const bool side_by_side = r1 + r2 - between < between - inner;
  const double depth = side_by_side ? r1 + r2 - between : between - inner;
  const double parting = side_by_side ? 1.0 / r1 + 1.0 / r2 : std::abs(1.0 / r1 - 1.0 / r2);
  if (!(parting > 0.0)) return 0.0;
  return 4.0 / 3.0 * depth * std::sqrt(2.0 * depth / parting);
}

std::optional<ContactLine> tangent_contact_line(const topology::Solid& a, const topology::Solid& b,
                                                std::optional<double> known_scale, double sliver_floor) {
  const double scale = known_scale ? *known_scale : boolean_scale(a.boundaries, b.boundaries);
  const double tiny = kTinyFactor * scale;
  const double crossing = kSunkCrossingShare * scale;
  const double t = tessellation_tolerance(scale);
  const auto faces_a = all_faces(a.boundaries);
  const auto faces_b = all_faces(b.boundaries);
  std::vector<std::optional<Cylinder>> cyl_a;
  std::vector<std::optional<Cylinder>> cyl_b;
  pool::parallel_for(2, [&](std::size_t k) {
    if (k == 0) {
      cyl_a = cylinder_records(a.boundaries, b.boundaries, scale);
    } else {
      cyl_b = cylinder_records(b.boundaries, a.boundaries, scale);
    }
  });

  std::vector<Candidate> candidates;
  const auto planes_against = [&](const std::vector<const topology::Face*>& faces, bool first,
                                  const std::vector<std::optional<Cylinder>>& cylinders) {
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const auto plane = plane_of_face(*faces[f]);
      if (!plane) continue;
      const auto& [o, n] = *plane;
      for (std::size_t g = 0; g < cylinders.size(); ++g) {
        if (!cylinders[g]) continue;
        const Cylinder& cy = *cylinders[g];
        const double h = core::dot(cy.c - o, n);
        const double sunk = cy.r - std::abs(h);
        if (std::abs(core::dot(cy.d, n)) <= kParallelCross && sunk <= crossing && -sunk <= tiny) {
          candidates.push_back({"planar", first, f, g, cy.c - h * n, cy.d, cy.r});
        }
      }
    }
  };
  planes_against(faces_a, true, cyl_b);
  planes_against(faces_b, false, cyl_a);
  for (std::size_t i = 0; i < cyl_a.size(); ++i) {
    if (!cyl_a[i]) continue;
    for (std::size_t j = 0; j < cyl_b.size(); ++j) {
      if (!cyl_b[j]) continue;
      const Cylinder& ci = *cyl_a[i];
      const Cylinder& cj = *cyl_b[j];
      if (!parallel(ci.d, cj.d)) continue;
      const Vector3 v = cj.c - ci.c;
      const Vector3 w = v - core::dot(v, ci.d) * ci.d;
      const double delta = core::magnitude(w);
      const Vector3 u = w / delta;
      Point3 point;
      if (std::abs(delta - (ci.r + cj.r)) <= tiny) {
        point = ci.c + ci.r * u;
      } else if (delta <= tiny) {
        continue;
      } else if (std::abs(delta - std::abs(ci.r - cj.r)) <= tiny) {
        point = cj.r <= ci.r ? ci.c + ci.r * u : ci.c - ci.r * u;
      } else {
        continue;
      }
      candidates.push_back({fmt::format("cylinder, radius {:.4f}", ci.r), true, i, j, point, ci.d, cj.r,
                            crossing_circles_section(delta, ci.r, cj.r)});
    }
  }
  if (candidates.empty()) return std::nullopt;

  // Only the candidates' faces are meshed.
  std::set<std::size_t> listed_a;
  std::set<std::size_t> listed_b;
  for (const Candidate& c : candidates) {
    (c.on_first ? listed_a : listed_b).insert(c.face);
    (c.on_first ? listed_b : listed_a).insert(c.cylinder_face);
  }
  const auto tris_a = wanted_face_triangles(a.boundaries, t, [&](std::size_t i, const topology::Face&) {
    return listed_a.contains(i);
  });
  const auto tris_b = wanted_face_triangles(b.boundaries, t, [&](std::size_t i, const topology::Face&) {
    return listed_b.contains(i);
  });
  const double reach = kReachFactor * t;
  for (const Candidate& c : candidates) {
    const FaceTriangles& own = (c.on_first ? tris_a : tris_b).at(c.face);
    const FaceTriangles& cyl = (c.on_first ? tris_b : tris_a).at(c.cylinder_face);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Triangle& tri : cyl.triangles) {
      for (const Point3& p : tri) {
        const double s = core::dot(p - c.point, c.direction);
        lo = std::fmin(lo, s);
        hi = std::fmax(hi, s);
      }
    }
    if (!(lo < hi)) continue;
    std::optional<double> first;
    std::optional<double> last;
    int counting = 0;
    for (int k = 0; k <= kContactSpans; ++k) {
      const double s = lo + k * (hi - lo) / kContactSpans;
      const Point3 p = c.point + s * c.direction;
      if (near_face(p, cyl, reach) && near_face(p, own, reach)) {
        if (!first) first = s;
        last = s;
        ++counting;
      }
    }
    if (counting < 2) continue;
    // Sides crossing along two lines a hair apart, the sliver between them
    // material: no line contact.
    if (c.section * (*last - *first) > sliver_floor) continue;
    const Point3 start = c.point + *first * c.direction;
    const Point3 end = c.point + *last * c.direction;
    std::string first_desc;
    std::string second_desc;
    if (c.on_first) {
      first_desc = fmt::format("face {} of the first body ({})", c.face, c.text);
      second_desc = fmt::format("face {} of the second body (cylinder, radius {:.4f})", c.cylinder_face, c.radius);
    } else {
      first_desc = fmt::format("face {} of the first body (cylinder, radius {:.4f})", c.cylinder_face, c.radius);
      second_desc = fmt::format("face {} of the second body ({})", c.face, c.text);
    }
    return ContactLine{fmt::format("{} is tangent to {} along the line from {} to {}", first_desc, second_desc,
                                   p4(start), p4(end)),
                       start, end};
  }
  return std::nullopt;
}

std::optional<std::string> check_tangent_contact(const topology::Solid& a, const topology::Solid& b,
                                                 std::span<const topology::Shell> result, std::optional<double> scale,
                                                 double sliver_floor) {
  const auto began = Clock::now();
  const auto line = tangent_contact_line(a, b, scale, sliver_floor);
  if (ladder_trace_enabled()) {
    fmt::print(stderr, "ADAPTER tangent_contact_line {:.3f}s\n",
               std::chrono::duration<double>(Clock::now() - began).count());
  }
  if (!line) return std::nullopt;
  // The result is meshed along the line at the model's own share of its
  // size, without the driver's floor of 0.001: at a thousandth the size the
  // floor was half a rod's radius, and a rod lying along a cube's top, less
  // the cube, was taken for touching itself.
  const double tr = model_tessellation_tolerance(adapter::shells_size(result));
  const double reach = kReachFactor * tr;
  // The faces of all shells are looked at together: a result whose shells
  // meet back to back along the line touches itself there just as one
  // shell folded onto itself does. Only faces that may come within reach of
  // the line are meshed (a mesh's points lie on its face, inside the face's
  // box), in result order.
  const auto near = wanted_face_triangles(result, tr, [&](std::size_t, const topology::Face& face) {
    return face_may_reach(face, line->start, line->end, reach + tr);
  });
  std::vector<const FaceTriangles*> faces;
  for (const auto& [index, f] : near) faces.push_back(&f);
  for (const double fraction : {0.25, 0.5, 0.75}) {
    const Point3 q = line->start + fraction * (line->end - line->start);
    std::vector<Vector3> normals;
    for (const FaceTriangles* f : faces) {
      for (const Triangle& tri : f->triangles) {
        if (!(triangle_reach(q, tri) <= reach)) continue;
        const Vector3 n = core::cross(tri[1] - tri[0], tri[2] - tri[0]);
        normals.push_back(n / std::max(core::magnitude(n), 1e-300));
        break;
      }
    }
    for (std::size_t i = 0; i < normals.size(); ++i) {
      for (std::size_t j = i + 1; j < normals.size(); ++j) {
        if (core::dot(normals[i], normals[j]) < kBackToBack) return line->text;
      }
    }
  }
  return std::nullopt;
}

std::vector<PlanarFaceRecord> planar_face_records(std::span<const topology::Shell> shells) {
  std::vector<PlanarFaceRecord> out;
  for (const topology::Face* face : all_faces(shells)) {
    const auto plane = plane_of_face(*face);
    out.push_back(plane ? PlanarFaceRecord{true, plane->first, plane->second} : PlanarFaceRecord{});
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> coplanar_face_pairs(std::span<const PlanarFaceRecord> a,
                                                                     std::span<const PlanarFaceRecord> b, double tol) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].planar) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (!b[j].planar) continue;
      if (std::abs(core::dot(a[i].normal, b[j].normal)) > kCoplanarDot &&
          std::abs(core::dot(b[j].point - a[i].point, a[i].normal)) <= tol) {
        out.emplace_back(i, j);
      }
    }
  }
  return out;
}

namespace {

// The start points of the face's edges, every wire.
std::vector<Point3> face_corners(const topology::Face& f) {
  std::vector<Point3> out;
  for (const topology::Wire& w : f.boundaries) {
    for (const topology::Edge& e : w.edges) out.push_back(e.front().point());
  }
  return out;
}

// The smallest and largest signed distance of the points from the plane.
std::pair<double, double> plane_reach(std::span<const Point3> points, const PlanarFaceRecord& plane) {
  std::pair<double, double> out{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Point3& p : points) {
    const double d = core::dot(p - plane.point, plane.normal);
    out = {std::min(out.first, d), std::max(out.second, d)};
  }
  return out;
}

// The points of the face's rims that lie farthest either way from the plane:
// every edge's ends, and on an edge along a circular arc the arc's own
// extremes. Over the arc's angle t the height is h + r (p cos t + q sin t)
// (h the centre's, p and q the plane normal's parts along the arc's axes),
// which peaks at t = atan2(q, p) and bottoms half a turn on, each where it
// lies inside the sweep. Corners alone miss the bulge of a curved rim: a
// cap of four quarter arcs tilted about a line at 0.7 rad between its
// corners reaches 0.76 of its radius times the angle there, against the
// whole radius along the rim. Other curves are read at eighths of their
// range.
std::vector<Point3> rim_extremes(const topology::Face& f, const PlanarFaceRecord& plane) {
  std::vector<Point3> out;
  for (const topology::Wire& w : f.boundaries) {
    for (const topology::Edge& e : w.edges) {
      out.push_back(e.front().point());
      const geometry::Curve curve = e.curve();
      if (std::holds_alternative<geometry::Line>(static_cast<const geometry::Curve::variant&>(curve))) continue;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      const auto at = [&](double share) { return geometry::curve_subs(curve, t0 + (t1 - t0) * share); };
      const Point3 start = at(0.0);
      const auto frame = geometry::arc_from_three_points(start, at(1.0 / 3.0), at(2.0 / 3.0));
      const auto angle_of = [&](const Point3& x) {
        const double t = std::atan2(core::dot(x - frame->center, frame->y_axis), core::dot(x - frame->center, frame->x_axis));
        return t < 0.0 ? t + 2.0 * core::kPi : t;
      };
      const auto on_circle = [&](const Point3& x) {
        const Vector3 d = x - frame->center;
        return std::abs(core::magnitude(d) - frame->radius) <= 1e-9 * frame->radius &&
               std::abs(core::dot(d, frame->normal)) <= 1e-9 * frame->radius;
      };
      const Point3 half = at(0.5);
      const Point3 end = at(1.0);
      if (frame && on_circle(half) && on_circle(end) && angle_of(half) <= angle_of(at(2.0 / 3.0))) {
        const double closing = core::distance(end, start) <= 1e-9 * frame->radius ? 2.0 * core::kPi : angle_of(end);
        const double sweep = std::max(closing, frame->sweep);
        const double p = core::dot(plane.normal, frame->x_axis);
        const double q = core::dot(plane.normal, frame->y_axis);
        if (p == 0.0 && q == 0.0) continue;
        const double peak = std::atan2(q, p);
        for (double t : {peak, peak + core::kPi}) {
          while (t < 0.0) t += 2.0 * core::kPi;
          while (t >= 2.0 * core::kPi) t -= 2.0 * core::kPi;
          if (t <= sweep) {
            out.push_back(frame->center + (frame->x_axis * std::cos(t) + frame->y_axis * std::sin(t)) * frame->radius);
          }
        }
        continue;
      }
      for (int k = 1; k < 8; ++k) out.push_back(at(k / 8.0));
    }
  }
  return out;
}

// How far a face reaches along `away` from the plane (negative where it
// stays short of it) at its rims: rim_extremes, the farthest points of its
// edges, each arc's in closed form.
double rim_reach(const topology::Face& face, const PlanarFaceRecord& plane, const Vector3& away) {
  double reach = -std::numeric_limits<double>::infinity();
  for (const Point3& p : rim_extremes(face, plane)) reach = std::max(reach, core::dot(p - plane.point, away));
  return reach;
}

// Whether the ray from the centre through p crosses one of the triangles:
// whether p lies inside the face they mesh, on a sphere about the centre.
bool seen_from_centre(std::span<const Triangle> triangles, const Point3& centre, const Point3& p) {
  const Point3 beyond = centre + (p - centre) * 2.0;
  return std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& t) {
    return segment_triangle_point(centre, beyond, t[0], t[1], t[2]).has_value();
  });
}

// Whether two faces' boxes overlap, by more than the gap, along the two
// axes nearest the plane of normal n (a face without a box overlaps
// everything).
bool boxes_across(const std::optional<api::BoundingBox>& x, const std::optional<api::BoundingBox>& y,
                  const Vector3& n, double gap) {
  if (!x || !y) return true;
  std::size_t along = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (std::abs(n[k]) > std::abs(n[along])) along = k;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (k != along && !(std::min(x->max[k], y->max[k]) - std::max(x->min[k], y->min[k]) > gap)) return false;
  }
  return true;
}

// Whether faces of the planes with these corners cross (planar_faces_cross).
bool corners_cross(std::span<const Point3> corners_a, const PlanarFaceRecord& plane_a,
                   std::span<const Point3> corners_b, const PlanarFaceRecord& plane_b, double tol) {
  const auto [lo_b, hi_b] = plane_reach(corners_b, plane_a);
  const auto [lo_a, hi_a] = plane_reach(corners_a, plane_b);
  return (lo_b < -tol && hi_b > tol) || (lo_a < -tol && hi_a > tol);
}

// Calls visit(line) once for each straight edge of the faces that are
// planar (or, with `planar` false, curved), each edge once: those in `seen`
// are skipped and the others added to it.
template <class Visit>
void each_straight_edge(std::span<const topology::Face* const> faces, std::span<const PlanarFaceRecord> planes,
                        bool planar, std::unordered_set<const void*>& seen, Visit&& visit) {
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (planes[i].planar != planar) continue;
    for (const topology::Wire& w : faces[i]->boundaries) {
      for (const topology::Edge& e : w.edges) {
        if (!seen.insert(e.identity()).second) continue;
        const geometry::Curve curve = e.curve();
        if (const auto* line = std::get_if<geometry::Line>(&curve)) visit(*line);
      }
    }
  }
}

// Visits each edge of the curved faces once whose curve lies in the convex
// hull of a few points it reaches: a line's ends, a B-spline's control
// points, a rational one's where every weight is positive; of the edges
// that bound a planar face as well, only the lines. The visit gets those
// points, whether the curve is a line and whether the edge bounds a planar
// face.
template <class Visit>
void each_hull_edge(std::span<const topology::Face* const> faces, std::span<const PlanarFaceRecord> planes,
                    Visit&& visit) {
  // The planar faces' edges, gathered where a curved face has any.
  std::optional<std::unordered_set<const void*>> flat;
  std::unordered_set<const void*> seen;
  std::vector<Point3> hull;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (planes[i].planar) continue;
    for (const topology::Wire& w : faces[i]->boundaries) {
      for (const topology::Edge& e : w.edges) {
        if (!seen.insert(e.identity()).second) continue;
        if (!flat) {
          flat.emplace();
          for (std::size_t k = 0; k < faces.size(); ++k) {
            if (!planes[k].planar) continue;
            for (const topology::Wire& x : faces[k]->boundaries) {
              for (const topology::Edge& f : x.edges) flat->insert(f.identity());
            }
          }
        }
        const bool on_plane = flat->contains(e.identity());
        hull.clear();
        // Read in place: most edges are a face's circles, copied for nothing.
        const bool line = e.curve_cell.with([&](const geometry::Curve& curve) {
          if (const auto* l = std::get_if<geometry::Line>(&curve)) {
            hull = {l->p0, l->p1};
            return true;
          }
          if (on_plane) return false;
          if (const auto* b = std::get_if<geometry::BsplineCurve<Point3>>(&curve)) {
            hull = b->control_points;
          } else if (const auto* r = std::get_if<geometry::NurbsCurve>(&curve)) {
            for (const core::Vector4& c : r->control_points) {
              if (!(c.w > 0.0)) {
                hull.clear();
                break;
              }
              hull.push_back(Point3{c.x / c.w, c.y / c.w, c.z / c.w});
            }
          }
          return false;
        });
        if (!hull.empty()) visit(std::span<const Point3>(hull), line, on_plane);
      }
    }
  }
}

// The box of points.
api::BoundingBox points_box(std::span<const Point3> points) {
  api::BoundingBox out{points.front(), points.front()};
  for (const Point3& p : points) {
    out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z)};
    out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z)};
  }
  return out;
}

// The box of a straight edge's segment.
api::BoundingBox line_box(const geometry::Line& line) {
  const core::Point3 a = line.p0;
  const core::Point3 b = line.p1;
  return api::BoundingBox{{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                          {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

}  // namespace

bool boxes_apart(const std::optional<api::BoundingBox>& x, const std::optional<api::BoundingBox>& y, double margin) {
  if (!x || !y) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    if (x->max[k] < y->min[k] - margin || y->max[k] < x->min[k] - margin) return true;
  }
  return false;
}

bool planar_faces_cross(const topology::Face& face_a, const PlanarFaceRecord& plane_a, const topology::Face& face_b,
                        const PlanarFaceRecord& plane_b, double tol) {
  if (!plane_a.planar || !plane_b.planar) return false;
  return corners_cross(face_corners(face_a), plane_a, face_corners(face_b), plane_b, tol);
}

bool planar_faces_tilted(const topology::Face& face_a, const PlanarFaceRecord& plane_a, const topology::Face& face_b,
                         const PlanarFaceRecord& plane_b, double tol) {
  if (!plane_a.planar || !plane_b.planar) return false;
  const auto [lo_b, hi_b] = plane_reach(face_corners(face_b), plane_a);
  const auto [lo_a, hi_a] = plane_reach(face_corners(face_a), plane_b);
  return hi_b - lo_b > tol || hi_a - lo_a > tol;
}

PlaneGaps closest_plane_gap(const topology::Solid& a, const topology::Solid& b, double above, double below,
                            std::optional<double> rims_above) {
  const auto faces_a = all_faces(a.boundaries);
  const auto faces_b = all_faces(b.boundaries);
  const auto planes_a = planar_face_records(a.boundaries);
  const auto planes_b = planar_face_records(b.boundaries);
  // The second solid's planes by direction (normals parallel either way),
  // each direction's planes sorted by their offset along it.
  struct Direction {
    Vector3 normal;
    std::vector<std::pair<double, std::size_t>> offsets;
  };
  std::vector<Direction> directions;
  for (std::size_t j = 0; j < planes_b.size(); ++j) {
    if (!planes_b[j].planar) continue;
    const Vector3 n = planes_b[j].normal;
    auto d = std::find_if(directions.begin(), directions.end(),
                          [&](const Direction& x) { return std::abs(core::dot(x.normal, n)) > kCoplanarDot; });
    if (d == directions.end()) d = directions.insert(directions.end(), Direction{n, {}});
    d->offsets.emplace_back(core::dot(core::to_vector(planes_b[j].point), d->normal), j);
  }
  for (Direction& d : directions) std::sort(d.offsets.begin(), d.offsets.end());
  // Faces' boxes, taken when a pair of planes comes close enough to ask.
  const auto box_of = [](const topology::Face& f) -> std::optional<api::BoundingBox> {
    BoxAcc acc;
    if (!add_face_box(f, acc) || !acc.finite || acc.box.is_empty()) return std::nullopt;
    return acc.box;
  };
  std::vector<std::optional<std::optional<api::BoundingBox>>> boxes_a(faces_a.size());
  std::vector<std::optional<std::optional<api::BoundingBox>>> boxes_b(faces_b.size());
  // Faces near parallel that cross each other's plane (a box and its copy
  // turned by 1e-6 rad) have no gap between them: the distance of one
  // plane's point from the other plane is only where its face happens to
  // lie. Their corners are read only for pairs close enough to ask.
  std::vector<std::optional<std::vector<Point3>>> corners_a(faces_a.size());
  std::vector<std::optional<std::vector<Point3>>> corners_b(faces_b.size());
  const auto crossing = [&](std::size_t i, std::size_t j) {
    if (!corners_a[i]) corners_a[i] = face_corners(*faces_a[i]);
    if (!corners_b[j]) corners_b[j] = face_corners(*faces_b[j]);
    return corners_cross(*corners_a[i], planes_a[i], *corners_b[j], planes_b[j], above);
  };
  const auto apart = [&](std::size_t i, std::size_t j) {
    if (!boxes_a[i]) boxes_a[i] = box_of(*faces_a[i]);
    if (!boxes_b[j]) boxes_b[j] = box_of(*faces_b[j]);
    return boxes_apart(*boxes_a[i], *boxes_b[j], below);
  };
  // Whether the two faces' boxes overlap, by more than the gap, along the
  // two axes nearest the plane.
  const auto across = [&](std::size_t i, std::size_t j, const Vector3& n, double gap) {
    return boxes_across(*boxes_a[i], *boxes_b[j], n, gap);
  };
  PlaneGaps out;
  for (std::size_t i = 0; i < planes_a.size(); ++i) {
    if (!planes_a[i].planar) continue;
    for (const Direction& d : directions) {
      if (std::abs(core::dot(planes_a[i].normal, d.normal)) <= kCoplanarDot) continue;
      const double offset = core::dot(core::to_vector(planes_a[i].point), d.normal);
      auto it = std::lower_bound(d.offsets.begin(), d.offsets.end(), std::pair{offset - below, std::size_t{0}});
      for (; it != d.offsets.end() && it->first < offset + below; ++it) {
        const double gap = std::abs(it->first - offset);
        if (!(gap > above) || (out.closest && out.overlapping && gap >= *out.overlapping) ||
            apart(i, it->second) || crossing(i, it->second)) {
          continue;
        }
        if (!out.closest || gap < *out.closest) out.closest = gap;
        if ((!out.overlapping || gap < *out.overlapping) && across(i, it->second, d.normal, gap)) {
          out.overlapping = gap;
        }
      }
    }
  }
  // A cylinder side whose axis runs along a plane of the other solid comes
  // nearest to it along a line: sunk into the plane by e, or clear of it by
  // e, the side meets it across a strip 2 sqrt(2 r e) wide, which a run
  // blind to e takes for a tangency or loses (a cylinder of radius 2 sunk
  // 1e-4 into a cube's top: the union and the cut came out 0.0037 off, the
  // intersection empty). The radius less the axis's height above the plane
  // is their gap, as between parallel planes; the side's box reaching the
  // plane's face across it makes them overlapping. A ball meets a plane in
  // a cap, which the rungs as they come measure better than a rung at a
  // quarter of its depth (a ball sunk 1e-4 into a face came out empty
  // there), and is left out.
  // The Boolean's scale, which the faces' cylinders are recognised at (as
  // every other stage recognises them), measured once where it is asked.
  std::optional<double> scale;
  // The faces of a solid on one sphere (within the same-surface share of
  // the scale, as the other stages match surfaces) and a plane face of the
  // other solid: the cap the plane cuts off the sphere's faces, or their
  // near miss of it (`cap`). On a sphere the height over a plane peaks
  // only at the point farthest across it, c + r `away` (away from the
  // centre): faces one of which holds that point reach the sphere's cap, r
  // less the centre's height, and others no farther than their rims
  // (rim_reach); faces short of the plane miss it by as much. Whether a
  // face holds the point is seen from the centre through the face's mesh
  // (a face without one holds nothing). Faces of one sphere count
  // together: a ball's face split along meridians reaches the whole cap
  // whichever of them holds the point. Two pieces of one ball, one less a
  // box whose floor is z = -1.154, the other the cap beyond x = -9.237,
  // met in the cap's part below the floor: the first piece's sphere faces
  // reach 0.12 across the cap's plane where the sphere's cap is 0.19 high,
  // and the probes, blind to 0.19, answered the intersection empty. A
  // sphere that misses the plane misses it by no less than the radius less
  // the centre's height, and a plane through the centre cuts off half of
  // it.
  struct SphereFaces {
    FaceSignature sig;
    std::vector<const topology::Face*> faces;
  };
  const auto sphere_against = [&](const SphereFaces& sphere, std::span<const topology::Face* const> plane_faces,
                                  std::span<const PlanarFaceRecord> plane_records,
                                  std::vector<std::optional<std::optional<api::BoundingBox>>>& plane_boxes) {
    std::optional<std::optional<api::BoundingBox>> sphere_box;
    std::vector<std::optional<std::vector<Triangle>>> meshes(sphere.faces.size());
    const Point3 centre = sig_point(sphere.sig);
    const double radius = sphere.sig.values[3];
    const auto in_range = [&](double gap) { return gap > above && gap < below && !(out.cap && gap >= *out.cap); };
    const auto holds = [&](const Point3& p) {
      for (std::size_t k = 0; k < sphere.faces.size(); ++k) {
        if (!meshes[k]) {
          const topology::Face faces[] = {*sphere.faces[k]};
          meshes[k] = std::move(face_triangle_lists(faces, tessellation_tolerance(*scale)).front().triangles);
        }
        if (seen_from_centre(*meshes[k], centre, p)) return true;
      }
      return false;
    };
    for (std::size_t j = 0; j < plane_records.size(); ++j) {
      const PlanarFaceRecord& plane = plane_records[j];
      if (!plane.planar) continue;
      const double over = core::dot(centre - plane.point, plane.normal);
      const bool crossing = std::abs(over) < radius && over != 0.0;
      const double sphere_gap = std::abs(std::abs(over) - radius);
      if (!crossing && !in_range(sphere_gap)) continue;
      if (!plane_boxes[j]) plane_boxes[j] = box_of(*plane_faces[j]);
      if (!sphere_box) {
        BoxAcc acc;
        const bool boxed = std::all_of(sphere.faces.begin(), sphere.faces.end(),
                                       [&](const topology::Face* f) { return add_face_box(*f, acc); });
        sphere_box = boxed && acc.finite && !acc.box.is_empty() ? std::optional{acc.box} : std::nullopt;
      }
      if (boxes_apart(*sphere_box, *plane_boxes[j], below)) continue;
      double gap = sphere_gap;
      if (crossing) {
        const Vector3 away = over > 0.0 ? -plane.normal : plane.normal;
        double reach = -std::numeric_limits<double>::infinity();
        for (const topology::Face* f : sphere.faces) reach = std::max(reach, rim_reach(*f, plane, away));
        // Faces without rims (a whole sphere) hold every point.
        const double rims = std::isfinite(reach) ? std::abs(std::min(reach, sphere_gap)) : sphere_gap;
        if (!in_range(sphere_gap) && !in_range(rims)) continue;
        if (rims != sphere_gap && !holds(centre + away * radius)) gap = rims;
      }
      if (!in_range(gap)) continue;
      if (boxes_across(*sphere_box, *plane_boxes[j], plane.normal, gap)) out.cap = gap;
    }
  };
  const auto curved_against = [&](std::span<const topology::Face* const> curved_faces,
                                  std::span<const PlanarFaceRecord> curved_planes,
                                  std::span<const topology::Face* const> plane_faces,
                                  std::span<const PlanarFaceRecord> plane_records) {
    if (std::none_of(plane_records.begin(), plane_records.end(), [](const PlanarFaceRecord& r) { return r.planar; })) {
      return;
    }
    // The faces' boxes are taken only for pairs whose gap is in range.
    std::vector<std::optional<std::optional<api::BoundingBox>>> plane_boxes(plane_faces.size());
    std::vector<SphereFaces> spheres;
    for (std::size_t i = 0; i < curved_faces.size(); ++i) {
      if (curved_planes[i].planar) continue;
      if (!scale) scale = boolean_scale(a.boundaries, b.boundaries);
      const FaceSignature sig = face_signature(*curved_faces[i], *scale);
      if (sig.kind == SignatureKind::Sphere) {
        const auto same = std::find_if(spheres.begin(), spheres.end(), [&](const SphereFaces& x) {
          return same_surface(x.sig, sig, kSameSurfaceShare * *scale);
        });
        if (same == spheres.end()) {
          spheres.push_back({sig, {curved_faces[i]}});
        } else {
          same->faces.push_back(curved_faces[i]);
        }
        continue;
      }
      if (sig.kind != SignatureKind::Cylinder) continue;
      const Point3 c = sig_point(sig);
      const Vector3 axis = sig_axis(sig);
      const double r = sig.values[6];
      std::optional<std::optional<api::BoundingBox>> curved_box;
      for (std::size_t j = 0; j < plane_records.size(); ++j) {
        const PlanarFaceRecord& plane = plane_records[j];
        if (!plane.planar || std::abs(core::dot(axis, plane.normal)) > kParallelCross) continue;
        const double gap = std::abs(std::abs(core::dot(c - plane.point, plane.normal)) - r);
        if (!(gap > above) || !(gap < below) || (out.closest && out.overlapping && gap >= *out.overlapping)) continue;
        if (!plane_boxes[j]) plane_boxes[j] = box_of(*plane_faces[j]);
        if (!curved_box) curved_box = box_of(*curved_faces[i]);
        if (boxes_apart(*curved_box, *plane_boxes[j], below)) continue;
        if (!out.closest || gap < *out.closest) out.closest = gap;
        if ((!out.overlapping || gap < *out.overlapping) &&
            boxes_across(*curved_box, *plane_boxes[j], plane.normal, gap)) {
          out.overlapping = gap;
        }
      }
    }
    for (const SphereFaces& sphere : spheres) sphere_against(sphere, plane_faces, plane_records, plane_boxes);
  };
  curved_against(faces_a, planes_a, faces_b, planes_b);
  curved_against(faces_b, planes_b, faces_a, planes_a);
  // Cylinder sides of the two solids with parallel axes, one beside the
  // other or one inside the other, come nearest along a line: apart by e
  // there, or crossing e deep, their rims on a plane square to the axes
  // lie e apart where the line meets it, and a run blind to e takes the
  // points of both rims there for one. Where each rim has a vertex at that
  // point, the face between the rims walked the merged vertex twice: two
  // cylinders on one base, one inside the other, their rims 1e-5 apart,
  // found no boundary shells at any rung, and rims crossing 1e-5 deep
  // gave a union 4.2e-5 off. The distance between the axes less the sum
  // or the difference of the radii is their gap, as between parallel
  // planes. Coaxial sides of radii a hair apart that meet end to end (one
  // side's span along the axis ending within `below` of where the other's
  // begins) have the difference of the radii: their rims on the plane
  // where they meet are concentric circles that far apart all round, and
  // a run blind to it takes the two for one and loses the ring of face
  // between them. A pin standing on a pin 2e-6 wider gave a union 5e-4 of
  // the volume low: the rims were merged onto the wider one, the narrow
  // pin's side bounded off its surface by the difference and left to its
  // mesh. Such rims never touch, so the difference counts however small,
  // down to `rims_above` (equal radii are one surface), below the depth at
  // which faces only touch: a pin on a pin 1e-7 wider, on a model 100
  // long, lost its ring in the union at that depth. Coaxial
  // sides facing each other along their length are nearly one surface
  // (nested_surface_gap), and the band between them is that measure's, not
  // this one's. Sides within kGapRungShare times the contact's tolerance of
  // touching (kTinyFactor of the scale, within which tangent_contact_line
  // takes them for tangent) are left to the rungs as they come: a quarter
  // of such a gap is finer than the contact itself, and run first, a rung
  // there took a second and more for each operation on rims 1e-6 apart
  // (crossing by as much, up to 25 s) that the coarse rungs answer in a
  // hundredth. The least of them is `side_contact`, for a rung asked only
  // after every other has failed, or alone where the sides cross around
  // material (`side_contact_sliver`): the coarse rungs lose the sliver
  // between their two lines, or its caps.
  const auto sides_of = [&](std::span<const topology::Face* const> faces,
                            std::span<const PlanarFaceRecord> planes) {
    std::vector<std::pair<const topology::Face*, FaceSignature>> out_sides;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (planes[i].planar) continue;
      if (!scale) scale = boolean_scale(a.boundaries, b.boundaries);
      FaceSignature sig = face_signature(*faces[i], *scale);
      if (sig.kind == SignatureKind::Cylinder) out_sides.emplace_back(faces[i], std::move(sig));
    }
    return out_sides;
  };
  const auto sides_a = sides_of(faces_a, planes_a);
  const auto sides_b = sides_of(faces_b, planes_b);
  // A gap of a side and something at distance `from` of its axis: above
  // four times the contact's tolerance and below `below`, and less than
  // the closest so far.
  const double rims_floor = rims_above.value_or(above);
  const auto side_gap = [&](double from, double r, bool tangent = true) -> std::optional<double> {
    const double gap = std::abs(from - r);
    if (!(gap > (tangent ? std::max(above, kGapRungShare * kTinyFactor * *scale) : rims_floor)) || !(gap < below) ||
        (out.closest && gap >= *out.closest)) {
      return std::nullopt;
    }
    return gap;
  };
  // The same distance where it lies within four times the contact's
  // tolerance (and above `above`): left to the rungs, which take it for
  // touching.
  const auto contact_gap = [&](double from, double r) -> std::optional<double> {
    const double gap = std::abs(from - r);
    if (!(gap > above) || !(gap <= kGapRungShare * kTinyFactor * *scale)) return std::nullopt;
    return gap;
  };
  for (const auto& [face, sig] : sides_a) {
    const Point3 c = sig_point(sig);
    const Vector3 axis = sig_axis(sig);
    const double r = sig.values[6];
    std::optional<std::optional<api::BoundingBox>> side_box;
    for (const auto& [other_face, other] : sides_b) {
      if (!parallel(axis, sig_axis(other))) continue;
      const Vector3 v = sig_point(other) - c;
      const double between = core::magnitude(v - core::dot(v, axis) * axis);
      const bool coaxial = !(between > kSameSurfaceShare * *scale);
      const double ro = other.values[6];
      auto gap = coaxial ? side_gap(r, ro, false) : side_gap(between, r + ro);
      if (const auto inner = coaxial ? std::nullopt : side_gap(between, std::abs(r - ro));
          inner && (!gap || *inner < *gap)) {
        gap = inner;
      }
      std::optional<double> contact;
      if (!coaxial) {
        contact = contact_gap(between, r + ro);
        if (const auto inner = contact_gap(between, std::abs(r - ro)); inner && (!contact || *inner < *contact)) {
          contact = inner;
        }
      }
      if (!gap && !contact) continue;
      if (!side_box) side_box = box_of(*face);
      const std::optional<api::BoundingBox> other_box = box_of(*other_face);
      if (boxes_apart(*side_box, other_box, below)) continue;
      // The span of a box along the axis.
      const auto span = [&](const api::BoundingBox& box) {
        std::pair<double, double> out{0.0, 0.0};
        for (std::size_t k = 0; k < 3; ++k) {
          const double lo = axis[k] * box.min[k];
          const double hi = axis[k] * box.max[k];
          out.first += std::min(lo, hi);
          out.second += std::max(lo, hi);
        }
        return out;
      };
      if (contact) {
        if (!out.side_contact || *contact < *out.side_contact) out.side_contact = contact;
        // The sliver between the sides where they cross, over the span
        // their boxes share along the axis.
        double length = *scale;
        if (*side_box && other_box) {
          const auto [lo_a, hi_a] = span(**side_box);
          const auto [lo_b, hi_b] = span(*other_box);
          length = std::max(0.0, std::min(hi_a, hi_b) - std::max(lo_a, lo_b));
        }
        const double sliver = crossing_circles_section(between, r, ro) * length;
        if (sliver > 0.0 && !(out.side_contact_sliver && *out.side_contact_sliver >= sliver)) {
          out.side_contact_sliver = sliver;
        }
      }
      if (!gap) continue;
      if (coaxial) {
        // The spans of the two boxes along the axis; where they overlap by
        // more than `below`, the sides face each other along their length.
        if (!*side_box || !other_box) continue;
        const auto [lo_a, hi_a] = span(**side_box);
        const auto [lo_b, hi_b] = span(*other_box);
        if (std::min(hi_a, hi_b) - std::max(lo_a, lo_b) > below) continue;
      }
      out.closest = *gap;
      if (coaxial) out.rims = *gap;
    }
  }
  // A straight edge between planar faces of one solid along a cylinder
  // side of the other (parallel to its axis), e off the side: the edge's
  // faces cross the side beside it, the strips between the crossings and
  // the edge some e wide, and a rung blind to e takes the crossings for the
  // edge. A box whose corner edge stood 1e-5 inside a cylinder's side,
  // halfway along a quarter of its rim, found no boundary shells at any
  // rung for the union, the intersection and the box less the cylinder.
  // The edge's distance from the axis less the radius is their gap. The
  // lines of a curved face (a cylinder's seam) stand for their face, whose
  // gap is the side's.
  const auto edges_along = [&](std::span<const std::pair<const topology::Face*, FaceSignature>> sides,
                               std::span<const topology::Face* const> faces,
                               std::span<const PlanarFaceRecord> planes) {
    if (sides.empty()) return;
    std::unordered_set<const void*> seen;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (planes[i].planar) continue;
      for (const topology::Wire& w : faces[i]->boundaries) {
        for (const topology::Edge& e : w.edges) seen.insert(e.identity());
      }
    }
    each_straight_edge(faces, planes, true, seen, [&](const geometry::Line& line) {
      const Vector3 d = line.p1 - line.p0;
      const double length = core::magnitude(d);
      if (!(length > 0.0) || !std::isfinite(length)) return;
      const api::BoundingBox edge_box = line_box(line);
      for (const auto& [face, sig] : sides) {
        const Vector3 axis = sig_axis(sig);
        if (!parallel(axis, d / length)) continue;
        const Vector3 v = line.p0 - sig_point(sig);
        const double from = core::magnitude(v - core::dot(v, axis) * axis);
        const double r = sig.values[6];
        const auto gap = side_gap(from, r);
        const auto contact = contact_gap(from, r);
        if ((!gap && !contact) || boxes_apart(box_of(*face), edge_box, below)) continue;
        if (gap) out.closest = *gap;
        if (contact && !(out.edge_contact && *out.edge_contact >= *contact)) out.edge_contact = contact;
      }
    });
  };
  edges_along(sides_a, faces_b, planes_b);
  edges_along(sides_b, faces_a, planes_a);
  // A line of a curved face (a cylinder's seam) parallel to a planar face of
  // the other solid and d off its plane, beside the face: where the side
  // crosses that plane, the seam's crossings with the face's neighbours lie
  // d from the face's edges, and a rung blind to d takes them for points of
  // those edges. A box whose face grazed a cylinder's side, its top edge
  // passing 7.9e-6 outside the seam at a quarter of the rim, had the seam
  // split there on the box's edges: the side's faces left the side by as
  // much and were measured over their meshes, every result 4e-7 to 3.3e-6
  // mm^3 off. The seam's height over the plane is their gap, as between
  // parallel planes. Any planar edge between curved faces parallel to such
  // a plane (a torus's meridian circle beside a box's face) has the plane
  // cross its faces d beside it, the strips between them d wide: its height
  // is `edge_beside`, lines and curves alike (an edge of a planar face as
  // well, a cylinder's rim, lies on a plane whose gaps count already, and
  // does not count there). Only lines count in
  // `closest`: a torus's strip 1e-6 wide beside its meridian is split
  // cleanly by the coarse rungs once the runs take the meridian for off the
  // plane, where a rung at a quarter of it would mesh the whole torus
  // finer than the runs take on torus faces.
  const auto edges_beside = [&](std::span<const topology::Face* const> faces,
                                std::span<const PlanarFaceRecord> planes,
                                std::span<const topology::Face* const> plane_faces,
                                std::span<const PlanarFaceRecord> plane_records,
                                std::vector<std::optional<std::optional<api::BoundingBox>>>& plane_boxes) {
    each_hull_edge(faces, planes, [&](std::span<const Point3> hull, bool line, bool flat) {
      const api::BoundingBox edge_box = points_box(hull);
      for (std::size_t j = 0; j < plane_faces.size(); ++j) {
        if (!plane_records[j].planar) continue;
        const Vector3 n = plane_records[j].normal;
        // The edge's points all lie within `above` of the first one's
        // height where it is parallel to the plane.
        if (!(std::abs(core::dot(hull.front() - plane_records[j].point, n)) < below + above)) continue;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        // Parallel to the plane to within what counts as touching.
        for (const Point3& p : hull) {
          const double h = core::dot(p - plane_records[j].point, n);
          lo = std::min(lo, h);
          hi = std::max(hi, h);
          if (!(hi - lo <= above)) break;
        }
        if (!(hi - lo <= above) || (lo > 0.0) != (hi > 0.0)) continue;
        const double gap = std::min(std::abs(lo), std::abs(hi));
        if (!(gap > above) || !(gap < below)) continue;
        const bool closer = line && !(out.closest && gap >= *out.closest);
        const bool beside = !flat && !(out.edge_beside && gap >= *out.edge_beside);
        if (!closer && !beside) continue;
        if (!plane_boxes[j]) plane_boxes[j] = box_of(*plane_faces[j]);
        if (boxes_apart(*plane_boxes[j], edge_box, below)) continue;
        if (closer) out.closest = gap;
        if (beside) out.edge_beside = gap;
      }
    });
  };
  edges_beside(faces_a, planes_a, faces_b, planes_b, boxes_b);
  edges_beside(faces_b, planes_b, faces_a, planes_a, boxes_a);
  return out;
}

TiltedCrossing tilted_plane_crossing(const topology::Solid& a, const topology::Solid& b, double max_sine) {
  const auto faces_a = all_faces(a.boundaries);
  const auto faces_b = all_faces(b.boundaries);
  const auto planes_a = planar_face_records(a.boundaries);
  const auto planes_b = planar_face_records(b.boundaries);
  // Corners and boxes are read only for faces in a pair at a small angle.
  std::vector<std::optional<std::vector<Point3>>> corners_a(faces_a.size());
  std::vector<std::optional<std::vector<Point3>>> corners_b(faces_b.size());
  TiltedCrossing out;
  for (std::size_t i = 0; i < planes_a.size(); ++i) {
    if (!planes_a[i].planar) continue;
    for (std::size_t j = 0; j < planes_b.size(); ++j) {
      if (!planes_b[j].planar) continue;
      const double sine = core::magnitude(core::cross(planes_a[i].normal, planes_b[j].normal));
      if (!(sine < max_sine) || !(sine > kHairSine)) continue;
      std::optional<double>& least = sine >= kTiltedMinSine ? out.spread : out.hair;
      if (!corners_a[i]) corners_a[i] = face_corners(*faces_a[i]);
      if (!corners_b[j]) corners_b[j] = face_corners(*faces_b[j]);
      if (corners_a[i]->empty() || corners_b[j]->empty()) continue;
      const auto [lo_b, hi_b] = plane_reach(rim_extremes(*faces_b[j], planes_a[i]), planes_a[i]);
      const auto [lo_a, hi_a] = plane_reach(rim_extremes(*faces_a[i], planes_b[j]), planes_b[j]);
      if (!(lo_b < 0.0 && hi_b > 0.0) && !(lo_a < 0.0 && hi_a > 0.0)) continue;
      const double spread = std::max({-lo_b, hi_b, -lo_a, hi_a});
      const api::BoundingBox box_a = points_box(*corners_a[i]);
      const api::BoundingBox box_b = points_box(*corners_b[j]);
      bool apart = false;
      for (std::size_t k = 0; k < 3; ++k) {
        apart = apart || box_a.max[k] < box_b.min[k] - spread || box_b.max[k] < box_a.min[k] - spread;
      }
      if (apart) continue;
      if (!least || spread < *least) least = spread;
      if (sine < kTiltedMinSine) continue;
      const auto corner_heights = [&](std::span<const Point3> corners, const PlanarFaceRecord& plane) {
        for (const Point3& p : corners) {
          const double h = std::abs(core::dot(p - plane.point, plane.normal));
          if (h > kCornerOnCrossing * spread && (!out.corner || h < *out.corner)) out.corner = h;
        }
      };
      corner_heights(*corners_b[j], planes_a[i]);
      corner_heights(*corners_a[i], planes_b[j]);
    }
  }
  return out;
}

std::optional<double> tilted_corner_gap(const topology::Solid& a, const topology::Solid& b, double max_sine,
                                        double above, double below) {
  const auto faces_a = all_faces(a.boundaries);
  const auto faces_b = all_faces(b.boundaries);
  const auto planes_a = planar_face_records(a.boundaries);
  const auto planes_b = planar_face_records(b.boundaries);
  // The straight edges of a face, as segments, read only for faces in a
  // pair at a small angle.
  using Segments = std::vector<std::array<Point3, 2>>;
  const auto segments = [](const topology::Face& f) {
    Segments out;
    for (const topology::Wire& w : f.boundaries) {
      for (const topology::Edge& e : w.edges) {
        const bool line =
            e.curve_cell.with([](const geometry::Curve& c) { return std::holds_alternative<geometry::Line>(c); });
        if (line) out.push_back({e.front().point(), e.back().point()});
      }
    }
    return out;
  };
  std::vector<std::optional<std::vector<Point3>>> corners_a(faces_a.size());
  std::vector<std::optional<std::vector<Point3>>> corners_b(faces_b.size());
  std::vector<std::optional<Segments>> segments_a(faces_a.size());
  std::vector<std::optional<Segments>> segments_b(faces_b.size());
  std::optional<double> out;
  const auto nearest = [&](std::span<const Point3> corners, const Segments& edges) {
    for (const Point3& p : corners) {
      for (const auto& [p0, p1] : edges) {
        const Vector3 v = p1 - p0;
        const double length2 = core::dot(v, v);
        const double t = length2 > 0.0 ? std::clamp(core::dot(p - p0, v) / length2, 0.0, 1.0) : 0.0;
        const double d = core::magnitude(p - (p0 + v * t));
        if (d > above && d < below && (!out || d < *out)) out = d;
      }
    }
  };
  for (std::size_t i = 0; i < planes_a.size(); ++i) {
    if (!planes_a[i].planar) continue;
    for (std::size_t j = 0; j < planes_b.size(); ++j) {
      if (!planes_b[j].planar) continue;
      const double sine = core::magnitude(core::cross(planes_a[i].normal, planes_b[j].normal));
      if (!(sine < max_sine) || !(sine >= kTiltedMinSine)) continue;
      if (!corners_a[i]) corners_a[i] = face_corners(*faces_a[i]);
      if (!corners_b[j]) corners_b[j] = face_corners(*faces_b[j]);
      if (corners_a[i]->empty() || corners_b[j]->empty()) continue;
      if (boxes_apart(points_box(*corners_a[i]), points_box(*corners_b[j]), below)) continue;
      if (!segments_a[i]) segments_a[i] = segments(*faces_a[i]);
      if (!segments_b[j]) segments_b[j] = segments(*faces_b[j]);
      nearest(*corners_b[j], *segments_a[i]);
      nearest(*corners_a[i], *segments_b[j]);
    }
  }
  return out;
}

std::vector<Triangle2> project_triangles(std::span<const Triangle> triangles, const Point3& origin,
                                         const Vector3& first, const Vector3& second) {
  std::vector<Triangle2> out;
  out.reserve(triangles.size());
  for (const Triangle& t : triangles) {
    Triangle2 p;
    for (std::size_t k = 0; k < 3; ++k) p[k] = {core::dot(t[k] - origin, first), core::dot(t[k] - origin, second)};
    out.push_back(p);
  }
  return out;
}

}  // namespace lv::boolean
