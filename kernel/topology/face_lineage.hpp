#pragma once
// Face lineage: how the faces of an operation's result keep the stable ids
// and the face attributes of the input faces they came from, so that what
// the core stored on a face (its name) follows the face through Booleans,
// blends, shells, drafts, face edits and transforms.
//
// The rule every operation ends with: the result's faces are numbered 1..n
// in shell and face order (the allocator goes on at n + 1), and each face
// holds the face attributes of its source face, none when the operation
// made it. A face's source is the input face whose stable id it carries;
// a face that carries none (or one no input face has) is matched by its
// surface: the input face on the same surface (equal content digest), the
// nearest by box when several share it. A face split into pieces gives each
// piece its attributes.
//
// Operations on several solids number their inputs first (numbered_inputs),
// so that an id names one face of one input.

#include <optional>
#include <span>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {

// The solids with their faces numbered one after another across all of
// them from 1, each solid's face attributes re-keyed to the new numbers and
// its allocator just past its last number; the other attribute tables are
// kept as they are. A solid numbered so already (an operation's result
// taken first, as most are) is used as it is; the others are numbered
// copies sharing every cell. Not copyable: `solids` may point into
// `copies`.
struct NumberedInputs {
  std::vector<const Solid*> solids;  // one per input, in input order
  std::vector<Solid> copies;         // the renumbered ones
  NumberedInputs() = default;
  NumberedInputs(const NumberedInputs&) = delete;
  NumberedInputs& operator=(const NumberedInputs&) = delete;
  NumberedInputs(NumberedInputs&&) = default;
  NumberedInputs& operator=(NumberedInputs&&) = default;
};
[[nodiscard]] NumberedInputs numbered_inputs(std::span<const Solid* const> solids);

// The rule above, applied in place: `inputs` are the solids the operation
// read (for an operation on several solids, their numbered copies); with
// none, the faces are numbered and hold no face attribute. The result's
// other attribute tables are left as they are.
void carry_face_attributes(Solid& result, std::span<const Solid* const> inputs);

// The middle of the box of a face's vertices and the middles of its edges
// (a closed edge has one vertex only); none for a face without an edge.
[[nodiscard]] std::optional<core::Point3> face_middle(const Face& face);
// The same with the middles of the face's edges in wire and edge order
// (each edge's middle evaluated once for every face that uses it).
[[nodiscard]] std::optional<core::Point3> face_middle(const Face& face, std::span<const core::Point3> edge_middles);

// The point at the middle of an edge's parameter range; its front vertex
// where the range is unbounded.
[[nodiscard]] core::Point3 edge_middle(const Edge& edge);

// The same for a result already behind a handle: a new solid body over the
// same cells, which keeps what the result's memo measured. Any other body
// is returned as it is.
[[nodiscard]] api::BodyHandle with_carried_face_attributes(const api::BodyHandle& result,
                                                           std::span<const Solid* const> inputs);

}  // namespace lv::topology
