#pragma once
// The one door through which the CAD core reaches the kernel: the `Kernel`,
// `Modeler` and `ModelerExt` interfaces with their operations in slot order,
// and the stateless kernel object that answers all three.
//
// Every operation resolves its body arguments first, in argument order
// ("shape belongs to another kernel", "expected a solid, got a face", the
// mesh-only refusal; operations that serve mesh-only bodies look at the
// body's kind before that), then checks its other arguments, both before
// any guard; then it runs its work under the crash guard with its label, so
// that a crash becomes "kernel crashed during {label}: {text}" and a
// cancellation of the calling thread's token overrides every outcome. The
// work is the operation its subsystem built; rows add nothing of their own.
//
// Slots whose operation is not built yet are not declared here: each is
// added with its operation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/adapter/delete_faces.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/adapter/element_names.hpp"
#include "kernel/adapter/face_classification.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/glue.hpp"
#include "kernel/adapter/face_edits.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/adapter/model_import.hpp"
#include "kernel/adapter/piece_count.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/analysis/curvature_combs.hpp"
#include "kernel/analysis/surface_analysis.hpp"
#include "kernel/analysis/surface_curvature.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/skin_input.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"

namespace lv::interface {

// The kernel's name, part of the core's geometry-cache key.
inline constexpr std::string_view kKernelName = "lumovessa-kernel";

// The labels of the operations that had no guard of their own: a crash in
// them is contained under these, their cancellation answers unchanged.
inline constexpr std::string_view kCombineBodiesLabel = "combine bodies";
inline constexpr std::string_view kSerializationLabel = "serialization";
inline constexpr std::string_view kStlExportLabel = "STL export";
inline constexpr std::string_view kBatchLabel = "batch";
inline constexpr std::string_view kModelImportLabel = "model import";

class Modeler;
class ModelerExt;

// A body and the matrix that places it (export_step_placed).
struct PlacedBody {
  api::BodyHandle body;
  core::Matrix4 placement = core::Matrix4::identity();
};

// Body-index groups of `batch`: each ascending, in the order they opened.
using BodyGroups = std::vector<std::vector<std::size_t>>;

class Kernel {
 public:
  virtual ~Kernel() = default;

  // 1. Always "lumovessa-kernel".
  [[nodiscard]] virtual std::string kernel_name() const = 0;
  // 2. A STEP file as display bodies meshed at the chord tolerance, the
  // editable bodies behind them and the import reports. Its phases have
  // guards of their own; a crash between them is contained as "model
  // import".
  [[nodiscard]] virtual std::expected<adapter::ImportedModel, api::KernelError> import_model(
      std::string_view content, double chord_tolerance) const = 0;
  // 3. The Modeler view of this same object.
  [[nodiscard]] virtual const Modeler& modeler() const = 0;
  // Whether modeler() may be used: a kernel without parametric modelling
  // answers false. The kernel object always offers it.
  [[nodiscard]] virtual bool offers_modeler() const { return true; }
};

class Modeler {
 public:
  virtual ~Modeler() = default;

  // 1. The planar face of a sketch profile ("sketch profile").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> face_from_profile(
      const sections::PlaneFrame& plane, const sections::ProfilePath& outer,
      const std::vector<sections::ProfilePath>& holes) const = 0;
  // 2. The profile face swept along the vector ("extrude").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile,
                                                                                 core::Vector3 vector) const = 0;
  // 3. The profile face turned about an axis, angle in degrees ("revolve").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile,
                                                                                 core::Point3 axis_point,
                                                                                 core::Vector3 axis_direction,
                                                                                 double angle_degrees) const = 0;
  // 4-6. Primitives ("box", "cylinder", "sphere").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 min,
                                                                                  core::Point3 max) const = 0;
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base,
                                                                                       core::Vector3 axis,
                                                                                       double radius,
                                                                                       double height) const = 0;
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> make_sphere(core::Point3 center,
                                                                                     double radius) const = 0;
  // 7. The union, cut (a minus b) or intersection of two solids (guarded as
  // "union", "cut" or "intersect" after the code).
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a,
                                                                                 const api::BodyHandle& b,
                                                                                 lv::boolean::BooleanOp op) const = 0;
  // 8. Any body of this kernel mapped by the matrix ("transform").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> transform_body(
      const api::BodyHandle& body, const core::Matrix4& m) const = 0;
  // 9. The listed edges of a solid rounded (or, with the chamfer flag,
  // bevelled) with one size ("fillet", or "chamfer" with the flag).
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> blend_edges(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, bool chamfer, double size) const = 0;
  // 10. Straight edges between flat faces rounded with a curvature-continuous
  // profile; the new body with the builder's notes ("curvature-continuous
  // fillet").
  [[nodiscard]] virtual std::expected<fillet::BlendedBody, api::KernelError> curvature_continuous_fillet(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius) const = 0;
  // 11-12. Edge and face listings ("edge listing", "face listing"; mesh-only
  // served: empty lists).
  [[nodiscard]] virtual std::expected<std::vector<adapter::EdgeDescription>, api::KernelError> list_edges(
      const api::BodyHandle& body) const = 0;
  [[nodiscard]] virtual std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces(
      const api::BodyHandle& body) const = 0;
  // 13. A mesh-only body's reason text; nothing for any other body.
  [[nodiscard]] virtual std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const = 0;
  // 14. The display mesh ("tessellation"; a mesh-only body's stored mesh).
  [[nodiscard]] virtual std::expected<api::MeshBuffers, api::KernelError> tessellate_body(
      const api::BodyHandle& body, double chord_tolerance) const = 0;
  // 15. Volume, area, centroid and box ("mass properties"; mesh-only served).
  [[nodiscard]] virtual std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const = 0;
  // 16. The validity report ("validity check"; mesh-only served). A crash or
  // cancellation inside the check is a report too.
  [[nodiscard]] virtual std::expected<adapter::ValidityReport, api::KernelError> check_validity(
      const api::BodyHandle& body) const = 0;
  // 17. The separate pieces of a body ("piece count"; mesh-only served: none).
  [[nodiscard]] virtual std::expected<std::vector<adapter::PieceSummary>, api::KernelError> piece_count(
      const api::BodyHandle& body) const = 0;
  // 18. A box containing the body ("bounding box"; a mesh-only body's stored
  // box): the box of the vertices and edge samples widened by the faces'
  // samples, so that a face bulging past its edges stays inside.
  [[nodiscard]] virtual std::expected<api::BoundingBox, api::KernelError> bounding_box(
      const api::BodyHandle& body) const = 0;
  // Whether that box is not empty: what a caller asks that only wants to
  // know whether a result kept any material. The kernel object answers from
  // the box of the vertices and edge samples when it holds a point (the box
  // above only grows from it) and measures the whole box only otherwise.
  [[nodiscard]] virtual std::expected<bool, api::KernelError> has_extent(const api::BodyHandle& body) const {
    auto box = bounding_box(body);
    if (!box) return std::unexpected(std::move(box.error()));
    return !box->is_empty();
  }
  // 19. The STEP file text of the bodies ("STEP export").
  [[nodiscard]] virtual std::expected<std::string, api::KernelError> export_step(
      std::span<const api::BodyHandle> bodies, std::string_view name) const = 0;
  // The same for bodies each placed by a matrix: here every body is moved
  // by transform_body (one at the identity is written as it is) and the
  // moved bodies exported. A kernel may instead write a body placed several
  // times once, with its placed copies.
  [[nodiscard]] virtual std::expected<std::string, api::KernelError> export_step_placed(
      std::span<const PlacedBody> bodies, std::string_view name) const;
  // 20. One binary STL of every body's triangles (crashes contained as "STL
  // export"; mesh-only served).
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(
      std::span<const api::BodyHandle> bodies, std::string_view name) const = 0;
  // 21. Faces and edges measured ("measurement").
  [[nodiscard]] virtual std::expected<adapter::BodyMeasurements, api::KernelError> body_measurements(
      const api::BodyHandle& body) const = 0;
  // 22. The skin of a prepared input, validated ("loft/sweep").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> check_swept_solid(
      const sections::SkinInput& input) const = 0;
  // 23. The loft through the sections (preparation and skin under
  // "loft/sweep").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> loft(
      const std::vector<sections::PlanarProfile>& sections, bool ruled) const = 0;
  // 24. The loft with end conditions (kind bytes 0 to 3 and weights), the
  // bodies those conditions continue ("loft"). Bodies that are no solid are
  // passed over by the conditions, as the loft defines.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
      const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind,
      double start_weight, std::uint8_t end_kind, double end_weight,
      const std::vector<api::BodyHandle>& bodies) const = 0;
  // 25. The fast union of two solids sharing one whole planar face; nothing
  // when they cannot be glued (the caller then runs boolean); guarded as
  // "glue".
  [[nodiscard]] virtual std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(
      const api::BodyHandle& a, const api::BodyHandle& b) const = 0;
  // 26. Groups of bodies that keep clear of one another (crashes contained
  // as "batch"; a cancellation is "the operation was cancelled").
  [[nodiscard]] virtual std::expected<BodyGroups, api::KernelError> batch(
      std::span<const api::BodyHandle> bodies) const = 0;
  // 27. The faces of the solids gathered into one body; nothing when a body
  // is no solid of this kernel (crashes contained as "combine bodies").
  [[nodiscard]] virtual std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies(
      std::span<const api::BodyHandle> bodies) const = 0;
  // 28. The boundary surface solid through the sections, pulled through the
  // guides, with its end conditions (kind and weight per end) and the body
  // they continue ("boundary"). The body is looked at only by a condition
  // that continues it, as the boundary solid defines.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> boundary_surface(
      std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
      const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides,
      const std::optional<api::BodyHandle>& target) const = 0;
  // 29. The profile swept along the path (under "loft/sweep").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> sweep(
      const sections::PlanarProfile& profile, const sections::SweepPath3& path, bool fixed) const = 0;
  // 30. The tapered extrusion (under "loft/sweep").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> extrude_with_draft(
      const sections::PlanarProfile& profile, double start, double end, double draft_degrees) const = 0;
  // 31. The solid hollowed to the thickness, the listed faces opened
  // ("shell").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> shell(
      const api::BodyHandle& body, std::span<const std::uint32_t> open_faces, double thickness) const = 0;
  // 32. The listed faces tilted by the angle in degrees about their
  // crossing with the plane through the neutral point square to the pull
  // direction ("draft").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> draft(
      const api::BodyHandle& body, std::span<const std::uint32_t> face_ids, core::Vector3 pull,
      double angle_degrees, core::Point3 neutral_point) const = 0;
  // 33. The raw surface-quality measurements of the chosen faces and edges
  // of a solid ("surface analysis").
  [[nodiscard]] virtual std::expected<analysis::SurfaceAnalysis, api::KernelError> analyze_body_surfaces(
      const api::BodyHandle& body, const analysis::SurfaceAnalysisOptions& options) const = 0;
  // 34. The principal curvatures of a solid's faces at every vertex of its
  // display mesh ("surface curvature").
  [[nodiscard]] virtual std::expected<std::vector<analysis::CurvaturePair>, api::KernelError> surface_curvature(
      const api::BodyHandle& body, const api::MeshBuffers& mesh) const = 0;
  // 35. Curvature combs of the listed edges, with at least two samples
  // each ("curvature combs").
  [[nodiscard]] virtual std::expected<std::vector<analysis::CurvatureComb>, api::KernelError> edge_curvature_combs(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples) const = 0;
  // 36. The ModelerExt view of this same object.
  [[nodiscard]] virtual const ModelerExt& extensions() const = 0;
  // Whether extensions() may be used: a kernel that cannot edit faces
  // directly answers false. The kernel object always offers them.
  [[nodiscard]] virtual bool offers_extensions() const { return true; }
  // 37. The body text (crashes contained as "serialization").
  [[nodiscard]] virtual std::expected<std::string, api::KernelError> serialize_body(
      const api::BodyHandle& body) const = 0;
  // 38. A solid from a body text ("deserialize").
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> deserialize_body(
      std::string_view text) const = 0;
  // 39. The faces' names and the faces each edge lies between, with a point
  // of every face and edge ("element names"; mesh-only served: none). A
  // kernel that keeps no names answers with an error.
  [[nodiscard]] virtual std::expected<adapter::ElementNames, api::KernelError> element_names(
      const api::BodyHandle& body) const {
    (void)body;
    return std::unexpected(api::KernelError::invalid("this geometry kernel keeps no element names"));
  }
  // 39a. The faces' names alone, in face order: the names element_names
  // gives, without the points and edges ("element names"; mesh-only served:
  // none). A kernel that keeps no names answers with an error.
  [[nodiscard]] virtual std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(
      const api::BodyHandle& body) const {
    auto names = element_names(body);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<std::optional<std::string>> out;
    out.reserve(names->faces.size());
    for (adapter::NamedFace& face : names->faces) out.push_back(std::move(face.name));
    return out;
  }
  // 39b. The keys element_names gives the faces numbered `faces`, in the
  // order asked ("element names"); a number past the last face is refused.
  [[nodiscard]] virtual std::expected<std::vector<core::Point3>, api::KernelError> face_keys(
      const api::BodyHandle& body, std::span<const std::uint32_t> faces) const {
    auto names = element_names(body);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<core::Point3> out;
    out.reserve(faces.size());
    for (const std::uint32_t f : faces) {
      if (f >= names->faces.size()) return std::unexpected(api::KernelError::invalid("element names: no such face"));
      out.push_back(names->faces[f].key);
    }
    return out;
  }
  // 40. The solid with one name per face, in face order ("face names"). A
  // kernel that keeps no names returns the body as it is.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> name_faces(
      const api::BodyHandle& body, std::span<const std::optional<std::string>> names) const {
    (void)names;
    return body;
  }
};

// The further operations.
class ModelerExt {
 public:
  virtual ~ModelerExt() = default;

  // 1. The bodies of a STEP file and its report ("STEP import", each shell's
  // conversion under "STEP conversion"): import_step_with_options with both
  // flags off.
  [[nodiscard]] virtual std::expected<adapter::ImportResult, api::KernelError> import_step(
      std::string_view content) const = 0;
  // 2. The same with the hidden bodies included.
  [[nodiscard]] virtual std::expected<adapter::ImportResult, api::KernelError> import_step_flagged(
      std::string_view content) const = 0;
  // 3. The same with both flags given: include the bodies the file hides,
  // leave the bodies where the file's product structure would not place
  // them.
  [[nodiscard]] virtual std::expected<adapter::ImportResult, api::KernelError> import_step_with_options(
      std::string_view content, bool include_hidden, bool unplaced) const = 0;

  // 4. The classification of the solid's faces and edges ("face
  // classification").
  [[nodiscard]] virtual std::expected<adapter::FaceClassification, api::KernelError> check_thickness(
      const api::BodyHandle& body) const = 0;
  // 5. One distance per face from the point to its triangles, in face order,
  // infinity for a face without triangles ("face distances").
  [[nodiscard]] virtual std::expected<std::vector<double>, api::KernelError> face_distances(
      const api::BodyHandle& body, core::Point3 point) const = 0;
  // 6. The solid without the faces, healed, with the ids removed ("delete
  // faces").
  [[nodiscard]] virtual std::expected<adapter::DeleteResult, api::KernelError> delete_faces(
      const api::BodyHandle& body, std::span<const std::uint32_t> face_ids) const = 0;
  // 7. Faces offset and moved ("edit faces"); the input checks of kind
  // rejected edit request come first.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> edit_faces(
      const api::BodyHandle& body, std::span<const adapter::FaceOffset> offsets,
      std::span<const adapter::FaceMove> moves) const = 0;
  // 8. edit_faces with the offsets and no move.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> offset_faces(
      const api::BodyHandle& body, std::span<const adapter::FaceOffset> offsets) const = 0;
  // 9. edit_faces with one move per listed face, all by the one transform
  // (16 values, row by row), and no offset.
  [[nodiscard]] virtual std::expected<api::BodyHandle, api::KernelError> move_faces(
      const api::BodyHandle& body, std::span<const std::uint32_t> face_ids,
      const std::array<double, 16>& transform) const = 0;
};

// The kernel object: no state, one per process, shared by every thread.
class KernelObject final : public Kernel, public Modeler, public ModelerExt {
 public:
  std::string kernel_name() const override;
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double chord_tolerance) const override;
  const Modeler& modeler() const override;

  std::expected<api::BodyHandle, api::KernelError> face_from_profile(
      const sections::PlaneFrame& plane, const sections::ProfilePath& outer,
      const std::vector<sections::ProfilePath>& holes) const override;
  std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile,
                                                           core::Vector3 vector) const override;
  std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile, core::Point3 axis_point,
                                                           core::Vector3 axis_direction,
                                                           double angle_degrees) const override;
  std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 min, core::Point3 max) const override;
  std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base, core::Vector3 axis,
                                                                 double radius, double height) const override;
  std::expected<api::BodyHandle, api::KernelError> make_sphere(core::Point3 center, double radius) const override;
  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                           lv::boolean::BooleanOp op) const override;
  std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body,
                                                                  const core::Matrix4& m) const override;
  std::expected<api::BodyHandle, api::KernelError> blend_edges(const api::BodyHandle& body,
                                                               std::span<const std::uint32_t> edge_ids, bool chamfer,
                                                               double size) const override;
  std::expected<fillet::BlendedBody, api::KernelError> curvature_continuous_fillet(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius) const override;
  std::expected<std::vector<adapter::EdgeDescription>, api::KernelError> list_edges(
      const api::BodyHandle& body) const override;
  std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces(
      const api::BodyHandle& body) const override;
  std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const override;
  std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                    double chord_tolerance) const override;
  std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const override;
  std::expected<adapter::ValidityReport, api::KernelError> check_validity(const api::BodyHandle& body) const override;
  std::expected<std::vector<adapter::PieceSummary>, api::KernelError> piece_count(
      const api::BodyHandle& body) const override;
  std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const override;
  std::expected<bool, api::KernelError> has_extent(const api::BodyHandle& body) const override;
  std::expected<std::string, api::KernelError> export_step(std::span<const api::BodyHandle> bodies,
                                                           std::string_view name) const override;
  // An exact solid placed two or more times, every time by a rigid motion,
  // is written once with its copies (adapter::export_step_copies, the copies
  // listed after the other bodies), a body an import marked as a placed copy
  // (adapter::step_copy_of) counting as its source placed by both motions;
  // every other body as the base class does.
  std::expected<std::string, api::KernelError> export_step_placed(std::span<const PlacedBody> bodies,
                                                                  std::string_view name) const override;
  std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(
      std::span<const api::BodyHandle> bodies, std::string_view name) const override;
  std::expected<adapter::BodyMeasurements, api::KernelError> body_measurements(
      const api::BodyHandle& body) const override;
  std::expected<api::BodyHandle, api::KernelError> check_swept_solid(const sections::SkinInput& input) const override;
  std::expected<api::BodyHandle, api::KernelError> loft(const std::vector<sections::PlanarProfile>& sections,
                                                        bool ruled) const override;
  std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
      const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind,
      double start_weight, std::uint8_t end_kind, double end_weight,
      const std::vector<api::BodyHandle>& bodies) const override;
  std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(const api::BodyHandle& a,
                                                                      const api::BodyHandle& b) const override;
  std::expected<BodyGroups, api::KernelError> batch(std::span<const api::BodyHandle> bodies) const override;
  std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies(
      std::span<const api::BodyHandle> bodies) const override;
  std::expected<api::BodyHandle, api::KernelError> boundary_surface(
      std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
      const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides,
      const std::optional<api::BodyHandle>& target) const override;
  std::expected<api::BodyHandle, api::KernelError> sweep(const sections::PlanarProfile& profile,
                                                         const sections::SweepPath3& path, bool fixed) const override;
  std::expected<api::BodyHandle, api::KernelError> extrude_with_draft(const sections::PlanarProfile& profile,
                                                                      double start, double end,
                                                                      double draft_degrees) const override;
  std::expected<api::BodyHandle, api::KernelError> shell(const api::BodyHandle& body,
                                                         std::span<const std::uint32_t> open_faces,
                                                         double thickness) const override;
  std::expected<api::BodyHandle, api::KernelError> draft(const api::BodyHandle& body,
                                                         std::span<const std::uint32_t> face_ids, core::Vector3 pull,
                                                         double angle_degrees,
                                                         core::Point3 neutral_point) const override;
  std::expected<analysis::SurfaceAnalysis, api::KernelError> analyze_body_surfaces(
      const api::BodyHandle& body, const analysis::SurfaceAnalysisOptions& options) const override;
  std::expected<std::vector<analysis::CurvaturePair>, api::KernelError> surface_curvature(
      const api::BodyHandle& body, const api::MeshBuffers& mesh) const override;
  std::expected<std::vector<analysis::CurvatureComb>, api::KernelError> edge_curvature_combs(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples) const override;
  const ModelerExt& extensions() const override;
  std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body) const override;
  std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text) const override;
  std::expected<adapter::ElementNames, api::KernelError> element_names(const api::BodyHandle& body) const override;
  std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(
      const api::BodyHandle& body) const override;
  std::expected<std::vector<core::Point3>, api::KernelError> face_keys(
      const api::BodyHandle& body, std::span<const std::uint32_t> faces) const override;
  std::expected<api::BodyHandle, api::KernelError> name_faces(
      const api::BodyHandle& body, std::span<const std::optional<std::string>> names) const override;

  std::expected<adapter::ImportResult, api::KernelError> import_step(std::string_view content) const override;
  std::expected<adapter::ImportResult, api::KernelError> import_step_flagged(std::string_view content) const override;
  std::expected<adapter::ImportResult, api::KernelError> import_step_with_options(std::string_view content,
                                                                                  bool include_hidden,
                                                                                  bool unplaced) const override;
  std::expected<adapter::FaceClassification, api::KernelError> check_thickness(
      const api::BodyHandle& body) const override;
  std::expected<std::vector<double>, api::KernelError> face_distances(const api::BodyHandle& body,
                                                                      core::Point3 point) const override;
  std::expected<adapter::DeleteResult, api::KernelError> delete_faces(
      const api::BodyHandle& body, std::span<const std::uint32_t> face_ids) const override;
  std::expected<api::BodyHandle, api::KernelError> edit_faces(const api::BodyHandle& body,
                                                              std::span<const adapter::FaceOffset> offsets,
                                                              std::span<const adapter::FaceMove> moves) const override;
  std::expected<api::BodyHandle, api::KernelError> offset_faces(
      const api::BodyHandle& body, std::span<const adapter::FaceOffset> offsets) const override;
  std::expected<api::BodyHandle, api::KernelError> move_faces(const api::BodyHandle& body,
                                                              std::span<const std::uint32_t> face_ids,
                                                              const std::array<double, 16>& transform) const override;
};

}  // namespace lv::interface
