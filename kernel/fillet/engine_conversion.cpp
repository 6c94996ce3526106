#include "kernel/fillet/engine_conversion.hpp"

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/fillet/edge_curve_form.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

namespace {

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
  for (const auto& [form, original] : records->curves) {
    if (form == curve) return &original;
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
      conversion.records.curves.emplace_back(*form, std::move(original));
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
  conversion.records.surfaces.emplace_back(*surface, std::move(original));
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

topology::Wire wire_from_engine(const FilletWire& wire, KernelConversion& conversion) {
  topology::Wire out;
  for (const FilletEdge& e : wire.edges) out.edges.push_back(edge_from_engine(e, conversion));
  return out;
}

std::optional<topology::Face> face_from_engine(const FilletFace& face, KernelConversion& conversion) {
  std::vector<topology::Wire> wires;
  wires.reserve(face.boundaries.size());
  for (const FilletWire& w : face.boundaries) wires.push_back(wire_from_engine(w, conversion));
  NurbsSurface surface = face.surface();
  std::optional<geometry::Surface> restored;
  if (conversion.records != nullptr) {
    for (const auto& [form, original] : conversion.records->surfaces) {
      if (form == surface) {
        restored = original;
        break;
      }
    }
  }
  auto out = topology::Face::try_new(std::move(wires), restored ? std::move(*restored) : geometry::Surface{std::move(surface)},
                                     face.orientation);
  if (!out) return std::nullopt;
  return std::move(*out);
}

namespace {

std::expected<std::vector<topology::Face>, FilletError> convert_back(const FilletShell& shell,
                                                                     const ConversionRecords* records) {
  KernelConversion conversion;
  conversion.records = records;
  std::vector<topology::Face> out;
  out.reserve(shell.faces.size());
  for (const FilletFace& f : shell.faces) {
    cancel::check_cancelled();  // each face's surface is compared with the recorded forms
    auto converted = face_from_engine(f, conversion);
    if (!converted) return std::unexpected(UnsupportedGeometry{kFromEngineFailure});
    out.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace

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
