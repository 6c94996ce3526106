/*
 * Looks units up in one small table, by code for what the file declares and by name for the unit
 * in force. A caller's name wins, and the file's own unit is still reported beside it.
 */
#include "core/dxf/units.hpp"

#include <fmt/format.h>

#include "core/dxf/text.hpp"

namespace lv::dxf {
namespace {

struct UnitRow {
  std::int64_t code;  // 0 for a name without a code
  std::string_view name;
  double mm;
};

// Names must be lower case, since dxf_units lower-cases the caller's name before comparing.
constexpr UnitRow kUnits[] = {
    {1, "in", 25.4},   {2, "ft", 304.8},   {4, "mm", 1.0},        {5, "cm", 10.0},
    {6, "m", 1000.0},  {7, "km", 1000000.0}, {9, "mil", 0.0254},  {10, "yd", 914.4},
    {12, "nm", 0.000001}, {13, "um", 0.001}, {14, "dm", 100.0},
    {0, "\xC2\xB5m", 0.001},  // micro sign and m
};

}  // namespace

std::optional<std::string_view> dxf_unit_name(std::int64_t insunits) {
  for (const UnitRow& u : kUnits) {
    // Without the zero guard, code 0 would match the row that has no code.
    if (u.code != 0 && u.code == insunits) return u.name;
  }
  return std::nullopt;
}

std::expected<DxfUnits, std::string> dxf_units(std::optional<std::int64_t> insunits,
                                               std::optional<std::string_view> name) {
  DxfUnits units;
  if (insunits) {
    if (auto n = dxf_unit_name(*insunits)) units.file_units = std::string(*n);
  }
  if (name) {
    units.name = unicode_lower(trim_dxf(*name));
  } else {
    // This name comes from the table or is mm, so only a caller's name can fail the lookup.
    units.name = units.file_units.value_or("mm");
  }
  for (const UnitRow& u : kUnits) {
    if (u.name == units.name) {
      units.scale_to_mm = u.mm;
      return units;
    }
  }
  return std::unexpected(fmt::format("unknown units '{}' (use mm, cm, m, in, ft or um)", units.name));
}

}  // namespace lv::dxf
