/*
 * Builds the geometry that replaces one filleted edge. The radius option becomes a single law, the
 * blend surface is computed from it, and the surface's first and last control rows become the
 * rails that cut the two faces. End edges drawn in the surface's parameter plane then join the
 * rails into the blend face's wire. Each step needs the result of the one before, and the first
 * failure returns an error naming its stage.
 */
#include "kernel/fillet/fillet_faces.hpp"

#include <utility>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/face_cut.hpp"
#include "kernel/fillet/rolling_blend.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::fillet {

std::optional<NurbsSurface> blend_surface_for_profile(const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                      const FilletCurve& spine, const FilletOptions& options,
                                                      const RadiusFunction& radius_law, bool extend, bool flip_side) {
  // Only the round profile skips passing options.profile; the span-wise construction needs it to
  // tell the other kinds apart.
  if (std::holds_alternative<profile::Round>(options.profile)) {
    return rolling_blend_surface(surface0, surface1, spine, options.sections, radius_law, extend, flip_side, false,
                                 false, EndSections{});
  }
  return spanwise_blend_surface(surface0, surface1, spine, options.sections, radius_law, extend, flip_side,
                                options.profile, false, false);
}

std::optional<FilletEdge> create_pcurve_edge(const topology::Vertex& a, core::Point2 hint_a,
                                             const topology::Vertex& b, core::Point2 hint_b,
                                             const NurbsSurface& surface) {
  // The hint only starts the search; the parameters found, not the hint, become the segment's
  // ends.
  const auto uv_a = nurbs_surface_search_parameter_with_start_in_fillet(surface, a.point(), {hint_a.x, hint_a.y});
  if (!uv_a) return std::nullopt;
  const auto uv_b = nurbs_surface_search_parameter_with_start_in_fillet(surface, b.point(), {hint_b.x, hint_b.y});
  if (!uv_b) return std::nullopt;
  return FilletEdge::make(a, b,
                          ParameterCurve{surface, {uv_a->first, uv_a->second}, {uv_b->first, uv_b->second}});
}

std::expected<FilletFaces, FilletError> build_fillet_faces(const FilletFace& face0, const FilletFace& face1, EdgeId id,
                                                           const FilletOptions& options, bool flip_side) {
  const auto edge = find_edge_in_boundary(face0, id);
  if (!edge) return geometry_failed(stage::kFilletedEdgeNotFound);
  const NurbsSurface s0 = oriented_surface(face0);
  const NurbsSurface s1 = oriented_surface(face1);
  // The spine runs as face 0 walks the edge, so swapping the faces can change the direction of v.
  const FilletCurve spine = edge->oriented_curve();

  // Must outlive both surface attempts below, because the forwarding law holds its address.
  RadiusFunction law;
  if (const auto* c = std::get_if<radius::Constant>(&options.radius)) {
    law = ConstantRadiusLaw{c->value};
  } else if (const auto* v = std::get_if<radius::Variable>(&options.radius)) {
    law = v->law;
  } else {
    const auto& radii = std::get<radius::PerEdge>(options.radius).radii;
    // Checked first because front() on an empty vector is undefined.
    if (radii.empty()) return geometry_failed(stage::kFilletSurface);
    law = ConstantRadiusLaw{radii.front()};
  }
  // The constructions see the law through a forwarding law.
  const RadiusFunction forwarded = ForwardingRadiusLaw{&law};

  auto surface = blend_surface_for_profile(s0, s1, spine, options, forwarded, true, flip_side);
  // Same inputs with extend off, tried only when the extended surface fails.
  if (!surface) surface = blend_surface_for_profile(s0, s1, spine, options, forwarded, false, flip_side);
  if (!surface) return geometry_failed(stage::kFilletSurface);

  auto cut0 = cut_face_by_bezier(face0, geometry::bspline_surface_row_curve(*surface, 0), id);
  if (!cut0) return geometry_failed(stage::kCutFace0);
  NurbsCurve rail1 =
      geometry::bspline_surface_row_curve(*surface, surface->control_points.size() - 1);
  // Reversed to run from v = 1 to v = 0; the corner hints below rely on its front lying near (1,
  // 1) and its back near (1, 0).
  rail1 = std::get<NurbsCurve>(fillet_curve_inverted(FilletCurve{std::move(rail1)}));
  auto cut1 = cut_face_by_bezier(face1, std::move(rail1), id);
  if (!cut1) return geometry_failed(stage::kCutFace1);

  const FilletEdge& rail0 = cut0->rail_edge;
  const FilletEdge& rail1_edge = cut1->rail_edge;
  auto end0 = create_pcurve_edge(rail0.front(), {0.0, 0.0}, rail1_edge.back(), {1.0, 0.0}, *surface);
  if (!end0) return geometry_failed(stage::kCreatePcurveEdge0);
  auto end1 = create_pcurve_edge(rail1_edge.front(), {1.0, 1.0}, rail0.back(), {0.0, 1.0}, *surface);
  if (!end1) return geometry_failed(stage::kCreatePcurveEdge1);

  FilletWire wire;
  // The loop closes through the (u, v) corners (0, 1), (0, 0), (1, 0), (1, 1) and back to (0, 1);
  // inverting both rails makes each edge start where the previous one ends.
  wire.edges = {rail0.inverse(), std::move(*end0), rail1_edge.inverse(), std::move(*end1)};
  std::vector<FilletWire> wires;
  wires.push_back(std::move(wire));
  // The surface is moved only here, after the rails and end edges have read it.
  FilletFace blend(std::move(wires), std::move(*surface), 0, true);
  return FilletFaces{std::move(cut0->face), std::move(cut1->face), std::move(blend)};
}

}  // namespace lv::fillet
