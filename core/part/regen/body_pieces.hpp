#pragma once
// The separate pieces of a body as the kernel reports them, and the text
// that describes a body made of several: regeneration warns with it when a
// feature leaves a body in pieces, the design check reports it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/adapter/piece_count.hpp"
#include "kernel/api/body_handle.hpp"

namespace lv::interface {
class Modeler;
}

namespace lv::part {

using BodyPiece = adapter::PieceSummary;

// The body's pieces, main piece first; nothing when the kernel fails or the
// call unwinds.
std::optional<std::vector<BodyPiece>> body_pieces(const interface::Modeler& modeler, const api::BodyHandle& body);

// For two or more pieces: their count and "main piece {} faces, volume {}
// mm3; detached: ..." (at most four detached pieces, then "{} more").
std::optional<std::pair<std::size_t, std::string>> describe_body_pieces(std::span<const BodyPiece> pieces);

}  // namespace lv::part
