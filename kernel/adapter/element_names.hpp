#pragma once
// The names the core gives a solid's faces, stored as the face attribute
// "name" (a text) and carried by every operation's face lineage, and what
// the core needs to name edges and new faces from them: which faces meet at
// each edge, and a point of each face and edge to order pieces by.
//
// Faces and edges are numbered as the face and edge listings number them
// (listings.hpp), so that the numbers are the ids the selectors and the
// display mesh use.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"

namespace lv::adapter {

inline constexpr std::string_view kElementNamesLabel = "element names";
inline constexpr std::string_view kFaceNamesLabel = "face names";
// The face attribute that holds a face's name.
inline constexpr std::string_view kFaceNameAttribute = "name";

struct NamedFace {
  std::optional<std::string> name;  // the face's "name" attribute, when it has one
  // The middle of the box of the face's vertices and the middles of its
  // edges: where the face lies, to order the pieces of one name by.
  core::Point3 key;
  // A planar face's unit normal, out of the solid (as the face listing
  // gives it).
  std::optional<core::Vector3> normal;
  friend bool operator==(const NamedFace&, const NamedFace&) = default;
};

struct NamedEdge {
  // The faces on either side, in the order their wires first reach the edge
  // (both the same face for a seam, or for an edge only one face uses).
  std::array<std::uint32_t, 2> faces{};
  // The point at the middle of the edge's parameter range.
  core::Point3 key;
  friend bool operator==(const NamedEdge&, const NamedEdge&) = default;
};

struct ElementNames {
  std::vector<NamedFace> faces;
  std::vector<NamedEdge> edges;
  friend bool operator==(const ElementNames&, const ElementNames&) = default;
};

// The records of a solid's faces and edges in listing order. A mesh-only
// body has none; another body that is no solid gives solid_of's error.
// Guarded as "element names".
[[nodiscard]] std::expected<ElementNames, api::KernelError> element_names(const api::BodyHandle& body);

// The faces' names alone, in listing order: each face's record's name, as
// element_names gives it, without walking the edges. A mesh-only body has
// none. Guarded as "element names".
[[nodiscard]] std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(
    const api::BodyHandle& body);

// The keys of the faces numbered `faces` (listing numbers, any order), in
// the order asked: each the key element_names gives that face. A number
// past the last face is refused. Guarded as "element names".
[[nodiscard]] std::expected<std::vector<core::Point3>, api::KernelError> face_keys(
    const api::BodyHandle& body, std::span<const std::uint32_t> faces);

// The solid with one name per face in listing order (none removes the
// name), its faces numbered 1..n: a new solid body over the same cells that
// keeps what the body's memo measured. A list of another length is
// refused. Guarded as "face names".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> name_faces(
    const api::BodyHandle& body, std::span<const std::optional<std::string>> names);

}  // namespace lv::adapter
