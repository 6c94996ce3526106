#include "kernel/fillet/fillet_chain.hpp"

#include <utility>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/chain_ends.hpp"
#include "kernel/fillet/chain_junction.hpp"
#include "kernel/fillet/flat_wires.hpp"
#include "kernel/fillet/revolved_blend.hpp"
#include "kernel/fillet/rolling_blend.hpp"
#include "kernel/fillet/seam_cut.hpp"
#include "kernel/fillet/section_memo.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/presearch_cache.hpp"

namespace lv::fillet {

namespace {

// A trim within this of a contact curve's end leaves that end uncut.
constexpr double kTrimSlack = 1e-6;

// The section of one edge from its inputs; none when a builder fails.
std::optional<NurbsSurface> build_section(const SectionInputs& in, const RadiusFunction& law) {
  const FilletProfile& profile = in.options.profile;
  if (std::holds_alternative<profile::Round>(profile)) {
    return rolling_blend_surface(in.shared, in.adjacent, in.curve, in.sections, law, in.extend, false,
                                 in.start_code == 0, in.end_code == 0, in.ends);
  }
  return spanwise_blend_surface(in.shared, in.adjacent, in.curve, in.sections, law, in.extend, false, profile,
                                in.start_code == 0, in.end_code == 0, in.ends);
}

// The section of every edge in chain order; FilletSurfaceFailed when an edge
// has none (a builder's failure, or its answer that the edge yields no
// section: the later steps need one section per edge). A section built
// before from the same inputs is taken from the section memo.
std::expected<std::vector<NurbsSurface>, FilletError> chain_sections(
    const FilletShell& shell, const FilletChain& chain, const ChainParameters& parameters,
    const std::vector<std::uint8_t>& start_codes, const std::vector<std::uint8_t>& end_codes,
    const std::vector<EndSections>& ends) {
  std::vector<NurbsSurface> out;
  out.reserve(chain.wire.edges.size());
  for (std::size_t i = 0; i < chain.wire.edges.size(); ++i) {
    const NurbsSurface shared = oriented_surface(shell.faces[chain.shared_faces[i]]);
    const NurbsSurface adjacent = oriented_surface(shell.faces[chain.adjacent_faces[i]]);
    const FilletCurve curve = chain.wire.edges[i].oriented_curve();
    const SectionInputs inputs{shared,
                               adjacent,
                               curve,
                               chain.options,
                               chain.sections,
                               parameters.starts[i],
                               parameters.shares[i],
                               start_codes[i] == 1 || end_codes[i] == 1,
                               start_codes[i],
                               end_codes[i],
                               ends[i]};
    const auto key = section_memo_key(inputs);
    std::optional<NurbsSurface> section = key ? remembered_section(*key) : std::nullopt;
    if (!section) {
      const RadiusFunction law = SubrangeRadiusLaw{&chain.radius, parameters.starts[i], parameters.shares[i]};
      section = build_section(inputs, law);
      if (section && key) remember_section(*key, *section);
    }
    if (!section) return std::unexpected(FilletSurfaceFailed{});
    out.push_back(std::move(*section));
  }
  return out;
}

// The row curve trimmed to [after, before]: a trim within 1e-6 of an end of
// the curve leaves that end uncut.
NurbsCurve trimmed_row(NurbsCurve row, double after, double before) {
  if (before < row.knot_vec.back() - kTrimSlack) (void)geometry::bspline_curve_split(row, before);
  if (row.knot_vec.front() + kTrimSlack < after) row = geometry::bspline_curve_split(row, after);
  return row;
}

// The face with its edges through the replacement table and then through the
// contact map (when given): a new copy of its surface, id 0, its orientation.
FilletFace rewritten_face(const FilletFace& face, const EdgeSubstitutes& replacements, const EdgeSubstitutes* contacts) {
  std::vector<FilletWire> wires;
  wires.reserve(face.boundaries.size());
  for (const FilletWire& wire : face.boundaries) {
    FilletWire out;
    for (const FilletEdge& e : wire.edges) {
      FilletEdge replaced = substitute_edge_in_fillet(replacements, e);
      if (contacts != nullptr) replaced = substitute_edge_in_fillet(*contacts, replaced);
      out.edges.push_back(std::move(replaced));
    }
    wires.push_back(std::move(out));
  }
  return FilletFace(std::move(wires), face.surface(), 0, face.orientation);
}

// The face with the end edge put into the gap of its wires between the edge's
// two vertices (a new copy of its surface, id 0); none when no two
// consecutive edges leave that gap.
std::optional<FilletFace> face_with_end_curve(const FilletFace& face, const EndCurve& entry) {
  std::vector<FilletWire> wires = face.boundaries;
  const topology::Vertex& a = entry.edge.vertices[0];
  const topology::Vertex& b = entry.edge.vertices[1];
  for (FilletWire& wire : wires) {
    const std::size_t m = wire.edges.size();
    for (std::size_t k = 0; k < m; ++k) {
      const topology::Vertex& end = wire.edges[k].back();
      const topology::Vertex& start = wire.edges[(k + 1) % m].front();
      const bool forward = end.same(a) && start.same(b);
      if (!forward && !(end.same(b) && start.same(a))) continue;
      FilletEdge inserted = entry.edge;
      inserted.orientation = forward;
      wire.edges.insert(wire.edges.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(inserted));
      return FilletFace(std::move(wires), face.surface(), 0, face.orientation);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, FilletError> fillet_chain(FilletShell& shell, const FilletChain& chain, bool closed,
                                              double cosine_tolerance, WireBoxes* boxes, EdgeFaceIndex* faces) {
  const geometry::PresearchCacheScope presearch_cache;
  const std::size_t n = chain.wire.edges.size();
  const auto& edges = chain.wire.edges;

  // 1. Smooth flags, one per chain vertex 0 .. n.
  std::vector<bool> smooth(n + 1, false);
  for (std::size_t v = 0; v <= n; ++v) {
    if (!closed && (v == 0 || v == n)) continue;
    smooth[v] = junction_cosine(edges[(v + n - 1) % n], edges[v % n]) > cosine_tolerance;
  }

  // 2. The ends of an open chain.
  std::optional<ChainEnd> start;
  std::optional<ChainEnd> end;
  if (!closed) {
    auto s = chain_end(shell.faces, edges.front(), true, chain.shared_faces.front(), chain.adjacent_faces.front());
    if (!s) return std::unexpected(s.error());
    start = std::move(*s);
    auto e = chain_end(shell.faces, edges.back(), false, chain.shared_faces.back(), chain.adjacent_faces.back());
    if (!e) return std::unexpected(e.error());
    end = std::move(*e);
  }

  // 3. End codes: 0 where the section runs on smoothly or ends freely, 1 at a
  // corner or an end face.
  std::vector<std::uint8_t> start_codes(n);
  std::vector<std::uint8_t> end_codes(n);
  for (std::size_t i = 0; i < n; ++i) {
    start_codes[i] = smooth[i] ? 0 : (!closed && i == 0 ? start->kind : 1);
    end_codes[i] = smooth[i + 1] ? 0 : (!closed && i == n - 1 ? end->kind : 1);
  }

  // 4. Section ends at seams, from the chain's parameters (read once: each
  // edge's length is a polyline of its curve).
  const auto parameters = chain_parameters(chain.wire);
  std::vector<EndSections> ends(n);
  seam_section_ends(shell.faces, chain, closed, smooth, parameters, ends);

  // 5 and 6. Parameters and sections.
  if (!parameters) return std::unexpected(FilletSurfaceFailed{});
  auto built = chain_sections(shell, chain, *parameters, start_codes, end_codes, ends);
  if (!built) return std::unexpected(built.error());
  std::vector<NurbsSurface> sections = std::move(*built);

  // 7. Stitching: tangent neighbours share their junction column.
  for (std::size_t v = 0; v < n; ++v) {
    if (!smooth[v]) continue;
    const std::size_t p = (v + n - 1) % n;
    if (p == v) continue;
    auto& after = sections[v].control_points;
    auto& before = sections[p].control_points;
    if (before.size() < after.size()) throw core::KernelFault("fillet_chain: sections of different row counts");
    for (std::size_t k = 0; k < after.size(); ++k) {
      if (after[k].empty() || before[k].empty()) throw core::KernelFault("fillet_chain: an empty section row");
      const core::Vector4 mean = (before[k].back() + after[k].front()) * 0.5;
      before[k].back() = mean;
      after[k].front() = mean;
    }
  }

  // 8. Seam snapping at tangent junctions between different adjacent faces,
  // and between different shared faces on the near side.
  const auto snap = [&](std::size_t p, std::size_t v) -> std::expected<void, FilletError> {
    if (chain.adjacent_faces[p] != chain.adjacent_faces[v]) {
      const auto seam = seam_edge_at_junction(shell.faces[chain.adjacent_faces[v]], edges[v]);
      if (!seam) return std::unexpected(seam.error());
      if (auto s = snap_side_corner(sections[p], sections[v], *seam); !s) return s;
    }
    if (chain.shared_faces[p] != chain.shared_faces[v]) {
      const auto seam = seam_edge_at_junction(shell.faces[chain.shared_faces[v]], edges[v]);
      if (!seam) return std::unexpected(seam.error());
      if (auto s = snap_near_corner(sections[p], sections[v], *seam); !s) return s;
    }
    return {};
  };
  if (closed && smooth[0] && n > 1) {
    if (auto s = snap(n - 1, 0); !s) return s;
  }
  for (std::size_t v = 1; v < n; ++v) {
    if (!smooth[v]) continue;
    if (auto s = snap(v - 1, v); !s) return s;
  }

  // 9. Junctions, in vertex order.
  EdgeSubstitutes replacements;
  std::vector<EndCurve> end_curves;
  const std::size_t vertices = closed ? n : n + 1;
  JunctionContext context{chain, closed, shell.faces, smooth, start, end, sections, replacements, end_curves};
  std::vector<ChainJunction> junctions;
  junctions.reserve(vertices);
  for (std::size_t v = 0; v < vertices; ++v) {
    auto j = chain_junction(context, v);
    if (!j) return std::unexpected(j.error());
    junctions.push_back(std::move(*j));
  }

  // 10 to 12. Contact edges, the contact maps, and the fillet faces.
  const std::size_t rows = sections.front().control_points.size();
  EdgeSubstitutes near_map;
  EdgeSubstitutes far_map;
  std::vector<FilletFace> fillet_faces;
  fillet_faces.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ChainJunction& here = junctions[i];
    const ChainJunction& next = junctions[(i + 1) % vertices];
    FilletEdge near = FilletEdge::make(
        here.near_vertex, next.near_vertex,
        trimmed_row(geometry::bspline_surface_row_curve(sections[i], 0), here.after_near, next.before_near));
    FilletEdge far = FilletEdge::make(
        here.far_vertex, next.far_vertex,
        trimmed_row(geometry::bspline_surface_row_curve(sections[i], rows - 1), here.after_far, next.before_far));
    near_map.insert_or_assign(edges[i].identity(), EdgeSubstitute{edges[i].orientation, near});
    far_map.insert_or_assign(edges[i].identity(), EdgeSubstitute{edges[i].orientation, far});
    FilletWire wire;
    wire.edges = {near.inverse(), here.edge, far, next.edge.inverse()};
    std::vector<FilletWire> wires;
    wires.push_back(std::move(wire));
    fillet_faces.emplace_back(std::move(wires), sections[i], 0, true);
  }

  // 13. Every face rewritten: the seam cuts everywhere, the near contacts on
  // the shared faces, the far contacts on the adjacent faces (each face
  // takes the contacts of the chain edges it borders). Faces without a
  // substituted edge keep their wires and surface, losing only their id. The
  // new faces are kept aside until the end edges are in, so that a failure
  // leaves the shell as it was.
  std::vector<std::optional<EdgeSubstitutes>> contacts_of(shell.faces.size());
  for (std::size_t i = 0; i < n; ++i) {
    const EdgeId id = edges[i].identity();
    for (const auto& [face, map] : {std::pair{chain.shared_faces[i], &near_map}, std::pair{chain.adjacent_faces[i], &far_map}}) {
      auto& slot = contacts_of.at(face);
      if (!slot) slot.emplace();
      slot->insert_or_assign(id, map->at(id));
    }
  }
  // The faces rebuilt: those holding a replaced edge, and those holding an
  // edge of their own contacts; found through the index of the run.
  EdgeFaceIndex local_index;
  EdgeFaceIndex& index = faces != nullptr ? *faces : local_index;
  index.refresh(shell);
  std::vector<std::uint8_t> touched(shell.faces.size(), 0);
  for (const auto& entry : replacements) {
    index.for_each_face(entry.first, [&](std::size_t f) { touched[f] = 1; });
  }
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (!contacts_of[f] || touched[f] != 0) continue;
    for (const auto& entry : *contacts_of[f]) {
      index.for_each_face(entry.first, [&](std::size_t g) { touched[f] |= g == f ? 1 : 0; });
    }
  }
  std::vector<std::optional<FilletFace>> rebuilt(shell.faces.size());
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    const EdgeSubstitutes* contacts = contacts_of[f] ? &*contacts_of[f] : nullptr;
    if (touched[f] != 0) rebuilt[f] = rewritten_face(shell.faces[f], replacements, contacts);
  }

  // 14. End edges into their end faces.
  for (const EndCurve& entry : end_curves) {
    std::optional<FilletFace>& slot = rebuilt.at(entry.face);
    auto with_end = face_with_end_curve(slot ? *slot : shell.faces[entry.face], entry);
    if (!with_end) return std::unexpected(GeometryFailed{stage::kInsertEndCurve});
    slot = std::move(*with_end);
  }

  // 15. A flat face's rewritten wires clear of its others: a size beyond the
  // room round the chain is refused.
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (rebuilt[f] && !rewritten_wires_keep_clear(shell.faces[f], *rebuilt[f], boxes)) {
      return std::unexpected(GeometryFailed{stage::kWireCrossesOtherWire});
    }
  }

  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    if (rebuilt[f]) {
      shell.faces[f] = std::move(*rebuilt[f]);
    } else {
      shell.faces[f].id = 0;
    }
  }

  // 16. The fillet faces, in chain order.
  for (FilletFace& f : fillet_faces) shell.faces.push_back(std::move(f));
  return {};
}

}  // namespace lv::fillet
