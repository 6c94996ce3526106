// Readers of the product structure and representation holders, and of the
// characterized-definition and geometric-set selects.

#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace detail {

using namespace step_types;

#define LV_PRODUCT_PATH LV_STEP_TYPES_PATH "product::"

template <>
struct HolderInfo<ApplicationContextHolder> {
  static constexpr std::string_view keyword = "APPLICATION_CONTEXT";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ApplicationContextHolder";
  static constexpr auto fields = std::make_tuple(&ApplicationContextHolder::application);
};
template <>
struct HolderInfo<ProductContextHolder> {
  using H = ProductContextHolder;
  static constexpr std::string_view keyword = "PRODUCT_CONTEXT";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductContextHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::frame_of_reference, &H::discipline_type);
};
template <>
struct HolderInfo<ProductHolder> {
  using H = ProductHolder;
  static constexpr std::string_view keyword = "PRODUCT";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductHolder";
  static constexpr auto fields = std::make_tuple(&H::id, &H::name, &H::description, &H::frame_of_reference);
};
template <>
struct HolderInfo<ProductDefinitionFormationHolder> {
  using H = ProductDefinitionFormationHolder;
  static constexpr std::string_view keyword = "PRODUCT_DEFINITION_FORMATION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductDefinitionFormationHolder";
  static constexpr auto fields = std::make_tuple(&H::id, &H::description, &H::of_product);
};
template <>
struct HolderInfo<ProductDefinitionContextHolder> {
  using H = ProductDefinitionContextHolder;
  static constexpr std::string_view keyword = "PRODUCT_DEFINITION_CONTEXT";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductDefinitionContextHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::frame_of_reference, &H::life_cycle_stage);
};
template <>
struct HolderInfo<ProductDefinitionHolder> {
  using H = ProductDefinitionHolder;
  static constexpr std::string_view keyword = "PRODUCT_DEFINITION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductDefinitionHolder";
  static constexpr auto fields = std::make_tuple(&H::id, &H::description, &H::formation, &H::frame_of_reference);
};
template <>
struct HolderInfo<ProductDefinitionShapeHolder> {
  using H = ProductDefinitionShapeHolder;
  static constexpr std::string_view keyword = "PRODUCT_DEFINITION_SHAPE";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ProductDefinitionShapeHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::description, &H::definition);
};
template <>
struct HolderInfo<NextAssemblyUsageOccurrenceHolder> {
  using H = NextAssemblyUsageOccurrenceHolder;
  static constexpr std::string_view keyword = "NEXT_ASSEMBLY_USAGE_OCCURRENCE";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "NextAssemblyUsageOccurrenceHolder";
  static constexpr auto fields =
      std::make_tuple(&H::id, &H::name, &H::description, &H::relating_product_definition,
                      &H::related_product_definition, &H::reference_designator);
};
template <>
struct HolderInfo<RepresentationItemHolder> {
  static constexpr std::string_view keyword = "REPRESENTATION_ITEM";
  static constexpr std::string_view qualified_name = LV_STEP_TYPES_PATH "RepresentationItemHolder";
  static constexpr auto fields = std::make_tuple(&RepresentationItemHolder::name);
};
template <>
struct HolderInfo<RepresentationContextHolder> {
  using H = RepresentationContextHolder;
  static constexpr std::string_view keyword = "REPRESENTATION_CONTEXT";
  static constexpr std::string_view qualified_name = LV_STEP_TYPES_PATH "RepresentationContextHolder";
  static constexpr auto fields = std::make_tuple(&H::context_identifier, &H::context_type);
};
template <>
struct HolderInfo<ShapeRepresentationHolder> {
  using H = ShapeRepresentationHolder;
  static constexpr std::string_view keyword = "SHAPE_REPRESENTATION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ShapeRepresentationHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::items, &H::context_of_items);
};
template <>
struct HolderInfo<ShapeDefinitionRepresentationHolder> {
  using H = ShapeDefinitionRepresentationHolder;
  static constexpr std::string_view keyword = "SHAPE_DEFINITION_REPRESENTATION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ShapeDefinitionRepresentationHolder";
  static constexpr auto fields = std::make_tuple(&H::definition, &H::used_representation);
};
template <>
struct HolderInfo<ShapeRepresentationRelationshipHolder> {
  using H = ShapeRepresentationRelationshipHolder;
  static constexpr std::string_view keyword = "SHAPE_REPRESENTATION_RELATIONSHIP";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ShapeRepresentationRelationshipHolder";
  static constexpr auto fields = std::make_tuple(&H::name, &H::description, &H::rep_1, &H::rep_2);
};
template <>
struct HolderInfo<ItemDefinedTransformationHolder> {
  using H = ItemDefinedTransformationHolder;
  static constexpr std::string_view keyword = "ITEM_DEFINED_TRANSFORMATION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ItemDefinedTransformationHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::description, &H::transform_item_1, &H::transform_item_2);
};
template <>
struct HolderInfo<ShapeRepresentationRelationshipWithTransformationHolder> {
  using H = ShapeRepresentationRelationshipWithTransformationHolder;
  static constexpr std::string_view keyword = "SHAPE_REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION";
  static constexpr std::string_view qualified_name =
      LV_PRODUCT_PATH "ShapeRepresentationRelationshipWithTransformationHolder";
  static constexpr auto fields =
      std::make_tuple(&H::name, &H::description, &H::rep_1, &H::rep_2, &H::transformation_operator);
};
template <>
struct HolderInfo<ContextDependentShapeRepresentationHolder> {
  using H = ContextDependentShapeRepresentationHolder;
  static constexpr std::string_view keyword = "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION";
  static constexpr std::string_view qualified_name = LV_PRODUCT_PATH "ContextDependentShapeRepresentationHolder";
  static constexpr auto fields = std::make_tuple(&H::representation_relation, &H::represented_product_relation);
};
template <>
struct HolderInfo<GeometricCurveSetHolder> {
  static constexpr std::string_view keyword = "GEOMETRIC_CURVE_SET";
  static constexpr std::string_view qualified_name = LV_STEP_TYPES_PATH "curve::GeometricCurveSetHolder";
  static constexpr auto fields = std::make_tuple(&GeometricCurveSetHolder::name, &GeometricCurveSetHolder::elements);
};

}  // namespace detail

LV_DEFINE_PLAIN_READERS(ApplicationContextHolder)
LV_DEFINE_PLAIN_READERS(ProductContextHolder)
LV_DEFINE_PLAIN_READERS(ProductHolder)
LV_DEFINE_PLAIN_READERS(ProductDefinitionFormationHolder)
LV_DEFINE_PLAIN_READERS(ProductDefinitionContextHolder)
LV_DEFINE_PLAIN_READERS(ProductDefinitionHolder)
LV_DEFINE_PLAIN_READERS(ProductDefinitionShapeHolder)
LV_DEFINE_PLAIN_READERS(NextAssemblyUsageOccurrenceHolder)
LV_DEFINE_PLAIN_READERS(RepresentationItemHolder)
LV_DEFINE_PLAIN_READERS(RepresentationContextHolder)
LV_DEFINE_PLAIN_READERS(ShapeRepresentationHolder)
LV_DEFINE_PLAIN_READERS(ShapeDefinitionRepresentationHolder)
LV_DEFINE_PLAIN_READERS(ShapeRepresentationRelationshipHolder)
LV_DEFINE_PLAIN_READERS(ItemDefinedTransformationHolder)
LV_DEFINE_PLAIN_READERS(ShapeRepresentationRelationshipWithTransformationHolder)
LV_DEFINE_PLAIN_READERS(ContextDependentShapeRepresentationHolder)
LV_DEFINE_PLAIN_READERS(GeometricCurveSetHolder)

using namespace step_types;

ReadResult read_place_holder(Parameter value, PlaceHolder<CharacterizedDefinitionHolder>& out) {
  using Choice = CharacterizedDefinitionHolder;
  return detail::read_choice_place_holder(
      value, out, "CHARACTERIZED_DEFINITION", LV_PRODUCT_PATH "CharacterizedDefinitionHolder",
      [](std::string_view keyword, Parameter inner) -> std::expected<Choice, ReadError> {
        if (keyword == "PRODUCT_DEFINITION") return detail::read_alternative<Choice, ProductDefinitionHolder>(inner);
        if (keyword == "PRODUCT_DEFINITION_SHAPE") {
          return detail::read_alternative<Choice, ProductDefinitionShapeHolder>(inner);
        }
        return std::unexpected(detail::invalid_value(keyword, "CHARACTERIZED_DEFINITION"));
      });
}

// CURVE(K(P)) goes through the nested curve form with K and P; POINT(...)
// is a point read in place.
ReadResult read_place_holder(Parameter value, PlaceHolder<GeometricSetSelectHolder>& out) {
  using Choice = GeometricSetSelectHolder;
  return detail::read_choice_place_holder(
      value, out, "GEOMETRIC_SET_SELECT", LV_STEP_TYPES_PATH "curve::GeometricSetSelectHolder",
      [](std::string_view keyword, Parameter inner) -> std::expected<Choice, ReadError> {
        if (keyword == "CURVE") {
          if (!inner.is(ParameterKind::Typed)) return std::unexpected(detail::invalid_type(inner, "CURVE_ANY"));
          auto c = read_curve_any_entry(inner.keyword(), inner.inner());
          if (!c) return std::unexpected(std::move(c.error()));
          return Choice(Box<CurveAnyHolder>(std::move(*c)));
        }
        if (keyword == "POINT") return detail::read_alternative<Choice, CartesianPointHolder>(inner);
        return std::unexpected(detail::invalid_value(keyword, "GEOMETRIC_SET_SELECT"));
      });
}

}  // namespace lv::io
