#include "kernel/boolean/pipeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>
#include <variant>

#include "kernel/boolean/apart_operands.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/classification.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/edge_polylines.hpp"
#include "kernel/boolean/face_sheet.hpp"
#include "kernel/boolean/face_division.hpp"
#include "kernel/boolean/face_pair_job.hpp"
#include "kernel/boolean/feature_tolerance.hpp"
#include "kernel/boolean/insert_curve.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/boolean/sew_shell.hpp"
#include "kernel/boolean/stray_stretches.hpp"
#include "kernel/boolean/sphere_edges.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/boolean/three_plane_ends.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/cancel/release_on_cancel.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/face_triangulation.hpp"
#include "kernel/meshing/param_grid.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/vertex_box.hpp"

namespace lv::boolean {

namespace {

constexpr double kBoxMarginScale = 1e-6;
constexpr double kBoxMargin = 1e-6;
constexpr double kSamePlaneNormals = 1e-7;
constexpr double kPipelineMinScale = 1e-3;
// The chord tolerance of the meshes that may prove the operands apart, in
// run tolerances: a ball meshed at it has some sixty times fewer triangles
// than at the run's, and operands whose faces lie more than 132 run
// tolerances apart (both bounds and two pair tolerances) are proved apart
// by it.
constexpr double kApartProofTolerances = 64.0;

double box_size(const FaceBox& b) {
  if (!(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z)) {
    return -std::numeric_limits<double>::infinity();
  }
  return core::magnitude(b.max - b.min);
}

// Whether the boxes meet when each is widened by m.
bool boxes_meet(const FaceBox& a, const FaceBox& b, double m) {
  return b.max.x + m >= a.min.x && a.max.x + m >= b.min.x && b.max.y + m >= a.min.y && a.max.y + m >= b.min.y &&
         b.max.z + m >= a.min.z && a.max.z + m >= b.min.z;
}

meshing::TessellationParams boolean_params(double tol, const std::optional<meshing::NearRegion>& near,
                                           FaceRegions face_near = nullptr) {
  meshing::TessellationParams p;
  p.face_near = std::move(face_near);
  p.angle_limit = std::nullopt;
  p.chord_tolerance = tol;
  p.extrusions_by_ends = true;
  p.vertex_normals = false;
  // A tool of many equal bodies is meshed once and placed.
  p.place_translates = true;
  p.near = near;
  return p;
}

// The second operand's faces are meshed at the run's tolerance within this
// share of the first operand's diagonal around its box, and beyond it at an
// eighth of that distance: there the mesh only has to keep the first
// operand's points on the side of the face they are on, and it strays from
// the face by far less than their distance. A small body cut by a much
// larger ball otherwise meshed the whole ball at the body's tolerance
// (2.2 million polygons for a ball of radius 3.2 beside one of 0.22, where
// their union took 136 thousand).
constexpr double kNearShare = 0.25;
constexpr double kFarShare = 0.125;

// Whether some face of the operand lies on a surface whose meshing a near
// region can grade.
bool gradable(std::span<const topology::Face> faces) {
  return std::any_of(faces.begin(), faces.end(), [](const topology::Face& f) {
    return f.surface_cell.with([](const geometry::Surface& s) { return meshing::near_parameters_bounded(s); });
  });
}

// Whether every face of the operand (one at least) lies on such a surface.
bool wholly_gradable(std::span<const topology::Face> faces) {
  return !faces.empty() && std::all_of(faces.begin(), faces.end(), [](const topology::Face& f) {
    return f.surface_cell.with([](const geometry::Surface& s) { return meshing::near_parameters_bounded(s); });
  });
}

// Whether a face of the first operand on a sphere or a torus and a face of
// the second lie on one surface (same_sheet at tol).
bool share_graded_surface(std::span<const topology::Face> first, std::span<const topology::Face> second,
                          double scale, double tol) {
  const auto round_sheets = [&](std::span<const topology::Face> faces) {
    std::vector<FaceSheet> out;
    for (const topology::Face& f : faces) {
      const bool round = f.surface_cell.with([](const geometry::Surface& s) {
        return std::holds_alternative<geometry::SphericalSurface>(s) ||
               std::holds_alternative<geometry::ToroidalSurface>(s);
      });
      if (!round) continue;
      if (std::optional<FaceSheet> sheet = face_sheet(f, scale)) out.push_back(std::move(*sheet));
    }
    return out;
  };
  const std::vector<FaceSheet> sheets_a = round_sheets(first);
  if (sheets_a.empty()) return false;
  const std::vector<FaceSheet> sheets_b = round_sheets(second);
  return std::any_of(sheets_a.begin(), sheets_a.end(), [&](const FaceSheet& x) {
    return std::any_of(sheets_b.begin(), sheets_b.end(), [&](const FaceSheet& y) { return same_sheet(x, y, tol); });
  });
}

// The diagonal of the box of the faces' edge ends; infinite without one (a
// closed face without edges is taken as large).
double edge_ends_diagonal(std::span<const topology::Face> faces) {
  const api::BoundingBox box = topology::vertex_box(faces);
  if (box.is_empty()) return std::numeric_limits<double>::infinity();
  return core::magnitude(box.max - box.min);
}

// Apart: neither is meshed finely (the operands are proved apart on coarse
// meshes).
enum class GradedOperand : std::uint8_t { None, First, Second, Apart };

// The operand whose meshing is graded by the other's box: the second where
// it can be; with `either`, the first instead where it can be and is the
// larger, or where the second cannot be.
GradedOperand graded_operand(std::span<const topology::Face> first, std::span<const topology::Face> second,
                             MeshGrading grading) {
  const bool second_gradable = gradable(second);
  if (grading == MeshGrading::SecondOperand) return second_gradable ? GradedOperand::Second : GradedOperand::None;
  const bool first_gradable = gradable(first);
  if (second_gradable && first_gradable) {
    return edge_ends_diagonal(first) > edge_ends_diagonal(second) ? GradedOperand::First : GradedOperand::Second;
  }
  if (second_gradable) return GradedOperand::Second;
  return first_gradable ? GradedOperand::First : GradedOperand::None;
}

// The box of the first operand's face meshes' boxes widened by kNearShare
// of its diagonal, with the far tolerance; none without a mesh or where the
// far tolerance would not be coarser than the run's.
std::optional<meshing::NearRegion> near_region(std::span<const FaceBox> first, double tol) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  for (const FaceBox& b : first) {
    if (!b.has_box || !(b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z)) continue;
    lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
    hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
  }
  if (!(lo.x <= hi.x)) return std::nullopt;
  const double margin = kNearShare * core::magnitude(hi - lo);
  const double far = kFarShare * margin;
  if (!std::isfinite(margin) || !(far > tol)) return std::nullopt;
  const core::Vector3 grow{margin, margin, margin};
  return meshing::NearRegion{lo - grow, hi + grow, far};
}

// Both operands' faces meshed at the coarse tolerance; none where a face
// gets no mesh. `apart` where the meshes lie farther apart than both
// meshes' bounds plus `margin`. The operand the run grades is graded here by
// the other's coarse meshes (a large tool beside a small ball is meshed
// coarsely near the ball and more coarsely still beyond); its bound is then
// the far tolerance.
struct CoarseMeshes {
  std::vector<MeshedFace> first;
  std::vector<MeshedFace> second;
  bool apart = false;
};
std::optional<CoarseMeshes> coarse_meshes(std::span<const topology::Face> first, std::span<const topology::Face> second,
                                          GradedOperand graded, double coarse_tol, double margin) {
  if (first.empty() || second.empty() || !(coarse_tol > 0.0)) return std::nullopt;
  const bool first_graded = graded == GradedOperand::First;
  const std::span<const topology::Face> plain = first_graded ? second : first;
  const std::span<const topology::Face> other = first_graded ? first : second;
  std::vector<MeshedFace> plain_meshes = tessellate_faces_best_of_two(plain, coarse_tol);
  if (count_unmeshed_faces(plain_meshes) != 0) return std::nullopt;
  cancel::check_cancelled();
  const std::optional<meshing::NearRegion> near =
      graded == GradedOperand::None ? std::nullopt : near_region(face_boxes(plain_meshes), coarse_tol);
  std::vector<MeshedFace> other_meshes = tessellate_faces_best_of_two(other, coarse_tol, near);
  if (count_unmeshed_faces(other_meshes) != 0) return std::nullopt;
  cancel::check_cancelled();
  const double other_bound = near ? std::max(coarse_tol, near->far_chord_tolerance) : coarse_tol;
  const bool apart = meshes_lie_apart(plain_meshes, other_meshes, coarse_tol + other_bound + margin);
  if (first_graded) return CoarseMeshes{std::move(other_meshes), std::move(plain_meshes), apart};
  return CoarseMeshes{std::move(plain_meshes), std::move(other_meshes), apart};
}

// A face of the first operand near the second is meshed at the run's
// tolerance within kNearFarTolerances far tolerances of the second's faces'
// boxes, and at the far tolerance (kGradedFarTolerances run tolerances)
// beyond: there the mesh keeps the second's points on the side of the face
// they are on, straying from the face by an eighth of their distance at
// most, as a graded tool does (kFarShare). The far tolerance is a quarter
// of the coarse one: the fine band about a plane across a ring (r 5 at
// tol 2e-3) is then an eighth of the tube's height instead of a half.
constexpr double kGradedFarTolerances = 16.0;
constexpr double kNearFarTolerances = 8.0;
// Beyond the far tolerance's band, the far part of such a face is graded
// again, each tier kGradedFarTolerances times as coarse as the one within
// it and beyond kNearFarTolerances of its own tolerances from the other's
// faces (the same rule: the mesh strays from the face by an eighth of the
// distance to their points), up to this many tiers and while the tier's
// band is narrower than the face. Two pieces of one ball whose planes
// stand 1.27e-4 apart, at their rung of 6.3e-6, were meshed at 1e-4 over
// nearly all of both spheres: 335,000 polygons, 111,000 so.
constexpr int kFarTiers = 2;

// The distance between two boxes (zero where they meet).
double box_gap(const FaceBox& a, const FaceBox& b) {
  const double dx = std::max({a.min.x - b.max.x, b.min.x - a.max.x, 0.0});
  const double dy = std::max({a.min.y - b.max.y, b.min.y - a.max.y, 0.0});
  const double dz = std::max({a.min.z - b.max.z, b.min.z - a.max.z, 0.0});
  return std::hypot(dx, dy, dz);
}

// An operand's faces, each meshed as near the other operand it lies (both
// operands' coarse meshes at coarse_tol, neither graded).
struct OperandFaceRegions {
  // Per face, the near region it is meshed by; none where every face is
  // meshed at the run's tolerance alone.
  FaceRegions regions;
  // Per face, whether it lies apart from the other operand and forms no
  // pair.
  std::vector<char> apart;
};

// The closed-form surface of a face as a near region's sheet, with the
// reach; none for other surfaces.
std::optional<meshing::NearSheet> near_sheet(const std::optional<FaceSheet>& sheet, double reach) {
  if (!sheet) return std::nullopt;
  using Kind = meshing::NearSheet::Kind;
  return std::visit(
      [&](const auto& s) -> meshing::NearSheet {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, FacePlane>) {
          return {Kind::Plane, s.origin, s.normal, 0.0, 0.0, 0.0, reach};
        } else if constexpr (std::is_same_v<S, RevolutionSheet>) {
          return {Kind::Cone, s.origin, s.axis, s.radius, s.slope, 0.0, reach};
        } else if constexpr (std::is_same_v<S, SphereSheet>) {
          return {Kind::Sphere, s.centre, {0, 0, 0}, s.radius, 0.0, 0.0, reach};
        } else {
          return {Kind::Torus, s.centre, s.axis, s.major, 0.0, s.minor, reach};
        }
      },
      *sheet);
}

// A face whose coarse mesh lies apart from every coarse mesh of the other
// operand by both meshes' bounds, the coarse tolerance, the run's
// tolerance and `margin` is
// meshed at the coarse tolerance within its edges (an empty near region),
// which the run's tolerance divides as every other face's. That mesh then
// lies farther than margin from the other operand's meshes at the run's
// tolerance, and farther than the coarse bound from the other's surfaces,
// on whose side of it the classification's points stay; it forms no pair.
// Every other face is meshed at the run's tolerance within kNearFarTolerances
// far tolerances of the faces of the other that come that near it (the box
// of their coarse meshes' boxes, widened by that and by the coarse bound),
// at the far tolerance beyond: its points beyond lie farther from every
// face of the other. A plane across a ring leaves the ring's faces fine
// only in a band about the plane; two walls of a tool each leave a band
// of their own (the region's parts, one box about each face). Where such
// a face lies on a plane, cylinder, cone, sphere or torus (`other_faces`
// at `scale`), its part also names that surface: a ring cut by a ball is
// fine only about the curves where the ball's surface crosses it, not
// wherever the ball's box holds it. A curved face of the other on the
// face's own surface (`own_faces`; same_sheet at the run's tolerance) is
// no part: the two never pair, and a point of the face off the other's
// lies as far from it as from its boundary, which the parts of the faces
// beside it hold (two pieces of one ball, whose sphere faces took the whole
// of each other's box for near). None where a face has no coarse box:
// the meshes and their memo keys are those without.
//
// The bounds are how far the two operands' coarse meshes
// stray from their faces (the coarse tolerance, or the far tolerance of a
// coarse mesh graded by the other's box). Without `coarse_apart` no face is
// taken as apart: a face near no face of the other is meshed at the far
// tolerance, and every face forms its pairs.
struct CoarseBounds {
  double own = 0.0;
  double other = 0.0;
  bool coarse_apart = true;
};
OperandFaceRegions operand_face_regions(std::span<const MeshedFace> own, std::span<const MeshedFace> other,
                                        std::span<const topology::Face> own_faces,
                                        std::span<const topology::Face> other_faces, double scale,
                                        double coarse_tol, CoarseBounds bounds, double tol, double margin) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double gap = bounds.own + bounds.other + coarse_tol + tol + margin;
  const double far = kGradedFarTolerances * tol;
  const double near = kNearFarTolerances * far;
  const std::vector<FaceBox> boxes_own = face_boxes(own);
  const std::vector<FaceBox> boxes_other = face_boxes(other);
  const auto boxed = [](const FaceBox& b) {
    return b.has_box && b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
  };
  if (!std::all_of(boxes_own.begin(), boxes_own.end(), boxed) ||
      !std::all_of(boxes_other.begin(), boxes_other.end(), boxed)) {
    return {};
  }
  // Each face's surface is read once, and only where some face comes near it.
  std::vector<std::optional<std::optional<FaceSheet>>> face_sheets(boxes_other.size());
  std::vector<std::optional<std::optional<meshing::NearSheet>>> sheets(boxes_other.size());
  const auto face_sheet_of = [&](std::size_t j) -> const std::optional<FaceSheet>& {
    if (!face_sheets[j]) face_sheets[j] = j < other_faces.size() ? face_sheet(other_faces[j], scale) : std::nullopt;
    return *face_sheets[j];
  };
  const auto sheet_of = [&](std::size_t j) -> const std::optional<meshing::NearSheet>& {
    if (!sheets[j]) sheets[j] = near_sheet(face_sheet_of(j), near);
    return *sheets[j];
  };
  // Whether the other's face j lies on the curved surface of the own face.
  const auto on_own_surface = [&](const std::optional<FaceSheet>& own_sheet, std::size_t j) {
    if (!own_sheet || std::holds_alternative<FacePlane>(*own_sheet)) return false;
    const std::optional<FaceSheet>& s = face_sheet_of(j);
    return s && same_sheet(*own_sheet, *s, tol);
  };
  auto regions = std::make_shared<std::vector<std::optional<meshing::NearRegion>>>(own.size());
  std::vector<char> apart(own.size(), 0);
  for (std::size_t i = 0; i < own.size(); ++i) {
    cancel::check_cancelled();
    if (bounds.coarse_apart && meshes_lie_apart(std::span<const MeshedFace>(&own[i], 1), other, gap)) {
      (*regions)[i] = meshing::NearRegion{{inf, inf, inf}, {-inf, -inf, -inf}, coarse_tol};
      apart[i] = 1;
      continue;
    }
    // Both coarse meshes stray from their faces by their bounds.
    const double grow = near + bounds.other;
    const core::Vector3 widen{grow, grow, grow};
    core::Point3 lo{inf, inf, inf};
    core::Point3 hi{-inf, -inf, -inf};
    std::vector<meshing::NearBox> parts;
    // The other's faces the parts were made for.
    std::vector<std::size_t> part_faces;
    bool any_sheet = false;
    std::optional<std::optional<FaceSheet>> own_sheet;
    for (std::size_t j = 0; j < boxes_other.size(); ++j) {
      const FaceBox& b = boxes_other[j];
      if (!(box_gap(boxes_own[i], b) <= near + bounds.own + bounds.other)) continue;
      if (!own_sheet) own_sheet = i < own_faces.size() ? face_sheet(own_faces[i], scale) : std::nullopt;
      if (on_own_surface(*own_sheet, j)) continue;
      parts.push_back({b.min - widen, b.max + widen, sheet_of(j)});
      part_faces.push_back(j);
      any_sheet |= parts.back().sheet.has_value();
      lo = {std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
      hi = {std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
    }
    // One box without a sheet is the region's own.
    const bool own_box = parts.size() == 1 && !any_sheet;
    if (own_box) parts.clear();
    // A face that no face of the other comes near is meshed, as a graded
    // tool is beyond its box, within an eighth of the clearance between
    // them (their boxes' gap less both coarse meshes' strays): its mesh
    // keeps the other's points on their side of it, and the other's meshes
    // keep its points. A ring's faces away from a ball it is intersected
    // with took thousands of polygons each at the far tolerance.
    double face_far = far;
    if (!(lo.x <= hi.x)) {
      double clearance = inf;
      for (const FaceBox& b : boxes_other) clearance = std::min(clearance, box_gap(boxes_own[i], b));
      clearance -= bounds.own + bounds.other;
      if (std::isfinite(clearance)) face_far = std::max(far, kFarShare * clearance);
    }
    meshing::NearRegion region{lo - widen, hi + widen, face_far, std::move(parts)};
    // The tiers beyond, outermost first: the same faces' boxes and
    // surfaces, the band kNearFarTolerances of the tier's tolerances wide.
    // Faces near none of the other's are meshed by their clearance alone.
    if (lo.x <= hi.x) {
      const double own_size = core::magnitude(boxes_own[i].max - boxes_own[i].min);
      std::vector<meshing::NearRegion> tiers;
      double tier_far = face_far;
      for (int k = 0; k < kFarTiers; ++k) {
        tier_far *= kGradedFarTolerances;
        const double reach = kNearFarTolerances * tier_far;
        if (!(reach < own_size)) break;
        const double tier_grow = reach + bounds.other;
        const core::Vector3 tier_widen{tier_grow, tier_grow, tier_grow};
        std::vector<meshing::NearBox> tier_parts;
        if (!own_box) {
          for (const std::size_t j : part_faces) {
            const FaceBox& b = boxes_other[j];
            std::optional<meshing::NearSheet> sheet = sheet_of(j);
            if (sheet) sheet->reach = reach;
            tier_parts.push_back({b.min - tier_widen, b.max + tier_widen, std::move(sheet)});
          }
        }
        tiers.push_back(meshing::NearRegion{lo - tier_widen, hi + tier_widen, tier_far, std::move(tier_parts)});
      }
      std::shared_ptr<const meshing::NearRegion> beyond;
      for (auto t = tiers.rbegin(); t != tiers.rend(); ++t) {
        t->beyond = std::move(beyond);
        beyond = std::make_shared<const meshing::NearRegion>(std::move(*t));
      }
      region.beyond = std::move(beyond);
    }
    (*regions)[i] = std::move(region);
  }
  return {std::move(regions), std::move(apart)};
}

// Every distinct edge of the faces that have a decided loop, first operand
// first.
std::vector<GeometricEdge> edge_polyline_candidates(const GeometricStore& a, std::size_t faces_a,
                                                    const GeometricStore& b, std::size_t faces_b) {
  std::vector<GeometricEdge> out;
  DistinctEdgeWalk walk;
  for (const auto& [store, n] : {std::pair{&a, faces_a}, std::pair{&b, faces_b}}) {
    const std::size_t count = std::min(store->size(), n);
    for (std::size_t f = 0; f < count; ++f) {
      const auto& loops = (*store)[f];
      const bool decided = std::any_of(loops.begin(), loops.end(), [](const GeometricLoop& l) {
        return l.status == LoopStatus::And || l.status == LoopStatus::Or;
      });
      if (!decided) continue;
      walk.set_run(loops);
      while (auto e = walk.next_distinct_edge()) out.push_back(std::move(*e));
    }
  }
  return out;
}

// The cylinder, cone or sphere of each curved face of an operand, found the
// first time it is asked for.
class CurvedSheets {
 public:
  explicit CurvedSheets(std::span<const topology::Face> faces) : faces_(faces), sheets_(faces.size()) {}
  [[nodiscard]] const std::optional<FaceSheet>& sheet(std::size_t i, double scale) {
    static const std::optional<FaceSheet> kNone;
    if (i >= faces_.size()) return kNone;
    if (!sheets_[i]) sheets_[i] = face_sheet(faces_[i], scale);
    return *sheets_[i];
  }

 private:
  std::span<const topology::Face> faces_;
  std::vector<std::optional<std::optional<FaceSheet>>> sheets_;
};

// Whether the circle where a planar face's plane crosses a spherical face's
// sphere comes within both faces' boxes as face_pair_prefilter widens them,
// the sphere's by the tolerance besides: its mesh, inscribed in the sphere,
// lies up to that inside it. A ball sunk 1e-5 into a face crosses it, while
// its mesh's box stays above the face.
bool plane_sphere_circle_in_boxes(const FacePlane& plane, const FaceBox& plane_box, const FaceSheet& sheet,
                                  const FaceBox& sphere_box, double tol) {
  const auto* sphere = std::get_if<SphereSheet>(&sheet);
  if (!sphere || !plane_box.has_box || !sphere_box.has_box) return false;
  const auto crossing = plane_sphere_circle(plane.origin, plane.normal, sphere->centre, sphere->radius);
  if (!crossing) return false;
  const core::Vector3 half = plane_sphere_half_extents(*crossing);
  const FaceBox circle{true, crossing->centre - half, crossing->centre + half};
  const double m = (box_size(plane_box) + box_size(sphere_box)) * kBoxMarginScale + kBoxMargin;
  return boxes_meet(circle, plane_box, m) && boxes_meet(circle, sphere_box, m + tol);
}

// The diagonal of the box of both operands' vertices, at least 1e-3.
double faces_scale(std::span<const topology::Face> a, std::span<const topology::Face> b) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  core::Point3 lo{inf, inf, inf};
  core::Point3 hi{-inf, -inf, -inf};
  for (const auto faces : {a, b}) {
    for (const topology::Face& f : faces) {
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) {
          const core::Point3 p = e.front().point();
          lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
      }
    }
  }
  if (lo.x > hi.x) return 1.0;
  return std::max(core::magnitude(hi - lo), kPipelineMinScale);
}

std::expected<topology::Solid, BooleanError> run_entry(double tol, const topology::Solid& a,
                                                       std::span<const topology::Shell> b, bool union_result,
                                                       MeshGrading grading, double magnification,
                                                       core::Point3 origin) {
  std::vector<topology::Face> fa = gather_boolean_faces(a);
  std::vector<topology::Face> fb;
  for (const topology::Shell& s : b) fb.insert(fb.end(), s.faces.begin(), s.faces.end());
  // A cancelled run's copies of the faces are freed in the background.
  const cancel::ReleaseOnCancel release(fa, fb);
  const std::string_view word = union_result ? "or" : "and";
  auto shells =
      boolean_pipeline(fa, fb, tol, union_result ? PipelineOutput::Union : PipelineOutput::Intersection, grading,
                       magnification, origin);
  if (!shells) return std::unexpected(BooleanError(NoBoundaryShells{std::string(word)}));
  return finish_boolean_result(word, union_result ? std::move(shells->union_shell)
                                                  : std::move(shells->intersection));
}

}  // namespace

BooleanCounters& boolean_counters() noexcept {
  thread_local BooleanCounters counters;
  return counters;
}

void PhaseTimer::lap(std::string_view name) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::max(0.0, std::chrono::duration<double>(now - last_).count());
  std::fputs(fmt::format("PHASE {} {:.3f}s\n", name, seconds).c_str(), stderr);
  last_ = now;
}

std::vector<FaceBox> face_boxes(std::span<const MeshedFace> faces) {
  std::vector<FaceBox> out;
  out.reserve(faces.size());
  for (const MeshedFace& f : faces) {
    FaceBox box;
    if (f.mesh) {
      f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        if (!m) return;
        box.has_box = true;
        constexpr double inf = std::numeric_limits<double>::infinity();
        box.min = {inf, inf, inf};
        box.max = {-inf, -inf, -inf};
        for (const core::Point3& p : m->positions) {
          box.min = {core::fmin_skip_nan(box.min.x, p.x), core::fmin_skip_nan(box.min.y, p.y),
                     core::fmin_skip_nan(box.min.z, p.z)};
          box.max = {core::fmax_skip_nan(box.max.x, p.x), core::fmax_skip_nan(box.max.y, p.y),
                     core::fmax_skip_nan(box.max.z, p.z)};
        }
      });
    }
    out.push_back(box);
  }
  return out;
}

namespace {

// Whether every corner of the box lies within tol of the plane.
bool box_within_plane(const FaceBox& box, const FacePlane& plane, double tol) {
  for (int k = 0; k < 8; ++k) {
    const core::Point3 corner{(k & 1) != 0 ? box.max.x : box.min.x, (k & 2) != 0 ? box.max.y : box.min.y,
                              (k & 4) != 0 ? box.max.z : box.min.z};
    if (!(std::abs(core::dot(plane.normal, corner - plane.origin)) < tol)) return false;
  }
  return true;
}

}  // namespace

bool face_pair_prefilter(const FaceBox& a, const FaceBox& b, const std::optional<FacePlane>& plane_a,
                         const std::optional<FacePlane>& plane_b, double tol) {
  if (a.has_box && b.has_box) {
    if (!boxes_meet(a, b, (box_size(a) + box_size(b)) * kBoxMarginScale + kBoxMargin)) return false;
  }
  if (plane_a && plane_b && core::magnitude(core::cross(plane_a->normal, plane_b->normal)) < kSamePlaneNormals) {
    // Planes a hair apart in angle lie in one plane only where both faces
    // do: where the faces' boxes lie within tol of both planes. A box and
    // its copy turned 1.5e-7 rad, the faces of one pair turned 1.3e-8 rad,
    // had that pair's faces spread 2.5 tolerances apart at the rung that
    // could tell them apart, yet each one's origin lay within the
    // tolerance of the other's plane: the pair was passed over, the line
    // across the faces was never found, and no rung closed the shells.
    // Without boxes, the origin alone says.
    const bool one_plane = a.has_box && b.has_box
                               ? box_within_plane(b, *plane_a, tol) && box_within_plane(a, *plane_b, tol)
                               : std::abs(core::dot(plane_a->normal, plane_b->origin - plane_a->origin)) < tol;
    if (one_plane) return false;
  }
  return true;
}

namespace {

template <class T>
const T* optional_pointer(const std::optional<T>& x) {
  return x ? &*x : nullptr;
}

// Meshes this many pair tolerances apart find no curve between them.
constexpr double kApartTaus = 2.0;
// Meshes of two nested spheres or cylinders (one inside the other's ball or
// round bar, the surfaces never crossing) more than this many of the run's
// chord tolerances apart find no curve between them either: there is none
// to find, and their triangles do not meet. Within the pair tolerance they
// were traced all the same, for nothing: shells whose concentric cavities
// differ by 1e-4 spent half of their 14 s so, at the rung that tells the
// cavities apart (its meshes 2e-4 inside their spheres, 4e-4 apart, in the
// normalised copy's units).
constexpr double kNestedApartTols = 1.0;
// How far (in the run's tolerances) the ends of curves that meet where two
// faces crossing at a small angle and a third meet may lie from each other
// and from the point where the three planes meet: they lie as far apart as
// the rounding of where the two cross, 7.8e-5 at a tolerance of 6.2e-5 in
// the copy magnified for a box's copy turned 1e-7 rad.
constexpr double kThreePlaneReach = 4.0;

}  // namespace

std::vector<std::uint64_t> face_polygon_counts(std::span<const MeshedFace> faces) {
  std::vector<std::uint64_t> out;
  out.reserve(faces.size());
  for (const MeshedFace& f : faces) {
    std::uint64_t n = 0;
    if (f.mesh) {
      n = f.mesh->read([](const std::optional<mesh::IndexedMesh>& m) -> std::uint64_t {
        return m ? m->triangles.size() + m->quads.size() + m->polygons.size() : 0;
      });
    }
    out.push_back(n);
  }
  return out;
}

std::size_t count_unmeshed_faces(std::span<const MeshedFace> faces) {
  return static_cast<std::size_t>(
      std::count_if(faces.begin(), faces.end(), [](const MeshedFace& f) { return !f.mesh || !f.mesh->has_mesh(); }));
}

std::vector<MeshedFace> tessellate_faces_best_of_two(std::span<const topology::Face> faces, double tol,
                                                     const std::optional<meshing::NearRegion>& near,
                                                     FaceRegions face_near) {
  const meshing::TessellationPasses passes = meshing::default_passes();
  const meshing::TessellationParams params = boolean_params(tol, near, std::move(face_near));
  meshing::MeshedShell first = passes.first(faces, params);
  const std::size_t u1 = count_unmeshed_faces(first.faces);
  if (u1 == 0) return std::move(first.faces);
  cancel::check_cancelled();
  meshing::MeshedShell second = passes.fallback(faces, params);
  if (count_unmeshed_faces(second.faces) < u1) return std::move(second.faces);
  return std::move(first.faces);
}

namespace {

// The result shells of the assembled face lists, as the output asks.
std::optional<PipelineShells> assembled_shells(ResultFaceLists& lists, PipelineOutput output, bool imprinted,
                                               double tol, PhaseTimer& timer) {
  const bool want_inter = output != PipelineOutput::Union;
  const bool want_uni = output != PipelineOutput::Intersection;
  std::optional<std::vector<topology::Face>> inter;
  std::optional<std::vector<topology::Face>> uni;
  if (want_inter && !(inter = build_result_shell(lists.intersection))) return std::nullopt;
  if (want_uni && !(uni = build_result_shell(lists.union_faces))) return std::nullopt;
  timer.lap("sew_prep");

  PipelineShells out;
  if (want_inter) {
    auto sewn = sew_shell(std::move(*inter), imprinted, tol);
    if (!sewn) return std::nullopt;
    out.intersection = std::move(*sewn);
  }
  if (want_uni) {
    auto sewn = sew_shell(std::move(*uni), imprinted, tol);
    if (!sewn) return std::nullopt;
    out.union_shell = std::move(*sewn);
  }
  timer.lap("sew");
  return out;
}

// Operands on spheres that lie apart or one inside the other: each
// operand's faces whole, inside or outside the other as the spheres tell,
// assembled in the classification's order (the first operand's faces
// first in each list).
std::optional<PipelineShells> sphere_operands_shells(std::span<const topology::Face> first,
                                                     std::span<const topology::Face> second,
                                                     const SphereOperandSides& sides, PipelineOutput output,
                                                     double tol, PhaseTimer& timer) {
  ResultFaceLists lists;
  for (const auto& [faces, inside] : {std::pair{first, sides.first_inside}, std::pair{second, sides.second_inside}}) {
    std::vector<BooleanFace> taken = boolean_faces(faces);
    std::vector<BooleanFace>& to = inside ? lists.intersection : lists.union_faces;
    to.insert(to.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  }
  cancel::check_cancelled();
  timer.lap("classify");
  return assembled_shells(lists, output, false, tol, timer);
}

// Operands on spheres that cross along a circle, each rebuilt about it:
// every face inside or outside the other as the spheres tell, assembled in
// the classification's order (the first operand's faces first in each
// list). The circle is exact, so neither meshes nor rays are needed.
// For each pair's records, whether the record goes into one face only
// (single_face 1) and repeats there a record of another pair, or an
// earlier one of its own, that goes into the same face: every point of
// its polyline lies within tau of the other's (polyline_covered_by), and
// not the other way round where that one comes later. Two faces sharing an
// edge along which a face of the other operand runs each give that edge
// for that face; one of them may give a piece of it only.
std::vector<std::vector<char>> repeated_along_boundary(std::span<const std::vector<IntersectionCurveRecord>> records,
                                                       std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                       double tau) {
  std::vector<std::vector<char>> out(records.size());
  struct Along {
    // The face it goes into: the operand (0 first, 1 second) and index.
    std::pair<int, std::size_t> face;
    std::size_t k = 0;
    std::size_t r = 0;
    core::Point3 lo;
    core::Point3 hi;
  };
  std::vector<Along> along;
  for (std::size_t k = 0; k < records.size(); ++k) {
    out[k].assign(records[k].size(), 0);
    for (std::size_t r = 0; r < records[k].size(); ++r) {
      const IntersectionCurveRecord& record = records[k][r];
      if (record.single_face != 1 || record.polyline.size() < 2) continue;
      const bool first = record.face_selector != 0;
      Along x{{first ? 0 : 1, first ? pairs[k].first : pairs[k].second}, k, r, record.polyline.front(),
              record.polyline.front()};
      for (const core::Point3& p : record.polyline) {
        x.lo = {std::min(x.lo.x, p.x), std::min(x.lo.y, p.y), std::min(x.lo.z, p.z)};
        x.hi = {std::max(x.hi.x, p.x), std::max(x.hi.y, p.y), std::max(x.hi.z, p.z)};
      }
      along.push_back(x);
    }
  }
  // In insertion order within each face (pair ascending, then the pair's
  // own order).
  std::stable_sort(along.begin(), along.end(), [](const Along& x, const Along& y) { return x.face < y.face; });
  const auto inside = [&](const Along& x, const Along& y) {
    return x.lo.x >= y.lo.x - tau && x.lo.y >= y.lo.y - tau && x.lo.z >= y.lo.z - tau && x.hi.x <= y.hi.x + tau &&
           x.hi.y <= y.hi.y + tau && x.hi.z <= y.hi.z + tau;
  };
  for (std::size_t begin = 0; begin < along.size();) {
    std::size_t end = begin;
    while (end < along.size() && along[end].face == along[begin].face) ++end;
    for (std::size_t i = begin; i < end; ++i) {
      const auto& p = records[along[i].k][along[i].r].polyline;
      for (std::size_t j = begin; j < end; ++j) {
        if (j == i || !inside(along[i], along[j])) continue;
        const auto& q = records[along[j].k][along[j].r].polyline;
        if (!polyline_covered_by(q, p, tau)) continue;
        // Each covers the other: the earlier one goes in, as before.
        if (j > i && polyline_covered_by(p, q, tau)) continue;
        out[along[i].k][along[i].r] = 1;
        break;
      }
    }
    begin = end;
  }
  return out;
}

std::optional<PipelineShells> meeting_spheres_shells(const MeetingSphereFaces& meeting, PipelineOutput output,
                                                     double tol, PhaseTimer& timer) {
  ResultFaceLists lists;
  for (const auto& [faces, to] : {std::pair{&meeting.first_inside, &lists.intersection},
                                  std::pair{&meeting.second_inside, &lists.intersection},
                                  std::pair{&meeting.first_outside, &lists.union_faces},
                                  std::pair{&meeting.second_outside, &lists.union_faces}}) {
    std::vector<BooleanFace> taken = boolean_faces(*faces);
    to->insert(to->end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  }
  cancel::check_cancelled();
  timer.lap("classify");
  return assembled_shells(lists, output, false, tol, timer);
}

}  // namespace

std::optional<PipelineShells> boolean_pipeline(std::span<const topology::Face> first_input,
                                               std::span<const topology::Face> second_input, double run_tol,
                                               PipelineOutput output, MeshGrading grading, double magnification,
                                               core::Point3 origin) {
  if (!(run_tol > 0.0)) return std::nullopt;
  // A tolerance chosen for the model's size is bounded by its smallest curved
  // edge: a small hole is meshed, divided and matched at its own size.
  const double tol = feature_bounded_tolerance(first_input, second_input, run_tol);
  // Every projection of the run onto a NURBS surface shares its presearch grid.
  const geometry::PresearchCacheScope presearch_cache;
  PhaseTimer timer(ladder_trace_enabled());
  std::optional<CoplanarSplit> coplanar = split_coplanar_faces(first_input, second_input, tol);
  const bool imprinted = coplanar.has_value();
  if (imprinted) ++boolean_counters().imprinted;
  const std::span<const topology::Face> first = imprinted ? std::span<const topology::Face>(coplanar->first)
                                                          : first_input;
  const std::span<const topology::Face> second = imprinted ? std::span<const topology::Face>(coplanar->second)
                                                           : second_input;
  const std::optional<cancel::CancelToken> token = cancel::current_cancel_token();
  cancel::check_cancelled();
  timer.lap("imprint");

  // Operands whose coarse meshes lie apart by more than both meshes' bounds
  // and twice the pair tolerance do not meet: no face pair can find a
  // curve, and the classification (its rays and its on-surface reach, two
  // run tolerances) reads the coarse meshes as it would the fine ones. Only
  // where that is not proved are the operands meshed at the run's
  // tolerance. Operands split along a common plane touch there. The proof
  // is tried only where one operand is made wholly of faces whose fine
  // meshes grow with their area over the tolerance (spheres, tori,
  // surfaces of revolution and splines: those a near region grades), a
  // ball or a ring, whose fine meshes dwarf the coarse ones; planes,
  // cylinders and cones take little more at the run's tolerance than at the
  // coarse one, and a tool cutting a body of mostly such faces, which it
  // meets, would pay for the coarse meshes of both on every cut.
  const double tau = kTauFactor[imprinted ? 1 : 0] * tol;
  const double sheet_scale = faces_scale(first, second);
  // Operands on spheres that lie apart or nested need neither meshes nor
  // rays: the centres and radii say where each operand's faces lie.
  if (!imprinted) {
    if (const auto sides = sphere_operand_sides(first, second, sheet_scale, kApartTaus * tau)) {
      return sphere_operands_shells(first, second, *sides, output, tol, timer);
    }
    if (const auto meeting = split_meeting_spheres(first, second, sheet_scale, kApartTaus * tau)) {
      return meeting_spheres_shells(*meeting, output, tol, timer);
    }
  }
  const bool try_apart = !imprinted && (wholly_gradable(first) || wholly_gradable(second));
  // Imprinted operands touch where they were split, and are never apart.
  // Where they were split on one sphere or torus, the faces of each on it
  // lie within the box of the other's and no box grades them: their faces
  // that a near region grades are graded face by face, on coarse meshes of
  // both, as a wholly gradable operand's are. Two pieces of one ball are
  // then fine only along the bands where the other piece's planes cross
  // their sphere (seed 50594 of the pieces: 3.3 million polygons at its
  // rung of 6.3e-6, 335,000 so). Other imprinted runs would pay for the
  // coarse meshes of both on every cut.
  const bool grade_imprinted = imprinted && share_graded_surface(first, second, sheet_scale, tol);
  const GradedOperand graded = graded_operand(first, second, grading);
  const double coarse_tol = kApartProofTolerances * tol;
  std::optional<CoarseMeshes> coarse = try_apart || grade_imprinted
                                           ? coarse_meshes(first, second, graded, coarse_tol, kApartTaus * tau)
                                           : std::nullopt;
  const bool operands_apart = try_apart && coarse && coarse->apart;
  cancel::check_cancelled();

  // Where an operand's meshing can be graded, it waits for the other
  // operand's meshes, whose box it is graded by.
  std::vector<MeshedFace> meshed_a;
  std::vector<MeshedFace> meshed_b;
  OperandFaceRegions regions_a;
  OperandFaceRegions regions_b;
  std::vector<FaceBox> boxes_a;
  std::vector<FaceBox> boxes_b;
  if (operands_apart) {
    meshed_a = std::move(coarse->first);
    meshed_b = std::move(coarse->second);
    boxes_a = face_boxes(meshed_a);
    boxes_b = face_boxes(meshed_b);
  }
  const double margin = kApartTaus * tau;
  // The operand graded by the other's box gets that region on every face it
  // grades; any other face of it, and every face of the other operand where
  // coarse meshes were made, is graded face by face by the other's faces and
  // surfaces (a ring and a ball about as large: the ball's box holds the
  // whole ring). Neither takes a face as apart: the graded operand's coarse
  // meshes stray by the box's far tolerance, and the other's final meshes
  // are graded too.
  const auto box_or_own = [&](std::span<const topology::Face> faces, const std::optional<meshing::NearRegion>& box,
                              const OperandFaceRegions& own) -> FaceRegions {
    if (!own.regions || !box) return own.regions;
    const meshing::TessellationParams params = boolean_params(tol, box);
    auto out = std::make_shared<std::vector<std::optional<meshing::NearRegion>>>(*own.regions);
    for (std::size_t i = 0; i < faces.size() && i < out->size(); ++i) {
      const bool graded_by_box = faces[i].surface_cell.with(
          [&](const geometry::Surface& s) { return meshing::grading_region(s, params).has_value(); });
      if (graded_by_box) (*out)[i] = box;
    }
    return out;
  };
  // How far each operand's coarse meshes stray: the graded one's were
  // graded by the box of the other's (coarse_meshes).
  const auto coarse_bound = [&](bool of_first) {
    if (!coarse || graded != (of_first ? GradedOperand::First : GradedOperand::Second)) return coarse_tol;
    const std::optional<meshing::NearRegion> box =
        near_region(face_boxes(of_first ? coarse->second : coarse->first), coarse_tol);
    return box ? std::max(coarse_tol, box->far_chord_tolerance) : coarse_tol;
  };
  const auto graded_regions = [&](bool of_first) {
    const std::span<const topology::Face> faces = of_first ? first : second;
    if (!coarse || !(grade_imprinted ? gradable(faces) : wholly_gradable(faces))) return OperandFaceRegions{};
    const CoarseBounds bounds{coarse_bound(of_first), coarse_bound(!of_first), false};
    return of_first ? operand_face_regions(coarse->first, coarse->second, first, second, sheet_scale, coarse_tol,
                                           bounds, tol, margin)
                    : operand_face_regions(coarse->second, coarse->first, second, first, sheet_scale, coarse_tol,
                                           bounds, tol, margin);
  };
  switch (operands_apart ? GradedOperand::Apart : graded) {
    case GradedOperand::Apart:
      break;
    case GradedOperand::Second: {
      regions_a = graded_regions(true);
      regions_b = graded_regions(false);
      meshed_a = tessellate_faces_best_of_two(first, tol, std::nullopt, regions_a.regions);
      boxes_a = face_boxes(meshed_a);
      cancel::check_cancelled();
      const std::optional<meshing::NearRegion> box = near_region(boxes_a, tol);
      meshed_b = tessellate_faces_best_of_two(second, tol, box, box_or_own(second, box, regions_b));
      boxes_b = face_boxes(meshed_b);
      break;
    }
    case GradedOperand::First: {
      regions_a = graded_regions(true);
      regions_b = graded_regions(false);
      meshed_b = tessellate_faces_best_of_two(second, tol, std::nullopt, regions_b.regions);
      boxes_b = face_boxes(meshed_b);
      cancel::check_cancelled();
      const std::optional<meshing::NearRegion> box = near_region(boxes_b, tol);
      meshed_a = tessellate_faces_best_of_two(first, tol, box, box_or_own(first, box, regions_a));
      boxes_a = face_boxes(meshed_a);
      break;
    }
    case GradedOperand::None:
      // Neither operand is graded by the other's box; faces of the first
      // are meshed finely only near the second's faces, those that lie
      // apart from it coarsely within their edges (a curved body cut by a
      // planar tool: the body's faces away from the tool, and the parts of
      // the others away from its faces).
      if (coarse && wholly_gradable(first)) {
        regions_a = operand_face_regions(coarse->first, coarse->second, first, second, sheet_scale, coarse_tol,
                                         {coarse_tol, coarse_tol, true}, tol, margin);
      }
      std::tie(meshed_a, meshed_b) =
          pool::join([&] { return tessellate_faces_best_of_two(first, tol, std::nullopt, regions_a.regions); },
                     [&] { return tessellate_faces_best_of_two(second, tol, std::nullopt); });
      boxes_a = face_boxes(meshed_a);
      boxes_b = face_boxes(meshed_b);
      break;
  }
  // A cancelled run's split faces, meshes and records are freed in the
  // background: those of a plate with thousands of holes take a good part of
  // a second to free.
  const cancel::ReleaseOnCancel release_meshes(coplanar, meshed_a, meshed_b);
  cancel::check_cancelled();
  timer.lap("mesh");

  // The records and stores of operands of tens of thousands of faces take a
  // good part of a second each: the token is read between them.
  std::vector<BooleanFace> faces_a = boolean_faces(first);
  cancel::check_cancelled();
  std::vector<BooleanFace> faces_b = boolean_faces(second);
  const cancel::ReleaseOnCancel release_faces(faces_a, faces_b);
  cancel::check_cancelled();
  PhaseTimer ls_timer(ladder_trace_enabled());
  GeometricStore geometric_a = build_geometric_store(faces_a);
  GeometricStore geometric_b = build_geometric_store(faces_b);
  cancel::check_cancelled();
  PolygonStore polygon_a = build_polygon_store(meshed_a);
  PolygonStore polygon_b = build_polygon_store(meshed_b);
  const cancel::ReleaseOnCancel release_stores(geometric_a, geometric_b, polygon_a, polygon_b);
  cancel::check_cancelled();
  std::vector<std::optional<FacePlane>> planes_a;
  std::vector<std::optional<FacePlane>> planes_b;
  for (const BooleanFace& f : faces_a) planes_a.push_back(face_plane(f.surface_cell, f.orientation));
  for (const BooleanFace& f : faces_b) planes_b.push_back(face_plane(f.surface_cell, f.orientation));

  // Curved faces of both operands on one cylinder, cone or sphere never form
  // a pair either (the imprint split them against each other); their sheets
  // are asked for only where the boxes of two curved faces meet.
  CurvedSheets curved_a(first);
  CurvedSheets curved_b(second);
  // The reach of a cylinder's or sphere's face mesh about its axis or
  // centre, read the first time a planar face of the other operand is
  // tried against it.
  std::vector<std::optional<std::optional<RadialReach>>> reach_a(meshed_a.size());
  std::vector<std::optional<std::optional<RadialReach>>> reach_b(meshed_b.size());
  const auto own_reach = [](std::vector<std::optional<std::optional<RadialReach>>>& reach,
                            const std::vector<MeshedFace>& meshed, std::size_t i,
                            const FaceSheet& sheet) -> const std::optional<RadialReach>& {
    if (!reach.at(i)) reach[i] = own_radial_reach(meshed.at(i), sheet);
    return *reach[i];
  };
  // A planar face's triangles over a grid in its plane, built the first
  // time the face is tried against a cylinder or sphere of the other
  // operand (a plate's face against each tool's side).
  std::vector<std::optional<std::optional<PlanarMeshIndex>>> plane_index_a(meshed_a.size());
  std::vector<std::optional<std::optional<PlanarMeshIndex>>> plane_index_b(meshed_b.size());
  const auto plane_index = [](std::vector<std::optional<std::optional<PlanarMeshIndex>>>& index,
                              const std::vector<MeshedFace>& meshed, std::size_t i,
                              const FacePlane& plane) -> const PlanarMeshIndex* {
    if (!index.at(i)) index[i] = PlanarMeshIndex::of(meshed.at(i), plane);
    return *index[i] ? &**index[i] : nullptr;
  };
  // Curved faces whose meshes lie apart find no curve, and neither do a
  // planar face and a curved one apart about the curved one's axis or
  // centre: they are not run.
  // They are counted as pairs, so that the ladder predicts its rungs from
  // the same counts.
  std::vector<std::pair<std::size_t, std::size_t>> apart;
  // Which faces lie on spheres: only those may pair with a planar face by
  // their closed forms where their boxes do not meet.
  const auto on_spheres = [](std::span<const topology::Face> faces) {
    std::vector<char> out;
    out.reserve(faces.size());
    for (const topology::Face& f : faces) {
      out.push_back(f.surface_cell.with([](const geometry::Surface& s) {
        return std::holds_alternative<geometry::SphericalSurface>(s);
      }) ? 1 : 0);
    }
    return out;
  };
  const std::vector<char> on_sphere_a = on_spheres(first);
  const std::vector<char> on_sphere_b = on_spheres(second);
  // A face the imprint found covered by a partner of the other operand
  // (a known status) meets that operand's faces only along its boundary and
  // theirs: its partner is a face of their own solid, which meets them only
  // at its edges. Its pairs find no curve to insert. The imprint took the
  // face and its partner for one within the tolerance; a curve of its own
  // surface read again against a face beside the partner splits that face
  // along the partner's edge at the faces' gap, a strip the imprint never
  // made (pieces of one ball whose boxes' sides stand 2.1e-5 apart across
  // it: the one box's side cut a strip 1.7e-4 wide from the other piece's
  // sphere at a tolerance of 2e-3 on the normalised copy, and its end there
  // joined the rim's vertex across the gap by a spike, a wire the union's
  // faces refused).
  const auto covered = [](std::span<const topology::Face> faces, const KnownStatusMap* status) {
    std::vector<char> out(faces.size(), 0);
    if (status == nullptr) return out;
    for (std::size_t i = 0; i < faces.size(); ++i) out[i] = status->contains(faces[i].identity()) ? 1 : 0;
    return out;
  };
  const std::vector<char> covered_a = covered(first, imprinted ? &coplanar->first_status : nullptr);
  const std::vector<char> covered_b = covered(second, imprinted ? &coplanar->second_status : nullptr);
  cancel::check_cancelled();
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  const std::size_t paired_faces_a = operands_apart ? 0 : boxes_a.size();
  for (std::size_t a = 0; a < paired_faces_a; ++a) {
    cancel::check_cancelled();  // every face of one operand against every face of the other
    for (std::size_t b = 0; b < boxes_b.size(); ++b) {
      if ((a < covered_a.size() && covered_a[a] != 0) || (b < covered_b.size() && covered_b[b] != 0)) continue;
      const auto pa = a < planes_a.size() ? planes_a[a] : std::nullopt;
      const auto pb = b < planes_b.size() ? planes_b[b] : std::nullopt;
      if (!face_pair_prefilter(boxes_a[a], boxes_b[b], pa, pb, tol)) {
        // A planar face and a spherical one pair where their surfaces' circle
        // comes within both boxes, though the sphere's mesh may not.
        bool crossing = false;
        if (pa && !pb && b < on_sphere_b.size() && on_sphere_b[b] != 0) {
          const auto& sb = curved_b.sheet(b, sheet_scale);
          crossing = sb && plane_sphere_circle_in_boxes(*pa, boxes_a[a], *sb, boxes_b[b], tol);
        } else if (pb && !pa && a < on_sphere_a.size() && on_sphere_a[a] != 0) {
          const auto& sa = curved_a.sheet(a, sheet_scale);
          crossing = sa && plane_sphere_circle_in_boxes(*pb, boxes_b[b], *sa, boxes_a[a], tol);
        }
        if (!crossing) continue;
      }
      if (a < regions_a.apart.size() && regions_a.apart[a] != 0) {
        apart.emplace_back(a, b);
        continue;
      }
      if (pa && pb && a < first.size() && b < second.size() && faces_within_planes(first[a], *pa, second[b], *pb, tol)) {
        continue;
      }
      if (!pa && !pb) {
        const auto& sa = curved_a.sheet(a, sheet_scale);
        const auto& sb = sa ? curved_b.sheet(b, sheet_scale) : sa;
        if (sa && sb && same_sheet(*sa, *sb, tol)) continue;
        if (sa && sb && sheets_nested(*sa, *sb, kNestedApartTols * tol) &&
            meshes_apart(meshed_a.at(a), *sa, meshed_b.at(b), *sb, kNestedApartTols * tol,
                         optional_pointer(own_reach(reach_a, meshed_a, a, *sa)),
                         optional_pointer(own_reach(reach_b, meshed_b, b, *sb)))) {
          apart.emplace_back(a, b);
          continue;
        }
      } else if (!pa && a < first.size()) {
        const auto& sa = curved_a.sheet(a, sheet_scale);
        const auto& reach = sa ? own_reach(reach_a, meshed_a, a, *sa) : std::nullopt;
        if (reach && plane_mesh_apart(meshed_b.at(b), *sa, *reach, kApartTaus * tau,
                                      plane_index(plane_index_b, meshed_b, b, *pb))) {
          apart.emplace_back(a, b);
          continue;
        }
      } else if (!pb && b < second.size()) {
        const auto& sb = curved_b.sheet(b, sheet_scale);
        const auto& reach = sb ? own_reach(reach_b, meshed_b, b, *sb) : std::nullopt;
        if (reach && plane_mesh_apart(meshed_a.at(a), *sb, *reach, kApartTaus * tau,
                                      plane_index(plane_index_a, meshed_a, a, *pa))) {
          apart.emplace_back(a, b);
          continue;
        }
      }
      pairs.emplace_back(a, b);
    }
  }
  const auto counts_a = face_polygon_counts(meshed_a);
  const auto counts_b = face_polygon_counts(meshed_b);
  BooleanCounters& counters = boolean_counters();
  for (const std::uint64_t n : counts_a) counters.polygons += n;
  for (const std::uint64_t n : counts_b) counters.polygons += n;
  counters.pairs += pairs.size() + apart.size();
  for (const auto& [a, b] : pairs) counters.pair_polygons += counts_a[a] + counts_b[b];
  for (const auto& [a, b] : apart) counters.pair_polygons += counts_a[a] + counts_b[b];
  ls_timer.lap("ls.prefilter");

  // Every face in a pair read once (its mesh and boundary, and its sweep
  // sides where some pair of it may sweep) for all the pairs it is in.
  cancel::check_cancelled();
  const PreparedOperands prepared =
      prepare_pair_faces(FacePairInputs{meshed_a, meshed_b, faces_a, faces_b, tau, true, {}, {}, magnification}, pairs);
  cancel::check_cancelled();
  const FacePairInputs inputs{meshed_a,       meshed_b,        faces_a,      faces_b, tau,   true,
                              prepared.first, prepared.second, magnification, false, origin};
  // Each pair checks the token first: the pairs of many tools take seconds
  // on one worker, and a pair's own work does not check it.
  auto records = pool::parallel_try_map_index(pairs.size(), [&](std::size_t k) {
    cancel::check_cancelled();
    return face_pair_curves(inputs, pairs[k].first, pairs[k].second, prepared.starts.at(k));
  });
  if (!records) return std::nullopt;
  // A planar face grazing a cylinder's side crosses it along its boundary
  // where the meshes meet along the edge; where no pair's curves run along
  // that line, the pair takes it in closed form (the run goes on without
  // where that fails, as before).
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (!grazing_boundary_line_uncut(inputs, pairs[k].first, pairs[k].second, *records)) continue;
    FacePairInputs asking = inputs;
    asking.boundary_lines = true;
    if (auto taken = face_pair_curves(asking, pairs[k].first, pairs[k].second, prepared.starts.at(k))) {
      (*records)[k] = std::move(*taken);
    }
  }
  hand_over_stretches(*records, pairs, tau);
  share_three_plane_ends(*records, pairs, faces_a, faces_b, kThreePlaneReach * tau);
  share_unsure_ends(*records, pairs);
  ls_timer.lap("ls.curves(par)");
  std::size_t curves = 0;
  for (const auto& r : *records) curves += r.size();
  boolean_counters().curves += curves;
  if (ladder_trace_enabled()) {
    std::fputs(fmt::format("PHASE ls.pairs {} curves {}\n", pairs.size(), curves).c_str(), stderr);
  }

  // The ends of the curves each pair traced, by pair ascending (a stable
  // sort keeps each pair's in the order of its records).
  std::vector<TracedEnd> traced;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    for (const IntersectionCurveRecord& r : (*records)[k]) {
      if (r.curve.leader.points.empty()) continue;
      traced.push_back(TracedEnd{pairs[k], r.curve.leader.points.front()});
      traced.push_back(TracedEnd{pairs[k], r.curve.leader.points.back()});
    }
  }
  std::stable_sort(traced.begin(), traced.end(),
                   [](const TracedEnd& a, const TracedEnd& b) { return a.faces < b.faces; });
  CoincidentPolylines coincident_a(faces_a.size());
  CoincidentPolylines coincident_b(faces_b.size());
  VertexFaceIndex vertex_faces_a(geometric_a, polygon_a);
  VertexFaceIndex vertex_faces_b(geometric_b, polygon_b);
  cancel::check_cancelled();
  LoopBoxIndex loop_boxes_a(polygon_a.size());
  LoopBoxIndex loop_boxes_b(polygon_b.size());
  // The curves that run along the other face's boundary go in first, all of
  // them, then the crossings: such a curve splits that boundary where its
  // ends lie beside it (within the run's tolerance), and a crossing ending
  // there meets the split vertex. A crossing inserted before it left its end
  // inside the face beside the boundary, which the later curve met while the
  // boundary stayed whole, and the sliver between the faces stayed open.
  // Of those, a curve going into one face only that repeats one going
  // into the same face goes in after it (repeated_along_boundary): the
  // insertion keeps the first of them and takes the one it covers for a
  // repeat, whichever pair gave which. Inserted first, a piece of a cone's
  // meridian (a side face's pair with a box face through the axis, where
  // the box's edge holds the apex) stayed in the box face beside the whole
  // meridian the next side face's pair put in after it, and every rung's
  // shell was open.
  const std::vector<std::vector<char>> repeats = repeated_along_boundary(*records, pairs, tau);
  // The passes: along a boundary and repeating no other, along a boundary
  // repeating another, crossings.
  for (const int pass : {0, 1, 2}) {
    const bool along_boundary = pass < 2;
    const auto in_pass = [&](std::size_t k, std::size_t r) {
      const IntersectionCurveRecord& record = (*records)[k][r];
      if ((record.single_face != 0) != along_boundary) return false;
      return !along_boundary || (repeats[k][r] != 0) == (pass == 1);
    };
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const auto [a, b] = pairs[k];
      const auto& curves = (*records)[k];
      bool any = false;
      for (std::size_t r = 0; r < curves.size() && !any; ++r) any = in_pass(k, r);
      if (!any) continue;
      const geometry::Surface sa = faces_a.at(a).surface();
      const geometry::Surface sb = faces_b.at(b).surface();
      for (std::size_t r = 0; r < (*records)[k].size(); ++r) {
        if (!in_pass(k, r)) continue;
        IntersectionCurveRecord& record = (*records)[k][r];
        cancel::check_cancelled();  // one after another on this thread: the curves of many tools
        FacePairInsertion pair{sa,
                               faces_a[a].orientation,
                               sb,
                               faces_b[b].orientation,
                               OperandLoops{geometric_a, polygon_a, faces_a, coincident_a, vertex_faces_a,
                                            &loop_boxes_a},
                               OperandLoops{geometric_b, polygon_b, faces_b, coincident_b, vertex_faces_b,
                                            &loop_boxes_b},
                               a,
                               b,
                               tau,
                               magnification,
                               traced};
        if (!insert_intersection_curve(std::move(record), pair)) return std::nullopt;
      }
    }
  }
  ls_timer.lap("ls.insert(serial)");
  polygon_a.clear();
  polygon_b.clear();
  timer.lap("loops_store");

  const auto edges = edge_polyline_candidates(geometric_a, faces_a.size(), geometric_b, faces_b.size());
  const std::optional<EdgePolylineMap> polylines = edge_polyline_map(edges, tol, token);
  timer.lap("edge_polylines");
  cancel::check_cancelled();
  if (!polylines) return std::nullopt;

  auto [divided_a, divided_b] = divide_operands_in_parallel({faces_a, &geometric_a, &*polylines, tol},
                                                            {faces_b, &geometric_b, &*polylines, tol}, token);
  if (!divided_a || !divided_b) return std::nullopt;
  for (const FacesClassification* d : {&*divided_a, &*divided_b}) {
    std::vector<core::Point3>& corners = boolean_counters().dropped_corners;
    corners.insert(corners.end(), d->dropped_known_corners.begin(), d->dropped_known_corners.end());
  }
  cancel::check_cancelled();
  std::vector<TakenFace> pieces_a;
  std::vector<TakenFace> pieces_b;
  if (imprinted) {
    // The coplanar statuses, moved from the arranged faces to their Boolean
    // faces (index for index), take the covered pieces out of the division.
    const auto taken = [](std::span<const topology::Face> replaced, const std::vector<BooleanFace>& faces,
                          const KnownStatusMap& status, FacesClassification& divided) {
      KnownStatusMap known;
      const std::size_t n = std::min(replaced.size(), faces.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (const auto it = status.find(replaced[i].identity()); it != status.end()) {
          set_face_status(known, faces[i].identity(), it->second);
        }
      }
      return take_known_faces(divided, known);
    };
    pieces_a = taken(first, faces_a, coplanar->first_status, *divided_a);
    pieces_b = taken(second, faces_b, coplanar->second_status, *divided_b);
  }
  timer.lap("divide");

  auto lists = classify_and_assemble({&*divided_a, faces_a, meshed_a, std::move(pieces_a)},
                                     {&*divided_b, faces_b, meshed_b, std::move(pieces_b)}, tol, tau);
  if (!lists) return std::nullopt;
  timer.lap("classify");
  return assembled_shells(*lists, output, imprinted, tol, timer);
}

std::expected<topology::Solid, BooleanError> pipeline_union(double tol, const topology::Solid& a,
                                                            const topology::Solid& b, double magnification,
                                                            core::Point3 origin) {
  return run_entry(tol, a, b.boundaries, true, MeshGrading::SecondOperand, magnification, origin);
}

std::expected<topology::Solid, BooleanError> pipeline_intersect(double tol, const topology::Solid& a,
                                                                const topology::Solid& b, double magnification,
                                                                core::Point3 origin) {
  return run_entry(tol, a, b.boundaries, false, MeshGrading::LargerOperand, magnification, origin);
}

std::expected<topology::Solid, BooleanError> pipeline_cut(double tol, const topology::Solid& a,
                                                          const topology::Solid& b, double magnification,
                                                          core::Point3 origin) {
  std::vector<topology::Shell> complement = clone_shells(b.boundaries);
  const cancel::ReleaseOnCancel release(complement);
  for (topology::Shell& s : complement) {
    for (topology::Face& f : s.faces) f.orientation = !f.orientation;
  }
  return run_entry(tol, a, complement, false, MeshGrading::SecondOperand, magnification, origin);
}

std::vector<topology::Shell> clone_shells(std::span<const topology::Shell> shells) {
  return std::vector<topology::Shell>(shells.begin(), shells.end());
}

std::vector<Rung> ladder_rungs(std::span<const double> table_a, std::span<const double> table_b, double size) {
  std::vector<Rung> out;
  std::size_t next_b = 0;
  for (const double a : table_a) {
    out.push_back({1, a});
    if (next_b < table_b.size()) out.push_back({0, table_b[next_b++] * size});
  }
  return out;
}

}  // namespace lv::boolean
