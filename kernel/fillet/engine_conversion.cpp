#include "kernel/fillet/engine_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/edge_curve_form.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::fillet {

namespace {

// Segments of each boundary edge sampled to place a recognised surface on
// its face; a face whose samples leave no wider gap than this (radians)
// about the axis goes all round.
constexpr std::size_t kSeamFitEdgeSegments = 16;
constexpr double kSeamFitGap = 1e-3;
// A boundary sample this share of the segment beyond its end lies on it.
constexpr double kSeamFitReach = 1e-9;
// A torus or cone stands for a blend's patch only where the patch's points
// on a grid of this many steps a side lie on it within this share of the
// model's size (at least 1): to rounding.
constexpr std::size_t kExactBlendGrid = 4;
constexpr double kExactBlendShare = 1e-10;
// Three points of a patch within this share of their spread of one line are
// no circle; a segment within this sine of the axis, or of across it, turns
// into a cylinder or a plane.
constexpr double kExactBlendShape = 1e-9;

// Segments of the leader of an intersection converted back (17 points).
constexpr std::size_t kLeaderSegments = 16;

// The converted vertex of v (a new point cell keeping v's id), made once per
// conversion: the map holds the vertices converted so far.
topology::Vertex converted_vertex(const topology::Vertex& v,
                                  std::unordered_map<const void*, topology::Vertex>& vertices) {
  const auto it = vertices.find(v.identity());
  if (it != vertices.end()) return it->second;
  topology::Vertex out(v.point());
  out.id = v.id;
  vertices.emplace(v.identity(), out);
  return out;
}

// The recorded original of an engine NURBS curve equal to a recorded form,
// the first in recording order.
const geometry::Curve* recorded_curve(const NurbsCurve& curve, const ConversionRecords* records) {
  if (records == nullptr) return nullptr;
  return records->original_curve(curve);
}

// A form's digest over its knots and control points, a zero of either sign
// written as +0 so that forms equal under == share their digest.
void put_numbers(geometry::ContentHasher& h, const double* values, std::size_t count) {
  const std::uint64_t n = count;
  h.write(&n, sizeof n);
  // The runs between negative zeros go in one piece each (the hasher's digest
  // does not depend on how its bytes are split).
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (values[i] == 0.0 && std::signbit(values[i])) {
      h.write(values + from, (i - from) * sizeof(double));
      const double zero = 0.0;
      h.write(&zero, sizeof zero);
      from = i + 1;
    }
  }
  h.write(values + from, (count - from) * sizeof(double));
}

void put_points(geometry::ContentHasher& h, const std::vector<core::Vector4>& points) {
  static_assert(sizeof(core::Vector4) == 4 * sizeof(double));
  put_numbers(h, points.empty() ? nullptr : &points.front().x, points.size() * 4);
}

std::uint64_t form_digest(const NurbsCurve& form) {
  geometry::ContentHasher h;
  put_numbers(h, form.knot_vec.knots.data(), form.knot_vec.size());
  put_points(h, form.control_points);
  return h.digest();
}

std::uint64_t form_digest(const NurbsSurface& form) {
  geometry::ContentHasher h;
  put_numbers(h, form.knot_vecs.first.knots.data(), form.knot_vecs.first.size());
  put_numbers(h, form.knot_vecs.second.knots.data(), form.knot_vecs.second.size());
  const std::uint64_t rows = form.control_points.size();
  h.write(&rows, sizeof rows);
  for (const auto& row : form.control_points) put_points(h, row);
  return h.digest();
}

template <class Form, class Original>
const Original* first_equal(const std::vector<std::pair<Form, Original>>& records,
                            const std::unordered_map<std::uint64_t, std::vector<std::size_t>>& positions,
                            const Form& form) {
  const auto it = positions.find(form_digest(form));
  if (it == positions.end()) return nullptr;
  for (const std::size_t i : it->second) {
    if (records[i].first == form) return &records[i].second;
  }
  return nullptr;
}

geometry::Curve kernel_curve(const FilletCurve& curve, const ConversionRecords* records) {
  return std::visit(
      geometry::Overloaded{
          [records](const NurbsCurve& c) -> geometry::Curve {
            if (const auto* original = recorded_curve(c, records)) return *original;
            return c;
          },
          [](const ParameterCurve& c) -> geometry::Curve {
            return geometry::ParameterCurve{geometry::Curve2D{geometry::Line2D{c.start, c.end}},
                                            geometry::Box<geometry::Surface>(geometry::Surface{c.surface})};
          },
          [&curve](const IntersectionCurve& c) -> geometry::Curve {
            std::vector<core::Point3> points;
            points.reserve(kLeaderSegments + 1);
            for (std::size_t i = 0; i <= kLeaderSegments; ++i) {
              points.push_back(
                  fillet_curve_subs(curve, static_cast<double>(i) / static_cast<double>(kLeaderSegments)));
            }
            geometry::BsplineCurve<core::Point3> leader{geometry::uniform_knot_vector(1, kLeaderSegments),
                                                        std::move(points)};
            return geometry::IntersectionCurve{geometry::Box<geometry::Surface>(geometry::Surface{*c.surface0}),
                                               geometry::Box<geometry::Surface>(geometry::Surface{*c.surface1}),
                                               geometry::Box<geometry::Curve>(geometry::Curve{std::move(leader)}),
                                               std::nullopt, std::nullopt};
          },
      },
      curve);
}

}  // namespace

void ConversionRecords::add_curve(NurbsCurve form, geometry::Curve original) {
  curve_positions_[form_digest(form)].push_back(curves.size());
  curves.emplace_back(std::move(form), std::move(original));
}

void ConversionRecords::add_surface(NurbsSurface form, geometry::Surface original) {
  surface_positions_[form_digest(form)].push_back(surfaces.size());
  surfaces.emplace_back(std::move(form), std::move(original));
}

const geometry::Curve* ConversionRecords::original_curve(const NurbsCurve& form) const {
  return first_equal(curves, curve_positions_, form);
}

const geometry::Surface* ConversionRecords::original_surface(const NurbsSurface& form) const {
  return first_equal(surfaces, surface_positions_, form);
}

std::optional<NurbsSurface> fallback_grid_surface(const geometry::Surface& surface) {
  const auto [u_range, v_range] = geometry::surface_parameter_range_in_geometry(surface);
  for (const auto& bound : {u_range.first, u_range.second, v_range.first, v_range.second}) {
    if (bound.kind == geometry::ParameterBound::Kind::Unbounded) return std::nullopt;
  }
  const double ua = u_range.first.value;
  const double ub = u_range.second.value;
  const double va = v_range.first.value;
  const double vb = v_range.second.value;
  const auto n = static_cast<double>(kFallbackGridDivisions);
  std::vector<std::vector<core::Vector4>> rows(kFallbackGridDivisions + 1);
  for (std::size_t i = 0; i <= kFallbackGridDivisions; ++i) {
    const double u = ua + static_cast<double>(i) * (ub - ua) / n;
    rows[i].reserve(kFallbackGridDivisions + 1);
    for (std::size_t j = 0; j <= kFallbackGridDivisions; ++j) {
      const double v = va + static_cast<double>(j) * (vb - va) / n;
      const core::Point3 p = geometry::surface_subs(surface, u, v);
      rows[i].push_back(core::Vector4{p.x, p.y, p.z, 1.0});
    }
  }
  const geometry::KnotVec knots = geometry::uniform_knot_vector(1, kFallbackGridDivisions);
  return NurbsSurface{{knots, knots}, std::move(rows)};
}

std::optional<NurbsSurface> engine_surface_form(const geometry::Surface& surface) {
  if (auto exact = geometry::surface_to_nurbs_surface(surface)) return exact;
  return fallback_grid_surface(surface);
}

std::optional<FilletEdge> edge_to_engine(const topology::Edge& edge, EngineConversion& conversion) {
  auto it = conversion.edges.find(edge.identity());
  if (it == conversion.edges.end()) {
    geometry::Curve original = edge.curve();
    auto curve = fillet_edge_curve_form(original);
    if (!curve) return std::nullopt;
    if (const auto* form = std::get_if<NurbsCurve>(&*curve)) {
      conversion.records.add_curve(*form, std::move(original));
    }
    const topology::Vertex first = converted_vertex(edge.vertices[0], conversion.vertices);
    const topology::Vertex second = converted_vertex(edge.vertices[1], conversion.vertices);
    it = conversion.edges.emplace(edge.identity(), FilletEdge::make(first, second, std::move(*curve))).first;
  }
  FilletEdge out = it->second;
  out.orientation = edge.orientation;
  return out;
}

std::optional<FilletWire> wire_to_engine(const topology::Wire& wire, EngineConversion& conversion) {
  FilletWire out;
  for (const topology::Edge& e : wire.edges) {
    auto converted = edge_to_engine(e, conversion);
    if (!converted) return std::nullopt;
    out.edges.push_back(std::move(*converted));
  }
  return out;
}

std::optional<FilletFace> face_to_engine(const topology::Face& face, EngineConversion& conversion) {
  std::vector<FilletWire> wires;
  wires.reserve(face.boundaries.size());
  for (const topology::Wire& w : face.boundaries) {
    auto converted = wire_to_engine(w, conversion);
    if (!converted) return std::nullopt;
    wires.push_back(std::move(*converted));
  }
  geometry::Surface original = face.surface();
  auto surface = engine_surface_form(original);
  if (!surface) return std::nullopt;
  conversion.records.add_surface(*surface, std::move(original));
  return FilletFace(std::move(wires), std::move(*surface), 0, face.orientation);
}

std::expected<FilletShell, FilletError> faces_to_engine(std::span<const topology::Face> faces,
                                                        EngineConversion& conversion) {
  FilletShell out;
  out.faces.reserve(faces.size());
  for (const topology::Face& f : faces) {
    auto converted = face_to_engine(f, conversion);
    if (!converted) return std::unexpected(UnsupportedGeometry{kToEngineFailure});
    out.faces.push_back(std::move(*converted));
  }
  return out;
}

std::expected<FilletShell, FilletError> shell_to_engine(const topology::Shell& shell) {
  EngineConversion conversion;
  return faces_to_engine(shell.faces, conversion);
}

namespace {

bool within_end_tolerance(core::Point3 p, core::Point3 q) {
  return std::abs(p.x - q.x) <= kEngineEdgeEndTolerance && std::abs(p.y - q.y) <= kEngineEdgeEndTolerance &&
         std::abs(p.z - q.z) <= kEngineEdgeEndTolerance;
}

}  // namespace

std::optional<FilletEdge> find_engine_edge(core::Point3 a, core::Point3 b, const FilletWire& wire) {
  for (const FilletEdge& e : wire.edges) {
    const core::Point3 front = e.front().point();
    const core::Point3 back = e.back().point();
    if ((within_end_tolerance(front, a) && within_end_tolerance(back, b)) ||
        (within_end_tolerance(front, b) && within_end_tolerance(back, a))) {
      return e;
    }
  }
  return std::nullopt;
}

std::expected<FilletEdge, FilletError> find_engine_edge(core::Point3 a, core::Point3 b, const FilletShell& shell) {
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      if (auto e = find_engine_edge(a, b, w)) return std::move(*e);
    }
  }
  return std::unexpected(EdgeNotFound{});
}

topology::Edge edge_from_engine(const FilletEdge& edge, KernelConversion& conversion) {
  auto it = conversion.edges.find(edge.identity());
  if (it == conversion.edges.end()) {
    const topology::Vertex first = converted_vertex(edge.vertices[0], conversion.vertices);
    const topology::Vertex second = converted_vertex(edge.vertices[1], conversion.vertices);
    it = conversion.edges
             .emplace(edge.identity(),
                      topology::Edge::make(first, second, kernel_curve(edge.curve(), conversion.records)))
             .first;
  }
  topology::Edge out = it->second;
  out.orientation = edge.orientation;
  return out;
}

double vertex_extent(std::span<const topology::Face> faces) {
  // Every end of every edge, as the faces' wires visit them; a point with a
  // NaN coordinate is left out.
  const auto each_end = [&](const auto& take) {
    for (const auto& f : faces) {
      for (const auto& w : f.boundaries) {
        for (const auto& e : w.edges) {
          for (const auto& v : e.vertices) {
            const core::Point3 p = v.point();
            if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) take(p);
          }
        }
      }
    }
  };
  core::Vector3 sum = core::Vector3::zero();
  double count = 0.0;
  each_end([&](core::Point3 p) {
    sum = sum + core::to_vector(p);
    count += 1.0;
  });
  if (count == 0.0) return 0.0;
  const core::Point3 mean = core::to_point(sum / count);
  double reach2 = 0.0;
  each_end([&](core::Point3 p) {
    const core::Vector3 d = p - mean;
    reach2 = std::max(reach2, core::dot(d, d));
  });
  return 2.0 * std::sqrt(reach2);
}

topology::Wire wire_from_engine(const FilletWire& wire, KernelConversion& conversion) {
  topology::Wire out;
  for (const FilletEdge& e : wire.edges) out.edges.push_back(edge_from_engine(e, conversion));
  return out;
}

namespace {

// The face over its converted wires, and whether its surface is a recorded
// original.
std::optional<std::pair<topology::Face, bool>> converted_face(const FilletFace& face, KernelConversion& conversion) {
  std::vector<topology::Wire> wires;
  wires.reserve(face.boundaries.size());
  for (const FilletWire& w : face.boundaries) wires.push_back(wire_from_engine(w, conversion));
  NurbsSurface surface = face.surface();
  std::optional<geometry::Surface> restored;
  if (conversion.records != nullptr) {
    if (const geometry::Surface* original = conversion.records->original_surface(surface)) restored = *original;
  }
  const bool was_recorded = restored.has_value();
  auto out = topology::Face::try_new(std::move(wires), restored ? std::move(*restored) : geometry::Surface{std::move(surface)},
                                     face.orientation);
  if (!out) return std::nullopt;
  return std::pair{std::move(*out), was_recorded};
}

// The turn (radians, from 0 up) at which the face's boundary samples begin
// about an axis: just past the widest empty gap between their angles, so
// that a surface turned to start there holds the face from angle 0 on, its
// seam on the face's boundary as a revolve leaves it. `angle_of` gives a
// point's angle about the axis; none for a face that goes all round.
template <class AngleOf>
std::optional<double> face_start_turn(const topology::Face& face, const AngleOf& angle_of) {
  std::vector<double> angles;
  for (const topology::Wire& wire : face.boundaries) {
    for (const topology::Edge& edge : wire.edges) {
      for (const core::Point3& p : meshing::edge_sample_points(edge, kSeamFitEdgeSegments)) {
        const std::optional<double> a = angle_of(p);
        if (!a) return std::nullopt;
        angles.push_back(*a < 0.0 ? *a + 2.0 * std::numbers::pi : *a);
      }
    }
  }
  if (angles.size() < 2) return std::nullopt;
  std::sort(angles.begin(), angles.end(), core::total_order_less);
  double widest = angles.front() + 2.0 * std::numbers::pi - angles.back();
  double start = angles.front();
  for (std::size_t i = 1; i < angles.size(); ++i) {
    const double gap = angles[i] - angles[i - 1];
    if (gap > widest) {
      widest = gap;
      start = angles[i];
    }
  }
  if (!(widest > kSeamFitGap)) return std::nullopt;
  return start;
}

// A recognised cone or torus placed so that its seam lies on the face's
// boundary instead of across the face (the recognition turns its profile to
// the face's middle), the cone's segment cut to the face: from the lowest to
// the highest of the boundary samples along the axis, in the segment's own
// direction, as a revolve makes its faces (the recognition lengthens it a
// little, which a box of the face then has to look inside of). None where
// the face goes all round or the surface is held otherwise.
std::optional<geometry::Surface> placed_on_face(geometry::Surface surface, const topology::Face& face) {
  if (auto* revolved = std::get_if<geometry::RevolutionSurface>(&surface)) {
    if (revolved->transform != core::Matrix4::identity()) return std::nullopt;
    const auto* line = std::get_if<geometry::Line>(&revolved->entity.curve);
    if (line == nullptr) return std::nullopt;
    const core::Vector3 a = core::normalize(revolved->entity.revolution.axis);
    const core::Point3 o = revolved->entity.revolution.origin;
    const auto radial = [&](const core::Point3& p) {
      const core::Vector3 w = p - o;
      return w - a * core::dot(w, a);
    };
    const core::Vector3 r0 = radial(line->p0);
    const core::Vector3 r1 = radial(line->p1);
    const core::Vector3 r = core::magnitude(r0) >= core::magnitude(r1) ? r0 : r1;
    if (!(core::magnitude(r) > 0.0)) return std::nullopt;
    const core::Vector3 e = core::normalize(r);
    const core::Vector3 f = core::cross(a, e);
    const auto start = face_start_turn(face, [&](const core::Point3& p) -> std::optional<double> {
      const core::Vector3 w = radial(p);
      return std::atan2(core::dot(w, f), core::dot(w, e));
    });
    if (!start) return std::nullopt;
    const double h0 = core::dot(line->p0 - o, a);
    const double h1 = core::dot(line->p1 - o, a);
    if (!(std::fabs(h1 - h0) > 0.0)) return std::nullopt;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        for (const core::Point3& p : meshing::edge_sample_points(edge, kSeamFitEdgeSegments)) {
          const double lambda = (core::dot(p - o, a) - h0) / (h1 - h0);
          lo = std::fmin(lo, lambda);
          hi = std::fmax(hi, lambda);
        }
      }
    }
    // A segment built on the face's ends meets them to rounding.
    if (lo < 0.0 && lo > -kSeamFitReach) lo = 0.0;
    if (hi > 1.0 && hi < 1.0 + kSeamFitReach) hi = 1.0;
    if (!(lo < hi) || !(lo >= 0.0) || !(hi <= 1.0)) return std::nullopt;
    // The segment laid out in the half-plane through the axis at the start
    // turn, from its ends' heights and distances from the axis: the patch's
    // points give the axis and the ends each to rounding of their place, and
    // a segment turned from them stays that far off the axis's plane (1e-12
    // of its length 450 from the origin), so that it is no cone's generator.
    const double rho0 = core::magnitude(r0);
    const double rho1 = core::magnitude(r1);
    const core::Vector3 e1 = e * std::cos(*start) + f * std::sin(*start);
    const auto at = [&](double lambda) {
      return o + a * (h0 + (h1 - h0) * lambda) + e1 * (rho0 + (rho1 - rho0) * lambda);
    };
    return adapter::replace_revolution_profile(surface, at(lo), at(hi));
  }
  if (auto* torus = std::get_if<geometry::ToroidalSurface>(&surface)) {
    core::Matrix4& m = torus->transform;
    const core::Vector3 e = m.x.truncate();
    const core::Vector3 f = m.y.truncate();
    const core::Point3 c{m.w.x, m.w.y, m.w.z};
    const auto start = face_start_turn(face, [&](const core::Point3& p) -> std::optional<double> {
      const core::Vector3 w = p - c;
      return std::atan2(core::dot(w, f), core::dot(w, e));
    });
    if (!start) return std::nullopt;
    const core::Vector3 e1 = e * std::cos(*start) + f * std::sin(*start);
    const core::Vector3 f1 = core::cross(m.z.truncate(), e1);
    m.x = {e1.x, e1.y, e1.z, 0.0};
    m.y = {f1.x, f1.y, f1.z, 0.0};
    return surface;
  }
  return std::nullopt;
}

// Whether the blend patch turns along its spine (v): a rational quadratic
// circle there, as the engine lays out a revolved blend (u across, v along
// the spine); an extruded blend runs straight along v and is no torus or
// cone, so it is not sampled for one.
bool turns_along_spine(const geometry::Surface& surface) {
  const auto* net = std::get_if<geometry::NurbsSurface>(&surface);
  if (net == nullptr || net->control_points.empty()) return false;
  for (const auto& row : net->control_points) {
    if (row.size() < 3) return false;
    for (const core::Vector4& p : row) {
      if (p.w != row.front().w) return true;
    }
  }
  return false;
}

// The circle through three points: its centre and unit normal; none for
// points on one line (within `tol`). The circle is the records' own, taken
// about c.
std::optional<std::pair<core::Point3, core::Vector3>> circle_within(const core::Point3& a, const core::Point3& b,
                                                                    const core::Point3& c, double tol) {
  const core::Vector3 x = a - c;
  const core::Vector3 y = b - c;
  const core::Vector3 n = core::cross(x, y);
  const double span = std::max(core::magnitude(x), core::magnitude(y));
  if (!(core::magnitude(n) > tol * span) || !std::isfinite(core::dot(n, n))) return std::nullopt;
  const auto circle = circle_through(a, c, b);
  if (!circle) return std::nullopt;
  return std::pair{circle->centre, circle->normal};
}

// The torus or cone a revolved blend's patch lies on, built from points of
// the patch: the circle of its spine direction (v, at the middle of u) gives
// the axis, the patch's first section (u, at the start of v) the profile, a
// circle off the axis (a round: a ring torus) or a segment slanted to it (a
// chamfer: a cone; one along or across the axis is a cylinder or a plane,
// which stay patches). The surface faces the patch's way, and stands for it
// only where the patch's points on a grid lie on it within `tol`; none
// otherwise.
std::optional<geometry::Surface> exact_revolved_blend(const NurbsSurface& patch, double tol) {
  const geometry::Surface net{patch};
  if (patch.knot_vecs.first.empty() || patch.knot_vecs.second.empty()) return std::nullopt;
  const double u0 = patch.knot_vecs.first.front();
  const double u1 = patch.knot_vecs.first.back();
  const double v0 = patch.knot_vecs.second.front();
  const double v1 = patch.knot_vecs.second.back();
  if (!(u0 < u1) || !(v0 < v1)) return std::nullopt;
  const double um = 0.5 * (u0 + u1);
  const double vm = 0.5 * (v0 + v1);
  const auto at = [&](double u, double v) { return geometry::surface_subs(net, u, v); };
  const auto spine = circle_within(at(um, v0), at(um, vm), at(um, v1), kExactBlendShape);
  if (!spine) return std::nullopt;
  const core::Point3 o = spine->first;
  const core::Vector3 a = spine->second;
  const core::Point3 p = at(u0, v0);
  const core::Point3 q = at(um, v0);
  const core::Point3 w = at(u1, v0);
  const auto profile_h = [&](const core::Point3& x) { return core::dot(x - o, a); };
  const auto profile_rho = [&](const core::Point3& x) {
    const core::Vector3 d = x - o;
    return core::magnitude(d - a * core::dot(d, a));
  };
  const auto section = circle_within(p, q, w, kExactBlendShape);
  geometry::Surface exact;
  std::function<double(const core::Point3&)> distance;
  if (!section) {
    const core::Vector3 d = w - p;
    const double length = core::magnitude(d);
    if (!(length > 0.0)) return std::nullopt;
    const double along = std::fabs(core::dot(d, a)) / length;
    if (!(along > kExactBlendShape) || !(along < 1.0 - kExactBlendShape)) return std::nullopt;
    // The normal of the turned segment at q, the direction S_s x S_theta.
    const core::Vector3 n_line = core::cross(d, core::cross(a, q - o));
    const core::Vector3 n_patch = geometry::surface_normal(net, um, v0);
    const bool same = core::dot(n_line, n_patch) > 0.0;
    const core::Point3 from = same ? p : w;
    const core::Point3 to = same ? w : p;
    exact = geometry::RevolutionSurface{geometry::RevolvedCurve{geometry::Line{from, to}, geometry::Revolution{o, a}}};
    const double h0 = profile_h(p);
    const double r0 = profile_rho(p);
    const double dh = profile_h(w) - h0;
    const double dr = profile_rho(w) - r0;
    const double dl = std::hypot(dh, dr);
    distance = [=](const core::Point3& x) {
      return std::fabs((profile_rho(x) - r0) * dh - (profile_h(x) - h0) * dr) / dl;
    };
  } else {
    const core::Point3 t = section->first;
    const double r = core::distance(t, p);
    const core::Point3 c = o + a * core::dot(t - o, a);
    const double big = core::distance(t, c);
    if (!(big > r * (1.0 + kExactBlendShape))) return std::nullopt;
    const core::Vector3 x = (t - c) / big;
    const core::Vector3 y = core::cross(a, x);
    core::Matrix4 frame = core::Matrix4::identity();
    frame.x = {x.x, x.y, x.z, 0.0};
    frame.y = {y.x, y.y, y.z, 0.0};
    frame.z = {a.x, a.y, a.z, 0.0};
    frame.w = {c.x, c.y, c.z, 1.0};
    // The torus's own normal points out of the tube: turned, the patch's.
    const core::Point3 m = at(um, vm);
    const core::Vector3 radial = (m - c) - a * core::dot(m - c, a);
    const core::Point3 tube = c + radial * (big / core::magnitude(radial));
    const bool outward = core::dot(m - tube, geometry::surface_normal(net, um, vm)) > 0.0;
    exact = geometry::ToroidalSurface{geometry::Torus{core::Point3{0, 0, 0}, big, r}, frame, outward};
    distance = [=](const core::Point3& z) {
      const core::Vector3 d = z - c;
      const double h = core::dot(d, a);
      return std::fabs(std::hypot(core::magnitude(d - a * h) - big, h) - r);
    };
  }
  const double n = static_cast<double>(kExactBlendGrid);
  for (std::size_t i = 0; i <= kExactBlendGrid; ++i) {
    for (std::size_t j = 0; j <= kExactBlendGrid; ++j) {
      const double u = u0 + (u1 - u0) * static_cast<double>(i) / n;
      const double v = v0 + (v1 - v0) * static_cast<double>(j) / n;
      if (!(distance(at(u, v)) <= tol)) return std::nullopt;
    }
  }
  return exact;
}

std::expected<std::vector<topology::Face>, FilletError> convert_back(const FilletShell& shell,
                                                                     const ConversionRecords* records) {
  KernelConversion conversion;
  conversion.records = records;
  std::vector<topology::Face> out;
  std::vector<bool> recorded;
  out.reserve(shell.faces.size());
  for (const FilletFace& f : shell.faces) {
    cancel::check_cancelled();  // each face's surface is compared with the recorded forms
    auto converted = converted_face(f, conversion);
    if (!converted) return std::unexpected(UnsupportedGeometry{kFromEngineFailure});
    out.push_back(std::move(converted->first));
    recorded.push_back(converted->second);
  }
  if (records == nullptr) return out;
  // A new face whose NURBS surface is a torus or a cone to rounding (the
  // exact revolved blends of circular edges) leaves on that surface, kept on
  // the same side and placed with its seam on the face's boundary: the
  // kernel meshes and integrates those kinds directly, where the rational
  // patch took several times the triangles and the time (a quarter round of
  // 0.8 on a circle of 10 met at 0.002: 3,968 triangles in 3.5 ms, as a
  // torus 1,082 in 1.0 ms). Planes and cylinders (the extruded blends) and
  // spheres (the corners) stay the patches the engine made.
  const double tol = kExactBlendShare * std::max(vertex_extent(out), 1.0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (recorded[i]) continue;
    const geometry::Surface surface = out[i].surface();
    if (!turns_along_spine(surface)) continue;
    cancel::check_cancelled();  // each new face is read for its surface
    auto exact = exact_revolved_blend(std::get<geometry::NurbsSurface>(surface), tol);
    if (!exact) continue;
    auto placed = placed_on_face(std::move(*exact), out[i]);
    if (!placed) continue;
    out[i].surface_cell = topology::SharedCell<geometry::Surface>(std::move(*placed));
  }
  return out;
}

}  // namespace

std::optional<topology::Face> face_from_engine(const FilletFace& face, KernelConversion& conversion) {
  auto converted = converted_face(face, conversion);
  if (!converted) return std::nullopt;
  return std::move(converted->first);
}

std::expected<topology::Shell, FilletError> shell_from_engine(const FilletShell& shell) {
  auto faces = convert_back(shell, nullptr);
  if (!faces) return std::unexpected(faces.error());
  topology::Shell out;
  out.faces = std::move(*faces);
  return out;
}

std::expected<std::vector<topology::Face>, FilletError> faces_from_engine(const FilletShell& shell,
                                                                          const ConversionRecords& records) {
  return convert_back(shell, &records);
}

}  // namespace lv::fillet
