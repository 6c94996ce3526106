#pragma once
// What happens at each vertex of a chain fillet: where the sections meeting
// there are trimmed, the two vertices that bound the junction and the junction
// edge between them. An open end runs into the faces there; sections that
// meet tangentially on one adjacent face join exactly, on two adjacent faces
// their far side is cut into the seam between them; sections that meet at an
// angle are mitred along their intersection.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/fillet/chain_records.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/seam_cut.hpp"

namespace lv::fillet {

// The chain construction's state that the junctions read; the seam cuts and
// end curves they add to.
struct JunctionContext {
  const FilletChain& chain;
  bool closed = false;
  std::span<const FilletFace> faces;
  // One flag per chain vertex 0 .. n (a closed chain's flag n repeats flag 0).
  const std::vector<bool>& smooth;
  const std::optional<ChainEnd>& start;
  const std::optional<ChainEnd>& end;
  const std::vector<NurbsSurface>& sections;
  EdgeSubstitutes& replacements;
  std::vector<EndCurve>& end_curves;
};

// The junction at chain vertex j (0 .. n for an open chain, 0 .. n - 1 for a
// closed one). GeometryFailed "fillets do not meet at corner", "interpolate
// miter curve", "fillet does not reach the end face" or "interpolate end
// curve", and the errors of the seam lookups and cuts, unchanged.
[[nodiscard]] std::expected<ChainJunction, FilletError> chain_junction(JunctionContext& context, std::size_t j);

}  // namespace lv::fillet
