/*
 * Checks a finished skin record and builds section lists, either from loops already in place or by
 * pairing one set of loops with many transforms. The check measures every section against section
 * 0, so once it passes, a loop and segment index valid in one section is valid in all of them.
 */
#include "kernel/modeling/sections/skin_input.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

namespace lv::sections {

namespace {

// Segment counts in loop order: a four-sided outline with a hole of two arcs gives [4, 2], which
// differs from [2, 4].
std::vector<std::size_t> loop_structure(const SkinSection& s) {
  std::vector<std::size_t> counts;
  counts.reserve(s.loops.size());
  for (const auto& l : s.loops) counts.push_back(l.size());
  return counts;
}

std::string structure_text(const std::vector<std::size_t>& counts) {
  return fmt::format("[{}]", fmt::join(counts, ", "));
}

}  // namespace

std::optional<std::string> check_skin_input(const SkinInput& input) {
  const std::size_t n = input.sections.size();
  // The sizes are tested first because the code below indexes `breaks` and `params` by section
  // number and calls front and back, which need a non-empty vector.
  if (n < 2 || input.breaks.size() != n || input.params.size() != n) {
    return std::string("a skin needs at least two sections");
  }
  const auto first = loop_structure(input.sections[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const auto s = loop_structure(input.sections[i]);
    if (s != first) {
      return fmt::format("section {} has a different loop structure ({} vs {})", i, structure_text(s),
                         structure_text(first));
    }
  }
  if (!input.breaks.front() || !input.breaks.back()) return std::string("skin sections must break at both ends");
  for (std::size_t i = 1; i < n; ++i) {
    // Written so that a NaN breaks the order.
    if (!(input.params[i] > input.params[i - 1])) return std::string("consecutive sections coincide");
  }
  return std::nullopt;
}

std::vector<SkinSection> skin_sections_from_loops(std::vector<std::vector<SectionLoop>> loops) {
  std::vector<SkinSection> out;
  out.reserve(loops.size());
  // `loops` was taken by value, so its entries can be moved out.
  for (auto& l : loops) out.push_back(SkinSection{std::move(l), core::Matrix4::identity()});
  return out;
}

std::vector<SkinSection> skin_sections_from_transforms(const std::vector<SectionLoop>& loops,
                                                       const std::vector<core::Matrix4>& transforms) {
  std::vector<SkinSection> out;
  out.reserve(transforms.size());
  for (const auto& t : transforms) out.push_back(SkinSection{clone_loops(loops), t});
  return out;
}

std::vector<SectionLoop> clone_loops(const std::vector<SectionLoop>& loops) { return loops; }

}  // namespace lv::sections
