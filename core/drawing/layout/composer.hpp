#pragma once
// The working state of one sheet composition, shared by its stages (not a
// public interface): the builder, the growing layout, the views drawn on
// the sheet, and the three lists the dimension, annotation and balloon
// stages share: label anchors, leader points and placement obstacles; and
// what the sheet holds so far, so that labels are placed where nothing is.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/layout/anchors.hpp"
#include "core/drawing/layout/compose.hpp"
#include "core/drawing/layout/occupancy.hpp"

namespace lv::drawing::layout {

struct LabelAnchor {
  core::Point2 point{};
  double rotation = 0.0;  // degrees
  double width = 0.0;     // of the drawn label, mm
};

// The air a label keeps around it, mm.
inline constexpr double kLabelAir = 0.5;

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
  // Everything drawn (or placed) so far, and how far into the builder's
  // items it reaches.
  Occupancy occupied{};
  std::size_t occupied_items = 0;

  // The position in `layout.views` of the view drawn with that id.
  [[nodiscard]] std::optional<std::size_t> drawn_index(std::string_view view_id) const;
  [[nodiscard]] const ViewPlacement& placement(std::size_t drawn_at) const { return views[drawn[drawn_at]]; }
  [[nodiscard]] const sheet::PlacedView& placed(std::size_t drawn_at) const { return layout.views[drawn_at]; }
  [[nodiscard]] SheetRect view_box(std::size_t drawn_at) const;
  [[nodiscard]] LaidOutView laid_out(std::size_t drawn_at) const;
  [[nodiscard]] const LabelAnchor* label_anchor(std::string_view dimension_id) const;
  [[nodiscard]] bool on_sheet(const View& view) const;

  OwnerId dimension_owner(std::string_view id) { return occupied.owner("dim", id); }
  OwnerId annotation_owner(std::string_view id) { return occupied.owner("ann", id); }
  OwnerId view_owner(std::string_view id) { return occupied.owner("view", id); }
  // Adds the items pushed since the last call, each under the owner its
  // tags name (its dimension, else its annotation, else its view, else
  // none); skip passes them over.
  void occupy_new_items();
  void skip_occupied_items() { occupied_items = builder.items.size(); }
  // Whether a label box lies inside the frame and keeps kLabelAir clear of
  // everything of another owner.
  [[nodiscard]] bool label_clear(const SheetRect& box, OwnerId owner) const;
  // Whether a leader from the circle (sheet centre and radius) to the knee,
  // its landing and a label of that width and extent across its baseline
  // keep clear.
  [[nodiscard]] bool leader_clear(core::Point2 knee, core::Point2 centre, double radius, double width, double below,
                                  double above, OwnerId owner, OwnerId home_view) const;
  // The sheet warning of an automatic label that found no free place.
  void warn_overlap(std::string_view kind, std::string_view id, std::string_view label);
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
