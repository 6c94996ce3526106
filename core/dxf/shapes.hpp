#pragma once
// DXF entity records to flat 2D shapes in the drawing's units: object
// coordinate systems resolved, block inserts (placement, scale, rotation,
// rectangular arrays) expanded, z dropped. What cannot be converted is
// counted by kind in the drawing's `skipped`; some cases add a warning.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/dxf/drawing.hpp"
#include "core/part/sketch/curve.hpp"
#include "kernel/core/vector.hpp"

namespace lv::dxf {

// Nested INSERTs deeper than this are not expanded.
inline constexpr std::uint32_t kMaxDxfInsertDepth = 15;
// Copies one arrayed INSERT may make.
inline constexpr std::int64_t kMaxDxfArrayCopies = 10000;

// --- Reading the groups of a record (the first pair with the code counts) ---

// The trimmed value of the first code 8, or "0".
std::string dxf_layer_of(DxfPairs pairs);
// (x, y, z) from codes base, base + 10, base + 20; absent or not a number: 0.
core::Vector3 read_dxf_point(DxfPairs pairs, std::int32_t base);
// The first value of the code; the default when absent, 0 when not a number.
double read_dxf_float(DxfPairs pairs, std::int32_t code, double fallback);
// Codes 210, 220, 230 with the default (0, 0, 1).
core::Vector3 read_extrusion(DxfPairs pairs);

// --- Geometry helpers ---

struct OcsBasis {
  core::Vector3 ax;
  core::Vector3 ay;
  core::Vector3 n;  // the normalised extrusion
  core::Vector3 to_world(core::Vector3 p) const noexcept;
};
// The arbitrary-axis algorithm of the format.
OcsBasis ocs_basis(core::Vector3 extrusion) noexcept;
// |nz| / |n| at least 0.999999999.
bool parallel_to_z(core::Vector3 extrusion) noexcept;

// The curve mapped by the transform (arcs stay arcs under uniform scales,
// else become ellipses on their principal axes).
part::SketchCurve transform_shape(const part::SketchCurve& curve, const DxfTransform& t);
// An ellipse from conjugate semi-axes, turned onto its principal axes.
part::EllipseCurve ellipse_from_conjugate_axes(part::Vec2 u, part::Vec2 v, double start, double sweep,
                                               part::Vec2 center) noexcept;

struct BulgeVertex {
  double x = 0.0;
  double y = 0.0;
  double bulge = 0.0;
};
// Lines and arcs of a polyline with bulges; zero-length segments dropped.
std::vector<part::SketchCurve> bulge_polyline(const std::vector<BulgeVertex>& vertices, bool closed);
// The same, handed one by one to `sink` until it answers false.
void bulge_polyline_each(const std::vector<BulgeVertex>& vertices, bool closed,
                         const std::function<bool(part::SketchCurve)>& sink);

// A SPLINE record's curve, or the reason it cannot be built.
std::expected<part::BezierChain, std::string> convert_dxf_spline(DxfPairs pairs);

// --- Texts ---

// The %% control codes (Ø, °, ±; underline and overline switches dropped).
std::string decode_dxf_text(std::string_view text);
// MTEXT formatting resolved to plain text with line feeds.
std::string decode_mtext(std::string_view text);
// The lines that are not blank.
std::vector<std::string> text_lines(std::string_view text);

// Adds 1 to `skipped[name]`.
void count_skipped(DxfCounts& skipped, std::string_view name);
void count_skipped(DxfDrawing& drawing, std::string_view name);

// --- The conversion ---

// Converts records into the drawing. One converter serves a whole read: it
// remembers what it made of block records, so that every copy of a block
// costs only its output, and it keeps each distinct warning once.
class DxfConverter {
 public:
  DxfConverter(const DxfBlockMap& blocks, DxfDrawing& drawing);
  ~DxfConverter();
  DxfConverter(const DxfConverter&) = delete;
  DxfConverter& operator=(const DxfConverter&) = delete;

  // One record under the transform at the nesting depth (0 for the records
  // of the ENTITIES section).
  void convert(const DxfEntity& entity, const DxfTransform& transform, std::uint32_t depth);

  struct Prepared;

 private:
  void convert(const DxfEntity& entity, const DxfTransform& transform, std::uint32_t depth,
               const SharedText* insert_layer);
  void emit(const Prepared& prepared, const DxfTransform& transform, std::uint32_t depth,
            const SharedText& layer);
  bool add_shape(DxfGeometry geometry, const SharedText& layer);
  void warn(const std::string& warning);
  SharedText intern_layer(std::string_view name);

  const DxfBlockMap& blocks_;
  DxfDrawing& drawing_;
  std::size_t spline_points_ = 0;
  std::unordered_set<std::string> warned_;
  std::unordered_map<std::string_view, SharedText> layers_;
  std::unordered_map<const DxfEntity*, std::unique_ptr<Prepared>> block_cache_;
};

// One record converted with a converter of its own (for callers outside a
// read).
void import_dxf_entities(const DxfEntity& entity, const DxfTransform& transform, const DxfBlockMap& blocks,
                         std::uint32_t depth, DxfDrawing& drawing);

}  // namespace lv::dxf
