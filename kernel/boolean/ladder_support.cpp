#include "kernel/boolean/ladder_support.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include <cmath>

#include <bit>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/edges_off_faces.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/overloaded.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {

namespace {

// The edge uses of a shell: the tables of a copy are sized by them once
// (a closed shell uses each edge twice).
std::size_t edge_uses(const topology::Shell& shell) {
  std::size_t uses = 0;
  for (const topology::Face& face : shell.faces) {
    for (const topology::Wire& wire : face.boundaries) uses += wire.edges.size();
  }
  return uses;
}

// The factor k of a matrix whose linear part is k times the identity and
// whose last row is (0, 0, 0, 1), k positive and not 1: the ladder's copies
// (a power of two and a move). None for any other matrix.
std::optional<double> uniform_scale(const core::Matrix4& m) {
  const double k = m(0, 0);
  if (!(k > 0.0) || k == 1.0 || !std::isfinite(k)) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      if (m(i, j) != (i == j ? k : 0.0)) return std::nullopt;
    }
  }
  if (m(3, 3) != 1.0) return std::nullopt;
  return k;
}

core::Point3 scaled_point(core::Point3 p, double k) { return core::to_point(core::to_vector(p) * k); }

void curve_into_copy(geometry::Curve& curve, const core::Matrix4& m, double k);

// A surface under m, a uniform scale k and a move. A sphere's, a torus's or
// a surface of revolution's entity carries its size in the units it was
// made in (the primitives and the sphere splits place an entity of the
// body's own radius by a rigid frame), and its divisions take their
// tolerance in the entity's units, the run's tolerance over the
// transform's scale: with the copy's scale composed into the transform, a
// ball a few micrometres across kept its entity in micrometres, and a rung
// of 0.002 on its normalised copy (magnified 8,192 times) asked the
// sphere's division for 2.4e-7, below the 1e-6 every division takes; the
// run faulted where the same ball made a thousand times as large ran. So
// the entity is scaled with the model. Where the transform magnifies the
// entity, the power of two nearest to its scale goes into the entity as
// well, so that the transform magnifies it by the square root of two at
// most: a body made large by its transform (a ball of radius 6.6 placed at
// 100,000 times its size) kept its entity at 6.6 while the copy's
// tolerances fell with the model, and the first rung of 0.002 on its
// normalised copy (shrunk 16,384 times) asked the sphere's division for
// 2e-8, and every rung faulted. A transform that shrinks its entity
// stays as it is (a rigid frame's too): it only makes the entity's
// tolerances coarser than the run's, and a body made small by its
// transform keeps its entity as large on the results carried back, where
// the measures of small faces magnify them by composing the scale into the
// transform (a ball made 10,000 times as small had its entity shrunk with
// it there and the magnified measure faulted). Powers of two keep the copy
// exact.
void surface_into_copy(geometry::Surface& surface, const core::Matrix4& m, double k) {
  // The power of two a processor's entity is made larger by beside k.
  const auto own_scale = [](const auto& processor) {
    const std::optional<double> scale = geometry::transform_scale(processor.transform);
    if (!scale || !std::isfinite(*scale) || !(*scale > std::numbers::sqrt2)) return 1.0;
    return std::ldexp(1.0, std::ilogb(*scale * std::numbers::sqrt2));
  };
  const auto place = [&](auto& processor, double f) {
    processor.transform = m * processor.transform * core::Matrix4::from_scale(1.0 / f);
  };
  std::visit(core::Overloaded{
                 [&](geometry::SphericalSurface& s) {
                   const double f = k * own_scale(s);
                   s.entity.center = scaled_point(s.entity.center, f);
                   s.entity.radius *= f;
                   place(s, f);
                 },
                 [&](geometry::ToroidalSurface& s) {
                   const double f = k * own_scale(s);
                   s.entity.center = scaled_point(s.entity.center, f);
                   s.entity.large_radius *= f;
                   s.entity.small_radius *= f;
                   place(s, f);
                 },
                 [&](geometry::RevolutionSurface& s) {
                   const double f = k * own_scale(s);
                   curve_into_copy(s.entity.curve, core::Matrix4::from_scale(f), f);
                   s.entity.revolution.origin = scaled_point(s.entity.revolution.origin, f);
                   place(s, f);
                 },
                 [&](auto&) { geometry::surface_transform_in_place(surface, m); },
             },
             geometry::detail::as_variant(surface));
}

// A curve under m as curve_transformed maps it, the surfaces it holds as
// surface_into_copy maps them.
void curve_into_copy(geometry::Curve& curve, const core::Matrix4& m, double k) {
  std::visit(core::Overloaded{
                 [&](geometry::ParameterCurve& c) { surface_into_copy(*c.surface, m, k); },
                 [&](geometry::IntersectionCurve& c) {
                   surface_into_copy(*c.surface0, m, k);
                   surface_into_copy(*c.surface1, m, k);
                   curve_into_copy(*c.leader, m, k);
                   if (c.boundary0) surface_into_copy(*c.boundary0->surface, m, k);
                   if (c.boundary1) surface_into_copy(*c.boundary1->surface, m, k);
                 },
                 [&](auto&) { geometry::curve_transform_in_place(curve, m); },
             },
             geometry::detail::as_variant(curve));
}

// A surface or a curve under m, whose uniform scale (if it is one) is k.
geometry::Surface copied_surface(const geometry::Surface& surface, const core::Matrix4& m,
                                 const std::optional<double>& k) {
  if (!k) return geometry::surface_transformed(surface, m);
  geometry::Surface copy = surface;
  surface_into_copy(copy, m, *k);
  return copy;
}

geometry::Curve copied_curve(const geometry::Curve& curve, const core::Matrix4& m, const std::optional<double>& k) {
  if (!k) return geometry::curve_transformed(curve, m);
  geometry::Curve copy = curve;
  curve_into_copy(copy, m, *k);
  return copy;
}

}  // namespace

topology::Solid transform_solid(const topology::Solid& solid, const core::Matrix4& m) {
  const std::optional<double> k = uniform_scale(m);
  topology::Solid out;
  for (const topology::Shell& shell : solid.boundaries) {
    const std::size_t uses = edge_uses(shell);
    std::unordered_map<const void*, topology::Vertex> vertices;
    std::unordered_map<const void*, topology::Edge> edges;
    vertices.reserve(uses / 2 + 1);
    edges.reserve(uses / 2 + 1);
    const auto vertex = [&](const topology::Vertex& v) {
      const auto it = vertices.find(v.identity());
      if (it != vertices.end()) return it->second;
      return vertices.emplace(v.identity(), topology::Vertex(core::transform_point(m, v.point()))).first->second;
    };
    topology::Shell copy;
    copy.faces.reserve(shell.faces.size());
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();  // a copy of tens of thousands of faces
      std::vector<topology::Wire> wires;
      wires.reserve(face.boundaries.size());
      for (const topology::Wire& wire : face.boundaries) {
        topology::Wire w;
        for (const topology::Edge& e : wire.edges) {
          auto it = edges.find(e.curve_cell.address());
          if (it == edges.end()) {
            const topology::Vertex front = vertex(e.vertices[0]);
            const topology::Vertex back = vertex(e.vertices[1]);
            it = edges
                     .emplace(e.curve_cell.address(),
                              topology::Edge::make(front, back, e.curve_cell.with([&](const geometry::Curve& c) {
                                return copied_curve(c, m, k);
                              })))
                     .first;
          }
          topology::Edge use = it->second;
          use.orientation = e.orientation;
          w.edges.push_back(std::move(use));
        }
        wires.push_back(std::move(w));
      }
      auto made = topology::Face::try_new(
          {}, face.surface_cell.with([&](const geometry::Surface& s) { return copied_surface(s, m, k); }),
          face.orientation);
      if (!made) throw core::KernelFault("a face without wires was refused");
      made->boundaries = std::move(wires);
      made->id = face.id;
      copy.faces.push_back(std::move(*made));
    }
    out.boundaries.push_back(std::move(copy));
  }
  return out;
}

namespace {

struct PointKey {
  std::uint64_t x, y, z;
  friend bool operator==(const PointKey&, const PointKey&) = default;
};
PointKey point_key(core::Point3 p) {
  return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept {
    return static_cast<std::size_t>(k.x * 0x9E3779B97F4A7C15ULL ^ (k.y + 0x632BE59BD9B4E019ULL) * 31 ^ k.z);
  }
};

// Originals by the content of their normalised copies; a content two
// different originals share maps to none.
template <class Key, class Value, class Hash>
class Origins {
 public:
  void add(const Key& normalised, const Value& original, const geometry::WideDigest& original_digest) {
    auto [it, fresh] = map_.try_emplace(normalised, Entry{original, original_digest, false});
    if (!fresh && !(it->second.digest == original_digest)) it->second.ambiguous = true;
  }
  [[nodiscard]] const Value* find(const Key& normalised) const {
    const auto it = map_.find(normalised);
    if (it == map_.end() || it->second.ambiguous) return nullptr;
    return &it->second.value;
  }

 private:
  struct Entry {
    Value value;
    geometry::WideDigest digest;
    bool ambiguous = false;
  };
  std::unordered_map<Key, Entry, Hash> map_;
};

geometry::WideDigest point_digest(core::Point3 p) {
  const PointKey k = point_key(p);
  return {k.x ^ (k.y << 1), k.z};
}

}  // namespace

topology::Solid transform_solid_back(const topology::Solid& result, const core::Matrix4& m,
                                     std::span<const topology::Solid* const> originals,
                                     std::span<const topology::Solid* const> normalised) {
  const std::optional<double> k = uniform_scale(m);
  // Curves and surfaces by the originals' cells (the operands outlive this
  // call): a restored edge or face gets a copy of its original's cell, the
  // value and the digest that cell keeps.
  Origins<PointKey, core::Point3, PointKeyHash> points;
  Origins<geometry::WideDigest, const topology::SharedCell<geometry::Curve>*, geometry::WideDigestHash> curves;
  Origins<geometry::WideDigest, const topology::SharedCell<geometry::Surface>*, geometry::WideDigestHash> surfaces;
  // A normalised operand is its original's copy element for element
  // (transform_solid keeps every list's order); one whose lists differ is
  // not used.
  const auto same_shape = [](const topology::Solid& a, const topology::Solid& b) {
    if (a.boundaries.size() != b.boundaries.size()) return false;
    for (std::size_t s = 0; s < a.boundaries.size(); ++s) {
      const auto& fa = a.boundaries[s].faces;
      const auto& fb = b.boundaries[s].faces;
      if (fa.size() != fb.size()) return false;
      for (std::size_t f = 0; f < fa.size(); ++f) {
        if (fa[f].boundaries.size() != fb[f].boundaries.size()) return false;
        for (std::size_t w = 0; w < fa[f].boundaries.size(); ++w) {
          if (fa[f].boundaries[w].edges.size() != fb[f].boundaries[w].edges.size()) return false;
        }
      }
    }
    return true;
  };
  for (std::size_t k = 0; k < std::min(originals.size(), normalised.size()); ++k) {
    const topology::Solid& o = *originals[k];
    const topology::Solid& n = *normalised[k];
    if (!same_shape(o, n)) continue;
    std::unordered_map<const void*, bool> seen_edges;
    for (std::size_t s = 0; s < o.boundaries.size(); ++s) {
      for (std::size_t f = 0; f < o.boundaries[s].faces.size(); ++f) {
        const topology::Face& of = o.boundaries[s].faces[f];
        const topology::Face& nf = n.boundaries[s].faces[f];
        surfaces.add(nf.surface_cell.digest(), &of.surface_cell, of.surface_cell.digest());
        for (std::size_t w = 0; w < of.boundaries.size(); ++w) {
          for (std::size_t e = 0; e < of.boundaries[w].edges.size(); ++e) {
            const topology::Edge& oe = of.boundaries[w].edges[e];
            const topology::Edge& ne = nf.boundaries[w].edges[e];
            if (seen_edges.emplace(ne.identity(), true).second) {
              curves.add(ne.curve_cell.digest(), &oe.curve_cell, oe.curve_cell.digest());
            }
            for (std::size_t v = 0; v < 2; ++v) {
              const core::Point3 op = oe.vertices[v].point();
              points.add(point_key(ne.vertices[v].point()), op, point_digest(op));
            }
          }
        }
      }
    }
  }

  // Only what is untouched all round comes back as it went in: a vertex
  // whose point and every incident edge's curve match, an edge whose curve
  // and both vertices do, a face whose surface and every edge do. Where new
  // geometry meets old, the old is mapped back with the new, as before.
  topology::Solid out;
  for (const topology::Shell& shell : result.boundaries) {
    struct VertexFate {
      const core::Point3* original = nullptr;
      bool untouched = true;
    };
    const std::size_t uses = edge_uses(shell);
    std::unordered_map<const void*, VertexFate> vertex_fate;
    std::unordered_map<const void*, const topology::SharedCell<geometry::Curve>*> curve_fate;
    vertex_fate.reserve(uses / 2 + 1);
    curve_fate.reserve(uses / 2 + 1);
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& e : wire.edges) {
          auto [it, fresh] = curve_fate.try_emplace(e.curve_cell.address(), nullptr);
          if (fresh) {
            const auto* original = curves.find(e.curve_cell.digest());
            it->second = original ? *original : nullptr;
          }
          for (const topology::Vertex& v : e.vertices) {
            auto [vt, first] = vertex_fate.try_emplace(v.identity());
            if (first) vt->second.original = points.find(point_key(v.point()));
            vt->second.untouched = vt->second.untouched && it->second != nullptr;
          }
        }
      }
    }
    const auto restored_vertex = [&](const topology::Vertex& v) -> const core::Point3* {
      const VertexFate& f = vertex_fate.at(v.identity());
      return f.untouched ? f.original : nullptr;
    };
    const auto restored_curve = [&](const topology::Edge& e) -> const topology::SharedCell<geometry::Curve>* {
      const topology::SharedCell<geometry::Curve>* c = curve_fate.at(e.curve_cell.address());
      if (!c || !restored_vertex(e.vertices[0]) || !restored_vertex(e.vertices[1])) return nullptr;
      return c;
    };
    std::unordered_map<const void*, topology::Vertex> vertices;
    std::unordered_map<const void*, topology::Edge> edges;
    vertices.reserve(uses / 2 + 1);
    edges.reserve(uses / 2 + 1);
    const auto vertex = [&](const topology::Vertex& v) {
      const auto it = vertices.find(v.identity());
      if (it != vertices.end()) return it->second;
      const core::Point3* original = restored_vertex(v);
      return vertices.emplace(v.identity(), topology::Vertex(original ? *original : core::transform_point(m, v.point())))
          .first->second;
    };
    topology::Shell copy;
    copy.faces.reserve(shell.faces.size());
    for (const topology::Face& face : shell.faces) {
      std::vector<topology::Wire> wires;
      wires.reserve(face.boundaries.size());
      bool all_edges_restored = true;
      for (const topology::Wire& wire : face.boundaries) {
        topology::Wire w;
        for (const topology::Edge& e : wire.edges) {
          const topology::SharedCell<geometry::Curve>* original = restored_curve(e);
          all_edges_restored = all_edges_restored && original != nullptr;
          auto it = edges.find(e.curve_cell.address());
          if (it == edges.end()) {
            const topology::Vertex front = vertex(e.vertices[0]);
            const topology::Vertex back = vertex(e.vertices[1]);
            it = edges
                     .emplace(e.curve_cell.address(),
                              original ? topology::Edge::make(front, back, original->copy())
                                       : topology::Edge::make(front, back, e.curve_cell.with([&](const geometry::Curve& c) {
                                           return copied_curve(c, m, k);
                                         })))
                     .first;
          }
          topology::Edge use = it->second;
          use.orientation = e.orientation;
          w.edges.push_back(std::move(use));
        }
        wires.push_back(std::move(w));
      }
      const auto* const* original = all_edges_restored ? surfaces.find(face.surface_cell.digest()) : nullptr;
      topology::Face made = topology::Face::over_cell(
          original ? (*original)->copy()
                   : topology::SharedCell<geometry::Surface>(face.surface_cell.with(
                         [&](const geometry::Surface& s) { return copied_surface(s, m, k); })),
          face.orientation);
      made.boundaries = std::move(wires);
      made.id = face.id;
      copy.faces.push_back(std::move(made));
    }
    out.boundaries.push_back(std::move(copy));
  }
  return out;
}

double solid_volume(std::span<const topology::Shell> shells, double tol) { return meshing::shells_volume(shells, tol); }

MeasuredVolume body_style_volume(const topology::Solid& solid, double tol) {
  std::optional<meshing::ReferencedIntegrals> exact = meshing::body_exact_integrals(solid, nullptr);
  if (!exact) return {solid_volume(solid.boundaries, tol), std::nullopt, 0.0, false, {}, {}, {}};
  if (!exact->integrals.unserved.empty()) {
    // The faces served keep the sums just taken; only the others are meshed.
    std::vector<meshing::MeshedFaceMeasure> meshed =
        meshing::unserved_face_measures(solid.boundaries, *exact, tol);
    const meshing::SurfaceIntegrals sums = meshing::integrals_with_measures(*exact, meshed);
    return {sums.volume,
            std::nullopt,
            tol * std::max(0.0, sums.area - exact->integrals.sums.area),
            true,
            exact->integrals.unserved,
            std::move(meshed),
            exact->reference};
  }
  const double volume = exact->integrals.sums.volume;
  const core::Point3 reference = exact->reference;
  return {volume, std::move(exact), 0.0, true, {}, {}, reference};
}

namespace {

// A curved face's meshes at two tolerances may differ by this share of
// its area beyond their boundary strips: a chord of sag t on a surface of
// radius R loses about t / (2 R) of the area under it, a quarter where the
// coarser chords sag a radius over eight, coarser than any mesh measured
// for volume.
constexpr double kCurvedMeshShare = 0.25;
// Each mesh's boundary lies within its chord tolerance of the face's edges:
// the areas may differ by a strip that wide along them on each side.
constexpr double kBoundaryStrips = 2.0;
// Rounding of areas summed over many triangles.
constexpr double kAreaRounding = 1e-9;

double mesh_area(const meshing::MeshedFaceMeasure& m) { return m.integrals ? m.integrals->area : 0.0; }

}  // namespace

std::optional<std::string> untrusted_face_meshes(const topology::Solid& solid, const MeasuredVolume& measured,
                                                 double tol) {
  if (measured.unserved.empty() || measured.meshed.size() != measured.unserved.size()) return std::nullopt;
  // The coarse pass of the body's mass properties meshes at this many times
  // its fine one.
  const double coarse_tol = adapter::kCoarseMassFactor * tol;
  const meshing::ReferencedIntegrals unserved{measured.reference, {{}, measured.unserved}};
  const std::vector<meshing::MeshedFaceMeasure> coarse =
      meshing::unserved_face_measures(solid.boundaries, unserved, coarse_tol);
  if (coarse.size() != measured.meshed.size()) return "the faces left to their meshes were not all measured again";
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    const meshing::MeshedFaceMeasure& fine = measured.meshed[i];
    const meshing::MeshedFaceMeasure& rough = coarse[i];
    const double a_fine = mesh_area(fine);
    const double a_rough = mesh_area(rough);
    const auto [s, f] = measured.unserved[i];
    const auto text = [&](const char* what, double first, double second) {
      return fmt::format("face {} of shell {}: {} {:.6g} against {:.6g}", f, s, what, first, second);
    };
    if (fine.boundary_area && rough.boundary_area) {
      const auto covers = [](double area, double boundary, double t, double length) {
        return std::abs(area - boundary) <= kBoundaryStrips * t * length + kAreaRounding * (area + boundary);
      };
      if (!covers(a_fine, *fine.boundary_area, tol, fine.boundary_length)) {
        return text("its mesh's area against its boundary's", a_fine, *fine.boundary_area);
      }
      if (!covers(a_rough, *rough.boundary_area, coarse_tol, rough.boundary_length)) {
        return text("its coarse mesh's area against its boundary's", a_rough, *rough.boundary_area);
      }
      continue;
    }
    const double strips = (tol + coarse_tol) * std::max(fine.boundary_length, rough.boundary_length);
    if (!(std::abs(a_fine - a_rough) <= strips + kCurvedMeshShare * std::max(a_fine, a_rough))) {
      return text("its meshes' areas", a_fine, a_rough);
    }
  }
  return std::nullopt;
}

namespace {

// Calls `visit(curve end, vertex)` for both ends of every edge use of the
// solid, until it answers true; whether it did.
template <class Visit>
bool any_edge_end(const topology::Solid& solid, Visit&& visit) {
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& e : wire.edges) {
          const auto [end0, end1] = e.curve_cell.with([](const geometry::Curve& c) {
            const auto [t0, t1] = geometry::curve_range_tuple(c);
            return std::pair{geometry::curve_subs(c, t0), geometry::curve_subs(c, t1)};
          });
          if (visit(end0, e.vertices[0].point()) || visit(end1, e.vertices[1].point())) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// The largest distance between an edge's curve end and its vertex over the
// solid's edges (every use, each end).
double widest_end_gap(const topology::Solid& solid) {
  double worst = 0.0;
  any_edge_end(solid, [&](core::Point3 end, core::Point3 at) {
    worst = std::max(worst, core::distance(end, at));
    return false;
  });
  return worst;
}

namespace {

// Points located toward each end of an intersection curve, each this many
// times nearer to it than the one before, from a quarter of the leader's
// end span in (a leader that is no polyline, of a 24th of the range).
constexpr int kApproachSteps = 12;
constexpr double kApproachRatio = 4.0;
constexpr int kOtherLeaderSpans = 24;

// How far the point the curve locates nearest each end, as a walk from
// inside toward it, stands off the leader's point there, the farther end
// counted. The ends themselves are snapped to the leader's and say nothing.
double end_approach_departure(const geometry::IntersectionCurve& curve, double t0, double t1) {
  if (!(t1 > t0)) return 0.0;
  const auto* polyline = std::get_if<geometry::BsplineCurve<core::Point3>>(&*curve.leader);
  const std::size_t points = polyline != nullptr ? polyline->control_points.size() : 0;
  const double span = (t1 - t0) / (points >= 2 ? static_cast<double>(points - 1) : kOtherLeaderSpans);
  double worst = 0.0;
  for (const int side : {0, 1}) {
    const double end = side == 0 ? t0 : t1;
    const double toward = side == 0 ? 1.0 : -1.0;
    geometry::IntersectionCurveWalk walk(curve);
    double d = span;
    std::optional<double> last;
    for (int k = 0; k < kApproachSteps; ++k) {
      d /= kApproachRatio;
      const double t = end + toward * d;
      const geometry::ProjectionResult r = walk.locate(t);
      if (r) last = core::distance(r->point, geometry::curve_subs(*curve.leader, t));
    }
    if (last) worst = core::fmax_skip_nan(worst, *last);
  }
  return worst;
}

// How far the point the curve locates at the middle of each span of its
// polyline leader within [t0, t1] stands off the leader's point there, the
// farthest counted, the spans walked in order, over the spans that stand
// off it by more than half their length. A span whose ends the curve
// passes through stands off it at its middle by its sagitta, a share of
// its length that reaches a half only where the curve turns back by a
// half turn within it: a coarse leader's long chords stand off a curve by
// far more than a rung's tolerance (0.0039 over a chord of 0.25), and
// nothing is wrong with them. Nothing for another leader.
double span_middle_departure(const geometry::IntersectionCurve& curve, double t0, double t1) {
  if (!(t1 > t0)) return 0.0;
  const auto* polyline = std::get_if<geometry::BsplineCurve<core::Point3>>(&*curve.leader);
  if (polyline == nullptr) return 0.0;
  std::vector<double> breaks{t0};
  for (const double k : polyline->knot_vec) {
    if (k > breaks.back() && k < t1) breaks.push_back(k);
  }
  breaks.push_back(t1);
  geometry::IntersectionCurveWalk walk(curve);
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    const double t = 0.5 * (breaks[i] + breaks[i + 1]);
    const geometry::ProjectionResult r = walk.locate(t);
    if (!r) continue;
    const double off = core::distance(r->point, geometry::curve_subs(*curve.leader, t));
    const double chord =
        core::distance(geometry::curve_subs(*curve.leader, breaks[i]), geometry::curve_subs(*curve.leader, breaks[i + 1]));
    if (off > 0.5 * chord) worst = core::fmax_skip_nan(worst, off);
  }
  return worst;
}

// The widest `departure` (of an intersection curve over its range) among the
// faces' edges on intersection curves, each edge taken once; 0 for none.
double widest_over_intersection_edges(std::span<const topology::Face> faces,
                                      double (*departure)(const geometry::IntersectionCurve&, double, double)) {
  double worst = 0.0;
  for (const topology::Edge& e : distinct_edges(faces)) {
    worst = core::fmax_skip_nan(worst, e.curve_cell.with([&](const geometry::Curve& c) {
      const auto* ic = std::get_if<geometry::IntersectionCurve>(&c);
      if (ic == nullptr) return 0.0;
      const auto [t0, t1] = geometry::curve_range_tuple(c);
      return departure(*ic, t0, t1);
    }));
  }
  return worst;
}

}  // namespace

double widest_span_departure(const topology::Solid& solid,
                             std::span<const std::pair<std::size_t, std::size_t>> faces) {
  double worst = 0.0;
  for (const auto& [s, f] : faces) {
    worst = core::fmax_skip_nan(
        worst, widest_over_intersection_edges(std::span(&solid.boundaries.at(s).faces.at(f), 1), span_middle_departure));
  }
  return worst;
}

double widest_end_departure(const topology::Solid& solid) {
  double worst = 0.0;
  for (const topology::Shell& shell : solid.boundaries) {
    worst = core::fmax_skip_nan(worst, widest_over_intersection_edges(shell.faces, end_approach_departure));
  }
  return worst;
}

double end_gap_reach(double tol, bool imprinted) { return kTauFactor[imprinted ? 1 : 0] * tol; }

EndGaps end_gaps(double widest, double diagonal, double tol, bool imprinted) {
  return {widest, end_gap_reach(tol, imprinted), widest > kEndGapShare * diagonal};
}

bool closed_over_dropped_piece(const topology::Solid& result, double diagonal, const BooleanCounters& counts,
                               double tol, double blind_gap) {
  const std::span<const core::Point3> corners = counts.dropped_corners;
  if (corners.empty()) return false;
  const double limit = std::max(kEndGapShare * diagonal, kBlindGapShare * blind_gap);
  const double near = end_gap_reach(tol, counts.imprinted > 0);
  const auto near_a_corner = [&](core::Point3 p) {
    return std::any_of(corners.begin(), corners.end(), [&](core::Point3 c) { return core::distance(c, p) <= near; });
  };
  if (any_edge_end(result, [&](core::Point3 end, core::Point3 at) {
        return core::distance(end, at) > limit && near_a_corner(at);
      })) {
    return true;
  }
  // The sewing may have brought the curves to the point it merged the
  // hole's corners into, and then no end stands off its vertex: the closure
  // shows as that vertex standing off the surface of a face that uses it
  // (a cone's rim vertex 2.3e-4 beyond a cylinder's cap, the sliver between
  // rim, seam line and cap dropped: the vertex merged into the seam's
  // crossing with the cap, off the cone, its rim arc brought there, and the
  // union 2.7e-3 mm^3 small, measured over the meshes of the faces beside).
  for (const topology::Shell& shell : result.boundaries) {
    for (const topology::Face& face : shell.faces) {
      const geometry::Surface surface = face.surface();
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& e : wire.edges) {
          for (const topology::Vertex& v : e.vertices) {
            const core::Point3 at = v.point();
            if (near_a_corner(at) && point_off_surface(surface, at) > limit) return true;
          }
        }
      }
    }
  }
  return false;
}

double edges_off_faces(const topology::Solid& solid, std::span<const std::pair<std::size_t, std::size_t>> faces) {
  double worst = 0.0;
  for (const auto& [s, f] : faces) {
    const EdgesOff off = edges_off_face(solid.boundaries.at(s).faces.at(f));
    worst = core::fmax_skip_nan(worst, std::max(off.inside, off.ends));
  }
  return worst;
}

AttemptResult run_pipeline_attempt(const AttemptContext& context, Rung rung) {
  if (context.token && context.token->is_cancelled()) throw core::Cancelled{};
  const bool normalised = (rung.kind & 1) != 0;
  const topology::Solid& a = normalised ? *context.normalised_first : *context.first;
  const topology::Solid& b = normalised ? *context.normalised_second : *context.second;
  BooleanCounters& counters = boolean_counters();
  const BooleanCounters aside = counters;
  counters = {};
  const double magnification = (normalised ? context.magnification : 1.0) * context.reach_share;
  const core::Point3 origin = normalised ? context.normalised_origin : context.origin;
  std::optional<std::expected<topology::Solid, BooleanError>> result;
  try {
    switch (context.operation) {
      case LadderOperation::Intersection:
        result = pipeline_intersect(rung.value, a, b, magnification, origin);
        break;
      case LadderOperation::Union:
        result = pipeline_union(rung.value, a, b, magnification, origin);
        break;
      default:
        result = pipeline_cut(rung.value, a, b, magnification, origin);
        break;
    }
  } catch (...) {
    counters = aside;
    throw;
  }
  AttemptResult out{std::move(*result), counters};
  counters = aside;
  return out;
}

namespace {

// Both operands measured as operand_volumes measures them, with the mesh
// slack of each (none for a known volume).
std::pair<MeasuredVolume, MeasuredVolume> operand_measures(const std::optional<cancel::CancelToken>& token,
                                                           const topology::Solid& first,
                                                           const topology::Solid& second, double tol,
                                                           const KnownVolumes& known) {
  const auto known_volume = [](double v) {
    MeasuredVolume m;
    m.volume = v;
    return m;
  };
  if (known.first && known.second) return {known_volume(*known.first), known_volume(*known.second)};
  return pool::join(
      [&] {
        const cancel::ScopedCancelToken scope(token);
        return known.first ? known_volume(*known.first) : body_style_volume(first, tol);
      },
      [&] {
        const cancel::ScopedCancelToken scope(token);
        return known.second ? known_volume(*known.second) : body_style_volume(second, tol);
      });
}

}  // namespace

std::pair<double, double> operand_volumes(const std::optional<cancel::CancelToken>& token,
                                          const topology::Solid& first, const topology::Solid& second, double tol,
                                          const KnownVolumes& known) {
  const auto [a, b] = operand_measures(token, first, second, tol, known);
  return {a.volume, b.volume};
}

LadderStart volumes_and_first_attempt(const AttemptContext& context, std::span<const Rung> rungs,
                                      double volume_tol, const AttemptRunner& run, const KnownVolumes& known) {
  // The attempt, by far the longer job, runs on the calling thread, and the
  // volumes beside it; a failure of the volumes still wins over one of the
  // attempt.
  std::exception_ptr volumes_failure;
  std::exception_ptr attempt_failure;
  auto [attempt, volumes] = pool::join(
      [&]() -> std::optional<AttemptResult> {
        const cancel::ScopedCancelToken scope(context.token);
        if (rungs.empty()) return std::nullopt;
        try {
          return run(context, rungs.front());
        } catch (...) {
          attempt_failure = std::current_exception();
          return std::nullopt;
        }
      },
      [&]() -> std::pair<MeasuredVolume, MeasuredVolume> {
        const cancel::ScopedCancelToken scope(context.token);
        try {
          return operand_measures(context.token, *context.first, *context.second, volume_tol, known);
        } catch (...) {
          volumes_failure = std::current_exception();
          return {};
        }
      });
  if (volumes_failure) std::rethrow_exception(volumes_failure);
  if (attempt_failure) std::rethrow_exception(attempt_failure);
  const double slack = volumes.first.slack_known && volumes.second.slack_known
                           ? volumes.first.mesh_slack + volumes.second.mesh_slack
                           : std::numeric_limits<double>::infinity();
  const bool exact = (known.first || volumes.first.integrals) && (known.second || volumes.second.integrals);
  return {volumes.first.volume, volumes.second.volume, slack, exact, std::move(attempt)};
}

}  // namespace lv::boolean
