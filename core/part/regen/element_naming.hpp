#pragma once
// The names of a body's faces and edges, which survive regeneration: what a
// pick records so that it finds the same face or edge when the part changes.
//
// A face's name says where it came from: the feature that made it (its id,
// and for a copy made by a pattern or mirror, that feature's id and the
// copy's place, "f2@f5.1.0"), then the face's own name within that
// feature: a box's side "+x", an extrude's "start", "end" or "side:l3" (the
// sketch entity l3 swept), a tool face's number, a blend face's edge
// "f6(f1:+x|f1:+y)". The kernel carries each name through every later
// operation with the face; a face split into pieces keeps it with "#k"
// appended, the pieces numbered in the order of their middles (x, then y,
// then z). An edge is named by the two faces it lies between, the smaller
// name first ("f1:+x|f1:+y"), with "#k" where two faces meet in several
// edges.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/adapter/element_names.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

inline constexpr char kScopeMark = ':';
inline constexpr char kPieceMark = '#';
inline constexpr char kEdgeMark = '|';
// Middles are compared on a grid this fine (mm), so that the order of the
// pieces of one name is exact and the same on every run.
inline constexpr double kPieceOrderGrid = 1e-6;
// A face name built from its neighbours' names longer than this is kept as
// a digest of them instead.
inline constexpr std::size_t kLongestNeighbourName = 160;

// The indices of the points in the pieces' order: by x, then y, then z,
// each snapped to the grid.
[[nodiscard]] std::vector<std::size_t> piece_order(std::span<const core::Point3> keys);

// The name of every edge in listing order, from its faces' names: "a|b"
// with the smaller name first, "#k" appended where the same two faces meet
// in several edges; empty where a face of the edge has no name.
[[nodiscard]] std::vector<std::string> edge_names(const adapter::ElementNames& names);

// An edge a blend rounded or bevelled, by the names of its two faces.
struct BlendedEdge {
  std::string first;
  std::string second;
  friend bool operator==(const BlendedEdge&, const BlendedEdge&) = default;
};

// The face names after a feature whose scope is `scope`: a face without a
// name gets one (a blend face "{scope}({edge})" when it lies between the
// two faces of a blended edge; else "{scope}({neighbours})" from the named
// faces beside it, joined by "&"; else "{scope}:{k}", k counting such faces
// in listing order), and the faces sharing one name become its pieces
// "{name}#k". Nothing when every face keeps the name it has.
[[nodiscard]] std::optional<std::vector<std::optional<std::string>>> settled_face_names(
    const adapter::ElementNames& names, std::string_view scope, std::span<const BlendedEdge> blended = {});

// The same through the kernel: the body renamed (the same body when no
// name changes), or the kernel's failure text. A kernel that keeps no names
// gets its body back unchanged.
[[nodiscard]] std::expected<api::BodyHandle, std::string> settle_body_names(const interface::Modeler& modeler,
                                                                            const api::BodyHandle& body,
                                                                            std::string_view scope,
                                                                            std::span<const BlendedEdge> blended = {});

// The names a tool body's faces get within their feature, in face order,
// from the kernel's records of the tool (before it is placed).
using ToolFaceNamer = std::function<std::vector<std::string>(const adapter::ElementNames&)>;
// Of a tool face: the middles of its edges.
using FaceSideRule = std::function<std::optional<std::string>(std::span<const core::Point3>)>;

// A box's sides by their outward normal: "+x", "-x", "+y", "-y", "+z",
// "-z" (any other face by its number).
[[nodiscard]] ToolFaceNamer box_face_namer();
// A cylinder's or cone's ends along its axis ("start" facing against it,
// "end" along it) and its curved side "side".
[[nodiscard]] ToolFaceNamer axial_face_namer(core::Vector3 axis);
// A tool swept from a plane: the faces on the plane at offset `start` and
// at `end` along `normal` "start" and "end", every other face "side", or
// "side:{id}" with the id that `side_of` gives for the face's edges.
[[nodiscard]] ToolFaceNamer swept_face_namer(core::Point3 origin, core::Vector3 normal, double start,
                                             std::optional<double> end, FaceSideRule side_of = {});

// The tool with its faces named "{scope}:{local}", pieces of one local name
// numbered as pieces are; the faces' numbers when `namer` is empty. A kernel
// that keeps no names gets its body back unchanged.
[[nodiscard]] std::expected<api::BodyHandle, std::string> name_tool_body(const interface::Modeler& modeler,
                                                                         const api::BodyHandle& body,
                                                                         std::string_view scope,
                                                                         const ToolFaceNamer& namer);

}  // namespace lv::part
