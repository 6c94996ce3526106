#pragma once
// Drawing views: standard views from one of seven directions, detail views
// that enlarge a circle of their parent, and section views cut along a line
// of their parent; with their codecs (file text, value form, file writer).

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/json_rules.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing {

enum class ViewKind { Standard, Detail, Section };
enum class ViewOrientation { Front, Back, Left, Right, Top, Bottom, Iso };
enum class SectionDirection { Vertical, Horizontal };

template <>
struct Words<ViewKind> {
  static constexpr std::array<std::string_view, 3> words{"standard", "detail", "section"};
};
template <>
struct Words<ViewOrientation> {
  static constexpr std::array<std::string_view, 7> words{"front", "back", "left", "right", "top", "bottom", "iso"};
};
template <>
struct Words<SectionDirection> {
  static constexpr std::array<std::string_view, 2> words{"vertical", "horizontal"};
};

// The cutting line of a section view, in the parent view's coordinates.
struct SectionPlane {
  core::Point2 point{};
  SectionDirection direction = SectionDirection::Vertical;
  bool flip = false;
  friend bool operator==(const SectionPlane&, const SectionPlane&) = default;
};

struct View {
  std::string id{};
  ViewKind type = ViewKind::Standard;
  std::optional<ViewOrientation> orientation{};
  std::optional<core::Point2> position{};  // centre on the sheet, sheet mm; absent: placed automatically
  std::optional<double> scale{};
  std::optional<bool> show_hidden{};       // key "showHidden"
  std::optional<bool> show_tangent{};      // key "showTangent"
  std::optional<bool> show_centerlines{};  // key "showCenterlines"
  std::optional<std::string> label{};
  std::optional<std::string> parent{};
  std::optional<core::Point2> center{};  // detail: in the parent's coordinates, model mm
  std::optional<double> radius{};        // detail, model mm
  std::optional<SectionPlane> plane{};   // section
  std::optional<std::string> name{};     // letter of a detail or section view
  std::optional<std::string> sheet{};
  std::optional<double> explode{};
  friend bool operator==(const View&, const View&) = default;
};

// One view from text (object or positional array of the sixteen members).
Read<View> read_view(json::TextReader& r);
// The `views` member: a JSON array of views.
Read<std::vector<View>> read_views(json::TextReader& r);
// One view from a value; failure "invalid {label}: {reason}" ("view", or
// "views[{i}]" for an entry of a new drawing's list).
std::expected<View, std::string> decode_drawing_value(const json::JsonValue& v, std::string_view label);
Read<View> view_from_value(const json::JsonValue& v);
Read<SectionPlane> read_section_plane(json::TextReader& r);
Read<SectionPlane> section_plane_from_value(const json::JsonValue& v);

// `id`, `type`, then every present member in table order; a plane's `flip`
// only when true.
void write_view(json::JsonWriter& w, const View& view);
// The member "views" of the document object (an empty array when none).
void write_views(json::JsonWriter& w, const std::vector<View>& views);
json::JsonValue encode_view_value(const View& view);

}  // namespace lv::drawing
