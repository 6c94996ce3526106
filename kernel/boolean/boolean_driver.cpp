#include "kernel/boolean/boolean_driver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/cut_memo.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/empty_result.hpp"
#include "kernel/boolean/exact_seams.hpp"
#include "kernel/boolean/far_holes.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/boolean/nested_surfaces.hpp"
#include "kernel/boolean/pipeline.hpp"
#include "kernel/boolean/closed_faces.hpp"
#include "kernel/boolean/sphere_edges.hpp"
#include "kernel/boolean/surface_probe.hpp"
#include "kernel/boolean/union_overlap.hpp"
#include "kernel/boolean/wrapped_sides.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_lineage.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;
using Clock = std::chrono::steady_clock;

constexpr double kPlaneFactor = 1e-6;
// Corners of a face farther than this share of the scale on both sides of
// another face's plane cross it: truly flush faces lie within rounding of
// it (a few 1e-16 of the scale), a copy turned by 1e-7 rad some 1e-8.
constexpr double kCrossingFactor = 1e-12;
constexpr double kTouchFactor = 3.0;
constexpr double kVolumeShare = 0.002;
constexpr double kVolumeRuleShare = 0.001;
// A face of the coarse run's result whose edges lie within this share of
// the scale of its surface is one the exact integrals would serve, as far
// as its edges go (they refuse a boundary off its surface by a millionth of
// the face's size): where they leave it to its mesh all the same, its
// boundary does not close on the surface.
constexpr double kOnSurfaceShare = 1e-9;

constexpr std::string_view kContactHint =
    "move the bodies apart or let them overlap (e.g. by 0.01 mm) so the faces cross instead of touching";
constexpr std::string_view kCurvedHint =
    "make one body slightly larger or smaller (e.g. by 0.01 mm), or move it so the curved faces no longer coincide";
constexpr std::string_view kCoplanarHint =
    "move the faces in that plane apart or let the bodies overlap there (e.g. by 0.01 mm) so the faces cross instead "
    "of lying in one plane";
constexpr std::string_view kLadderHint =
    "the kernel could not intersect these shapes at any tolerance; avoid tangent or nearly coincident faces";
constexpr std::string_view kOverlapHint =
    "the bodies share part of a face (e.g. coplanar end caps that only partly overlap), which the kernel cannot "
    "merge yet; move one body so the faces cross or coincide fully";

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::size_t face_count(const topology::Solid& s) {
  std::size_t n = 0;
  for (const auto& shell : s.boundaries) n += shell.faces.size();
  return n;
}

struct Measure {
  Point3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
  Point3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};
  double volume = 0.0;
};

Measure measure(std::span<const Triangle> triangles) {
  Measure m;
  for (const Triangle& t : triangles) {
    for (const Point3& p : t) {
      for (std::size_t a = 0; a < 3; ++a) {
        m.min[a] = std::fmin(m.min[a], p[a]);
        m.max[a] = std::fmax(m.max[a], p[a]);
      }
    }
    m.volume += core::dot(core::to_vector(t[0]), core::cross(core::to_vector(t[1]), core::to_vector(t[2]))) / 6.0;
  }
  return m;
}

bool box_within(const Measure& inner, const Measure& outer, double eps) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (!(inner.min[a] >= outer.min[a] - eps && inner.max[a] <= outer.max[a] + eps)) return false;
  }
  return true;
}

bool box_holds(const api::BoundingBox& box, const Point3& p) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (!(box.min[a] <= p[a] && p[a] <= box.max[a])) return false;
  }
  return true;
}

// A face on a sphere reaches past the box of its edges where it holds one
// of the sphere's six points farthest along the axes: a ball's piece inside
// a box whose cap bulges 0.048 past the other piece's plane, between edges
// that all stay behind it, thinner than the probes and the mesh boxes see.
// An extreme is the face's where it projects into one of the face's
// triangles within `reach` of it (the mesh's sag); one just outside the
// face projects beside them.
void add_sphere_extremes(std::optional<api::BoundingBox>& box, const std::vector<FaceTriangles>& faces,
                         const std::vector<FaceSignature>& signatures, double reach) {
  for (std::size_t i = 0; i < faces.size() && i < signatures.size(); ++i) {
    const FaceSignature& s = signatures[i];
    if (s.kind != SignatureKind::Sphere) continue;
    const Point3 c{s.values[0], s.values[1], s.values[2]};
    for (std::size_t k = 0; k < 3; ++k) {
      for (const double side : {-1.0, 1.0}) {
        Point3 p = c;
        p[k] += side * s.values[3];
        if (box && box_holds(*box, p)) continue;
        const auto on_face = std::any_of(faces[i].triangles.begin(), faces[i].triangles.end(), [&](const Triangle& t) {
          return point_triangle_distance(p, t[0], t[1], t[2]) <= reach;
        });
        if (!on_face) continue;
        if (!box) box = api::BoundingBox::empty();
        for (std::size_t a = 0; a < 3; ++a) {
          box->min[a] = std::fmin(box->min[a], p[a]);
          box->max[a] = std::fmax(box->max[a], p[a]);
        }
      }
    }
  }
}

bool touching_pair(const std::vector<FaceTriangles>& fa, const std::vector<FaceTriangles>& fb,
                   const std::vector<FaceSignature>& sa, const std::vector<FaceSignature>& sb, double tol) {
  const double reach = kTouchFactor * tol;
  for (std::size_t i = 0; i < fa.size(); ++i) {
    if (sa[i].kind == SignatureKind::None) continue;
    cancel::check_cancelled();
    for (std::size_t j = 0; j < fb.size(); ++j) {
      if (sb[j].kind == SignatureKind::None || !same_surface(sa[i], sb[j], tol)) continue;
      for (const Triangle& tj : fb[j].triangles) {
        const Point3 m = core::to_point((core::to_vector(tj[0]) + core::to_vector(tj[1]) + core::to_vector(tj[2])) / 3.0);
        for (const Triangle& ti : fa[i].triangles) {
          if (point_triangle_distance(m, ti[0], ti[1], ti[2]) <= reach) return true;
        }
      }
    }
  }
  return false;
}

api::KernelError contact_error(BooleanOp op, const std::string& text) {
  return api::KernelError::invalid(
      fmt::format("boolean {} failed: {}; the result would touch itself along that line (a non-manifold edge), which "
                  "a solid cannot represent",
                  boolean_op_word(op), text),
      std::string(kContactHint));
}

api::KernelError curved_error(BooleanOp op) {
  return api::KernelError::invalid(
      fmt::format("boolean {} failed: the bodies share part of a curved face (the same sphere, cylinder, cone or "
                  "torus) and only partly overlap there; the kernel cannot split coincident curved faces yet",
                  boolean_op_word(op)),
      std::string(kCurvedHint));
}

LadderOperation ladder_code(BooleanOp op) {
  switch (op) {
    case BooleanOp::Union:
      return LadderOperation::Union;
    case BooleanOp::Cut:
      return LadderOperation::Cut;
    case BooleanOp::Intersect:
      break;
  }
  return LadderOperation::Intersection;
}

bool volume_rule(BooleanOp op, const topology::Solid& a, const topology::Solid& b, const topology::Solid& r) {
  const auto va = body_volume_of(a);
  const auto vb = body_volume_of(b);
  // An empty result measures nothing: its volume is 0 (a cut by a tool
  // holding the body leaves nothing).
  const auto v = r.boundaries.empty() ? std::optional<double>(0.0) : body_volume_of(r);
  if (!va || !vb || !v) return op == BooleanOp::Intersect && r.boundaries.empty();
  const double m = std::max(*va, *vb);
  const double e = kVolumeRuleShare * m;
  switch (op) {
    case BooleanOp::Intersect:
      return -e <= *v && *v <= std::min(*va, *vb) + e;
    case BooleanOp::Cut:
      return *va - *vb - e <= *v && *v <= *va + e;
    case BooleanOp::Union:
      break;
  }
  return m - e <= *v && *v <= *va + *vb + e;
}

// The box of a cut's result from its wires' shares, those the cut put back
// as they were carried, kept in the result's memo for the callers that ask
// whether it kept any material and for the next cut's scale, and the shares
// kept with the measures for the next cut. Measures that do not fit the
// result's faces and wires leave the box to be measured when asked.
void seed_body_box(const topology::Solid& solid, const topology::SolidMemo& memo, FarHoleMeasures& measures) {
  std::size_t faces = 0;
  for (const topology::Shell& shell : solid.boundaries) faces += shell.faces.size();
  if (faces != measures.faces.size()) return;
  std::vector<std::vector<std::optional<meshing::WireBoxPart>>> parts(faces);
  std::size_t n = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      const auto& wires = measures.faces[n].wires;
      if (wires.size() != face.boundaries.size()) return;
      parts[n].reserve(wires.size());
      for (const FarHoleMeasures::Loop& loop : wires) parts[n].push_back(loop.body_box);
      ++n;
    }
  }
  const auto box = meshing::shells_bounding_box_from_parts(solid.boundaries, parts);
  for (std::size_t f = 0; f < faces; ++f) {
    for (std::size_t w = 0; w < parts[f].size(); ++w) measures.faces[f].wires[w].body_box = parts[f][w];
  }
  (void)memo.get<std::optional<api::BoundingBox>>(topology::SolidMemo::Slot::EdgeBox, [&] { return box; });
}

// The result body with exact seams. Integrals measured of the result as it
// came (the ladder's) are kept in its memo when the seams leave every curve
// as it was, so that its validity and mass properties do not integrate the
// same faces again.
// The accepted solid with exact seams, its faces carrying the attributes of
// the operands' faces they came from. So are the measures of the faces and
// loops a cut put back (far_holes.hpp), for the next cut of the body.
api::BodyHandle seamed_body(topology::Solid solid, std::span<const topology::Solid* const> operands,
                            std::optional<meshing::ReferencedIntegrals> measured = std::nullopt,
                            std::optional<FarHoleMeasures> far_measures = std::nullopt) {
  const auto began = Clock::now();
  const std::size_t changed = finish_exact_seams(solid);
  topology::carry_face_attributes(solid, operands);
  api::BodyHandle body = api::BodyHandle::make<topology::SolidBody>(std::move(solid));
  if (changed == 0 && (measured || far_measures)) {
    if (const topology::SolidMemo* memo = topology::solid_memo_of(body)) {
      if (measured) meshing::seed_body_integrals(*memo, std::move(*measured));
      if (far_measures) {
        const auto digests = meshing::solid_face_digests(body.as<topology::SolidBody>()->solid, memo);
        if (digests != nullptr && digests->size() == far_measures->faces.size()) {
          for (std::size_t n = 0; n < far_measures->faces.size(); ++n) {
            if (far_measures->faces[n].digest) digests->seed(n, *far_measures->faces[n].digest);
          }
        }
        seed_body_box(body.as<topology::SolidBody>()->solid, *memo, *far_measures);
        (void)memo->get<FarHoleMeasures>(topology::SolidMemo::Slot::FarHoleMeasures,
                                         [&] { return std::move(*far_measures); });
      }
    }
  }
  if (ladder_trace_enabled()) fmt::print(stderr, "ADAPTER exact_seams {:.3f}s\n", seconds_since(began));
  return body;
}

// Four decimals, rounded half away from zero, -0 as 0.
std::string four_decimals(double x) {
  double r = std::round(x * 1e4) / 1e4;
  if (r == 0.0) r = 0.0;
  return core::format_display(r);
}

// The triangles of the shells that bound a void of the solid (those whose
// triangles enclose a negative volume), in shell order; none for a solid of
// one shell. Unknown (nullopt) where the face records do not line up with
// the shells' faces one for one.
std::optional<std::vector<Triangle>> cavity_triangles(std::span<const FaceTriangles> faces,
                                                      std::span<const topology::Shell> shells) {
  std::vector<Triangle> out;
  if (shells.size() < 2) return out;
  std::size_t first = 0;
  for (const topology::Shell& shell : shells) {
    if (shell.faces.size() > faces.size() - first) return std::nullopt;
    const auto own = faces.subspan(first, shell.faces.size());
    first += shell.faces.size();
    std::vector<Triangle> triangles = flatten_triangles(own);
    if (measure(triangles).volume < 0.0) out.insert(out.end(), triangles.begin(), triangles.end());
  }
  if (first != faces.size()) return std::nullopt;
  return out;
}

}  // namespace

std::string_view boolean_op_word(BooleanOp op) noexcept {
  switch (op) {
    case BooleanOp::Union:
      return "union";
    case BooleanOp::Cut:
      return "cut";
    case BooleanOp::Intersect:
      break;
  }
  return "intersect";
}

AlignAnswer align_and_decide(const topology::Solid& a, const topology::Solid& b, BooleanOp op, double scale,
                             double tol, double same_surface_tol) {
  // A match needs a recognised surface on both sides.
  if (!share_curved_surface(a, b, scale, same_surface_tol)) return GoOn{false};

  const auto fa = face_triangles(a.boundaries, tol);
  cancel::check_cancelled();
  const auto fb = face_triangles(b.boundaries, tol);
  cancel::check_cancelled();
  const auto sa = pool::parallel_map_index(fa.size(), [&](std::size_t i) { return face_signature(fa[i].face, scale); });
  const auto sb = pool::parallel_map_index(fb.size(), [&](std::size_t i) { return face_signature(fb[i].face, scale); });
  if (!touching_pair(fa, fb, sa, sb, tol)) return GoOn{false};

  cancel::check_cancelled();
  const auto ta = flatten_triangles(fa);
  const auto tb = flatten_triangles(fb);
  const Measure ma = measure(ta);
  const Measure mb = measure(tb);
  const double eps = 2.0 * tol;
  const double vol_tol = kVolumeShare * std::max(std::abs(ma.volume), std::abs(mb.volume));
  // The probes and the mesh boxes look no finer than the tessellation: a
  // band of the inner body thinner than that beyond the outer one (coaxial
  // cylinders of one radius whose ends differ by less) escapes both. The
  // boxes of the bodies' edges must nest too, within the tolerance of one
  // surface: they miss no end of a body beyond another's, a sphere face's
  // extremes among them.
  auto edges_a = adapter::shells_bounding_box(a.boundaries);
  auto edges_b = adapter::shells_bounding_box(b.boundaries);
  add_sphere_extremes(edges_a, fa, sa, kTouchFactor * tol);
  add_sphere_extremes(edges_b, fb, sb, kTouchFactor * tol);
  const auto edges_within = [&](const std::optional<api::BoundingBox>& inner,
                                const std::optional<api::BoundingBox>& outer) {
    if (!inner || !outer) return true;
    for (std::size_t k = 0; k < 3; ++k) {
      if (!(inner->min[k] >= outer->min[k] - same_surface_tol && inner->max[k] <= outer->max[k] + same_surface_tol)) {
        return false;
      }
    }
    return true;
  };
  // Each probe is asked only what the operation reads of it, and only where
  // the answer can still decide (the boxes and volumes nest, or the other
  // probe found the bodies apart so far): a probe that must prove every
  // sample inside or outside walks all of them, and a cut of a body from a
  // coaxial tool inside it walked the whole tool only to find it not apart.
  const auto run = [&](std::span<const adapter::BoundaryTriangle> x, std::span<const adapter::BoundaryTriangle> y,
                       bool inside, bool outside) -> ProbeResult {
    if (!inside && !outside) return {};
    const ProbeAsk ask = inside && outside ? ProbeAsk::Both : inside ? ProbeAsk::AllInside : ProbeAsk::AllOutside;
    return probe_inside(x, y, kTouchFactor * tol, 1, ask);
  };
  const bool b_fits_a = box_within(mb, ma, eps) && mb.volume <= ma.volume + vol_tol && edges_within(edges_b, edges_a);
  const bool a_fits_b = box_within(ma, mb, eps) && ma.volume <= mb.volume + vol_tol && edges_within(edges_a, edges_b);
  // One body's boundary inside the other puts the body inside only where
  // none of the other's voids lies within it: a ball with a hollow in it
  // holds the ball's piece round that hollow by its boundary alone.
  // Voids not known (the records do not match the shells) are not known
  // to lie outside: the body is then not taken for inside.
  const std::optional<std::vector<Triangle>> voids_a = cavity_triangles(fa, a.boundaries);
  const std::optional<std::vector<Triangle>> voids_b = cavity_triangles(fb, b.boundaries);
  const auto voids_outside = [&](const std::optional<std::vector<Triangle>>& voids, std::span<const Triangle> other) {
    return voids && (voids->empty() || run(*voids, other, false, true).all_outside);
  };
  const auto b_within_a = [&](bool boundary_inside) { return boundary_inside && voids_outside(voids_a, tb); };
  const auto a_within_b = [&](bool boundary_inside) { return boundary_inside && voids_outside(voids_b, ta); };
  // The probes push their samples kTouchFactor * tol into their own body:
  // a band of one body beyond a parallel face of the other thinner than
  // that escapes them as it escapes the boxes. Two pieces of one ball, one
  // kept above the plane y = -1.9918, the other less everything below
  // y = -1.9761 (inside its box), were taken for one inside the other: every
  // sample of the first's plane face, pushed 0.2 up, landed above the
  // second's, and the intersection kept the slab between the two planes.
  // So did a ball's cap 0.09 high beyond the other's plane face, and so
  // did curved faces a hair off one surface: a tube whose bore is 1e-3
  // wider than the other's was taken for inside it (the cut empty), tubes
  // whose bores' axes lie 0.01 apart for one inside the other, a tube
  // 0.05 thin for apart from a rod of its radius inside it. Where faces of
  // the two bodies lie that close across their planes (a cylinder's side
  // along a plane, a sphere's cap beyond one too) or along each other's
  // sphere or cylinder, no answer is read from the probes.
  const double depth = kTouchFactor * tol;
  // The gap is measured as far as the coarse run after a failed ladder is
  // blind too, a quarter of the gap (driver_run reads it).
  std::optional<std::optional<double>> nested;
  const auto nested_gap = [&] {
    if (!nested) {
      // In the operands' units: the probes read only gaps below depth, which this covers at any size; the floor
      // only widens what driver_run reads beside the ladder's own measure at the coarse run's tolerance there.
      nested = nested_surface_gap(fa, sa, fb, sb, same_surface_tol, std::max(depth, kGapRungShare * kFallbackTolerance));
    }
    return *nested;
  };
  std::optional<bool> blind;
  const auto seen = [&] {
    if (!blind) {
      // Planar faces count down to the gaps the ladder tells apart (its
      // floor, and the rims' of coaxial sides meeting end to end), not to
      // the surfaces' coincidence: a cylinder and one as wide 1e-8 of the
      // model taller, taken for flush at their tops, were answered by the
      // probes as one inside the other, and the cut lost the slab between
      // the tops.
      const PlaneGaps gaps = closest_plane_gap(a, b, kEmptyCheckDepth * scale, depth, kRimGapShare * scale);
      blind = gaps.overlapping || gaps.cap;
      if (!*blind) {
        const std::optional<double> gap = nested_gap();
        blind = gap && *gap < depth;
        if (*blind && ladder_trace_enabled()) {
          fmt::print(stderr, "ADAPTER shared surface: curved faces {} off one surface, not read from the probes\n",
                     core::format_display(*gap));
        }
      }
    }
    return !*blind;
  };
  switch (op) {
    case BooleanOp::Union:
      if (b_fits_a && b_within_a(run(tb, ta, true, false).all_inside) && seen()) return clone_solid(a);
      if (a_fits_b && a_within_b(run(ta, tb, true, false).all_inside) && seen()) return clone_solid(b);
      break;
    case BooleanOp::Cut: {
      const ProbeResult probe_a = run(ta, tb, a_fits_b, true);
      if (a_fits_b && a_within_b(probe_a.all_inside) && seen()) return EmptyResult{"the tool covers the whole body"};
      if (probe_a.all_outside && run(tb, ta, false, true).all_outside && seen()) return clone_solid(a);
      break;
    }
    case BooleanOp::Intersect: {
      const ProbeResult probe_b = run(tb, ta, b_fits_a, true);
      if (b_fits_a && b_within_a(probe_b.all_inside) && seen()) return clone_solid(b);
      const ProbeResult probe_a = run(ta, tb, a_fits_b, probe_b.all_outside);
      if (a_fits_b && a_within_b(probe_a.all_inside) && seen()) return clone_solid(a);
      if (probe_b.all_outside && probe_a.all_outside && seen()) {
        return EmptyResult{"the bodies only touch along a shared curved face"};
      }
      break;
    }
  }
  return GoOn{true, nested_gap()};
}

namespace {

// The sentence on pairs of faces, one of each operand, whose normals agree
// to nine places and whose planes lie within 1e-6 of the scale of each
// other, where their triangles overlap across the plane: the first pair in
// one plane (`flush`, flush or face to face), or, where no pair is, the
// pair that crosses there at the smallest angle.
struct PlaneDiagnosis {
  std::string text;
  bool flush = false;
};

std::optional<PlaneDiagnosis> plane_pair_diagnosis(const topology::Solid& a, const topology::Solid& b) {
  const double scale = boolean_scale(a.boundaries, b.boundaries);
  const double plane_tol = kPlaneFactor * scale;
  const auto ra = planar_face_records(a.boundaries);
  const auto rb = planar_face_records(b.boundaries);
  const auto pairs = coplanar_face_pairs(ra, rb, plane_tol);
  if (pairs.empty()) return std::nullopt;
  const double t = tessellation_tolerance(scale);
  const auto fa = face_triangles(a.boundaries, t);
  const auto fb = face_triangles(b.boundaries, t);
  const auto strictly_inside = [&](const core::Point2& p, const Triangle2& tri) {
    std::array<double, 3> f{};
    for (std::size_t k = 0; k < 3; ++k) f[k] = core::cross(tri[(k + 1) % 3] - tri[k], p - tri[k]);
    return (f[0] > plane_tol && f[1] > plane_tol && f[2] > plane_tol) ||
           (f[0] < -plane_tol && f[1] < -plane_tol && f[2] < -plane_tol);
  };
  const auto overlap = [&](const std::vector<Triangle2>& x, const std::vector<Triangle2>& y) {
    for (const Triangle2& t1 : x) {
      const core::Point2 c{(t1[0].x + t1[1].x + t1[2].x) / 3.0, (t1[0].y + t1[1].y + t1[2].y) / 3.0};
      for (const Triangle2& t2 : y) {
        if (strictly_inside(c, t2)) return true;
      }
    }
    return false;
  };
  std::optional<PlaneDiagnosis> crossing;
  double least_sine = std::numeric_limits<double>::infinity();
  for (const auto& [i, j] : pairs) {
    const PlanarFaceRecord& r = ra[i];
    const Vector3 n = r.normal;
    const Vector3 helper = std::abs(n.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 first = core::normalize(core::cross(helper, n));
    const Vector3 second = core::cross(n, first);
    const auto pi = project_triangles(fa.at(i).triangles, r.point, first, second);
    const auto pj = project_triangles(fb.at(j).triangles, r.point, first, second);
    if (!overlap(pi, pj) && !overlap(pj, pi)) continue;
    // Faces whose normals agree to nine places may still cross at a small
    // angle (a box and its copy turned by 1e-6 rad), or meet along a line
    // at one (the bases of a cylinder and its copy turned 1e-6 rad about a
    // chord of it): they do not lie in one plane, and the flush sentence
    // would not be true of them. Of such pairs the one at the smallest
    // angle is named, the hardest to tell apart.
    if (planar_faces_tilted(fa.at(i).face, ra[i], fb.at(j).face, rb[j], kCrossingFactor * scale)) {
      const double sine = std::min(core::magnitude(core::cross(n, rb[j].normal)), 1.0);
      if (sine < least_sine) {
        least_sine = sine;
        crossing = PlaneDiagnosis{
            fmt::format("face {} of the body and face {} of the tool cross at an angle of only {} rad, too small for "
                        "the kernel to tell where they meet",
                        i, j, core::format_exp(std::asin(sine), 1)),
            false};
      }
      continue;
    }
    const bool facing = core::dot(n, rb[j].normal) <= 0.0;
    return PlaneDiagnosis{
        fmt::format(
            "face {} of the body and face {} of the tool lie in the same plane ({}; normal ({}, {}, {}), offset {} "
            "mm), which leaves no clean intersection",
            i, j, facing ? "touching face to face" : "flush, facing the same way", four_decimals(n.x),
            four_decimals(n.y), four_decimals(n.z), four_decimals(core::dot(core::to_vector(r.point), n))),
        true};
  }
  return crossing;
}

}  // namespace

std::optional<std::string> coplanar_diagnosis(const topology::Solid& a, const topology::Solid& b) {
  auto diagnosis = plane_pair_diagnosis(a, b);
  if (!diagnosis || !diagnosis->flush) return std::nullopt;
  return std::move(diagnosis->text);
}

namespace {

std::expected<api::BodyHandle, api::KernelError> driver_run(const topology::Solid& a_given,
                                                            const topology::Solid& b_in, BooleanOp op,
                                                            Clock::time_point began, const AttemptRunner& run,
                                                            const topology::SolidMemo* memo_a_given,
                                                            const topology::SolidMemo* memo_b, bool local,
                                                            bool* left_out = nullptr) {
  const std::string_view word = boolean_op_word(op);
  // A cut by a small tool leaves the body's far holes out of the run and
  // puts them back into the result; where they do not go back, the whole
  // body is cut.
  std::optional<FarHoles> far = local && op == BooleanOp::Cut ? take_far_holes(a_given, b_in, memo_a_given) : std::nullopt;
  const topology::Solid& a_in = far ? far->local : a_given;
  const topology::SolidMemo* const memo_a = far ? nullptr : memo_a_given;
  if (left_out != nullptr) *left_out = far.has_value();
  if (far && ladder_trace_enabled()) {
    fmt::print(stderr, "ADAPTER far holes: {} faces left out, loops of {} faces\n", far->faces.size(),
               far->owners.size());
  }
  // The near part of a body cut before by the same tool is cut as it was
  // then (cut_memo.hpp); only the kernel's own attempts are remembered.
  using PipelineAttempt = AttemptResult (*)(const AttemptContext&, Rung);
  const PipelineAttempt* const attempt = run.target<PipelineAttempt>();
  const bool own_attempts = attempt != nullptr && *attempt == &run_pipeline_attempt;
  const std::optional<geometry::WideDigest> cut_key =
      far && own_attempts ? cut_memo_key(far->local, b_in, op) : std::nullopt;
  bool remembered = false;
  const auto accept = [&](topology::Solid r, std::optional<meshing::ReferencedIntegrals> measured)
      -> std::expected<api::BodyHandle, api::KernelError> {
    const topology::Solid* const given[] = {&a_given, &b_in};
    if (!far) return seamed_body(std::move(r), given, std::move(measured));
    if (cut_key && !remembered) remember_cut(*cut_key, r);
    // The last use of the far holes: the run ends here either way.
    FarHoleMeasures far_measures;
    auto whole = put_back_far_holes(std::move(r), std::move(*far), &far_measures);
    if (!whole) return driver_run(a_given, b_in, op, began, run, memo_a_given, memo_b, false);
    // The integrals measured were the local body's.
    return seamed_body(std::move(*whole), given, std::nullopt, std::move(far_measures));
  };
  if (cut_key) {
    if (auto known = remembered_cut(*cut_key)) {
      remembered = true;
      return accept(std::move(*known), std::nullopt);
    }
  }
  // Every stage projects points onto the operands' and the results' NURBS
  // faces (signatures, tessellations for volumes, seams); one presearch
  // grid per surface serves them all, with the answers of the direct search.
  const geometry::PresearchCacheScope presearch_cache;
  // A whole torus face is cut into quarters first: the face division
  // cannot bound a piece of it by curves that go round the tube or the ring.
  const std::optional<topology::Solid> a_quartered = split_edgeless_tori(a_in.boundaries);
  const std::optional<topology::Solid> b_quartered = split_edgeless_tori(b_in.boundaries);
  const topology::Solid& a_closed = a_quartered ? *a_quartered : a_in;
  const topology::Solid& b_closed = b_quartered ? *b_quartered : b_in;
  // So is a cylinder or cone side wrapping more than a quarter turn where
  // the other body has a face on its surface: the coincident faces are
  // split about each face's middle, which such a side does not suit.
  // The scale is the one measured below when nothing is cut (a body's memo
  // keeps its box).
  const double wrap_scale = boolean_scale(solid_diagonal(a_closed, a_quartered ? nullptr : memo_a),
                                          solid_diagonal(b_closed, b_quartered ? nullptr : memo_b));
  const WrappedSides wrapped = split_wrapped_sides_of_both(a_closed.boundaries, b_closed.boundaries, wrap_scale);
  const topology::Solid& a_whole = wrapped.a ? *wrapped.a : a_closed;
  const topology::Solid& b_whole = wrapped.b ? *wrapped.b : b_closed;
  // 1. Sphere edges, each against the other's original.
  std::optional<topology::Solid> a_split = split_sphere_along_circle(a_whole.boundaries, b_whole.boundaries);
  std::optional<topology::Solid> b_split = split_sphere_along_circle(b_whole.boundaries, a_whole.boundaries);
  const topology::Solid& a = a_split ? *a_split : a_whole;
  const topology::Solid& b = b_split ? *b_split : b_whole;

  // 2-3. Scale, then align and decide. The scale is measured once (a body
  // cut again and again keeps its box in its memo) and handed to the
  // contact checks, which measure the same solids.
  const double scale = boolean_scale(solid_diagonal(a, a_split ? nullptr : memo_a),
                                     solid_diagonal(b, b_split ? nullptr : memo_b));
  const double tol = tessellation_tolerance(scale);
  const topology::Solid* const operands[] = {&a_in, &b_in};
  AlignAnswer answer = align_and_decide(a, b, op, scale, tol, kSameSurfaceShare * scale);
  if (ladder_trace_enabled() && !std::holds_alternative<GoOn>(answer)) {
    fmt::print(stderr, "ADAPTER shared surface answered by the probes: {}\n",
               std::holds_alternative<EmptyResult>(answer) ? "empty" : "an operand whole");
  }
  if (auto* solid = std::get_if<topology::Solid>(&answer)) {
    // An answer made of the operands whole (one inside the other) is made
    // of the whole body.
    if (far) return driver_run(a_given, b_in, op, began, run, memo_a_given, memo_b, false);
    topology::carry_face_attributes(*solid, operands);
    return api::BodyHandle::make<topology::SolidBody>(std::move(*solid));
  }
  if (const auto* empty = std::get_if<EmptyResult>(&answer)) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("boolean {}: the result is empty ({})", word, empty->reason)));
  }
  const bool curved_overlap = std::get<GoOn>(answer).curved_overlap;
  if (ladder_trace_enabled()) {
    fmt::print(stderr, "ADAPTER align+decide {:.3f}s faces {}x{}{}\n", seconds_since(began), face_count(a),
               face_count(b), curved_overlap ? " shared surface" : "");
  }

  // 5-6. The ladder; a fault inside it (never the cancellation marker)
  // starts the fallback with all statistics zero.
  std::optional<std::expected<topology::Solid, BooleanError>> ladder;
  std::optional<meshing::ReferencedIntegrals> measured;
  try {
    // A body measured before (a Boolean result, a checked sweep) keeps its
    // exact integrals: its volume bounds the result without integrating
    // its faces again. The splits above keep the volume.
    ladder = boolean_ladder(ladder_code(op), a, b, run, &measured,
                            {meshing::known_body_volume(memo_a), meshing::known_body_volume(memo_b)});
  } catch (const core::Cancelled&) {
    throw;
  } catch (...) {
    ladder.reset();
  }
  cancel::check_cancelled();
  const LadderStats stats = ladder ? ladder_stats() : LadderStats{};

  // The result rule: the volume rule where curved faces coincide, then the
  // tangent contact check (final when it fails).
  enum class Verdict { Accepted, VolumeRejected, Contact };
  std::string contact_text;
  const auto judge = [&](const topology::Solid& r) {
    if (curved_overlap && !volume_rule(op, a, b, r)) return Verdict::VolumeRejected;
    if (auto text = check_tangent_contact(a, b, r.boundaries, scale, stats.contact_sliver_floor)) {
      contact_text = std::move(*text);
      return Verdict::Contact;
    }
    return Verdict::Accepted;
  };

  std::string failure;
  if (!ladder) {
    failure = "kernel crashed";
  } else if (!ladder->has_value()) {
    failure = boolean_error_display(ladder->error());
  } else {
    switch (judge(**ladder)) {
      case Verdict::Accepted:
        return accept(std::move(**ladder), std::move(measured));
      case Verdict::Contact:
        return std::unexpected(contact_error(op, contact_text));
      case Verdict::VolumeRejected:
        failure = "the result's volume is impossible for this operation";
        break;
    }
  }

  // 7. One coarse run, on the solids as they are; none where it would take
  // faces crossing at a small angle for one plane, unless they lie within
  // the plane tolerance of each other all over, where the kernel takes them
  // for one plane anyway (a box's union with its copy turned by 2e-8 rad is
  // the box, off by a few 1e-9 of its volume, not a refusal).
  // On a model wider than the ladder runs the operands as they are, it runs
  // where those rungs do, on their shrunk copy (shrunk_plain_copy), and its
  // tolerance in the operands' units and every check's share of it grow by
  // as much: at a fixed 0.05 a pair a hundred thousand times the size of
  // one it refused asked a ball's division for 5e-7, below the finest any
  // division takes, and the run faulted.
  const std::optional<ShrunkCopy> shrunk = shrunk_plain_copy(ladder_code(op), a, b);
  const double fallback_tol = shrunk ? kFallbackTolerance / shrunk->scale : kFallbackTolerance;
  const bool one_plane = stats.blind_tolerance <= kPlaneFactor * scale;
  // Nor one where curved faces of the two lie closer off one surface than
  // it tells apart, four times its tolerance as for any run: it takes them
  // for one and answers as if they were (cavities of one radius whose
  // centres lie 0.01 to 0.05 apart, on which every rung failed, gave the
  // first body for the union and the intersection and nothing for either
  // cut, inside the volume rule's slack). The ladder measures such faces
  // whether or not the bodies share a surface (a rod less a bore a hair
  // narrower).
  const auto blind_to = [fallback_tol](const std::optional<double>& gap) {
    return gap && *gap < kGapRungShare * fallback_tol;
  };
  const bool nested_blind = blind_to(std::get<GoOn>(answer).nested_gap) || blind_to(stats.nested_gap);
  // Nor where sides it takes for touching cross around a sliver the ladder
  // left to the rung that tells them apart alone: it loses the sliver.
  const bool sliver_blind = std::isfinite(stats.contact_sliver_floor);
  if ((fallback_tol < stats.blind_tolerance || one_plane) && !nested_blind && !sliver_blind) {
    const topology::Solid* const run_a = shrunk ? &shrunk->a : &a;
    const topology::Solid* const run_b = shrunk ? &shrunk->b : &b;
    AttemptContext coarse{cancel::current_cancel_token(), run_a, run_b, run_a, run_b, ladder_code(op)};
    // The shrunk copy keeps the rounding of where the model stands.
    if (shrunk) coarse.origin = coarse.normalised_origin = core::transform_point(shrunk->forward, core::Point3{});
    AttemptResult coarse_attempt = run(coarse, Rung{0, kFallbackTolerance});
    auto fallback = std::move(coarse_attempt.result);
    // Back in the operands' units, what the run kept of them exactly as
    // they are; the checks that read the run's own points (its ends, the
    // corners it dropped) read them on the result as it ran.
    std::optional<topology::Solid> on_copy;
    if (shrunk && fallback) {
      const topology::Solid* const originals[] = {&a, &b};
      const topology::Solid* const copies[] = {run_a, run_b};
      on_copy = std::move(*fallback);
      fallback = transform_solid_back(*on_copy, shrunk->backward, originals, copies);
    }
    const double shrink = shrunk ? shrunk->scale : 1.0;
    const auto as_run = [&]() -> const topology::Solid& { return on_copy ? *on_copy : *fallback; };
    // An empty answer stands only where the operands leave nothing (the
    // coarse run loses overlaps thinner than its tolerance). Where it took
    // faces crossing at a small angle for one plane, what lies within the
    // plane tolerance of the other operand is nothing to it either: the
    // box's cut by that turned copy leaves slivers thinner than that, and
    // is empty. That holds only where the rungs took the faces for one
    // plane as well: where rungs fine enough to split the slivers ran and
    // failed, the empty answer loses what they resolve, and is a failure
    // (a box less its copy turned 1.88e-7 rad, slivers 5e-7 thick at most
    // and 2.5e-4 mm^3 in all, came out empty while the plane tolerance was
    // 2.4e-5).
    const double touching = one_plane && !stats.tilted_rungs ? kPlaneFactor * scale : 0.0;
    // Nor does one stand that is blind to the gap of faces whose boxes
    // overlap across their planes, where the ladder left out the rungs
    // blind to it, and traced fewer curves than a rung that tells the faces
    // apart: it took them for one plane, and what lies between them for
    // nothing. A box face 0.003 rad off tangent to a cylinder's side, the
    // box flush with the cylinder's ends and holding only the sliver
    // between the face and the side (1.1e-5 deep), had the one rung that
    // sees it fail with open shells after three curves, and the coarse run
    // traced none and gave the box whole for the box less the cylinder:
    // the sliver, 1.4e-7 mm^3, was kept inside every check's slack.
    const bool lost_crossings = !(fallback_tol < stats.gap_blind_tolerance) &&
                                coarse_attempt.counts.curves < stats.gap_seeing_curves;
    if (lost_crossings && ladder_trace_enabled()) {
      fmt::print(stderr, "ADAPTER coarse run: blind to the faces' gap from {}, {} curves where a rung traced {}\n",
                 core::format_display(stats.gap_blind_tolerance), coarse_attempt.counts.curves,
                 stats.gap_seeing_curves);
    }
    const bool fallback_failed =
        lost_crossings || !fallback ||
        (fallback->boundaries.empty() && !empty_result_possible(ladder_code(op), a, b, touching));
    // Its result is held to the operation's bounds wherever the faces lie
    // (the judge asks that only where curved faces coincide): nothing
    // checks it otherwise, and a faulty run's answer far outside them (a
    // flattened ball for the union of two boxes) was taken. Its edges may
    // stand off their faces by up to its tolerance, as a rung's may.
    const bool out_of_bounds = !fallback_failed && !curved_overlap && !volume_rule(op, a, b, *fallback);
    if (out_of_bounds && ladder_trace_enabled()) {
      fmt::print(stderr, "ADAPTER coarse run: the result's volume is outside the operation's bounds\n");
    }
    // Nor where its edges' ends stand off their vertices farther than it
    // joins points, as no last resort of the ladder is kept: such an end
    // was never joined to its vertex and stands for another point, and the
    // volume within the bounds proves nothing.
    double widest_end = 0.0;
    const bool ends_refused = !fallback_failed && !out_of_bounds && [&] {
      const EndGaps ends = end_gaps(widest_end_gap(as_run()), scale * shrink, kFallbackTolerance,
                                    coarse_attempt.counts.imprinted > 0);
      widest_end = ends.widest / shrink;
      if (ends.beyond_reach() && ladder_trace_enabled()) {
        fmt::print(stderr, "ADAPTER coarse run: edges off their vertices by {:.3g}, beyond the run's {:.3g}\n",
                   ends.widest, ends.reach);
      }
      if (ends.beyond_reach()) return true;
      // Nor where its intersection curves, nearing their ends, keep off
      // them by more than its seams are made exact within: a rung's result
      // is refused beyond the rung's tolerance, but this run's is far
      // coarser than the branches of a curve it may join (two tori whose
      // surfaces nearly touch: curves 0.005 off their ends, the
      // intersection answered 0.97 mm^3 large as a valid solid), and no
      // finer try follows it (widest_end_departure).
      const double departure = widest_end_departure(*fallback);
      const double seam = seam_tolerance(*fallback);
      if (departure > seam && ladder_trace_enabled()) {
        fmt::print(stderr, "ADAPTER coarse run: curves off their ends by {:.3g} (seam tolerance {:.3g})\n", departure,
                   seam);
      }
      return departure > seam;
    }();
    // Nor is it taken where a rung's result would not be for its faces
    // left to their meshes: meshes that measure otherwise than their
    // boundaries enclose or than the body's coarser mass pass would, and,
    // where the operands' faces were all served, edges standing off such a
    // face by more than the run's tolerance. Nor, there, where such a face's
    // edges all lie on its surface (within kOnSurfaceShare of the scale):
    // the exact integrals left it to its mesh because its boundary does not
    // close on its surface (the chart lost a curve's points between one
    // node and the next, where the run joined curves whose branches it
    // could not tell apart), and the face's meshes, bounded by the same
    // edges, agree with each other on the wrong piece of the surface (two
    // tori whose surfaces just cross where they nearly touch: the first
    // less the second 1.28 mm^3, 0.14 %, small as a valid solid, its other
    // faces exact). No finer run follows this one up.
    const bool faces_refused = !fallback_failed && !out_of_bounds && !ends_refused && [&] {
      const double volume_tol = ladder_volume_tolerance(scale);
      const MeasuredVolume measured = body_style_volume(*fallback, volume_tol);
      if (measured.unserved.empty()) return false;
      // Nor one closed over a piece of a face its run left out, as no
      // rung's is kept.
      if (closed_over_dropped_piece(as_run(), scale * shrink, coarse_attempt.counts, kFallbackTolerance)) {
        if (ladder_trace_enabled()) fmt::print(stderr, "ADAPTER coarse run: closed over a piece of a face left out\n");
        return true;
      }
      if (stats.operands_exact) {
        const double off = edges_off_faces(*fallback, measured.unserved);
        if (off > fallback_tol) {
          if (ladder_trace_enabled()) {
            fmt::print(stderr, "ADAPTER coarse run: edges off their faces by {:.3g} (tolerance {:.3g})\n", off,
                       fallback_tol);
          }
          return true;
        }
        for (const auto& face : measured.unserved) {
          const double face_off = edges_off_faces(*fallback, std::span(&face, 1));
          if (face_off <= kOnSurfaceShare * scale) {
            if (ladder_trace_enabled()) {
              fmt::print(stderr, "ADAPTER coarse run: a face on its surface the exact integrals do not close ({:.3g} "
                                 "off it)\n", face_off);
            }
            return true;
          }
        }
      }
      const auto untrusted = untrusted_face_meshes(*fallback, measured, volume_tol);
      if (untrusted && ladder_trace_enabled()) {
        fmt::print(stderr, "ADAPTER coarse run: meshes not to be trusted ({})\n", *untrusted);
      }
      return untrusted.has_value();
    }();
    // Nor where a point of its boundary (a vertex, a point inside a face)
    // lies where the operation puts none (off both operands' boundaries, or
    // on one's on the wrong side of the other): no other check sees a piece
    // of one operand kept where the other leaves nothing (a ball's cap kept
    // 0.18 deep beyond a box's side in their intersection, after all rungs
    // had failed, its volume 4.6 % large and within the bounds). A point
    // stands off the operands' surfaces by up to the run's tolerance, or by
    // as far as its edges' ends stand off their vertices.
    const bool points_refused = !fallback_failed && !out_of_bounds && !ends_refused && !faces_refused && [&] {
      const double band = std::max(kPointBandShare * fallback_tol, widest_end);
      const auto misplaced = misplaced_result_point(ladder_code(op), a, b, *fallback, band);
      if (misplaced && ladder_trace_enabled()) {
        fmt::print(stderr, "ADAPTER coarse run: a point at ({}, {}, {}) {}\n", core::format_display(misplaced->point.x),
                   core::format_display(misplaced->point.y), core::format_display(misplaced->point.z),
                   misplaced->where);
      }
      return misplaced.has_value();
    }();
    if (!fallback_failed && !out_of_bounds && !ends_refused && !faces_refused && !points_refused) {
      switch (judge(*fallback)) {
        case Verdict::Accepted:
          return accept(std::move(*fallback), std::nullopt);
        case Verdict::Contact:
          return std::unexpected(contact_error(op, contact_text));
        case Verdict::VolumeRejected:
          return std::unexpected(curved_error(op));
      }
    }
  }
  if (curved_overlap) return std::unexpected(curved_error(op));
  if (const auto line = tangent_contact_line(a, b, scale, stats.contact_sliver_floor)) {
    return std::unexpected(contact_error(op, line->text));
  }

  // 9. The ladder failure, with the steps left out and the coplanar faces.
  std::string message = fmt::format("boolean {} failed: {}", word, failure);
  if (stats.skipped != 0) {
    message += fmt::format(" (tried {} of {} tolerance steps; {})", stats.tried, stats.steps,
                           stats.stalled_skip
                               ? "the same failure repeated and the finer steps would take very long on shapes this size"
                               : "the finer steps would take very long on shapes this size");
  }
  // Curved faces of the two a hair off one surface, closer than any rung
  // tells apart (none ran): the reason, before the planar faces', and the
  // hint of coincident curved faces where no planar faces have one.
  const bool nested_unseen = stats.nested_gap && stats.tried == 0;
  if (nested_unseen) {
    message += fmt::format(
        "; curved faces of the body and the tool lie {} mm off one sphere or cylinder, too close for the kernel to "
        "tell apart",
        core::format_display(*stats.nested_gap));
  }
  if (const auto diagnosis = plane_pair_diagnosis(a, b)) {
    message += "; " + diagnosis->text;
    return std::unexpected(
        api::KernelError::invalid(std::move(message), std::string(diagnosis->flush ? kCoplanarHint : kLadderHint)));
  }
  return std::unexpected(
      api::KernelError::invalid(std::move(message), std::string(nested_unseen ? kCurvedHint : kLadderHint)));
}

}  // namespace

std::expected<api::BodyHandle, api::KernelError> boolean_driver(const topology::Solid& a_in,
                                                                const topology::Solid& b_in, BooleanOp op,
                                                                Clock::time_point began, const AttemptRunner& run,
                                                                const topology::SolidMemo* memo_a,
                                                                const topology::SolidMemo* memo_b) {
  // A cut that fails with the far holes left out is tried on the whole
  // body: its message then names the body's own faces.
  bool left_out = false;
  auto result = driver_run(a_in, b_in, op, began, run, memo_a, memo_b, true, &left_out);
  if (!result && left_out) return driver_run(a_in, b_in, op, began, run, memo_a, memo_b, false);
  return result;
}

std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                         BooleanOp op) {
  const auto sa = topology::solid_of(a);
  if (!sa) return std::unexpected(sa.error());
  const auto sb = topology::solid_of(b);
  if (!sb) return std::unexpected(sb.error());
  const auto began = Clock::now();
  // The union overlap check runs inside the guard too: it has cancellation
  // check points of its own.
  return api::run_guarded(boolean_op_word(op), [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    // The operands' faces numbered across both, so that every face of the
    // result names the one face it came from.
    const topology::Solid* const given[] = {*sa, *sb};
    const topology::NumberedInputs numbered = topology::numbered_inputs(given);
    auto result = boolean_driver(*numbered.solids[0], *numbered.solids[1], op, began, run_pipeline_attempt,
                                 topology::solid_memo_of(a), topology::solid_memo_of(b));
    if (!result) return result;
    if (ladder_trace_enabled()) {
      fmt::print(stderr, "ADAPTER boolean {} total {:.3f}s\n", boolean_op_word(op), seconds_since(began));
    }
    if (op != BooleanOp::Union) return result;
    const auto solid = topology::solid_of(*result);
    if (!solid) return result;
    if (auto text = union_overlap_check((*solid)->boundaries)) {
      return std::unexpected(api::KernelError::invalid(fmt::format("boolean union failed: {}", *text),
                                                       std::string(kOverlapHint)));
    }
    return result;
  });
}

}  // namespace lv::boolean
