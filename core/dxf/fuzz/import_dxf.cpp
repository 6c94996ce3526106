// Inspection and import into a sketch on any bytes, with options taken from
// the first bytes: which units (or none), a scale, a tolerance, the origin,
// and the layer, text and point switches.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dxf/inspect.hpp"
#include "core/dxf/reader.hpp"
#include "core/dxf/sketch_import.hpp"

// Takes the options from the first four bytes and runs inspection, then import, on the same
// remaining bytes. An error result is an accepted outcome; only a success that breaks a promise
// traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The four option bytes are read unconditionally below.
  if (size < 4) return 0;
  const std::uint8_t a = data[0], b = data[1], c = data[2], d = data[3];
  static const char* const kUnits[] = {"mm", "in", "um", "\xC2\xB5m", "inch", "", "km", "nm"};
  static const double kScales[] = {1.0, 0.001, 25.4, 1e300, -1.0, 0.0, 3.5, 1e-300};
  static const double kTolerances[] = {0.001, 0.0, 1e-9, 10.0, -1.0, 1e300, 0.5, 1e-300};
  static const char* const kOrigins[] = {"file", "min", "center", "corner"};

  std::string bytes;
  if ((a & 1) != 0) bytes.assign(lv::dxf::kBinarySentinel);
  bytes.append(reinterpret_cast<const char*>(data + 4), size - 4);
  // Points into `bytes`, which must stay unchanged from here on.
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  lv::dxf::DxfImportOptions options;
  // Bit 1 turns the option on and bits 2 to 4 pick the entry: a = 6 gives index 1, "in".
  if ((a & 2) != 0) options.units = kUnits[(a >> 2) & 7];
  if ((a & 32) != 0) options.scale = kScales[b & 7];
  if ((b & 8) != 0) options.tolerance = kTolerances[(b >> 4) & 7];
  if ((b & 128) != 0) options.origin = kOrigins[c & 3];
  if ((c & 4) != 0) options.layers = std::vector<std::string>{"0"};
  if ((c & 8) != 0) options.construction_layers = std::vector<std::string>{"0", "A"};
  // One bit decides whether the switch is set, another its value, so unset, false and true all
  // occur.
  if ((c & 16) != 0) options.text = (c & 32) != 0;
  if ((c & 64) != 0) options.points = (d & 1) != 0;

  auto inspection = lv::dxf::inspect_dxf_bytes(view, options.units, options.scale);
  if (inspection) {
    const std::string json = lv::dxf::dxf_inspection_json(*inspection);
    if (json.empty()) __builtin_trap();
  }
  auto imported = lv::dxf::import_dxf_sketch(view, options);
  // A successful import must hold at least one entity.
  if (imported && imported->entities.empty()) __builtin_trap();
  return 0;
}
