#pragma once
// The length unit a DXF drawing is read in: the unit the caller names, else
// the one the file declares ($INSUNITS), else millimetres.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lv::dxf {

struct DxfUnits {
  std::string name;           // the unit in force
  double scale_to_mm = 1.0;   // millimetres per drawing unit
  std::optional<std::string> file_units;  // the file's unit, when it names one
  friend bool operator==(const DxfUnits&, const DxfUnits&) = default;
};

// The name of an $INSUNITS code, or nothing for the codes without one
// (0 unitless, 3 miles, 8 microinches, 11 angstroms, above 14, ...).
std::optional<std::string_view> dxf_unit_name(std::int64_t insunits);

// Fails with "unknown units '{}' (use mm, cm, m, in, ft or um)" for a given
// name that is not one of the accepted ones.
std::expected<DxfUnits, std::string> dxf_units(std::optional<std::int64_t> insunits,
                                               std::optional<std::string_view> name);

}  // namespace lv::dxf
