#pragma once
// What the DXF reader makes of a file: the group stream, entity records and
// blocks it works on while reading, and the drawing it hands back (units and
// version, layer table, the 2D shapes of the entities, warnings and the
// kinds it left out).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kernel/core/large_block.hpp"
#include "core/part/sketch/curve.hpp"

namespace lv::dxf {

// Immutable text shared between shapes: block copies and the lines of one
// text share their layer name and content instead of copying them.
using SharedText = std::shared_ptr<const std::string>;

// One group of the stream: its code and its value as decoded. Text values
// are views into the file's bytes or into the reader's store of decoded
// texts, which outlive the groups; numbers of binary files stay numbers
// until they are read (their text is the shortest decimal without exponent).
class DxfPair {
 public:
  enum class Form : std::uint8_t { Text, Real, Integer };

  DxfPair() noexcept : code(0), size_(0), text_("") {}
  static DxfPair text(std::int32_t code, std::string_view value) noexcept {
    DxfPair p;
    p.code = code;
    p.size_ = static_cast<std::uint32_t>(value.size());
    p.text_ = value.data();
    return p;
  }
  static DxfPair real(std::int32_t code, double value) noexcept {
    DxfPair p;
    p.code = code;
    p.size_ = kRealTag;
    p.real_ = value;
    return p;
  }
  static DxfPair integer(std::int32_t code, std::int64_t value) noexcept {
    DxfPair p;
    p.code = code;
    p.size_ = kIntegerTag;
    p.integer_ = value;
    return p;
  }

  Form form() const noexcept {
    return size_ == kRealTag ? Form::Real : size_ == kIntegerTag ? Form::Integer : Form::Text;
  }
  bool is_text() const noexcept { return size_ < kIntegerTag; }
  // The text of a text value (empty for numbers).
  std::string_view text_view() const noexcept { return is_text() ? std::string_view(text_, size_) : std::string_view(); }
  double real_value() const noexcept { return form() == Form::Real ? real_ : 0.0; }
  std::int64_t integer_value() const noexcept { return form() == Form::Integer ? integer_ : 0; }

  // The value's text exactly as decoded, numbers written out.
  std::string value() const;
  // The value trimmed of white space.
  std::string trimmed() const;
  // Whether the trimmed value is exactly `word` (only text values can be).
  bool is(std::string_view word) const noexcept;

  std::int32_t code;

  // Longest text value a pair holds; the reader refuses larger inputs.
  static constexpr std::uint32_t kMaxTextSize = 0xFFFFFFFDu;

 private:
  static constexpr std::uint32_t kIntegerTag = 0xFFFFFFFEu;
  static constexpr std::uint32_t kRealTag = 0xFFFFFFFFu;
  std::uint32_t size_;
  union {
    const char* text_;
    double real_;
    std::int64_t integer_;
  };
};

// Number reading of a pair: binary numbers as they are, texts trimmed and
// parsed (nothing when not a number).
std::optional<double> dxf_number(const DxfPair& pair);
// The lenient integer reading of a pair (dxf_int of its text).
std::int64_t dxf_int(const DxfPair& pair);

using DxfPairs = std::span<const DxfPair>;

// One entity record: its kind (code 0, trimmed and upper-cased), the groups
// up to the next record, and for a POLYLINE the groups of each VERTEX.
struct DxfEntity {
  std::string kind;
  DxfPairs pairs;
  std::vector<DxfPairs> vertices;
};

// A block definition; its records live in the reader's store of records
// (blocks written inside an unterminated block share the tail of its list).
struct DxfBlock {
  std::string name;
  double base_x = 0.0;
  double base_y = 0.0;
  std::span<const DxfEntity> entities;
};

using DxfBlockMap = std::unordered_map<std::string, DxfBlock>;

struct DxfLayer {
  std::string name;
  std::optional<std::int64_t> color;  // absolute value of the table's colour
  bool frozen = false;
  bool off = false;
  friend bool operator==(const DxfLayer&, const DxfLayer&) = default;
};

struct DxfPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const DxfPoint&, const DxfPoint&) = default;
};

// One line of text; (x, y) is its anchor, rotation in degrees
// counter-clockwise, align 0 left, 1 centre, 2 right.
struct DxfText {
  SharedText text;
  double x = 0.0;
  double y = 0.0;
  double height = 0.0;
  double rotation = 0.0;
  std::uint8_t align = 0;
};

// Shape kinds in their order: line, arc, ellipse, spline (the four kinds of
// the sketch curve), point, text.
enum class DxfShapeKind : std::uint8_t { Line, Arc, Ellipse, Spline, Point, Text };

using DxfGeometry = std::variant<part::SketchCurve, DxfPoint, DxfText>;

struct DxfShape {
  DxfGeometry geometry;
  SharedText layer;

  DxfShapeKind kind() const noexcept;
  const part::SketchCurve* curve() const noexcept { return std::get_if<part::SketchCurve>(&geometry); }
  const std::string& layer_name() const noexcept;
};

// Counts by name, in ascending byte order of the names.
using DxfCounts = std::map<std::string, std::uint64_t, std::less<>>;

struct DxfDrawing {
  std::optional<std::int64_t> insunits;
  std::optional<std::string> version;
  std::vector<DxfLayer> layers;
  std::vector<DxfShape, core::LargeBlockAllocator<DxfShape>> shapes;
  std::vector<std::string> warnings;
  DxfCounts skipped;
  std::uint64_t visited = 0;
  bool binary = false;
  bool limit_reached = false;
};

// The 2 x 3 affine map (x, y) -> (a x + b y + e, c x + d y + f).
struct DxfTransform {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;

  part::Vec2 apply(part::Vec2 p) const noexcept { return {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
  part::Vec2 linear(part::Vec2 p) const noexcept { return {a * p.x + b * p.y, c * p.x + d * p.y}; }
  double det() const noexcept { return a * d - b * c; }
  friend bool operator==(const DxfTransform&, const DxfTransform&) = default;
};

// `first` applied, then `then`.
DxfTransform compose(const DxfTransform& first, const DxfTransform& then) noexcept;

// The drawing's limits: the conversion stops when it has made more shapes,
// entered more records or stored more spline control points than these.
// The last bounds the memory of spline copies and the work of measuring
// and flattening them.
inline constexpr std::size_t kMaxDxfShapes = 200000;
inline constexpr std::uint64_t kMaxDxfVisits = 2000000;
inline constexpr std::size_t kMaxDxfSplinePoints = 4000000;

}  // namespace lv::dxf
