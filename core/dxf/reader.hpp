#pragma once
// Reading a DXF file, ASCII or binary, into a drawing: the group stream, the
// sections (HEADER's $ACADVER and $INSUNITS, the LAYER table, the blocks and
// the entities) and the conversion of the entities into 2D shapes.
//
//   auto drawing = read_dxf(bytes);
//   if (!drawing) report(drawing.error());   // one message text

#include <cstdint>
#include <deque>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dxf/drawing.hpp"
#include "kernel/core/large_block.hpp"

namespace lv::dxf {

// The first bytes of a binary DXF file.
inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// The drawing, or the message of the first failure. Touches nothing but the
// bytes; nothing of a failed read is returned.
std::expected<DxfDrawing, std::string> read_dxf(std::span<const std::uint8_t> bytes);
std::expected<DxfDrawing, std::string> read_dxf(std::string_view bytes);

// The groups of a file and the decoded texts their values point into.
struct DxfGroups {
  std::vector<DxfPair, core::LargeBlockAllocator<DxfPair>> pairs;
  std::deque<std::string> decoded;
  bool binary = false;
};

// The group stream alone (the first steps of read_dxf).
std::expected<DxfGroups, std::string> read_dxf_groups(std::string_view bytes);

// The entity records of a run of groups: POLYLINE takes the VERTEX records
// that follow it, an INSERT with attributes (66 = 1) drops its ATTRIBs, and
// SEQEND ends both.
std::vector<DxfEntity> group_dxf_entities(DxfPairs groups);

}  // namespace lv::dxf
