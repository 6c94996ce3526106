#include "kernel/fillet/engine_conversion.hpp"

#include <utility>
#include <vector>

#include "kernel/fillet/edge_curve_form.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

namespace {

// Segments of the leader of an intersection converted back (17 points).
constexpr std::size_t kLeaderSegments = 16;

topology::Vertex engine_vertex(const topology::Vertex& v, EngineConversion& conversion) {
  const auto it = conversion.vertices.find(v.identity());
  if (it != conversion.vertices.end()) return it->second;
  topology::Vertex out(v.point());
  out.id = v.id;
  conversion.vertices.emplace(v.identity(), out);
  return out;
}

topology::Vertex kernel_vertex(const topology::Vertex& v, KernelConversion& conversion) {
  const auto it = conversion.vertices.find(v.identity());
  if (it != conversion.vertices.end()) return it->second;
  topology::Vertex out(v.point());
  out.id = v.id;
  conversion.vertices.emplace(v.identity(), out);
  return out;
}

geometry::Curve kernel_curve(const FilletCurve& curve) {
  return std::visit(
      geometry::Overloaded{
          [](const NurbsCurve& c) -> geometry::Curve { return c; },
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

std::optional<FilletEdge> edge_to_engine(const topology::Edge& edge, EngineConversion& conversion) {
  auto it = conversion.edges.find(edge.identity());
  if (it == conversion.edges.end()) {
    auto curve = fillet_edge_curve_form(edge.curve());
    if (!curve) return std::nullopt;
    const topology::Vertex first = engine_vertex(edge.vertices[0], conversion);
    const topology::Vertex second = engine_vertex(edge.vertices[1], conversion);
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
  auto surface = geometry::surface_to_nurbs_surface(face.surface());
  if (!surface) return std::nullopt;
  return FilletFace(std::move(wires), std::move(*surface), 0, face.orientation);
}

std::expected<FilletShell, FilletError> shell_to_engine(const topology::Shell& shell) {
  EngineConversion conversion;
  FilletShell out;
  out.faces.reserve(shell.faces.size());
  for (const topology::Face& f : shell.faces) {
    auto converted = face_to_engine(f, conversion);
    if (!converted) return std::unexpected(UnsupportedGeometry{kToEngineFailure});
    out.faces.push_back(std::move(*converted));
  }
  return out;
}

topology::Edge edge_from_engine(const FilletEdge& edge, KernelConversion& conversion) {
  auto it = conversion.edges.find(edge.identity());
  if (it == conversion.edges.end()) {
    const topology::Vertex first = kernel_vertex(edge.vertices[0], conversion);
    const topology::Vertex second = kernel_vertex(edge.vertices[1], conversion);
    it = conversion.edges.emplace(edge.identity(), topology::Edge::make(first, second, kernel_curve(edge.curve())))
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
  auto out = topology::Face::try_new(std::move(wires), geometry::Surface{face.surface()}, face.orientation);
  if (!out) return std::nullopt;
  return std::move(*out);
}

std::expected<topology::Shell, FilletError> shell_from_engine(const FilletShell& shell) {
  KernelConversion conversion;
  topology::Shell out;
  out.faces.reserve(shell.faces.size());
  for (const FilletFace& f : shell.faces) {
    auto converted = face_from_engine(f, conversion);
    if (!converted) return std::unexpected(UnsupportedGeometry{kFromEngineFailure});
    out.faces.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace lv::fillet
