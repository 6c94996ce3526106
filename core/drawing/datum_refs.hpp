#pragma once
// Datum references of geometric tolerances: one to three capital letters or
// "-" ("A", "A-B"), optionally with a material modifier "(M)" or "(L)".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/drawing/annotation_records.hpp"

namespace lv::drawing {

struct DatumRef {
  std::string letters{};
  std::optional<MaterialModifier> modifier{};
  friend bool operator==(const DatumRef&, const DatumRef&) = default;
};
// "A", "A-B", "B(M)"; or "unknown datum modifier '{}' (M or L)" / "datum
// reference '{}' must be letters like "A" or "A-B"".
std::expected<DatumRef, std::string> parse_datum_ref(std::string_view datum);

}  // namespace lv::drawing
