#include "kernel/fillet/straight_blend_context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/fillet/straight_blend_builder.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;

double StraightBlendContext::tolerance() const { return std::max(scale, 1.0) * 1e-7; }

const std::vector<std::size_t>& StraightBlendContext::faces_of(const topology::Edge& edge) const {
  static const std::vector<std::size_t> none;
  const auto it = edge_faces.find(edge.identity());
  return it == edge_faces.end() ? none : it->second;
}

const std::vector<topology::Edge>& StraightBlendContext::edges_at(const topology::Vertex& vertex) const {
  static const std::vector<topology::Edge> none;
  const auto it = vertex_edges.find(vertex.identity());
  return it == vertex_edges.end() ? none : it->second;
}

BlendOutcome outcome_of(BlendStop stop) {
  if (stop.unsupported) return Unsupported{std::move(stop.message)};
  return Failed{std::move(stop.message)};
}

// The plane of a face as the face uses it (the plane inverted for a face
// whose flag is clear), or nothing for any other surface.
std::optional<FacePlane> face_plane(const topology::Face& face) {
  const auto plane = face.surface_cell.with([](const geometry::Surface& s) -> std::optional<geometry::Plane> {
    if (const auto* p = std::get_if<geometry::Plane>(&s)) return *p;
    return std::nullopt;
  });
  if (!plane) return std::nullopt;
  geometry::Plane used = *plane;
  if (!face.orientation) {
    const auto inverted = geometry::surface_inverted(geometry::Surface{*plane});
    used = std::get<geometry::Plane>(inverted);
  }
  const Vector3 n = core::cross(used.p - used.o, used.q - used.o);
  return FacePlane{used.o, n / core::magnitude(n)};
}

namespace {

struct BoxWidth {
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  bool empty = true;
  void add(Point3 p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (std::isnan(c[k])) continue;
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
      empty = false;
    }
  }
  [[nodiscard]] double diagonal() const {
    if (empty) return std::numeric_limits<double>::infinity();
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double w = hi[k] >= lo[k] ? hi[k] - lo[k] : 0.0;
      s += w * w;
    }
    return std::sqrt(s);
  }
};

}  // namespace

StraightBlendContext straight_blend_context(std::span<const topology::Face> faces, double size, bool chamfer,
                                            bool curvature_continuous) {
  StraightBlendContext c;
  c.faces.assign(faces.begin(), faces.end());
  c.shell = faces;
  c.size = size;
  c.chamfer = chamfer;
  c.curvature_continuous = curvature_continuous;
  c.planes.reserve(c.faces.size());
  for (const auto& f : c.faces) c.planes.push_back(face_plane(f));

  BoxWidth box;
  std::unordered_set<const void*> seen;
  for (std::size_t i = 0; i < c.faces.size(); ++i) {
    for (const auto& wire : c.faces[i].boundaries) {
      for (const auto& e : wire.edges) {
        auto& list = c.edge_faces[e.identity()];
        if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
        if (!seen.insert(e.identity()).second) continue;
        for (const topology::Vertex* v : {&e.front(), &e.back()}) {
          box.add(v->point());
          c.vertex_edges[v->identity()].push_back(e);
        }
      }
    }
  }
  // A face index list stays increasing because faces are walked in order.
  c.scale = std::max(box.diagonal(), 0.001);
  return c;
}

namespace {

// A flat face held as a spline (the round-or-chamfer engine leaves the flat
// strip of a chamfer along a straight edge as a patch; a file may bring flat
// faces so) is taken on the plane it lies on wherever a blend's corner may
// read it: the faces of the selected edges and of the edges at their ends.
// The face keeps its boundaries and its flag, so that it is the same face to
// every other face; only its surface is the plane.
void take_flat_splines_on_planes(StraightBlendContext& context, std::span<const topology::Edge> selected) {
  // The spline faces first, so that a shell of planes and other surfaces
  // walks no neighbourhood.
  std::vector<bool> spline(context.faces.size(), false);
  bool any = false;
  for (std::size_t f = 0; f < context.faces.size(); ++f) {
    if (context.planes[f]) continue;
    spline[f] = context.faces[f].surface_cell.with([](const geometry::Surface& s) {
      return std::holds_alternative<geometry::NurbsSurface>(s) ||
             std::holds_alternative<geometry::BsplineSurface<Point3>>(s);
    });
    any = any || spline[f];
  }
  if (!any) return;
  const auto ask = [&](const topology::Edge& edge) {
    for (const std::size_t f : context.faces_of(edge)) {
      if (!spline.at(f)) continue;
      spline[f] = false;
      topology::Face& face = context.faces[f];
      auto flat = adapter::recognize_analytic_surface(face, context.scale);
      if (!flat || !std::holds_alternative<geometry::Plane>(*flat)) continue;
      face.surface_cell = topology::SharedCell<geometry::Surface>(std::move(*flat));
      context.planes[f] = face_plane(face);
    }
  };
  for (const topology::Edge& edge : selected) {
    ask(edge);
    for (const topology::Vertex& v : edge.vertices) {
      for (const topology::Edge& e : context.edges_at(v)) ask(e);
    }
  }
}

}  // namespace

BlendOutcome straight_edge_blend(std::span<const topology::Face> faces, std::span<const topology::Edge> selected,
                                 double size, bool chamfer, bool curvature_continuous) {
  // The blend operations pass sizes above 1e-6; an infinite one passes that
  // test and would build faces at infinity.
  if (std::isinf(size)) return Failed{"the size is too large for the edge length"};
  if (!(size > 0.0)) return Failed{"internal: the blend size is not positive"};
  StraightBlendContext context = straight_blend_context(faces, size, chamfer, curvature_continuous);
  take_flat_splines_on_planes(context, selected);
  return build_straight_blend(context, selected);
}

}  // namespace lv::fillet
