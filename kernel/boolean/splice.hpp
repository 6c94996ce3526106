#pragma once
// Splicing a new edge and its inverse into one face's loops so that every
// loop stays closed: depending on where the edge's ends meet the loops it
// opens a slit into a loop, splits a loop in two, bridges two loops into
// one, or forms a two-edge loop of its own. The insertion runs it on the
// polygon store and on the geometric store with the same slots and status,
// which keeps the two stores of one shape.

#include <cstdint>
#include <optional>

#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean {

// An edge of a face's loops: its loop index and its index in the loop's
// wire from the logical front.
struct AttachmentSlot {
  std::uint64_t loop = 0;
  std::uint64_t edge = 0;
  friend bool operator==(const AttachmentSlot&, const AttachmentSlot&) = default;
};

// Adds e and its inverse to the face's loops. `end_slot` names an edge that
// starts at e's end vertex (e goes just before it), `start_slot` one that
// starts at e's start vertex (the inverse goes just before it); a missing
// slot is the first such edge in loop and edge order, if any. Neither: a new
// loop [inverse, e] with status Unknown. One: the loop grows by e and its
// inverse side by side (a slit). Both in one loop: the loop splits, the part
// along e keeping the loop's place with status s, the part along the inverse
// appended with the inverse of s. Both in two loops: one loop through e and
// its inverse in the place of the end's loop, with the start loop's status;
// the start loop is removed (the last loop moves into its place). A slot out
// of range is the internal fault "out of bounds access".
//
// The answer names the slots the splice took (those given, else the first
// edges found), for a caller that keeps something per loop: only their
// loops change in place; a loop is appended, or the start slot's loop is
// removed.
struct SpliceSlots {
  std::optional<AttachmentSlot> end;
  std::optional<AttachmentSlot> start;
};
SpliceSlots splice_edge(GeometricFaceLoops& loops, const GeometricEdge& e, LoopStatus s,
                        std::optional<AttachmentSlot> end_slot, std::optional<AttachmentSlot> start_slot);
SpliceSlots splice_edge(PolygonFaceLoops& loops, const PolygonEdge& e, LoopStatus s,
                        std::optional<AttachmentSlot> end_slot, std::optional<AttachmentSlot> start_slot);

// The first edge, in loop order and each wire from its logical front, that
// starts at v; none when no edge does.
[[nodiscard]] std::optional<AttachmentSlot> first_edge_starting_at(const GeometricFaceLoops& loops, const Vertex& v);
[[nodiscard]] std::optional<AttachmentSlot> first_edge_starting_at(const PolygonFaceLoops& loops, const Vertex& v);

}  // namespace lv::boolean
