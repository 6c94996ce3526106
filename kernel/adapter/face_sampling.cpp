#include "kernel/adapter/face_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/vote_index.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/domain_projection.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/healing/loop_polylines.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Size scale floor.
constexpr double kMinSize = 0.001;

bool bounded(const geometry::ParameterRange& r) {
  using Kind = geometry::ParameterBound::Kind;
  return r.first.kind != Kind::Unbounded && r.second.kind != Kind::Unbounded;
}

double diagonal(const api::BoundingBox& box) { return core::distance(box.min, box.max); }

// A running [min, max] range that is empty until its first value.
struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double x) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  // Whether add(x) would leave the range as it is.
  bool holds(double x) const { return lo <= x && x <= hi; }
  bool proper() const { return lo < hi; }
};

// How far inside the ranges measured so far, as a fraction of their
// lengths, the control hull of an edge's parameter curve must stay for the
// edge's samples to be left out.
constexpr double kInteriorHullSlack = 0.01;

// The same spline net (a face's surface and the surface a parameter curve
// is drawn on).
bool same_net(const geometry::Surface& a, const geometry::Surface& b) {
  const auto& x = static_cast<const geometry::Surface::variant&>(a);
  const auto& y = static_cast<const geometry::Surface::variant&>(b);
  if (const auto* n = std::get_if<geometry::NurbsSurface>(&x)) {
    const auto* m = std::get_if<geometry::NurbsSurface>(&y);
    return m != nullptr && *n == *m;
  }
  if (const auto* n = std::get_if<geometry::BsplineSurface<Point3>>(&x)) {
    const auto* m = std::get_if<geometry::BsplineSurface<Point3>>(&y);
    return m != nullptr && *n == *m;
  }
  return false;
}

// The box of a parameter curve's control points, which holds the whole
// curve for a B-spline and for a rational one with positive weights; none
// for other kinds and for a point that is not finite.
std::optional<ParameterBox> control_hull(const geometry::Curve2D& curve) {
  Range us, vs;
  const auto& kind = static_cast<const geometry::Curve2D::variant&>(curve);
  if (const auto* b = std::get_if<geometry::BsplineCurve<core::Point2>>(&kind)) {
    for (const core::Point2& p : b->control_points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      us.add(p.x);
      vs.add(p.y);
    }
  } else if (const auto* n = std::get_if<geometry::NurbsCurve2D>(&kind)) {
    for (const Vector3& h : n->control_points) {
      if (!(h.z > 0.0)) return std::nullopt;
      const double u = h.x / h.z, v = h.y / h.z;
      if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
      us.add(u);
      vs.add(v);
    }
  } else {
    return std::nullopt;
  }
  if (us.lo > us.hi || vs.lo > vs.hi) return std::nullopt;
  return ParameterBox{us.lo, us.hi, vs.lo, vs.hi};
}

// Where an intersection edge's samples can lie on the face's surface: the
// control hull of the edge's parameter curve on that very surface (a file's
// curve), when the curve lifted onto the surface runs along the edge's
// leader (boundary_matches_curve); none otherwise.
std::optional<ParameterBox> parameter_curve_bound(const geometry::Curve& curve, const geometry::Surface& surface) {
  const auto* meeting = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(curve));
  if (meeting == nullptr) return std::nullopt;
  for (const auto* boundary : {&meeting->boundary0, &meeting->boundary1}) {
    if (!*boundary || !same_net(*(*boundary)->surface, surface)) continue;
    const auto hull = control_hull((*boundary)->curve);
    if (hull && geometry::boundary_matches_curve(*meeting->leader, (*boundary)->curve, surface)) return hull;
  }
  return std::nullopt;
}

// The parameters at which the boundary samples of a face lie on its
// surface (the surface's range bounded), unwidened; none when either range
// stays empty. An edge whose parameter curve bounds it well inside the
// ranges of the other edges' samples cannot widen them: its samples are
// neither located nor searched (the holes of a face within its outer
// boundary). Such edges are taken after the others, each only when its
// bound reaches out of the ranges found so far; the others keep their order.
std::optional<ParameterBox> sample_parameter_ranges(const topology::Face& face, const geometry::Surface& surface) {
  Range us, vs;
  // The last sample's placement starts the next sample's search.
  std::optional<geometry::PlacedParameter> previous;
  // A sample placed in closed form whose parameters both ranges hold
  // already widens neither, whatever its partials say: they are evaluated
  // only if a search starts from it.
  std::optional<core::Point2> unevaluated;
  const auto add = [&](const geometry::PlacedParameter& placed) {
    previous = placed;
    unevaluated.reset();
    const auto [u, v] = placed.parameter;
    const geometry::SurfaceFirstDerivatives& d = placed.ders;
    const double su = core::magnitude(d.su);
    const double sv = core::magnitude(d.sv);
    const double g = kDegenerateDerivative * std::max(su, sv);
    if (su > g) us.add(u);
    if (sv > g) vs.add(v);
  };
  const auto add_at = [&](core::Point2 uv) {
    if (us.holds(uv.x) && vs.holds(uv.y)) {
      unevaluated = uv;
      return;
    }
    add({{uv.x, uv.y}, geometry::surface_first_ders(surface, uv.x, uv.y)});
  };
  // An edge along a boundary of the face's net has its samples' parameters
  // on the boundary's segment, as the face's meshes take them: no search.
  const auto place_on_segment = [&](const geometry::Curve& curve, const geometry::Line2D& segment) {
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const double last = static_cast<double>(kParameterBoxEdgeSamples - 1);
    for (std::size_t i = 0; i < kParameterBoxEdgeSamples; ++i) {
      const double t = i + 1 == kParameterBoxEdgeSamples ? t1 : t0 + (t1 - t0) * (static_cast<double>(i) / last);
      const core::Point2 uv = geometry::net_boundary_segment_point(segment, t0, t1, t);
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
      add_at(uv);
    }
    return true;
  };
  // An edge drawn on the face's own surface (a parameter curve on it: the
  // seam or cut a closed face was split along) has its samples' parameters
  // on its 2D curve, at the steps its samples are taken at: no search. Its
  // points lie on the surface at those very parameters, which a search
  // would find again off the seams; where one lies on a seam of a closed
  // direction (the search picks either side there) or off the surface's
  // range, the edge is searched as any other.
  std::optional<healing::SurfacePeriodicity> periodicity;
  std::optional<std::uint64_t> surface_digest;
  const auto place_on_own_curve = [&](const geometry::Curve& curve) {
    const auto* drawn = std::get_if<geometry::ParameterCurve>(&static_cast<const geometry::Curve::variant&>(curve));
    if (drawn == nullptr) return false;
    const auto& own = static_cast<const geometry::Surface::variant&>(*drawn->surface);
    if (own.index() != static_cast<const geometry::Surface::variant&>(surface).index()) return false;
    if (!surface_digest) surface_digest = geometry::surface_content_digest(surface);
    if (geometry::surface_content_digest(*drawn->surface) != *surface_digest) return false;
    if (!periodicity) periodicity = healing::surface_periodicity(surface);
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
    const auto within = [](double x, const geometry::ParameterRange& r, bool periodic) {
      return periodic ? r.first.value < x && x < r.second.value : r.first.value <= x && x <= r.second.value;
    };
    const auto [t0, t1] = geometry::curve2d_range_tuple(drawn->curve);
    const double n = static_cast<double>(kParameterBoxEdgeSamples - 1);
    std::array<core::Point2, kParameterBoxEdgeSamples> uvs;
    for (std::size_t i = 0; i < kParameterBoxEdgeSamples; ++i) {
      const core::Point2 uv = geometry::curve2d_subs(drawn->curve, t0 + static_cast<double>(i) * (t1 - t0) / n);
      if (!within(uv.x, ur, periodicity->u_periodic) || !within(uv.y, vr, periodicity->v_periodic)) return false;
      uvs[i] = uv;
    }
    for (const core::Point2& uv : uvs) add_at(uv);
    return true;
  };
  // An open arc about the axis of a surface of revolution, a sphere or a
  // torus (or along a torus's tube) runs along a straight parameter
  // segment, in closed form: every sample's parameters lie between those
  // of its ends, and its partials are the same all along it (the surface
  // turns into itself about the axis), so its ends alone give its samples'
  // ranges. No search.
  const auto place_on_coaxial_arc = [&](const geometry::Curve& curve) {
    const auto ends = geometry::coaxial_arc_parameters(curve, surface);
    if (!ends) return false;
    for (const core::Point2& uv : *ends) {
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
    }
    for (const core::Point2& uv : *ends) add_at(uv);
    return true;
  };
  // An edge whose curve is the profile of the face's surface of revolution
  // itself (the seam a turned face is closed along) has its samples at the
  // profile's parameters and the angle 0, in closed form: no search. On a
  // full turn [0, 2 pi] the seam is given the angle 0, the side the search
  // takes for a point there.
  const auto* revolution =
      std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(surface));
  const auto place_on_profile = [&](const geometry::Curve& curve) {
    if (revolution == nullptr || !(revolution->transform == core::Matrix4::identity())) return false;
    const auto* spline = std::get_if<geometry::BsplineCurve<Point3>>(&static_cast<const geometry::Curve::variant&>(curve));
    const auto* profile = std::get_if<geometry::BsplineCurve<Point3>>(
        &static_cast<const geometry::Curve::variant&>(revolution->entity.curve));
    if (spline == nullptr || profile == nullptr || !(*spline == *profile)) return false;
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
    const geometry::ParameterRange& angles = revolution->orientation ? vr : ur;
    if (!(angles.first.value <= 0.0 && 0.0 <= angles.second.value)) return false;
    // The steps curve_sample_points takes along the curve's own direction.
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const double n = static_cast<double>(kParameterBoxEdgeSamples - 1);
    for (std::size_t i = 0; i < kParameterBoxEdgeSamples; ++i) {
      const double t = t0 + static_cast<double>(i) * (t1 - t0) / n;
      const core::Point2 uv = revolution->orientation ? core::Point2{t, 0.0} : core::Point2{0.0, t};
      add_at(uv);
    }
    return true;
  };
  const auto sample_edge = [&](const topology::Edge& edge) {
    cancel::check_cancelled();  // every sample is a search on the surface
    // An intersection curve's samples are located along it, each from the
    // one before, once for every use of its samples.
    const std::vector<Point3> samples = meshing::curve_sample_points(edge, kParameterBoxEdgeSamples - 1, false);
    for (std::size_t i = 0; i < kParameterBoxEdgeSamples; ++i) {
      const Point3& p = samples[i];
      // The placement brings the partials at the answer (the search's own
      // last evaluation on a spline net) for the pole test below, and for
      // the first step of the next sample's search.
      std::optional<geometry::PlacedParameter> placed;
      if (unevaluated) {
        add({{unevaluated->x, unevaluated->y}, geometry::surface_first_ders(surface, unevaluated->x, unevaluated->y)});
      }
      if (previous) {
        placed = geometry::surface_search_placement(surface, p, *previous, kParameterBoxHintedTrials);
      } else if (const auto knot = geometry::spline_knot_start(surface, p)) {
        // The face's first sample on a spline net starts at the net's
        // nearest knot pair (a boundary starts at a corner or a knot line
        // far more often than not), as the wire check's and the
        // tessellation's first searches do: a few evaluations in place of a
        // presearch of the whole net. A search that does not land on the
        // point leaves it to the presearch.
        placed = geometry::surface_search_placement(surface, p, *knot, kParameterBoxSearchTrials);
      }
      if (!placed) placed = geometry::surface_search_placement(surface, p, std::nullopt, kParameterBoxSearchTrials);
      if (!placed) {
        if (const auto start = nearest_grid_parameter(surface, p, face.identity())) {
          placed = geometry::surface_search_placement(surface, p, start, kParameterBoxSearchTrials);
        }
      }
      if (!placed) continue;
      add(*placed);
    }
  };
  struct Bounded {
    const topology::Edge* edge;
    ParameterBox bound;
  };
  std::vector<Bounded> bounded_edges;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      const geometry::Curve curve = edge.curve();
      if (!bounded(geometry::curve_parameter_range(curve))) continue;
      if (const auto segment = meshing::remembered_net_boundary_segment(edge, face)) {
        if (place_on_segment(curve, *segment)) continue;
      }
      if (place_on_own_curve(curve) || place_on_coaxial_arc(curve) || place_on_profile(curve)) continue;
      if (const auto bound = parameter_curve_bound(curve, surface)) {
        bounded_edges.push_back({&edge, *bound});
      } else {
        sample_edge(edge);
      }
    }
  }
  const auto within = [&](const ParameterBox& b) {
    if (!us.proper() || !vs.proper()) return false;
    const double mu = kInteriorHullSlack * (us.hi - us.lo);
    const double mv = kInteriorHullSlack * (vs.hi - vs.lo);
    return b.ustart > us.lo + mu && b.uend < us.hi - mu && b.vstart > vs.lo + mv && b.vend < vs.hi - mv;
  };
  for (const Bounded& b : bounded_edges) {
    if (!within(b.bound)) sample_edge(*b.edge);
  }
  if (!us.proper() || !vs.proper()) return std::nullopt;
  return ParameterBox{us.lo, us.hi, vs.lo, vs.hi};
}

// The sampled ranges of a face by its content: a face met again (an
// untouched face of a body cut again and again, asked for by recognition
// and by the body's box) is searched once. The answers are a function of
// the content (the searches start from the same samples in the same order)
// and of the surface search's switch, which is part of the key. At most
// this many bytes.
constexpr std::size_t kParameterRangeMemoBytes = std::size_t{8} << 20;

geometry::DigestMemo<std::optional<ParameterBox>>& parameter_range_memo() {
  static geometry::DigestMemo<std::optional<ParameterBox>> memo(kParameterRangeMemoBytes);
  return memo;
}

std::optional<ParameterBox> sampled_parameter_ranges(const topology::Face& face, const geometry::Surface& surface,
                                                     const geometry::WideDigest& content) {
  geometry::ContentHasher h(true);
  const std::uint64_t fast_path = geometry::revolution_fast_path_switch_set() ? 1u : 0u;
  h.write(&fast_path, sizeof fast_path);
  h.write(content);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = parameter_range_memo().find(key)) return *known;
  auto found = sample_parameter_ranges(face, surface);
  parameter_range_memo().store(key, found, sizeof(found) + sizeof(key) + 64);
  return found;
}

}  // namespace

const std::array<Vector3, kMaxVoteRays> kVoteDirections = {{
    {0.5773503, 0.577407, 0.577177},
    {-0.6123724, 0.7, 0.3674235},
    {0.2672612, -0.5345225, 0.8017837},
    {-0.3162278, -0.6324555, -0.7071067811865476},
    {0.8137335, -0.3487429, -0.4653238},
    {-0.1924501, 0.9622504, -0.1924501},
    {-0.8715761, -0.217894, 0.4399412},
}};

std::optional<ParameterBox> face_parameter_box(const topology::Face& face) {
  return face_parameter_box(face, kParameterBoxMargin);
}

std::optional<ParameterBox> face_parameter_box(const topology::Face& face, double margin) {
  const geometry::Surface surface = face.surface();
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  if (!bounded(ur) || !bounded(vr)) return std::nullopt;
  return face_parameter_box(face, surface, margin, meshing::face_content_digest(face));
}

std::optional<ParameterBox> face_parameter_box(const topology::Face& face, const geometry::Surface& surface,
                                               double margin, const geometry::WideDigest& content) {
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  if (!bounded(ur) || !bounded(vr)) return std::nullopt;
  const std::optional<ParameterBox> own = sampled_parameter_ranges(face, surface, content);
  if (!own) return std::nullopt;
  const double du = margin * (own->uend - own->ustart);
  const double dv = margin * (own->vend - own->vstart);
  const ParameterBox r{std::max(own->ustart - du, ur.first.value), std::min(own->uend + du, ur.second.value),
                      std::max(own->vstart - dv, vr.first.value), std::min(own->vend + dv, vr.second.value)};
  return r;
}

namespace {

// The surface boxes of faces by their content, as the sampled ranges they
// are made from: every Boolean asks for the box of each curved face of both
// operands (a grid of kFaceBoxGrid x kFaceBoxGrid surface points), and the
// untouched faces of a body cut one tool after another are asked again at
// every cut. At most this many bytes.
constexpr std::size_t kSurfaceBoxMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::optional<api::BoundingBox>>& surface_box_memo() {
  static geometry::DigestMemo<std::optional<api::BoundingBox>> memo(kSurfaceBoxMemoBytes);
  return memo;
}

std::optional<api::BoundingBox> sampled_surface_box(const topology::Face& face, const geometry::Surface& surface,
                                                    const geometry::WideDigest& content);

}  // namespace

std::optional<api::BoundingBox> face_surface_box(const topology::Face& face) {
  const geometry::Surface surface = face.surface();
  if (std::holds_alternative<geometry::Plane>(surface)) return api::BoundingBox::empty();
  // A sphere or torus is bounded: the boundary samples cover it, and a
  // rectangle from its boundary's parameters can miss a pole the face
  // reaches around.
  if (std::holds_alternative<geometry::SphericalSurface>(surface) ||
      std::holds_alternative<geometry::ToroidalSurface>(surface)) {
    return std::nullopt;
  }
  // The box follows from the content and from the surface search's switch
  // (through the sampled ranges), as the ranges' own memo keys them.
  geometry::ContentHasher h(true);
  const std::uint64_t tag[2] = {geometry::revolution_fast_path_switch_set() ? 1u : 0u, 2u};
  h.write(tag, sizeof tag);
  const geometry::WideDigest content = meshing::face_content_digest(face);
  h.write(content);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = surface_box_memo().find(key)) return *known;
  auto box = sampled_surface_box(face, surface, content);
  surface_box_memo().store(key, box, sizeof(box) + sizeof(key) + 64);
  return box;
}

namespace {

std::optional<api::BoundingBox> sampled_surface_box(const topology::Face& face, const geometry::Surface& surface,
                                                    const geometry::WideDigest& content) {
  api::BoundingBox box = api::BoundingBox::empty();
  std::optional<ParameterBox> rect = face_parameter_box(face, surface, 0.0, content);
  if (!rect && face.boundaries.empty()) {
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
    if (bounded(ur) && bounded(vr) && ur.first.value < ur.second.value && vr.first.value < vr.second.value) {
      rect = ParameterBox{ur.first.value, ur.second.value, vr.first.value, vr.second.value};
    }
  }
  if (!rect) return std::nullopt;
  const double last = static_cast<double>(kFaceBoxGrid - 1);
  for (std::size_t i = 0; i < kFaceBoxGrid; ++i) {
    const double u = rect->ustart + static_cast<double>(i) * (rect->uend - rect->ustart) / last;
    for (std::size_t j = 0; j < kFaceBoxGrid; ++j) {
      const double v = rect->vstart + static_cast<double>(j) * (rect->vend - rect->vstart) / last;
      const Point3 p = geometry::surface_subs(surface, u, v);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
      box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
  }
  return box;
}

}  // namespace

std::optional<api::BoundingBox> shells_bounding_box(std::span<const topology::Shell> shells) {
  return meshing::shells_bounding_box(shells);
}

double shells_size(std::span<const topology::Shell> shells) { return box_size(shells_bounding_box(shells)); }

double box_size(const std::optional<api::BoundingBox>& box) {
  if (!box) return 1.0;
  return std::max(diagonal(*box), kMinSize);
}

std::vector<BoundaryTriangle> shells_boundary_triangles(std::span<const topology::Shell> shells) {
  // Meshed as every check reads the model: at its share of the size alone,
  // so that a point a tenth of a small ball's radius inside it is inside
  // the triangles too.
  const double t = meshing::model_tessellation_tolerance(box_size(shells_bounding_box(shells)));
  std::vector<BoundaryTriangle> triangles;
  for (const topology::Shell& shell : shells) {
    const meshing::MeshedShell sampled = meshing::sample_faces(shell.faces, t);
    for (std::size_t f = 0; f < sampled.faces.size(); ++f) {
      const meshing::MeshedFace& face = sampled.faces[f];
      if (!face.mesh) continue;
      // The face's own box (its edges' box with face_surface_box), grown by
      // its own size: a sample far outside it lies on the surface beyond
      // the face (a coarse sampling of a face small against the tolerance
      // can stray there). A face without a surface box (a sphere or torus)
      // is not filtered.
      std::optional<api::BoundingBox> within;
      if (f < shell.faces.size()) {
        const topology::Face& source = shell.faces[f];
        if (const auto surface_box = face_surface_box(source)) {
          topology::Shell alone;
          alone.faces.push_back(source);
          api::BoundingBox b = shells_bounding_box(std::span(&alone, 1)).value_or(api::BoundingBox::empty());
          for (std::size_t k = 0; k < 3; ++k) {
            b.min[k] = std::min(b.min[k], surface_box->min[k]);
            b.max[k] = std::max(b.max[k], surface_box->max[k]);
          }
          if (!b.is_empty()) {
            const double grow = std::max(t, diagonal(b));
            for (std::size_t k = 0; k < 3; ++k) {
              b.min[k] -= grow;
              b.max[k] += grow;
            }
            within = b;
          }
        }
      }
      const auto inside = [&](const Point3& p) {
        if (!within) return true;
        for (std::size_t k = 0; k < 3; ++k) {
          if (!(p[k] >= within->min[k] && p[k] <= within->max[k])) return false;
        }
        return true;
      };
      face.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        if (!m) return;
        for (const mesh::MeshTriangle& tri : mesh::mesh_triangles(*m)) {
          BoundaryTriangle out{mesh::corner_position(*m, tri[0]), mesh::corner_position(*m, tri[1]),
                               mesh::corner_position(*m, tri[2])};
          if (!inside(out[0]) || !inside(out[1]) || !inside(out[2])) continue;
          if (!face.orientation) std::swap(out[1], out[2]);
          triangles.push_back(out);
        }
      });
    }
  }
  return triangles;
}

std::size_t ray_crossings(std::span<const BoundaryTriangle> triangles, const Point3& p, const Vector3& d) {
  std::size_t hits = 0;
  for (const BoundaryTriangle& tri : triangles) hits += ray_crosses(tri, p, d) ? 1 : 0;
  return hits;
}

bool point_in_solid_votes(std::span<const BoundaryTriangle> triangles, const Point3& p, std::size_t rays) {
  const std::size_t n = std::min(rays, kMaxVoteRays);
  if (triangles.empty() || n == 0) return false;
  std::size_t votes = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (ray_crossings(triangles, p, kVoteDirections[r]) % 2 == 1) ++votes;
  }
  return 2 * votes > n;
}

std::vector<Point3> face_boundary_points(const topology::Face& face, std::size_t n) {
  std::vector<Point3> points;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : face_boundary_edges(wire, face.orientation)) {
      if (points.size() >= n) return points;
      points.push_back(edge.front().point());
    }
  }
  return points;
}

}  // namespace lv::adapter
