#pragma once
// Drawing operation records: one edit of a drawing as the page and AI
// clients send it, e.g. {"op": "move_view", "id": "v1", "position": [120, 80]}
// or its positional form ["move_view", "v1", [120, 80]]. The reader decides
// the shape of an operation only; ids, views, dimensions, annotations,
// sheets and patches are judged when the operation is applied, so those
// records travel as JSON values.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::drawing {

enum class DimensionSetType { Ordinate, Baseline, Chain };
enum class DimensionSetAxis { X, Y };
enum class BalloonSide { Around, Left, Right, Top, Bottom };

inline constexpr std::array<std::string_view, 3> kDimensionSetTypeWords{"ordinate", "baseline", "chain"};
inline constexpr std::array<std::string_view, 2> kDimensionSetAxisWords{"x", "y"};
inline constexpr std::array<std::string_view, 5> kBalloonSideWords{"around", "left", "right", "top", "bottom"};

struct AddView {
  json::JsonValue view{};
};
struct UpdateView {
  std::string id{};
  json::JsonValue patch{};
};
struct MoveView {
  std::string id{};
  std::optional<core::Point2> position{};  // the view's centre, sheet mm
  std::optional<std::string> sheet{};
};
struct RemoveView {
  std::string id{};
};
struct AddDimension {
  json::JsonValue dimension{};
};
struct UpdateDimension {
  std::string id{};
  json::JsonValue patch{};
};
struct RemoveDimension {
  std::string id{};
};
struct AddAnnotation {
  json::JsonValue annotation{};
};
struct UpdateAnnotation {
  std::string id{};
  json::JsonValue patch{};
};
struct RemoveAnnotation {
  std::string id{};
};
struct UpdateTitleBlock {
  json::JsonValue patch{};
};
struct UpdateSheet {
  json::JsonValue patch{};
  std::optional<std::string> sheet{};  // none: the drawing's own settings
};
struct AddSheet {
  std::optional<json::JsonValue> sheet{};
  std::optional<std::uint64_t> index{};
};
struct RemoveSheet {
  std::string id{};
};
struct MoveSheet {
  std::string id{};
  std::uint64_t index = 0;
};
struct AddDimensionSet {
  std::string view{};
  DimensionSetType type = DimensionSetType::Ordinate;
  DimensionSetAxis axis = DimensionSetAxis::X;
  std::string origin{};
  std::vector<std::string> refs{};
  std::optional<core::Point2> position{};  // view coordinates, model mm
  std::optional<std::uint8_t> decimals{};
};
struct AutoBalloon {
  std::optional<std::string> view{};
  bool replace = false;
  std::optional<double> spacing{};  // mm
  std::optional<BalloonSide> side{};
};
struct AutoDimension {
  std::optional<std::vector<std::string>> views{};  // none differs from empty
  bool replace = false;
};
struct RenameDrawing {
  std::string name{};
};

// The kinds in the order of their tags.
using DrawingOp = std::variant<AddView, UpdateView, MoveView, RemoveView, AddDimension, UpdateDimension,
                               RemoveDimension, AddAnnotation, UpdateAnnotation, RemoveAnnotation, UpdateTitleBlock,
                               UpdateSheet, AddSheet, RemoveSheet, MoveSheet, AddDimensionSet, AutoBalloon,
                               AutoDimension, RenameDrawing>;

inline constexpr std::size_t kDrawingOpCount = std::variant_size_v<DrawingOp>;
inline constexpr std::array<std::string_view, kDrawingOpCount> kDrawingOpWords{
    "add_view",          "update_view",     "move_view",         "remove_view",       "add_dimension",
    "update_dimension",  "remove_dimension", "add_annotation",   "update_annotation", "remove_annotation",
    "update_title_block", "update_sheet",    "add_sheet",         "remove_sheet",      "move_sheet",
    "add_dimension_set", "auto_balloon",     "auto_dimension",    "rename_drawing"};

// One operation from its object or positional form; the error carries the
// record rules' message ("missing field `op`", "unknown field `x`, expected
// `id`", ...).
std::expected<DrawingOp, json::JsonError> decode_drawing_op(json::JsonValue value);

}  // namespace lv::drawing
