#pragma once
// Blend sections remembered by what they were built from. The section of a
// chain edge (the blend surface across it before the junctions trim it) is a
// function of the two faces' surfaces, the edge's curve as the chain walks
// it, the profile, the radius, the section count, the edge's stretch of the
// chain and its end codes and fixed end sections. An edit elsewhere on the
// body (a window cut into a side wall, a pocket made deeper) leaves these the
// same for the edges the edit does not reach, so a blend run again after it
// takes those sections as the run before made them, bit for bit, instead of
// rolling the ball along every edge anew.
//
// One of the kernel's process-wide digest memos (forgotten with the others
// for benchmarks that time cold runs), bounded by kSectionMemoBytes. Only
// constant radii are keyed: a variable law is a callable whose values the
// key cannot see.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/rolling_blend.hpp"
#include "kernel/geometry/geometry_hash.hpp"

namespace lv::fillet {

inline constexpr std::size_t kSectionMemoBytes = std::size_t{32} << 20;

// Everything one edge's section is built from.
struct SectionInputs {
  const NurbsSurface& shared;
  const NurbsSurface& adjacent;
  const FilletCurve& curve;
  const FilletOptions& options;
  std::uint64_t sections = 0;
  // The edge's stretch of the chain parameter.
  double start = 0.0;
  double share = 1.0;
  bool extend = false;
  std::uint8_t start_code = 0;
  std::uint8_t end_code = 0;
  const EndSections& ends;
};

// The key of the section built from `inputs`; none where the radius is not
// constant.
[[nodiscard]] std::optional<geometry::WideDigest> section_memo_key(const SectionInputs& inputs);

// The section remembered under the key, if any.
[[nodiscard]] std::optional<NurbsSurface> remembered_section(const geometry::WideDigest& key);
void remember_section(const geometry::WideDigest& key, const NurbsSurface& section);

}  // namespace lv::fillet
