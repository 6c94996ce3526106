#include "kernel/boolean/splice.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace lv::boolean {

namespace {

template <class C>
std::optional<AttachmentSlot> first_starting_at(const FaceLoops<C>& loops, const Vertex& v) {
  const auto bits = vertex_reach_bits(v);
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (!reach_may_hold(loops[l].reach, bits)) continue;
    const auto& edges = loops[l].wire.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
      if (edges[k].front().same(v)) return AttachmentSlot{l, k};
    }
  }
  return std::nullopt;
}

// The loop rotated so that edge i comes first, between `first` and `last`:
// first, edge i and on round to edge i - 1, last. Both ends are copied
// before the loop's edges move, so either may be one of them.
template <class C>
void rotate_between(BooleanWire<C>& wire, std::uint64_t i, BooleanEdge<C> first, BooleanEdge<C> last) {
  static_cast<void>(checked_edge(wire, i));
  const auto at = wire.edges.begin() + static_cast<std::ptrdiff_t>(i);
  std::vector<BooleanEdge<C>> edges;
  edges.reserve(wire.edges.size() + 2);
  edges.push_back(std::move(first));
  edges.insert(edges.end(), std::make_move_iterator(at), std::make_move_iterator(wire.edges.end()));
  edges.insert(edges.end(), std::make_move_iterator(wire.edges.begin()), std::make_move_iterator(at));
  edges.push_back(std::move(last));
  wire.edges = std::move(edges);
}

// Rotates the loop so that edge i comes first, then puts e in front and its
// inverse behind: e, the loop from e's end round to e's end, the inverse.
template <class C>
void open_slit(BooleanWire<C>& wire, std::uint64_t i, const BooleanEdge<C>& e) {
  rotate_between(wire, i, e, e.inverse());
}

template <class C>
SpliceSlots splice(FaceLoops<C>& loops, const BooleanEdge<C>& e, LoopStatus s, std::optional<AttachmentSlot> end_slot,
                   std::optional<AttachmentSlot> start_slot) {
  if (!end_slot) end_slot = first_starting_at(loops, e.back());
  if (!start_slot) start_slot = first_starting_at(loops, e.front());
  const SpliceSlots taken{end_slot, start_slot};
  if (!end_slot && !start_slot) {
    BooleanWire<C> wire;
    wire.edges.push_back(e.inverse());
    wire.edges.push_back(e);
    LoopReach reach = wire_reach(wire);
    loops.push_back({std::move(wire), LoopStatus::Unknown, reach});
    return taken;
  }
  if (!start_slot) {
    auto& loop = checked_at(loops, end_slot->loop);
    open_slit(loop.wire, end_slot->edge, e);
    widen_reach(loop.reach, e);
    return taken;
  }
  if (!end_slot) {
    auto& loop = checked_at(loops, start_slot->loop);
    rotate_between(loop.wire, start_slot->edge, e.inverse(), e);
    widen_reach(loop.reach, e);
    return taken;
  }
  const std::uint64_t l1 = end_slot->loop;
  const std::uint64_t i1 = end_slot->edge;
  const std::uint64_t l0 = start_slot->loop;
  const std::uint64_t i0 = start_slot->edge;
  if (l0 == l1) {
    auto& loop = checked_at(loops, l1);
    const std::uint64_t n = loop.wire.edges.size();
    static_cast<void>(checked_edge(loop.wire, i0));
    open_slit(loop.wire, i1, e);
    // Both parts keep the whole loop's reach: it holds each of them.
    widen_reach(loop.reach, e);
    // Position of the old edge i0 counted from the old edge i1.
    const std::uint64_t k = (i0 + n - i1) % n;
    BooleanWire<C> second;
    const auto cut = loop.wire.edges.begin() + static_cast<std::ptrdiff_t>(k + 1);
    second.edges.assign(std::make_move_iterator(cut), std::make_move_iterator(loop.wire.edges.end()));
    loop.wire.edges.erase(cut, loop.wire.edges.end());
    loop.status = s;
    const LoopReach reach = loop.reach;
    loops.push_back({std::move(second), inverted(s), reach});
    return taken;
  }
  auto& end_loop = checked_at(loops, l1);
  auto& start_loop = checked_at(loops, l0);
  static_cast<void>(checked_edge(start_loop.wire, i0));
  open_slit(end_loop.wire, i1, e);
  BooleanWire<C> joined;
  const auto split = start_loop.wire.edges.begin() + static_cast<std::ptrdiff_t>(i0);
  joined.edges.assign(start_loop.wire.edges.begin(), split);
  joined.edges.insert(joined.edges.end(), std::make_move_iterator(end_loop.wire.edges.begin()),
                      std::make_move_iterator(end_loop.wire.edges.end()));
  joined.edges.insert(joined.edges.end(), split, start_loop.wire.edges.end());
  end_loop.wire = std::move(joined);
  end_loop.status = start_loop.status;
  widen_reach(end_loop.reach, e);
  widen_reach(end_loop.reach, start_loop.reach);
  if (l0 + 1 != loops.size()) loops[l0] = std::move(loops.back());
  loops.pop_back();
  return taken;
}

}  // namespace

SpliceSlots splice_edge(GeometricFaceLoops& loops, const GeometricEdge& e, LoopStatus s,
                        std::optional<AttachmentSlot> end_slot, std::optional<AttachmentSlot> start_slot) {
  return splice(loops, e, s, end_slot, start_slot);
}

SpliceSlots splice_edge(PolygonFaceLoops& loops, const PolygonEdge& e, LoopStatus s,
                        std::optional<AttachmentSlot> end_slot, std::optional<AttachmentSlot> start_slot) {
  return splice(loops, e, s, end_slot, start_slot);
}

std::optional<AttachmentSlot> first_edge_starting_at(const GeometricFaceLoops& loops, const Vertex& v) {
  return first_starting_at(loops, v);
}

std::optional<AttachmentSlot> first_edge_starting_at(const PolygonFaceLoops& loops, const Vertex& v) {
  return first_starting_at(loops, v);
}

}  // namespace lv::boolean
