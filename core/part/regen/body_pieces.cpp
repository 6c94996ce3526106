/*
 * Asks the kernel for the pieces of a body and turns a list of two or more into one line of text
 * with face counts, volumes and bounding boxes.
 */
#include "core/part/regen/body_pieces.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

namespace {

constexpr std::size_t kMaxDescribedPieces = 4;

// Rounds to two decimals before formatting: 12.3456 becomes 12.35.
std::string corner_text(const core::Point3& p) {
  const auto coordinate = [](double x) { return core::format_display(std::round(x * 100.0) / 100.0); };
  return fmt::format("[{}, {}, {}]", coordinate(p.x), coordinate(p.y), coordinate(p.z));
}

// Volumes of 100 and more are shown without decimals, smaller ones with two.
std::string volume_text(double v) { return core::format_fixed(v, std::abs(v) >= 100.0 ? 0 : 2); }

}  // namespace

std::optional<std::vector<BodyPiece>> body_pieces(const interface::Modeler& modeler, const api::BodyHandle& body) {
  // A kernel error and an exception both end as nullopt, so the caller cannot tell them apart.
  try {
    auto pieces = modeler.piece_count(body);
    if (!pieces) return std::nullopt;
    return std::move(*pieces);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::pair<std::size_t, std::string>> describe_body_pieces(std::span<const BodyPiece> pieces) {
  if (pieces.size() < 2) return std::nullopt;
  std::vector<std::string> items;
  // Index 0 is the main piece, so the detached ones are numbered from 2. With 7 pieces, 2 to 5 are
  // described and the tail says 7 - 4 - 1 = 2 more.
  for (std::size_t i = 1; i < pieces.size() && i <= kMaxDescribedPieces; ++i) {
    const BodyPiece& p = pieces[i];
    items.push_back(fmt::format("piece {} has {} faces, volume {} mm3, bbox {}..{}", i + 1, p.face_count,
                                volume_text(p.volume), corner_text(p.bbox_min), corner_text(p.bbox_max)));
  }
  if (pieces.size() > kMaxDescribedPieces + 1) items.push_back(fmt::format("{} more", pieces.size() - kMaxDescribedPieces - 1));
  return std::pair{pieces.size(), fmt::format("main piece {} faces, volume {} mm3; detached: {}",
                                              pieces[0].face_count, volume_text(pieces[0].volume),
                                              fmt::join(items, "; "))};
}

}  // namespace lv::part
