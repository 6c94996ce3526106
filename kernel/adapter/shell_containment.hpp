#pragma once
// Which shells contain a given shell, for writers that turn an inner shell
// into a void of the shell around it: a cheap box test first, then a majority
// vote of a few of the shell's vertices classified against the candidate.

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// At most this many vertices of a shell are classified per candidate.
inline constexpr std::size_t kContainmentSamples = 15;
// Rays per classified vertex.
inline constexpr std::size_t kContainmentRays = 3;

// The per-shell lists of one writing run, indexed alike and shared by all its
// containment tests: each shell's faces, its box (if any) and its point
// classifier, built the first time the shell is a candidate and reused.
struct ShellSet {
  std::vector<std::vector<topology::Face>> faces;
  std::vector<std::optional<api::BoundingBox>> boxes;
  std::vector<std::optional<std::vector<BoundaryTriangle>>> classifiers;
};

// The shells in [first, last) that contain shell `tested`, one by one in
// increasing index order. A shell never contains itself; shells without a
// box or without vertices contain and are contained by nothing; indices
// beyond the lists are no shells.
class ContainingShells {
 public:
  ContainingShells(ShellSet& shells, std::size_t tested, std::size_t first, std::size_t last)
      : shells_(shells), tested_(tested), next_(first), last_(last) {}

  // The next containing shell's index, or nothing when the range is used up.
  [[nodiscard]] std::optional<std::size_t> next();

 private:
  [[nodiscard]] bool contains(std::size_t candidate);

  ShellSet& shells_;
  std::size_t tested_;
  std::size_t next_;
  std::size_t last_;
};

}  // namespace lv::adapter
