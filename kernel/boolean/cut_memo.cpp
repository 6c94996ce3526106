#include "kernel/boolean/cut_memo.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/core/first_use.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"

namespace lv::boolean {

// Named, not anonymous: the module's sources are also built as one unit.
namespace cut_memo_impl {

// Raised whenever what the key covers, or what the remembered results are,
// changes meaning.
constexpr std::uint64_t kCutMemoVersion = 1;

void put(geometry::ContentHasher& h, std::uint64_t v) { h.write(&v, sizeof v); }
void put(geometry::ContentHasher& h, double d) { put(h, std::bit_cast<std::uint64_t>(d)); }
void put(geometry::ContentHasher& h, const std::string& s) {
  put(h, std::uint64_t{s.size()});
  h.write(s.data(), s.size());
}

void put_value(geometry::ContentHasher& h, const topology::AttributeValue& value) {
  put(h, std::uint64_t{value.index()});
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, float>) {
          put(h, std::uint64_t{std::bit_cast<std::uint32_t>(v)});
        } else if constexpr (std::is_same_v<V, double>) {
          put(h, v);
        } else if constexpr (std::is_same_v<V, std::array<double, 3>>) {
          for (const double d : v) put(h, d);
        } else if constexpr (std::is_same_v<V, std::array<float, 4>>) {
          for (const float f : v) put(h, std::uint64_t{std::bit_cast<std::uint32_t>(f)});
        } else if constexpr (std::is_same_v<V, bool>) {
          put(h, std::uint64_t{v ? 1u : 0u});
        } else if constexpr (std::is_same_v<V, std::string>) {
          put(h, v);
        } else {
          put(h, std::uint64_t{v.size()});
          for (const std::uint64_t id : v) put(h, id);
        }
      },
      value);
}

void put_table(geometry::ContentHasher& h, const topology::ElementAttributes& table) {
  put(h, std::uint64_t{table.attrs.size()});
  for (const auto& [name, attribute] : table.attrs) {
    put(h, name);
    put(h, std::uint64_t{attribute.values.size()});
    for (const auto& [element, value] : attribute.values) {
      put(h, element);
      put_value(h, value);
    }
  }
}

// A solid's content: each face's content digest (its surface, its wires'
// curves, orientations and points, the sharing within the face) with its
// stable id, and across the whole solid which uses share an edge or a
// vertex (by first use) with their stable ids; then the allocator and the
// attributes.
void put_solid(geometry::ContentHasher& h, const topology::Solid& solid) {
  std::size_t uses = 0;
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      for (const topology::Wire& wire : face.boundaries) uses += wire.edges.size();
    }
  }
  core::FirstUse edges;
  core::FirstUse vertices;
  edges.reset(uses);
  vertices.reset(uses);
  put(h, std::uint64_t{solid.boundaries.size()});
  for (const topology::Shell& shell : solid.boundaries) {
    put(h, std::uint64_t{shell.faces.size()});
    for (const topology::Face& face : shell.faces) {
      h.write(meshing::face_content_digest(face));
      put(h, face.id);
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          const auto [e, fresh] = edges.number(edge.identity());
          put(h, e);
          if (!fresh) continue;
          put(h, edge.id);
          for (const topology::Vertex& v : edge.vertices) {
            const auto [k, first] = vertices.number(v.identity());
            put(h, k);
            if (first) put(h, v.id);
          }
        }
      }
    }
  }
  put(h, solid.id_allocator.next);
  for (const topology::ElementAttributes* table :
       {&solid.attributes.vertices, &solid.attributes.edges, &solid.attributes.faces, &solid.attributes.trim_curves,
        &solid.attributes.iso_parameters}) {
    put_table(h, *table);
  }
}

// A copy of the solid sharing no cell with it and keeping its topology
// (a vertex, edge or surface met twice is one in the copy), its stable ids,
// allocator and attributes. The memo keeps and hands out such copies only:
// the accepted result's seams are made exact in their cells, which would
// otherwise change what the memo holds.
topology::Solid unshared_copy(const topology::Solid& solid) {
  std::unordered_map<const void*, topology::Vertex> vertices;
  std::unordered_map<const void*, topology::Edge> edges;
  std::unordered_map<const void*, topology::SharedCell<geometry::Surface>> surfaces;
  const auto vertex = [&](const topology::Vertex& v) {
    auto it = vertices.find(v.identity());
    if (it == vertices.end()) {
      topology::Vertex copy(v.point());
      copy.id = v.id;
      it = vertices.emplace(v.identity(), std::move(copy)).first;
    }
    return it->second;
  };
  const auto edge = [&](const topology::Edge& e) {
    auto it = edges.find(e.identity());
    if (it == edges.end()) {
      topology::Edge copy = topology::Edge::make(vertex(e.vertices[0]), vertex(e.vertices[1]), e.curve_cell.copy());
      copy.id = e.id;
      it = edges.emplace(e.identity(), std::move(copy)).first;
    }
    topology::Edge use = it->second;
    use.orientation = e.orientation;
    return use;
  };
  topology::Solid out;
  out.id_allocator = solid.id_allocator;
  out.attributes = solid.attributes;
  out.boundaries.reserve(solid.boundaries.size());
  for (const topology::Shell& shell : solid.boundaries) {
    topology::Shell& copied = out.boundaries.emplace_back();
    copied.faces.reserve(shell.faces.size());
    for (const topology::Face& face : shell.faces) {
      auto surface = surfaces.find(face.identity());
      if (surface == surfaces.end()) surface = surfaces.emplace(face.identity(), face.surface_cell.copy()).first;
      topology::Face f = topology::Face::over_cell(surface->second, face.orientation);
      f.id = face.id;
      f.boundaries.reserve(face.boundaries.size());
      for (const topology::Wire& wire : face.boundaries) {
        topology::Wire& w = f.boundaries.emplace_back();
        for (const topology::Edge& e : wire.edges) w.edges.push_back(edge(e));
      }
      copied.faces.push_back(std::move(f));
    }
  }
  return out;
}

std::size_t face_count(const topology::Solid& solid) {
  std::size_t n = 0;
  for (const topology::Shell& shell : solid.boundaries) n += shell.faces.size();
  return n;
}

// One lock: a run asks once per cut.
geometry::DigestMemo<topology::Solid, 1>& memo() {
  static geometry::DigestMemo<topology::Solid, 1> m(kCutMemoFaces);
  return m;
}

}  // namespace cut_memo_impl

std::optional<geometry::WideDigest> cut_memo_key(const topology::Solid& body, const topology::Solid& tool,
                                                 BooleanOp op) {
  // The traces are written as the run goes, and the debug switches change
  // its answers.
  if (ladder_trace_enabled() || core::env_has_name_prefix("KN_")) return std::nullopt;
  geometry::ContentHasher h(true);
  cut_memo_impl::put(h, cut_memo_impl::kCutMemoVersion);
  cut_memo_impl::put(h, std::uint64_t{static_cast<std::uint8_t>(op)});
  cut_memo_impl::put_solid(h, body);
  cut_memo_impl::put_solid(h, tool);
  return h.wide_digest();
}

std::optional<topology::Solid> remembered_cut(const geometry::WideDigest& key) {
  auto found = cut_memo_impl::memo().find(key);
  if (!found) return std::nullopt;
  return cut_memo_impl::unshared_copy(*found);
}

void remember_cut(const geometry::WideDigest& key, const topology::Solid& result) {
  // Counted in faces: a result's cells are shared with the bodies made of it.
  cut_memo_impl::memo().store(key, cut_memo_impl::unshared_copy(result),
                              std::max<std::size_t>(cut_memo_impl::face_count(result), 1));
}

}  // namespace lv::boolean
