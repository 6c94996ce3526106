#pragma once
// Per-element attributes of a solid: named tables of typed values attached to
// its vertices, edges, faces, trim curves and iso parameters. The kernel
// stores, copies and serialises them; it never interprets a key or a value.
// Ordered maps keep the written order stable without a sort (names by byte
// order, element keys by number).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace lv::topology {

// The value kinds in their defined order: F32, F64, Vec3, Color, Bool,
// String, IdSet.
using AttributeValue = std::variant<float, double, std::array<double, 3>, std::array<float, 4>, bool,
                                    std::string, std::vector<std::uint64_t>>;

struct Attribute {
  std::map<std::uint64_t, AttributeValue> values;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct ElementAttributes {
  std::map<std::string, Attribute> attrs;
  friend bool operator==(const ElementAttributes&, const ElementAttributes&) = default;
};

struct SolidAttributes {
  ElementAttributes vertices;
  ElementAttributes edges;
  ElementAttributes faces;
  ElementAttributes trim_curves;
  ElementAttributes iso_parameters;

  // True when none of the five tables has an attribute name (a name whose
  // values are empty still counts as an entry).
  [[nodiscard]] bool is_empty() const noexcept {
    return vertices.attrs.empty() && edges.attrs.empty() && faces.attrs.empty() && trim_curves.attrs.empty() &&
           iso_parameters.attrs.empty();
  }
  friend bool operator==(const SolidAttributes&, const SolidAttributes&) = default;
};

}  // namespace lv::topology
