#pragma once
// The working state of one sheet composition, shared by its stages (not a
// public interface): the builder, the growing layout, the views drawn on
// the sheet, and the three lists the dimension, annotation and balloon
// stages share: label anchors, leader points and placement obstacles.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/compose.hpp"

namespace lv::drawing::layout {

struct LabelAnchor {
  core::Point2 point{};
  double rotation = 0.0;  // degrees
  double width = 0.0;     // of the drawn label, mm
};

struct Composer {
  const DrawingDocument& doc;
  std::span<const ViewPlacement> views;
  const ViewLetters& letters;
  const SheetContext& context;
  std::string sheet_id;
  SheetDef settings{};
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;  // the sheet scale
  std::size_t layout_sheet_count = 1;
  sheet::LayoutBuilder builder{};
  sheet::SheetLayout layout{};
  // The index in `views` of each PlacedView of `layout.views`.
  std::vector<std::size_t> drawn{};
  // Label anchors of the drawn dimensions, in drawing order.
  std::vector<std::pair<std::string, LabelAnchor>> label_anchors{};
  // Leader knees and callout box samples placed so far.
  std::vector<core::Point2> leader_points{};
  std::vector<SheetRect> obstacles{};

  // The position in `layout.views` of the view drawn with that id.
  [[nodiscard]] std::optional<std::size_t> drawn_index(std::string_view view_id) const;
  [[nodiscard]] const ViewPlacement& placement(std::size_t drawn_at) const { return views[drawn[drawn_at]]; }
  [[nodiscard]] const sheet::PlacedView& placed(std::size_t drawn_at) const { return layout.views[drawn_at]; }
  [[nodiscard]] SheetRect view_box(std::size_t drawn_at) const;
  [[nodiscard]] LaidOutView laid_out(std::size_t drawn_at) const;
  [[nodiscard]] const LabelAnchor* label_anchor(std::string_view dimension_id) const;
  [[nodiscard]] bool on_sheet(const View& view) const;
};

// The stages, in the order compose_sheet runs them.
void compose_frame(Composer& c);
void compose_title_block(Composer& c);
void compose_views(Composer& c);
void compose_decorations(Composer& c);
void compose_threads(Composer& c);
void compose_dimensions(Composer& c);
void compose_annotations(Composer& c);

}  // namespace lv::drawing::layout
