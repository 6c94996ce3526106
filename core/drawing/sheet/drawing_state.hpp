#pragma once
// What the drawing commands answer: the state of an open drawing (its
// document, composed sheets, projected view geometry, source and bill of
// materials) and the result of a batch of drawing operations, written as
// compact JSON in one pass, members in the order of each record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"
#include "core/drawing/sheet/sheet_items.hpp"
#include "kernel/json/writer.hpp"

namespace lv::drawing::sheet {

// One row of an assembly's top-level bill of materials.
struct BomRow {
  std::string item{};
  std::string name{};
  std::uint64_t quantity = 0;
  std::vector<std::string> components{};  // component ids
  friend bool operator==(const BomRow&, const BomRow&) = default;
};

// The shape of a projected edge, in the order of the projection's entry
// shapes (a straight edge seen end-on is a point).
enum class EdgeShape : std::uint8_t { Line, Circle, Arc, Curve, Point };
inline constexpr std::array<std::string_view, 5> kEdgeShapeWords{"line", "circle", "arc", "curve", "point"};
std::string_view edge_shape_word(EdgeShape shape);

// The hole an edge bounds.
struct HoleInfo {
  double diameter = 0.0;
  bool thru = false;
  double depth = 0.0;
  friend bool operator==(const HoleInfo&, const HoleInfo&) = default;
};

// One projected edge in view coordinates; `id` is the projection's
// ("b0:e12", "b0:s3"), usable as a dimension reference.
struct ViewEdge {
  std::string id{};
  EdgeShape shape = EdgeShape::Line;
  Point2 a{};
  Point2 b{};
  std::optional<Point2> center{};
  std::optional<double> radius{};
  bool visible = false;
  bool drawn = false;
  double depth = 0.0;
  std::optional<HoleInfo> hole{};
  friend bool operator==(const ViewEdge&, const ViewEdge&) = default;
};

// One circle seen in a view, with the two points the projection gives
// beside its centre.
struct ViewCircle {
  bool axis_along_view = false;
  Point2 center{};
  Point2 a{};
  Point2 b{};
  double radius = 0.0;
  bool hole = false;
  bool thru = false;
  double depth = 0.0;
  std::optional<std::string> edge{};
  bool full = false;
  friend bool operator==(const ViewCircle&, const ViewCircle&) = default;
};

// The projected geometry of one view, in view coordinates (model mm).
struct ViewGeometry {
  std::string id{};
  Point2 min{};
  Point2 max{};
  std::vector<ViewEdge> edges{};
  std::vector<ViewCircle> circles{};
  friend bool operator==(const ViewGeometry&, const ViewGeometry&) = default;
};

// The state of an open drawing as one request computed it; never stored.
struct DrawingState {
  std::string model_id{};
  std::uint64_t revision = 0;
  bool dirty = false;
  DrawingDocument document{};
  std::vector<SheetLayout> sheets{};
  std::vector<ViewGeometry> views{};
  std::optional<std::string> source_model_id{};
  std::optional<std::uint64_t> source_revision{};
  SourceKind source_kind = SourceKind::Part;
  std::vector<BomRow> bom{};  // an assembly source's rows; empty otherwise
  std::vector<std::string> warnings{};
  friend bool operator==(const DrawingState&, const DrawingState&) = default;
};

// The reply to a batch of drawing operations: the state after it and what
// the transaction did.
struct DrawingOpResult {
  DrawingState state{};
  std::uint64_t applied = 0;
  bool committed = false;
  bool dry_run = false;
  friend bool operator==(const DrawingOpResult&, const DrawingOpResult&) = default;
};

// The records as objects (the caller writes any key).
void write_bom_row(json::JsonWriter& w, const BomRow& row);
void write_view_edge(json::JsonWriter& w, const ViewEdge& edge);
void write_view_circle(json::JsonWriter& w, const ViewCircle& circle);
void write_view_geometry(json::JsonWriter& w, const ViewGeometry& view);
// The eleven members of a state into the object being written: "modelId",
// "revision", "dirty", "document", "sheets", "views", "sourceModelId" and
// "sourceRevision" when present, "sourceKind", "bom" when not empty,
// "warnings".
void write_drawing_state_members(json::JsonWriter& w, const DrawingState& state);

// The compact JSON text of a state (the reply of get_drawing, new_drawing,
// drawing_undo and drawing_redo).
std::string drawing_change_value(const DrawingState& state);
// The compact JSON text of an operation result: the state's members, then
// "applied", "committed", "dryRun".
std::string drawing_op_result_value(const DrawingOpResult& result);

}  // namespace lv::drawing::sheet
