#pragma once
// Sequence builders of the healing code: the boundary lists of oriented
// edges rewritten after edges were split or replaced, and the grid of
// parameter points around (u, v) that closed-face splitting samples. Each
// yields its items lazily, one at a time; inputs are only read and must
// outlive the sequence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lv::geometry {

// An edge used from its front vertex to its back vertex (forward) or back.
struct OrientedEdge {
  std::uint64_t id = 0;
  bool forward = true;
  friend bool operator==(const OrientedEdge&, const OrientedEdge&) = default;
};

// Edge id -> id of the new edge holding the second half of a closed edge.
using SplitEdgeMap = std::unordered_map<std::uint64_t, std::uint64_t>;
// Edge id -> the new edges replacing it, in the edge's own direction.
using ReplacedEdgeMap = std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>;

// An input range over a generator whose next() gives the following item or
// nothing at the end.
template <class Generator>
class LazySequence {
 public:
  using value_type = typename decltype(std::declval<Generator&>().next())::value_type;

  explicit LazySequence(Generator generator) : generator_(std::move(generator)) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = LazySequence::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;
    explicit iterator(Generator* g) : generator_(g) { ++*this; }
    const value_type& operator*() const { return *current_; }
    const value_type* operator->() const { return &*current_; }
    iterator& operator++() {
      current_ = generator_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return !it.current_.has_value(); }

   private:
    Generator* generator_ = nullptr;
    std::optional<value_type> current_;
  };

  // Single pass: begin() starts the generator where it stands.
  iterator begin() { return iterator(&generator_); }
  std::default_sentinel_t end() const { return {}; }

  // The remaining items, collected.
  std::vector<value_type> collect() {
    std::vector<value_type> out;
    for (auto it = begin(); it != end(); ++it) out.push_back(*it);
    return out;
  }

 private:
  Generator generator_;
};

namespace detail {

class SplitExpansion {
 public:
  SplitExpansion(std::span<const OrientedEdge> edges, const SplitEdgeMap& map) : edges_(edges), map_(&map) {}
  std::optional<OrientedEdge> next();

 private:
  std::span<const OrientedEdge> edges_;
  const SplitEdgeMap* map_;
  std::size_t index_ = 0;
  std::optional<OrientedEdge> pending_;
};

class ReplacementExpansion {
 public:
  ReplacementExpansion(std::span<const OrientedEdge> edges, const ReplacedEdgeMap& map)
      : edges_(edges), map_(&map) {}
  std::optional<OrientedEdge> next();

 private:
  std::span<const OrientedEdge> edges_;
  const ReplacedEdgeMap* map_;
  std::size_t index_ = 0;
  // The replacement list being yielded and the position within it.
  const std::vector<std::uint64_t>* run_ = nullptr;
  bool run_forward_ = true;
  std::size_t run_pos_ = 0;
};

class OffsetGrid {
 public:
  OffsetGrid(std::optional<double> hu, std::optional<double> hv, double u, double v);
  std::optional<std::pair<double, double>> next();

 private:
  std::array<double, 5> du_{};
  std::array<double, 5> dv_{};
  std::size_t nu_ = 1;
  std::size_t nv_ = 1;
  double u_;
  double v_;
  std::size_t i_ = 0;
  std::size_t j_ = 0;
};

}  // namespace detail

// A split closed edge becomes (id, forward) then (second half, forward); a
// backward use lists (second half, backward) then (id, backward). Other
// edges pass unchanged.
[[nodiscard]] inline LazySequence<detail::SplitExpansion> expand_split_closed_edges(
    std::span<const OrientedEdge> edges, const SplitEdgeMap& map) {
  return LazySequence<detail::SplitExpansion>(detail::SplitExpansion(edges, map));
}

// A replaced edge becomes its replacements, forward in list order or
// backward in reverse order; an empty replacement yields nothing.
[[nodiscard]] inline LazySequence<detail::ReplacementExpansion> expand_replaced_edges(
    std::span<const OrientedEdge> edges, const ReplacedEdgeMap& map) {
  return LazySequence<detail::ReplacementExpansion>(detail::ReplacementExpansion(edges, map));
}

// (u + du, v + dv) for du over (-2hu, -hu, 0, hu, 2hu) (or just 0 without
// hu), outer, and dv likewise with hv, inner: 25, 5 or 1 points.
[[nodiscard]] inline LazySequence<detail::OffsetGrid> finite_difference_offsets(std::optional<double> hu,
                                                                               std::optional<double> hv, double u,
                                                                               double v) {
  return LazySequence<detail::OffsetGrid>(detail::OffsetGrid(hu, hv, u, v));
}

}  // namespace lv::geometry
