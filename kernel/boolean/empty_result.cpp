#include "kernel/boolean/empty_result.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/vote_index.hpp"
#include "kernel/boolean/apart_operands.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

using core::Point3;

// Directions (plane normals, up to sign) and sphere centres of the other
// operand taken at most; a cylinder's line of deepest points is sampled at
// this many steps along the face.
constexpr std::size_t kDeepDirections = 64;
constexpr int kCylinderSteps = 16;
constexpr double kSameDirection = 1e-9;
// Points of each face of a result that are classified at most.
constexpr std::size_t kResultFaceSamples = 256;

struct Box {
  Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
  Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};

  void add(Point3 p, double margin) {
    lo = {std::min(lo.x, p.x - margin), std::min(lo.y, p.y - margin), std::min(lo.z, p.z - margin)};
    hi = {std::max(hi.x, p.x + margin), std::max(hi.y, p.y + margin), std::max(hi.z, p.z + margin)};
  }
  [[nodiscard]] bool holds(Point3 p, double margin = 0.0) const {
    return p.x >= lo.x - margin && p.x <= hi.x + margin && p.y >= lo.y - margin && p.y <= hi.y + margin &&
           p.z >= lo.z - margin && p.z <= hi.z + margin;
  }
  [[nodiscard]] bool meets(const Box& o) const {
    return lo.x <= o.hi.x && o.lo.x <= hi.x && lo.y <= o.hi.y && o.lo.y <= hi.y && lo.z <= o.hi.z && o.lo.z <= hi.z;
  }
};

// One face's triangles with the distance within which a point may lie on
// the face itself, and their box grown by it; a sphere's or cylinder's
// signature, or a plane's normal.
struct Patch {
  double allowance = 0.0;
  Box box;
  std::vector<Triangle> triangles;
  FaceSignature signature;
  std::optional<core::Vector3> normal;
  // A point of a planar face's plane (a corner of its triangles).
  Point3 plane_point;
};

// An operand as the check sees it: its face patches, all triangles for the
// ray votes, its box, and points of its surface to classify: exact ones
// (its vertices and its mesh corners) and the centres of its planar
// triangles with their outward normals, to be pushed off the surface.
struct Operand {
  std::vector<Patch> patches;
  std::vector<Triangle> triangles;
  Box box;
  std::vector<Point3> surface_points;
  std::vector<std::pair<Point3, core::Vector3>> planar_centres;
};

// Every n-th element, n chosen so that at most `limit` are kept.
template <class T>
std::vector<T> evenly(std::vector<T> all, std::size_t limit) {
  if (all.size() <= limit) return all;
  const std::size_t stride = (all.size() + limit - 1) / limit;
  std::vector<T> out;
  for (std::size_t i = 0; i < all.size(); i += stride) out.push_back(all[i]);
  return out;
}

Operand operand(const topology::Solid& solid, double tol, double depth, double scale) {
  Operand out;
  std::vector<Point3> corners;
  std::vector<std::pair<Point3, core::Vector3>> centres;
  // A curved face's triangles are trusted beyond their own mesh's reach
  // from the surface (meshing::face_mesh_stray): no multiple of the
  // tolerance holds for every face's mesh.
  for (FaceTriangles& f : face_triangles(solid.boundaries, tol, true)) {
    if (f.triangles.empty()) continue;
    const bool planar = std::holds_alternative<geometry::Plane>(f.face.surface());
    Patch patch;
    patch.allowance = depth + (planar ? 0.0 : f.stray);
    if (planar) {
      if (const auto plane = face_plane(f.face.surface_cell, f.face.orientation)) patch.normal = plane->normal;
    } else {
      patch.signature = face_signature(f.face, scale);
      // Only the signatures of kinds with deepest points are kept.
      if (patch.signature.kind != SignatureKind::Sphere && patch.signature.kind != SignatureKind::Cylinder) {
        patch.signature.kind = SignatureKind::None;
      }
    }
    for (const Triangle& t : f.triangles) {
      for (const Point3& p : t) {
        patch.box.add(p, patch.allowance);
        corners.push_back(p);
      }
      const core::Vector3 n = core::cross(t[1] - t[0], t[2] - t[0]);
      if (planar && core::magnitude(n) > 0.0) {
        const core::Vector3 sum = core::to_vector(t[0]) + core::to_vector(t[1]) + core::to_vector(t[2]);
        centres.emplace_back(core::to_point(sum / 3.0), core::normalize(n));
      }
    }
    out.box.add(patch.box.lo, 0.0);
    out.box.add(patch.box.hi, 0.0);
    out.triangles.insert(out.triangles.end(), f.triangles.begin(), f.triangles.end());
    patch.plane_point = f.triangles.front()[0];
    patch.triangles = std::move(f.triangles);
    out.patches.push_back(std::move(patch));
  }
  // Every vertex of the operand first (where thin overlaps show), then the
  // mesh corners evenly up to the limit.
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) out.surface_points.push_back(edge.front().point());
      }
    }
  }
  std::sort(out.surface_points.begin(), out.surface_points.end(),
            [](Point3 p, Point3 q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); });
  out.surface_points.erase(std::unique(out.surface_points.begin(), out.surface_points.end()),
                           out.surface_points.end());
  out.surface_points = evenly(std::move(out.surface_points), kEmptyCheckSamples);
  for (const Point3& p : evenly(std::move(corners), kEmptyCheckSamples - out.surface_points.size())) {
    out.surface_points.push_back(p);
  }
  out.planar_centres = evenly(std::move(centres), kEmptyCheckSamples);
  return out;
}

// Whether p lies on the patch's face (within its allowance of its
// triangles).
bool on_patch(Point3 p, const Patch& patch) {
  if (!patch.box.holds(p)) return false;
  return std::any_of(patch.triangles.begin(), patch.triangles.end(), [&](const Triangle& t) {
    return core::distance(p, adapter::closest_point_on_triangle(p, t[0], t[1], t[2])) <= patch.allowance;
  });
}

// The points of x's sphere and cylinder faces that reach farthest across
// y's planes and into y's spheres, either way (a thin overlap of a curved
// face shows there, between the corners of its mesh): on a sphere the
// points c +- r n, on a cylinder its lines of such points sampled along the
// face. On a sphere that a plane of y crosses, also a ring of points
// around the deepest one, halfway as deep across the plane: the deepest
// point may lie on y's surface, where it tells nothing (a ball sunk 1e-3
// into a cube's top over the edge x = 10 reaches deepest at the side face
// x = 10, while its cap over the top lies in the cube). Only those on x's
// faces are kept: they are points of x's surface.
std::vector<Point3> deepest_points(const Operand& x, const Operand& y) {
  std::vector<core::Vector3> directions;
  std::vector<Point3> centres;
  for (const Patch& patch : y.patches) {
    if (patch.normal) {
      const bool seen = std::any_of(directions.begin(), directions.end(), [&](const core::Vector3& d) {
        return core::magnitude(core::cross(d, *patch.normal)) < kSameDirection;
      });
      if (!seen && directions.size() < kDeepDirections) directions.push_back(*patch.normal);
    } else if (patch.signature.kind == SignatureKind::Sphere && centres.size() < kDeepDirections) {
      centres.push_back({patch.signature.values[0], patch.signature.values[1], patch.signature.values[2]});
    }
  }
  // y's planes, each once (up to kDeepDirections).
  std::vector<std::pair<Point3, core::Vector3>> planes;
  for (const Patch& patch : y.patches) {
    if (!patch.normal || planes.size() >= kDeepDirections) continue;
    const bool seen = std::any_of(planes.begin(), planes.end(), [&](const auto& q) {
      return core::magnitude(core::cross(q.second, *patch.normal)) < kSameDirection &&
             std::abs(core::dot(patch.plane_point - q.first, q.second)) < kSameDirection;
    });
    if (!seen) planes.emplace_back(patch.plane_point, *patch.normal);
  }
  std::vector<Point3> out;
  for (const Patch& patch : x.patches) {
    const FaceSignature& s = patch.signature;
    if (s.kind == SignatureKind::None) continue;
    const Point3 origin{s.values[0], s.values[1], s.values[2]};
    std::vector<Point3> candidates;
    if (s.kind == SignatureKind::Sphere) {
      constexpr int kRingPoints = 8;
      const double r = s.values[3];
      for (const auto& [at, normal] : planes) {
        cancel::check_cancelled();
        const double over = core::dot(origin - at, normal);
        if (!(std::abs(over) < r)) continue;
        // The way across the plane from the centre, and the ring's angle
        // from it: r (1 - cos t) is half the cap's depth r - |over|.
        const core::Vector3 down = over > 0.0 ? -normal : normal;
        const double cos_t = 1.0 - 0.5 * (r - std::abs(over)) / r;
        const double sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
        const core::Vector3 seed = std::abs(down.x) <= std::abs(down.y) && std::abs(down.x) <= std::abs(down.z)
                                       ? core::Vector3{1, 0, 0}
                                   : std::abs(down.y) <= std::abs(down.z) ? core::Vector3{0, 1, 0}
                                                                          : core::Vector3{0, 0, 1};
        const core::Vector3 u = core::normalize(core::cross(down, seed));
        const core::Vector3 v = core::cross(down, u);
        for (int k = 0; k < kRingPoints; ++k) {
          const double phi = 2.0 * std::numbers::pi * k / kRingPoints;
          candidates.push_back(origin + (down * cos_t + (u * std::cos(phi) + v * std::sin(phi)) * sin_t) * r);
        }
      }
    }
    std::vector<core::Vector3> toward = directions;
    for (const Point3& c : centres) {
      if (core::distance(c, origin) > 0.0) toward.push_back(core::normalize(c - origin));
    }
    for (const core::Vector3& n : toward) {
      cancel::check_cancelled();
      if (s.kind == SignatureKind::Sphere) {
        candidates.push_back(origin + n * s.values[3]);
        candidates.push_back(origin - n * s.values[3]);
        continue;
      }
      const core::Vector3 axis{s.values[3], s.values[4], s.values[5]};
      const core::Vector3 across = n - axis * core::dot(n, axis);
      if (!(core::magnitude(across) > kSameDirection)) continue;
      const core::Vector3 side = core::normalize(across) * s.values[6];
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      for (const Triangle& t : patch.triangles) {
        for (const Point3& q : t) {
          lo = std::min(lo, core::dot(q - origin, axis));
          hi = std::max(hi, core::dot(q - origin, axis));
        }
      }
      for (int k = 0; k <= kCylinderSteps; ++k) {
        const Point3 on_axis = origin + axis * (lo + (hi - lo) * k / kCylinderSteps);
        candidates.push_back(on_axis + side);
        candidates.push_back(on_axis - side);
      }
    }
    for (const Point3& p : candidates) {
      if (on_patch(p, patch)) out.push_back(p);
    }
  }
  return out;
}

enum class Side { Near, Inside, Outside };

// Where p lies against the operand: near its surface (within a patch's
// allowance, and `own` more for a point of a mesh that strays that far from
// its own surface), or clearly inside or outside it; the votes taken over
// the index of y's triangles where there is one (it answers as the plain
// loop).
Side side_of(Point3 p, const Operand& y, const adapter::VoteIndex* index = nullptr, double own = 0.0) {
  if (!y.box.holds(p, own)) return Side::Outside;
  for (const Patch& patch : y.patches) {
    if (!patch.box.holds(p, own)) continue;
    for (const auto& [a, b, c] : patch.triangles) {
      if (core::distance(p, adapter::closest_point_on_triangle(p, a, b, c)) <= patch.allowance + own) {
        return Side::Near;
      }
    }
  }
  const bool inside = index != nullptr ? index->inside(p, adapter::kMaxVoteRays)
                                       : adapter::point_in_solid_votes(y.triangles, p, adapter::kMaxVoteRays);
  return inside ? Side::Inside : Side::Outside;
}

// One side of the region whose emptiness is asked: an operand, or for the
// tool of a cut what lies outside it.
struct Region {
  const Operand& operand;
  bool complement = false;
};

bool clearly_in(Point3 p, const Region& r) {
  const Side s = side_of(p, r.operand);
  return s != Side::Near && ((s == Side::Inside) != r.complement);
}

// Whether a point of x's boundary, or of its planar faces pushed into x by
// `push`, lies clearly in y: then x and y share material.
bool shares_material(const Region& x, const Region& y, double push) {
  const double inward = x.complement ? -push : push;
  for (const Point3& p : x.operand.surface_points) {
    cancel::check_cancelled();
    if (clearly_in(p, y)) return true;
  }
  for (const auto& [c, n] : x.operand.planar_centres) {
    cancel::check_cancelled();
    if (clearly_in(c - n * inward, y)) return true;
  }
  for (const Point3& p : deepest_points(x.operand, y.operand)) {
    cancel::check_cancelled();
    if (clearly_in(p, y)) return true;
  }
  return false;
}

}  // namespace

bool empty_result_possible(LadderOperation op, const topology::Solid& a, const topology::Solid& b, double touching) {
  const bool a_empty = a.boundaries.empty();
  const bool b_empty = b.boundaries.empty();
  if (op == LadderOperation::Union) return a_empty && b_empty;
  if (a_empty) return true;
  const bool cut = op == LadderOperation::Cut;
  if (b_empty) return !cut;
  const double scale = boolean_scale(a.boundaries, b.boundaries);
  const double tol = model_tessellation_tolerance(scale);
  const double depth = std::max(kEmptyCheckDepth * scale, touching);
  // Balls apart or one inside the other (one shell each): the centres and
  // radii say which surface lies inside which.
  if (a.boundaries.size() == 1 && b.boundaries.size() == 1) {
    if (const auto sides = sphere_operand_sides(a.boundaries[0].faces, b.boundaries[0].faces, scale, depth)) {
      return cut ? sides->first_inside && !sides->second_inside : !sides->first_inside && !sides->second_inside;
    }
  }
  const Operand oa = operand(a, tol, depth, scale);
  const Operand ob = operand(b, tol, depth, scale);
  // Without triangles nothing can be told: the empty answer stands as the
  // pipeline gave it.
  if (oa.triangles.empty() || ob.triangles.empty()) return true;
  if (!oa.box.meets(ob.box)) return !cut;
  // The region asked about: the body and the tool, or for a cut the body
  // and what lies outside the tool. Pushed off a plane by twice the depth,
  // a point lies clear of a partner face in the same plane.
  const Region x{oa, false};
  const Region y{ob, cut};
  const double push = 2.0 * depth;
  return !shares_material(x, y, push) && !shares_material(y, x, push);
}

namespace {

// The box of the sphere a surface lies on; none for other surfaces.
std::optional<api::BoundingBox> held_sphere_box(const geometry::Surface& s) {
  const auto sphere = surface_sphere(s);
  if (!sphere) return std::nullopt;
  const double r = sphere->radius;
  const Point3 c = sphere->centre;
  return api::BoundingBox{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
}

// The box that holds the solid whole (result_beyond_operand_boxes), or
// none. An intersection curve on a planar face counts where its other
// surface is a sphere or a plane.
std::optional<Box> holding_box(const topology::Solid& solid) {
  Box box;
  const auto add = [&](const api::BoundingBox& b) {
    box.add(b.min, 0.0);
    box.add(b.max, 0.0);
  };
  const auto add_control = [&](const auto& points) {
    for (const auto& p : points) {
      if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Point3>) {
        box.add(p, 0.0);
      } else {
        if (!(p.w > 0.0)) return false;
        box.add(Point3{p.x / p.w, p.y / p.w, p.z / p.w}, 0.0);
      }
    }
    return true;
  };
  const auto is_plane = [](const geometry::Surface& s) { return std::holds_alternative<geometry::Plane>(s); };
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) box.add(edge.front().point(), 0.0);
      }
      const bool planar = face.surface_cell.with(is_plane);
      if (!planar) {
        auto held = face.surface_cell.with(held_sphere_box);
        if (!held) held = face_control_box(face);
        if (!held) return std::nullopt;
        add(*held);
        continue;
      }
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          // Read in the cell: a curve is only summed, never kept.
          const bool known = edge.curve_cell.with([&](const geometry::Curve& c) {
            if (std::holds_alternative<geometry::Line>(c)) return true;  // its ends are the edge's vertices
            if (const auto* bs = std::get_if<geometry::BsplineCurve<Point3>>(&c)) {
              return add_control(bs->control_points);
            }
            if (const auto* nc = std::get_if<geometry::NurbsCurve>(&c)) return add_control(nc->control_points);
            const auto* ic = std::get_if<geometry::IntersectionCurve>(&c);
            if (ic == nullptr) return false;
            const geometry::Surface& s0 = ic->surface0.get();
            const geometry::Surface& s1 = ic->surface1.get();
            if (is_plane(s0) && is_plane(s1)) return true;  // a line: its ends are vertices
            const auto held = held_sphere_box(is_plane(s0) ? s1 : s0);
            if (held) add(*held);
            return held.has_value();
          });
          if (!known) return std::nullopt;
        }
      }
    }
  }
  if (!(box.lo.x <= box.hi.x) || !std::isfinite(box.lo.x + box.lo.y + box.lo.z + box.hi.x + box.hi.y + box.hi.z)) {
    return std::nullopt;
  }
  return box;
}

// Whether every vertex of the solid lies within the box by `margin`.
bool all_vertices_within(const topology::Solid& solid, const Box& box, double margin) {
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          if (!box.holds(edge.front().point(), margin)) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

OperandBoxes operand_holding_boxes(LadderOperation op, const topology::Solid& a, const topology::Solid& b) {
  const auto bounding = [](const std::optional<Box>& box) -> std::optional<api::BoundingBox> {
    if (!box) return std::nullopt;
    return api::BoundingBox{box->lo, box->hi};
  };
  OperandBoxes out;
  if (op == LadderOperation::Union) return out;
  out.a = bounding(holding_box(a));
  if (op != LadderOperation::Cut) out.b = bounding(holding_box(b));
  return out;
}

bool result_beyond_operand_boxes(LadderOperation op, const OperandBoxes& boxes, const topology::Solid& a,
                                 const topology::Solid& b, const topology::Solid& result, double margin) {
  if (op == LadderOperation::Union) {
    const auto held = holding_box(result);
    return held && !(all_vertices_within(a, *held, margin) && all_vertices_within(b, *held, margin));
  }
  const auto beyond = [&](const std::optional<api::BoundingBox>& box) {
    return box && !all_vertices_within(result, Box{box->min, box->max}, margin);
  };
  return beyond(boxes.a) || beyond(boxes.b);
}

bool result_beyond_operand_boxes(LadderOperation op, const topology::Solid& a, const topology::Solid& b,
                                 const topology::Solid& result, double margin) {
  return result_beyond_operand_boxes(op, operand_holding_boxes(op, a, b), a, b, result, margin);
}

std::optional<MisplacedPoint> misplaced_result_point(LadderOperation op, const topology::Solid& a,
                                                      const topology::Solid& b, const topology::Solid& result,
                                                      double band) {
  if (result.boundaries.empty() || a.boundaries.empty() || b.boundaries.empty()) return std::nullopt;
  const double scale = boolean_scale(a.boundaries, b.boundaries);
  const double tol = model_tessellation_tolerance(scale);
  const double depth = std::max(kEmptyCheckDepth * scale, band);
  const Operand oa = operand(a, tol, depth, scale);
  const Operand ob = operand(b, tol, depth, scale);
  // Without triangles nothing can be told.
  if (oa.triangles.empty() || ob.triangles.empty()) return std::nullopt;
  // The side of each operand a vertex off its boundary must lie on.
  const Side want_a = op == LadderOperation::Union ? Side::Outside : Side::Inside;
  const Side want_b = op == LadderOperation::Intersection ? Side::Inside : Side::Outside;
  // The points asked, each with how far it may stand off the result's own
  // surface (0 for a vertex).
  std::vector<std::pair<Point3, double>> points;
  std::vector<Point3> vertices;
  for (const topology::Shell& shell : result.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) vertices.push_back(edge.front().point());
      }
    }
  }
  std::sort(vertices.begin(), vertices.end(),
            [](Point3 p, Point3 q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); });
  vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
  for (const Point3& v : vertices) points.emplace_back(v, 0.0);
  // Then points inside the faces: the centres of their mesh triangles,
  // evenly up to kResultFaceSamples a face (a face of the wrong surface
  // between vertices on both, as a ball's cap kept beyond a box's side,
  // shows only there). A centre stands off its face by as far as the face's
  // mesh strays from it (meshing::face_mesh_stray): the band covers that
  // up to its width, the rest is the point's own.
  for (const FaceTriangles& f : face_triangles(result.boundaries, tol, true)) {
    std::vector<Point3> centres;
    centres.reserve(f.triangles.size());
    for (const Triangle& t : f.triangles) {
      centres.push_back(core::to_point((core::to_vector(t[0]) + core::to_vector(t[1]) + core::to_vector(t[2])) / 3.0));
    }
    const double own = std::max(0.0, f.stray - band);
    for (const Point3& c : evenly(std::move(centres), kResultFaceSamples)) points.emplace_back(c, own);
  }
  const adapter::VoteIndex index_a(oa.triangles, adapter::kMaxVoteRays);
  const adapter::VoteIndex index_b(ob.triangles, adapter::kMaxVoteRays);
  for (const auto& [p, own] : points) {
    cancel::check_cancelled();
    const Side sa = side_of(p, oa, &index_a, own);
    const Side sb = side_of(p, ob, &index_b, own);
    if (sa != Side::Near && sb != Side::Near) return MisplacedPoint{p, "off both operands' boundaries"};
    if (sa != Side::Near && sa != want_a) {
      return MisplacedPoint{p, want_a == Side::Inside ? "outside the first operand" : "inside the first operand"};
    }
    if (sb != Side::Near && sb != want_b) {
      return MisplacedPoint{p, want_b == Side::Inside ? "outside the second operand" : "inside the second operand"};
    }
  }
  return std::nullopt;
}

}  // namespace lv::boolean
