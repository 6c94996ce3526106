/*
 * Reads and writes the names of a solid's faces, and measures the points and neighbours by which
 * faces and edges can be told apart. All four functions walk shells and then faces in the same
 * order, so a position in one result means the same face in the others. element_names works shell
 * by shell, recording the edges first, because the face records take their middles from them and
 * then fill in which faces meet there. name_faces is the one that makes a new body; the others
 * leave the solid as it is.
 */
#include "kernel/adapter/element_names.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/first_use.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_lineage.hpp"

namespace lv::adapter {

namespace {

// Looks at the stored surface type alone, so a flat face on a spline surface has no normal here.
// The cross product follows the surface, and a face of reversed orientation turns it round.
std::optional<core::Vector3> plane_normal(const topology::Face& face) {
  return face.surface_cell.with([&](const geometry::Surface& s) -> std::optional<core::Vector3> {
    const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(s));
    if (plane == nullptr) return std::nullopt;
    const core::Vector3 n = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
    return face.orientation ? n : n * -1.0;
  });
}

// The face's "name" attribute, when it is a text.
std::optional<std::string> name_of(const topology::Attribute* names, const topology::Face& face) {
  if (names == nullptr) return std::nullopt;
  const auto value = names->values.find(face.id);
  if (value == names->values.end()) return std::nullopt;
  // An attribute value of another type counts as no name.
  if (const auto* text = std::get_if<std::string>(&value->second)) return *text;
  return std::nullopt;
}

// Points into the solid, so it is good for as long as the solid is there and unchanged. Null means
// that no face has a name.
const topology::Attribute* name_attribute(const topology::Solid& s) {
  const auto found = s.attributes.faces.attrs.find(std::string(kFaceNameAttribute));
  return found == s.attributes.faces.attrs.end() ? nullptr : &found->second;
}

}  // namespace

std::expected<ElementNames, api::KernelError> element_names(const api::BodyHandle& body) {
  // Asked before solid_of, so that a mesh-only body gives an empty result whatever solid_of makes
  // of it.
  if (body.as<api::MeshOnlyBody>() != nullptr) return ElementNames{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kElementNamesLabel, [&] {
    const topology::Solid& s = **solid;
    const topology::Attribute* names = name_attribute(s);
    ElementNames out;
    const std::vector<std::vector<topology::Edge>> edge_lists = meshing::shell_edge_lists(s.boundaries);
    std::uint32_t face_number = 0;
    std::vector<core::Point3> middles;
    core::FirstUse edge_numbers;
    for (std::size_t k = 0; k < s.boundaries.size(); ++k) {
      // This shell's edges by curve cell, numbered on from the shells before:
      // the list holds each cell once, so a cell's first use is its place in
      // the list.
      edge_numbers.reset(edge_lists[k].size());
      for (const topology::Edge& edge : edge_lists[k]) {
        edge_numbers.number(edge.identity());
        // The face pair is a placeholder until the first use of the edge below overwrites it.
        out.edges.push_back({{0, 0}, topology::edge_middle(edge)});
      }
      const std::size_t listed = edge_lists[k].size();
      const auto edge_number = [&](const topology::Edge& edge) {
        // An identity not seen before gets the next free number, so a result of listed or more
        // shows that the edge was not in this shell's list.
        const std::uint64_t n = edge_numbers.number(edge.identity()).first;
        if (n >= listed) throw core::KernelFault("element names: an edge of no shell edge list");
        // Turns the place within the shell into a place in the whole result. With 12 edges from an
        // earlier shell and 12 from this one, edge 3 of this shell is 24 - 12 + 3 = 15.
        return out.edges.size() - listed + static_cast<std::size_t>(n);
      };
      // How often wires have reached each edge of this shell, held at 2, so the byte cannot
      // overflow.
      std::vector<std::uint8_t> uses(edge_lists[k].size(), 0);
      const std::size_t first_edge = out.edges.size() - edge_lists[k].size();
      for (const topology::Face& face : s.boundaries[k].faces) {
        cancel::check_cancelled();
        NamedFace record;
        record.name = name_of(names, face);
        // The middles of the face's edges as the edges' own records hold
        // them: the same points face_middle evaluates, once per edge.
        middles.clear();
        for (const topology::Wire& wire : face.boundaries) {
          for (const topology::Edge& edge : wire.edges) middles.push_back(out.edges.at(edge_number(edge)).key);
        }
        // A face for which no middle can be found gets the origin as its key.
        record.key = topology::face_middle(face, middles).value_or(core::Point3{0, 0, 0});
        record.normal = plane_normal(face);
        out.faces.push_back(std::move(record));
        for (const topology::Wire& wire : face.boundaries) {
          for (const topology::Edge& edge : wire.edges) {
            const std::size_t e = edge_number(edge);
            std::uint8_t& used = uses.at(e - first_edge);
            NamedEdge& named = out.edges[e];
            // The first use fills both sides, the second replaces the later one. An edge of faces
            // 2 and 5 goes from {2, 2} to {2, 5}; a seam used twice by face 3 stays {3, 3}. Uses
            // from the third on change nothing.
            if (used == 0) named.faces = {face_number, face_number};
            if (used == 1) named.faces[1] = face_number;
            if (used < 2) ++used;
          }
        }
        // Never reset between shells, as face numbers run through the whole solid.
        ++face_number;
      }
    }
    return out;
  });
}

// Uses the same lookup and the same walk as element_names, so entry i equals the name in its face
// record i.
std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(const api::BodyHandle& body) {
  using Names = std::vector<std::optional<std::string>>;
  if (body.as<api::MeshOnlyBody>() != nullptr) return Names{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kElementNamesLabel, [&] {
    const topology::Solid& s = **solid;
    const topology::Attribute* names = name_attribute(s);
    Names out;
    for (const topology::Shell& shell : s.boundaries) {
      for (const topology::Face& face : shell.faces) out.push_back(name_of(names, face));
    }
    return out;
  });
}

// The numbers may repeat and need no order, since each is looked up on its own. One number out of
// range fails the whole call, and an empty request gives an empty list.
std::expected<std::vector<core::Point3>, api::KernelError> face_keys(const api::BodyHandle& body,
                                                                     std::span<const std::uint32_t> faces) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kElementNamesLabel, [&]() -> std::expected<std::vector<core::Point3>, api::KernelError> {
    const topology::Solid& s = **solid;
    // A flat list turns a listing number into a face: with shells of 6 and 4 faces, number 7 is
    // the second face of the second shell. The pointers hold because the solid is not changed
    // here.
    std::vector<const topology::Face*> listed;
    for (const topology::Shell& shell : s.boundaries) {
      for (const topology::Face& face : shell.faces) listed.push_back(&face);
    }
    std::vector<core::Point3> out;
    out.reserve(faces.size());
    for (const std::uint32_t f : faces) {
      if (f >= listed.size()) {
        return std::unexpected(api::KernelError::invalid(
            fmt::format("element names: no face {} in a body of {} faces", f, listed.size())));
      }
      // The middle of the face's vertices and edge middles, as
      // element_names measures it from its edge records.
      out.push_back(topology::face_middle(*listed[f]).value_or(core::Point3{0, 0, 0}));
    }
    return out;
  });
}

std::expected<api::BodyHandle, api::KernelError> name_faces(const api::BodyHandle& body,
                                                            std::span<const std::optional<std::string>> names) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  // The copy and the memo below need the concrete type, so a handle of another type is refused
  // even where solid_of gives a solid.
  const auto* solid_body = body.as<topology::SolidBody>();
  if (solid_body == nullptr) return std::unexpected(api::KernelError::invalid("face names: the body is no solid"));
  return api::run_guarded(kFaceNamesLabel, [&]() -> std::expected<api::BodyHandle, api::KernelError> {
    // Works on a copy, so the body passed in keeps its names and numbers.
    topology::Solid solid = solid_body->solid;
    std::size_t count = 0;
    for (const topology::Shell& shell : solid.boundaries) count += shell.faces.size();
    // Checked before the walk below, which indexes names once per face without a further test.
    if (names.size() != count) {
      return std::unexpected(api::KernelError::invalid(
          fmt::format("face names: {} names for a body of {} faces", names.size(), count)));
    }
    // Numbered afresh (names are keyed by face), the other face attributes
    // moved to the new numbers.
    const topology::Solid* const input[] = {&solid_body->solid};
    // Has to come before the names are stored: they are keyed by face.id, and names entered
    // earlier would sit under the old numbers.
    topology::carry_face_attributes(solid, input);
    topology::Attribute& table = solid.attributes.faces.attrs[std::string(kFaceNameAttribute)];
    // Drops the names carried over from the input, so that a face given no name ends up without
    // one.
    table.values.clear();
    std::size_t i = 0;
    for (const topology::Shell& shell : solid.boundaries) {
      for (const topology::Face& face : shell.faces) {
        if (names[i]) table.values.emplace(face.id, *names[i]);
        // Advances for unnamed faces too, which keeps the names in step with the faces.
        ++i;
      }
    }
    // With no names left the attribute goes as well, so name_attribute finds none, as on a solid
    // that was never named. The reference table is dead after this.
    if (table.values.empty()) solid.attributes.faces.attrs.erase(std::string(kFaceNameAttribute));
    api::BodyHandle out = api::BodyHandle::make<topology::SolidBody>(std::move(solid));
    // The measurements carry over because the new numbers and names leave the geometry as it was.
    out.as<topology::SolidBody>()->memo.adopt(solid_body->memo);
    return out;
  });
}

}  // namespace lv::adapter
