// Readers of the point, direction, vector and placement holders.

#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace detail {

using namespace step_types;

#define LV_PLACEMENT_PATH LV_STEP_TYPES_PATH "placement::"

template <>
struct HolderInfo<CartesianPointHolder> {
  static constexpr std::string_view keyword = "CARTESIAN_POINT";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "CartesianPointHolder";
  static constexpr auto fields = std::make_tuple(&CartesianPointHolder::name, &CartesianPointHolder::coordinates);
};
template <>
struct HolderInfo<DirectionHolder> {
  static constexpr std::string_view keyword = "DIRECTION";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "DirectionHolder";
  static constexpr auto fields = std::make_tuple(&DirectionHolder::name, &DirectionHolder::direction_ratios);
};
template <>
struct HolderInfo<VectorHolder> {
  static constexpr std::string_view keyword = "VECTOR";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "VectorHolder";
  static constexpr auto fields =
      std::make_tuple(&VectorHolder::name, &VectorHolder::orientation, &VectorHolder::magnitude);
};
template <>
struct HolderInfo<PlacementHolder> {
  static constexpr std::string_view keyword = "PLACEMENT";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "PlacementHolder";
  static constexpr auto fields = std::make_tuple(&PlacementHolder::name, &PlacementHolder::location);
};
template <>
struct HolderInfo<Axis1PlacementHolder> {
  static constexpr std::string_view keyword = "AXIS_1_PLACEMENT";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "Axis1PlacementHolder";
  static constexpr auto fields =
      std::make_tuple(&Axis1PlacementHolder::name, &Axis1PlacementHolder::location, &Axis1PlacementHolder::axis);
};
template <>
struct HolderInfo<Axis2Placement2dHolder> {
  static constexpr std::string_view keyword = "AXIS_2_PLACEMENT_2D";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "Axis2Placement2dHolder";
  static constexpr auto fields = std::make_tuple(&Axis2Placement2dHolder::name, &Axis2Placement2dHolder::location,
                                                 &Axis2Placement2dHolder::ref_direction);
};
template <>
struct HolderInfo<Axis2Placement3dHolder> {
  static constexpr std::string_view keyword = "AXIS_2_PLACEMENT_3D";
  static constexpr std::string_view qualified_name = LV_PLACEMENT_PATH "Axis2Placement3dHolder";
  static constexpr auto fields =
      std::make_tuple(&Axis2Placement3dHolder::name, &Axis2Placement3dHolder::location, &Axis2Placement3dHolder::axis,
                      &Axis2Placement3dHolder::ref_direction);
};

}  // namespace detail

LV_DEFINE_PLAIN_READERS(CartesianPointHolder)
LV_DEFINE_PLAIN_READERS(DirectionHolder)
LV_DEFINE_PLAIN_READERS(VectorHolder)
LV_DEFINE_PLAIN_READERS(PlacementHolder)
LV_DEFINE_PLAIN_READERS(Axis1PlacementHolder)
LV_DEFINE_PLAIN_READERS(Axis2Placement2dHolder)
LV_DEFINE_PLAIN_READERS(Axis2Placement3dHolder)

// The select of a 2D or 3D placement: the two holder keywords (19 bytes
// each) pick the alternative; the schema spellings AXIS2_PLACEMENT_2D and
// AXIS2_PLACEMENT_3D are refused, and a list cannot say which it is.
ReadResult read_place_holder(Parameter value, step_types::PlaceHolder<step_types::Axis2PlacementHolder>& out) {
  using step_types::Axis2PlacementHolder;
  return detail::read_choice_place_holder(
      value, out, "AXIS_2_PLACEMENT", LV_PLACEMENT_PATH "Axis2PlacementHolder",
      [](std::string_view keyword, Parameter inner) -> std::expected<Axis2PlacementHolder, ReadError> {
        if (keyword == "AXIS_2_PLACEMENT_2D") {
          return detail::read_alternative<Axis2PlacementHolder, step_types::Axis2Placement2dHolder>(inner);
        }
        if (keyword == "AXIS_2_PLACEMENT_3D") {
          return detail::read_alternative<Axis2PlacementHolder, step_types::Axis2Placement3dHolder>(inner);
        }
        return std::unexpected(detail::invalid_value(keyword, "AXIS_2_PLACEMENT"));
      });
}

}  // namespace lv::io
