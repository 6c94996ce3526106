#pragma once
// A loaded STEP file: every entity instance of its first DATA section in
// typed tables keyed by entity id, with the side tables and counters the
// later stages read (assembly structure, faceted shells, import report,
// geometry conversion); and the failure of a load with its texts.
//
// The model is a plain value owned by whoever loaded it, built by one thread
// and moved, never shared while it is built. Every table is written by
// insert-or-replace under an entity id and iterates in file order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/id_table.hpp"
#include "kernel/io/step_types_product.hpp"
#include "kernel/io/step_types_topology.hpp"

namespace lv::io {

// The items of a representation and its context.
struct Representation {
  std::vector<std::uint64_t> items;
  std::uint64_t context_of_items = 0;
};

// A length unit: an SI unit with its prefix (metres per unit), or a
// conversion-based unit defined by a measure (its entity id).
struct SiFactor {
  double metres_per_unit = 1.0;
  bool operator==(const SiFactor&) const = default;
};
struct ConversionBased {
  std::uint64_t measure = 0;
  bool operator==(const ConversionBased&) const = default;
};
using LengthUnit = std::variant<SiFactor, ConversionBased>;

struct UnitMeasure {
  double value_component = 0.0;
  std::uint64_t unit_component = 0;
};

struct MappedItem {
  std::uint64_t mapping_source = 0;
  std::uint64_t mapping_target = 0;
};

struct RepresentationMap {
  std::uint64_t mapping_origin = 0;
  std::uint64_t mapped_representation = 0;
};

// A CARTESIAN_TRANSFORMATION_OPERATOR_3D: the ids of its first, second and
// third axis directions and of its origin point, and its scale; an axis or
// the scale left out is none.
struct TransformationOperator {
  std::optional<std::uint64_t> axis1;
  std::optional<std::uint64_t> axis2;
  std::uint64_t local_origin = 0;
  std::optional<double> scale;
  std::optional<std::uint64_t> axis3;
};

// A FACE record of a faceted shell: its name and the ids of its bounds.
struct FaceRecord {
  std::string name;
  std::vector<std::uint64_t> bounds;
};

// How much of an unknown instance's text the model keeps: as much as the
// import report shows.
inline constexpr std::size_t kDiagnosticTextChars = 80;

// An instance no table took, kept as text for diagnostics (at most
// kDiagnosticTextChars characters of it).
struct UnknownEntity {
  std::string diagnostic_text;
  bool is_simple = true;
};

// Records of one entity name that the dispatch skipped for their shape:
// the first one's id and note, and how many there were.
struct SkippedEntityNote {
  std::uint64_t first_id = 0;
  std::string text;
  std::uint64_t count = 0;
};

struct StepModel {
  template <class H>
  using Table = IdTable<H>;

  // Made and destroyed in step_model.cpp only: the implicit members would
  // instantiate every table's code in each source that holds a model.
  StepModel();
  StepModel(const StepModel&) = delete;
  StepModel(StepModel&&) noexcept;
  StepModel& operator=(const StepModel&) = delete;
  StepModel& operator=(StepModel&&) noexcept;
  ~StepModel();

  // ---- Entity tables, each named after the first entity name it holds ----
  Table<step_types::CartesianPointHolder> cartesian_point;
  Table<step_types::DirectionHolder> direction;
  Table<step_types::VectorHolder> vector;
  Table<step_types::PlacementHolder> placement;
  Table<step_types::Axis1PlacementHolder> axis1_placement;
  Table<step_types::Axis2Placement2dHolder> axis2_placement_2d;
  Table<step_types::Axis2Placement3dHolder> axis2_placement_3d;
  Table<step_types::LineHolder> line;
  Table<step_types::PolylineHolder> polyline;
  Table<step_types::BsplineCurveWithKnotsHolder> b_spline_curve_with_knots;
  Table<step_types::BezierCurveHolder> bezier_curve;
  Table<step_types::QuasiUniformCurveHolder> quasi_uniform_curve;
  Table<step_types::UniformCurveHolder> uniform_curve;
  // Rational B-spline curves given as complex instances.
  Table<step_types::RationalBsplineCurveHolder> rational_bspline_curves;
  Table<step_types::CircleHolder> circle;
  Table<step_types::EllipseHolder> ellipse;
  Table<step_types::HyperbolaHolder> hyperbola;
  Table<step_types::ParabolaHolder> parabola;
  Table<step_types::PcurveHolder> pcurve;
  // DEGENERATE_PCURVE: a point given as a curve of a surface's parameters
  // that the surface collapses to it (a pole, an apex), with PCURVE's
  // attributes. Files use it as a vertex's point. EVALUATED_DEGENERATE_PCURVE
  // is filed here too, without the point its writer evaluated.
  Table<step_types::PcurveHolder> degenerate_pcurve;
  // SURFACE_CURVE, SEAM_CURVE and INTERSECTION_CURVE.
  Table<step_types::SurfaceCurveHolder> surface_curve;
  Table<step_types::TrimmedCurveHolder> trimmed_curve;
  Table<step_types::OffsetCurve3dHolder> offset_curve_3d;
  Table<step_types::CompositeCurveSegmentHolder> composite_curve_segment;
  Table<step_types::CompositeCurveHolder> composite_curve;
  Table<step_types::PlaneHolder> plane;
  Table<step_types::SphericalSurfaceHolder> spherical_surface;
  Table<step_types::CylindricalSurfaceHolder> cylindrical_surface;
  Table<step_types::ToroidalSurfaceHolder> toroidal_surface;
  Table<step_types::DegenerateToroidalSurfaceHolder> degenerate_toroidal_surface;
  Table<step_types::ConicalSurfaceHolder> conical_surface;
  Table<step_types::BsplineSurfaceWithKnotsHolder> b_spline_surface_with_knots;
  Table<step_types::UniformSurfaceHolder> uniform_surface;
  Table<step_types::QuasiUniformSurfaceHolder> quasi_uniform_surface;
  Table<step_types::BezierSurfaceHolder> bezier_surface;
  // Rational B-spline surfaces given as complex instances.
  Table<step_types::RationalBsplineSurfaceHolder> rational_bspline_surfaces;
  Table<step_types::SurfaceOfLinearExtrusionHolder> surface_of_linear_extrusion;
  Table<step_types::SurfaceOfRevolutionHolder> surface_of_revolution;
  Table<step_types::OffsetSurfaceHolder> offset_surface;
  Table<step_types::RectangularTrimmedSurfaceHolder> rectangular_trimmed_surface;
  Table<step_types::VertexPointHolder> vertex_point;
  Table<step_types::EdgeCurveHolder> edge_curve;
  Table<step_types::OrientedEdgeHolder> oriented_edge;
  Table<step_types::EdgeLoopHolder> edge_loop;
  Table<step_types::VertexLoopHolder> vertex_loop;
  // FACE_BOUND and FACE_OUTER_BOUND.
  Table<step_types::FaceBoundHolder> face_bound;
  // ADVANCED_FACE and FACE_SURFACE.
  Table<step_types::FaceSurfaceHolder> advanced_face;
  Table<step_types::OrientedFaceHolder> oriented_face;
  // CLOSED_SHELL and OPEN_SHELL.
  Table<step_types::ShellHolder> closed_shell;
  // ORIENTED_CLOSED_SHELL and ORIENTED_OPEN_SHELL.
  Table<step_types::OrientedShellHolder> oriented_closed_shell;
  Table<step_types::ShellBasedSurfaceModelHolder> shell_based_surface_model;
  // BREP_WITH_VOIDS, MANIFOLD_SOLID_BREP and FACETED_BREP.
  Table<step_types::ManifoldSolidBrepHolder> brep_with_voids;
  Table<step_types::ApplicationContextHolder> application_context;
  Table<step_types::ProductContextHolder> product_context;
  Table<step_types::ProductHolder> product;
  // PRODUCT_DEFINITION_FORMATION and ..._WITH_SPECIFIED_SOURCE.
  Table<step_types::ProductDefinitionFormationHolder> product_definition_formation;
  Table<step_types::ProductDefinitionContextHolder> product_definition_context;
  Table<step_types::ProductDefinitionHolder> product_definition;
  Table<step_types::ProductDefinitionShapeHolder> product_definition_shape;
  Table<step_types::ShapeDefinitionRepresentationHolder> shape_definition_representation;
  // SHAPE_REPRESENTATION and ADVANCED_BREP_SHAPE_REPRESENTATION.
  Table<step_types::ShapeRepresentationHolder> shape_representation;
  Table<step_types::ContextDependentShapeRepresentationHolder> context_dependent_shape_representation;
  Table<step_types::ShapeRepresentationRelationshipHolder> shape_representation_relationship;
  // The complex relationship with a transformation.
  Table<step_types::ShapeRepresentationRelationshipWithTransformationHolder>
      representation_relationship_with_transformation;
  Table<step_types::NextAssemblyUsageOccurrenceHolder> next_assembly_usage_occurrence;
  Table<step_types::ItemDefinedTransformationHolder> item_defined_transformation;
  Table<step_types::GeometricCurveSetHolder> geometric_curve_set;
  Table<step_types::DefinitionalRepresentationHolder> definitional_representation;

  // ---- Side tables and counters ----
  IdSet open_shells;
  Table<std::vector<std::uint64_t>> layer_assignments;
  Table<std::uint64_t> styled_items;
  // One list per INVISIBILITY instance, in file order.
  std::vector<std::vector<std::uint64_t>> invisible_item_lists;
  Table<Representation> representations;
  Table<LengthUnit> length_units;
  Table<UnitMeasure> unit_measures;
  Table<std::vector<std::uint64_t>> unit_contexts;
  IdSet shape_representations;
  Table<MappedItem> mapped_items;
  Table<RepresentationMap> representation_maps;
  // The transformation operators a mapped item or a relationship of
  // representations may name instead of a placement.
  Table<TransformationOperator> transformation_operators;
  // POLY_LOOP id to the ids of its polygon points.
  Table<std::vector<std::uint64_t>> poly_loops;
  Table<FaceRecord> face;
  // Every instance no table took; also the table that resolves a
  // definitional representation's context.
  Table<UnknownEntity> unknown_entities;
  std::uint64_t facets_split_count = 0;
  std::uint64_t facets_not_flat_count = 0;
  std::uint64_t facets_dropped_count = 0;

  // Records the dispatch reads field by field and skipped for their shape,
  // by entity name: the import report turns them into its lost-entity
  // notice.
  std::map<std::string, SkippedEntityNote, std::less<>> skipped_entity_notes;
};

namespace step_load_error {

struct Syntax {
  std::optional<std::string> context;
  std::uint64_t line = 0;    // 0 when absent
  std::uint64_t column = 0;  // 0 when absent
  bool operator==(const Syntax&) const = default;
};
struct TooDeep {
  std::uint64_t limit = 0;
  std::uint64_t line = 0;
  bool operator==(const TooDeep&) const = default;
};
struct Conversion {
  std::string message;
  bool operator==(const Conversion&) const = default;
};

}  // namespace step_load_error

struct StepLoadError : std::variant<step_load_error::Syntax, step_load_error::TooDeep, step_load_error::Conversion> {
  using variant::variant;
};

// "not a valid STEP file: syntax error[ at line {}[, column {}]][ (in {})]",
// "STEP file nests parameter lists deeper than {} levels (line {}); refusing
// to parse it", "STEP conversion error: {}".
std::string step_load_error_text(const StepLoadError& error);

}  // namespace lv::io
