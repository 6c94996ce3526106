#pragma once
// Around the face pipeline: a solid's faces gathered into the flat list the
// pipeline takes, an output shell split into connected, checked shells of a
// result solid, and the boundary wires of a list of Boolean faces.

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Copies of the solid's faces, shell after shell: new wire lists whose edges
// share vertices and curves with the source, the same surface cell, the id
// and orientation kept.
[[nodiscard]] std::vector<topology::Face> gather_boolean_faces(const topology::Solid& solid);

// The solid of one output shell: its faces split into connected shells
// (faces meeting along an edge are connected; shells in the order of their
// first face, faces in list order) and each checked in order. The first
// shell that fails the check gives OutputShellTopology with its error and
// the operation's name (a wire without edges fails as EmptyWire). No faces
// give a solid without shells. The solid's ids start at 1. An edge used by
// four planar faces, two wedges of material meeting along it, is parted
// into one edge per wedge first, and its vertices into one per fan of
// faces about them.
[[nodiscard]] std::expected<topology::Solid, BooleanError> finish_boolean_result(std::string_view operation,
                                                                                 std::vector<topology::Face> faces);

// The boundary wires of the faces: the edges (by curve cell) used exactly
// once over all faces' wires walked in each face's orientation, chained from
// the first remaining in face and edge order through the edge that starts
// where the wire ends, wire after wire; none for a closed shell.
[[nodiscard]] std::vector<GeometricWire> shell_boundary_wires(std::span<const BooleanFace> faces);

}  // namespace lv::boolean
