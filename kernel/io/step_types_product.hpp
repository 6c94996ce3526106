/*
 * Plain records that link to one another by place-holder, so a shape can be followed to its
 * product and an assembly to its components. A shape definition representation joins a shape
 * representation to a product definition shape, from which the path runs through definition and
 * formation to the product and its contexts. Placement of a component goes through the
 * context-dependent representation, which pairs a transformed relationship with a product
 * definition shape. A default place-holder still counts as a reference, with id 0, so an unfilled
 * link does not show up as empty.
 */
#pragma once
// Holders of the product structure and representation entities: products,
// their contexts, formations, definitions and shapes, shape
// representations and their relationships with transformations, assembly
// usage occurrences, and geometric curve sets.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_curve.hpp"

namespace lv::io::step_types {

struct ApplicationContextHolder {
  std::string application;
};

struct ProductContextHolder {
  std::string name;
  PlaceHolder<ApplicationContextHolder> frame_of_reference;
  std::string discipline_type;
};

struct ProductHolder {
  std::string id;
  std::string name;
  // Absent and empty stay distinct: nullopt means no value, while an empty string is a value.
  std::optional<std::string> description;
  std::vector<PlaceHolder<ProductContextHolder>> frame_of_reference;
};

struct ProductDefinitionFormationHolder {
  std::string id;
  std::optional<std::string> description;
  PlaceHolder<ProductHolder> of_product;
};

struct ProductDefinitionContextHolder {
  std::string name;
  PlaceHolder<ApplicationContextHolder> frame_of_reference;
  std::string life_cycle_stage;
};

struct ProductDefinitionHolder {
  std::string id;
  std::string description;
  PlaceHolder<ProductDefinitionFormationHolder> formation;
  PlaceHolder<ProductDefinitionContextHolder> frame_of_reference;
};

// Declared ahead because the two types name each other: the choice boxes this shape, and the
// shape's definition is a place-holder for the choice.
struct ProductDefinitionShapeHolder;

// The select characterized_definition as the reader takes it; recursive
// through the product definition shape.
struct CharacterizedDefinitionHolder
    : std::variant<Box<ProductDefinitionHolder>, Box<ProductDefinitionShapeHolder>> {
  using variant::variant;
};

struct ProductDefinitionShapeHolder {
  std::optional<std::string> name;
  std::optional<std::string> description;
  // Tag 0 ends at a product definition; tag 1 leads to another shape, so following this link can
  // take several steps.
  PlaceHolder<CharacterizedDefinitionHolder> definition;
};

struct NextAssemblyUsageOccurrenceHolder {
  std::string id;
  std::string name;
  std::string description;
  // The relating definition is the assembly and the related one its component; both share a type,
  // so a swap compiles yet inverts the tree.
  PlaceHolder<ProductDefinitionHolder> relating_product_definition;
  PlaceHolder<ProductDefinitionHolder> related_product_definition;
  std::optional<std::string> reference_designator;
};

struct RepresentationItemHolder {
  std::string name;
};

struct RepresentationContextHolder {
  std::string context_identifier;
  std::string context_type;
};

// SHAPE_REPRESENTATION and ADVANCED_BREP_SHAPE_REPRESENTATION alike.
struct ShapeRepresentationHolder {
  std::string name;
  // The item type holds only a name, so an item's geometry has to be found through its reference
  // number.
  std::vector<PlaceHolder<RepresentationItemHolder>> items;
  PlaceHolder<RepresentationContextHolder> context_of_items;
};

struct ShapeDefinitionRepresentationHolder {
  PlaceHolder<ProductDefinitionShapeHolder> definition;
  PlaceHolder<ShapeRepresentationHolder> used_representation;
};

struct ShapeRepresentationRelationshipHolder {
  std::optional<std::string> name;
  std::optional<std::string> description;
  PlaceHolder<ShapeRepresentationHolder> rep_1;
  PlaceHolder<ShapeRepresentationHolder> rep_2;
};

struct ItemDefinedTransformationHolder {
  std::optional<std::string> name;
  std::optional<std::string> description;
  // Order matters: equal axes with origins (0,0,0) and (10,0,0) mean a shift of 10 along x, and
  // swapping them reverses it.
  PlaceHolder<Axis2PlacementHolder> transform_item_1;
  PlaceHolder<Axis2PlacementHolder> transform_item_2;
};

// Filled from the complex instance of REPRESENTATION_RELATIONSHIP,
// REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION and
// SHAPE_REPRESENTATION_RELATIONSHIP.
struct ShapeRepresentationRelationshipWithTransformationHolder {
  std::optional<std::string> name;
  std::optional<std::string> description;
  PlaceHolder<ShapeRepresentationHolder> rep_1;
  PlaceHolder<ShapeRepresentationHolder> rep_2;
  PlaceHolder<ItemDefinedTransformationHolder> transformation_operator;
};

struct ContextDependentShapeRepresentationHolder {
  PlaceHolder<ShapeRepresentationRelationshipWithTransformationHolder> representation_relation;
  PlaceHolder<ProductDefinitionShapeHolder> represented_product_relation;
};

// The select geometric_set_select as the reader takes it: a curve or a point.
struct GeometricSetSelectHolder : std::variant<Box<CurveAnyHolder>, Box<CartesianPointHolder>> {
  using variant::variant;
};

struct GeometricCurveSetHolder {
  std::string name;
  // A reference does not tell a curve from a point; the tag exists only in the holder itself.
  std::vector<PlaceHolder<GeometricSetSelectHolder>> elements;
};

}  // namespace lv::io::step_types
