/*
 * Stands in for a whole kernel by owning a real one and handing calls on to it, while modeler()
 * and extensions() return this same object. A caller that starts from the Kernel interface
 * therefore comes back here for modelling work, and virtual dispatch picks whatever a derived
 * class has overridden. Arguments and results pass through without checks or retries, so an error
 * in a std::expected reaches the caller as the real kernel gave it. Interception works at this
 * boundary only: the real object has no reference to the wrapper, so operations it uses internally
 * do not come back through the overrides.
 */
#pragma once
// A kernel for tests: every operation of the Modeler and its extensions
// forwards to the real kernel object; a test derives from it and replaces
// the operations whose answers it wants to change or count.

#include "kernel/interface/kernel_interface.hpp"

namespace lv::part::testing {

// The three interfaces sit on one object so that a single override holds whichever of them the
// caller came through. The operations are const, so a derived class that counts calls needs a
// mutable counter or one kept outside the object. Write override on replacements: without it, a
// small difference in a parameter type declares a new function and leaves the forwarding in place.
class ForwardingKernel : public interface::Kernel, public interface::Modeler, public interface::ModelerExt {
 public:
  // Held by value, so each wrapper has its own KernelObject. It is public so that an override, or
  // the test itself, can get the genuine answer: real.extrude(...) goes straight to the kernel,
  // while a plain extrude(...) inside an override of extrude would call itself without end. Being
  // const, it also rules out assigning one wrapper to another.
  const interface::KernelObject real;

  // The wrapper gives the real kernel's name as its own, so code that looks at the name cannot
  // tell the two apart unless a test overrides this.
  std::string kernel_name() const override { return real.kernel_name(); }
  std::expected<adapter::ImportedModel, api::KernelError> import_model(std::string_view content,
                                                                       double chord_tolerance) const override {
    return real.import_model(content, chord_tolerance);
  }
  // Returning real.modeler() here would skip the derived class: kernel.modeler().extrude(...)
  // would run the real extrude, and a count kept in an override would stay at 0. The reference is
  // to this object, so it must not be used once the wrapper is gone.
  const interface::Modeler& modeler() const override { return *this; }
  std::expected<api::BodyHandle, api::KernelError> face_from_profile(
      const sections::PlaneFrame& plane, const sections::ProfilePath& outer,
      const std::vector<sections::ProfilePath>& holes) const override {
    return real.face_from_profile(plane, outer, holes);
  }
  std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile,
                                                           core::Vector3 vector) const override {
    return real.extrude(profile, vector);
  }
  // The angle is handed on in degrees, so a quarter turn arrives as 90.0. A replacement that works
  // out its own answer with std::sin or std::cos has to convert to radians first.
  std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile, core::Point3 axis_point,
                                                           core::Vector3 axis_direction,
                                                           double angle_degrees) const override {
    return real.revolve(profile, axis_point, axis_direction, angle_degrees);
  }
  std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 min, core::Point3 max) const override {
    return real.make_box(min, max);
  }
  std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base, core::Vector3 axis, double radius,
                                                                 double height) const override {
    return real.make_cylinder(base, axis, radius, height);
  }
  std::expected<api::BodyHandle, api::KernelError> make_sphere(core::Point3 center, double radius) const override {
    return real.make_sphere(center, radius);
  }
  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                           lv::boolean::BooleanOp op) const override {
    return real.boolean(a, b, op);
  }
  std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body,
                                                                  const core::Matrix4& m) const override {
    return real.transform_body(body, m);
  }
  // chamfer and size convert into each other silently, so their order matters when an override
  // forwards by hand: swapping false and 2.0 compiles and asks for chamfer true with size 0.0.
  // edge_ids is only a view of the caller's array; a test that keeps the ids for later must copy
  // them.
  std::expected<api::BodyHandle, api::KernelError> blend_edges(const api::BodyHandle& body,
                                                               std::span<const std::uint32_t> edge_ids, bool chamfer,
                                                               double size) const override {
    return real.blend_edges(body, edge_ids, chamfer, size);
  }
  // Goes to its own kernel call and returns a fillet::BlendedBody where blend_edges returns a
  // handle, so an override of blend_edges does not catch these fillets.
  std::expected<fillet::BlendedBody, api::KernelError> curvature_continuous_fillet(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius) const override {
    return real.curvature_continuous_fillet(body, edge_ids, radius);
  }
  std::expected<std::vector<adapter::EdgeDescription>, api::KernelError> list_edges(
      const api::BodyHandle& body) const override {
    return real.list_edges(body);
  }
  std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces(
      const api::BodyHandle& body) const override {
    return real.list_faces(body);
  }
  // There is no error channel here: the answer is a string or std::nullopt, so a replacement
  // cannot report a KernelError as the neighbouring operations do.
  std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const override {
    return real.mesh_only_reason(body);
  }
  std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                    double chord_tolerance) const override {
    return real.tessellate_body(body, chord_tolerance);
  }
  std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const override {
    return real.body_mass_properties(body);
  }
  // The outcome has two layers. A KernelError means there is no report at all, while a value means
  // only that a report was produced; what it says about the body has to be read from the
  // ValidityReport. A test should choose the layer that its caller is meant to handle.
  std::expected<adapter::ValidityReport, api::KernelError> check_validity(const api::BodyHandle& body) const override {
    return real.check_validity(body);
  }
  std::expected<std::vector<adapter::PieceSummary>, api::KernelError> piece_count(
      const api::BodyHandle& body) const override {
    return real.piece_count(body);
  }
  std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const override {
    return real.bounding_box(body);
  }
  std::expected<std::string, api::KernelError> export_step(std::span<const api::BodyHandle> bodies,
                                                           std::string_view name) const override {
    return real.export_step(bodies, name);
  }
  // This is forwarded apart from tessellate_body and returns bytes instead of MeshBuffers. A count
  // kept in an override of tessellate_body therefore misses it: one call here with three bodies
  // adds 0 to that count.
  std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(std::span<const api::BodyHandle> bodies,
                                                                               std::string_view name) const override {
    return real.tessellate_bodies(bodies, name);
  }
  std::expected<adapter::BodyMeasurements, api::KernelError> body_measurements(
      const api::BodyHandle& body) const override {
    return real.body_measurements(body);
  }
  std::expected<api::BodyHandle, api::KernelError> check_swept_solid(const sections::SkinInput& input) const override {
    return real.check_swept_solid(input);
  }
  std::expected<api::BodyHandle, api::KernelError> loft(const std::vector<sections::PlanarProfile>& sections,
                                                        bool ruled) const override {
    return real.loft(sections, ruled);
  }
  // The start and end settings are two pairs of the same types, so exchanging the pairs compiles
  // without complaint. Kind must also stay before weight: a weight of 0.5 landing in a
  // std::uint8_t kind becomes 0.
  std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
      const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind, double start_weight,
      std::uint8_t end_kind, double end_weight, const std::vector<api::BodyHandle>& bodies) const override {
    return real.loft_with_conditions(sections, ruled, start_kind, start_weight, end_kind, end_weight, bodies);
  }
  // Three outcomes are possible: an error, a success without a body, and a success with one.
  // Testing the outer std::expected alone is not enough before using the handle; the inner
  // optional has to be tested too.
  std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(const api::BodyHandle& a,
                                                                       const api::BodyHandle& b) const override {
    return real.glue(a, b);
  }
  std::expected<interface::BodyGroups, api::KernelError> batch(std::span<const api::BodyHandle> bodies) const override {
    return real.batch(bodies);
  }
  std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies(
      std::span<const api::BodyHandle> bodies) const override {
    return real.combine_bodies(bodies);
  }
  // The parameter named sections does not hide the namespace in sections::GuideCurve, because a
  // name in front of :: is looked up among namespaces and types only. The kinds are std::uint64_t
  // here but std::uint8_t in loft_with_conditions, and they come before the sections, so an
  // override copied from one to the other will not match.
  std::expected<api::BodyHandle, api::KernelError> boundary_surface(
      std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
      const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides,
      const std::optional<api::BodyHandle>& target) const override {
    return real.boundary_surface(start_kind, start_weight, end_kind, end_weight, sections, guides, target);
  }
  std::expected<api::BodyHandle, api::KernelError> sweep(const sections::PlanarProfile& profile,
                                                         const sections::SweepPath3& path, bool fixed) const override {
    return real.sweep(profile, path, fixed);
  }
  std::expected<api::BodyHandle, api::KernelError> extrude_with_draft(const sections::PlanarProfile& profile,
                                                                      double start, double end,
                                                                      double draft_degrees) const override {
    return real.extrude_with_draft(profile, start, end, draft_degrees);
  }
  std::expected<api::BodyHandle, api::KernelError> shell(const api::BodyHandle& body,
                                                         std::span<const std::uint32_t> open_faces,
                                                         double thickness) const override {
    return real.shell(body, open_faces, thickness);
  }
  std::expected<api::BodyHandle, api::KernelError> draft(const api::BodyHandle& body,
                                                         std::span<const std::uint32_t> face_ids, core::Vector3 pull,
                                                         double angle_degrees,
                                                         core::Point3 neutral_point) const override {
    return real.draft(body, face_ids, pull, angle_degrees, neutral_point);
  }
  std::expected<analysis::SurfaceAnalysis, api::KernelError> analyze_body_surfaces(
      const api::BodyHandle& body, const analysis::SurfaceAnalysisOptions& options) const override {
    return real.analyze_body_surfaces(body, options);
  }
  // The mesh comes from the caller and is handed on as it is; nothing is tessellated on this side,
  // so an override of tessellate_body sees no extra call.
  std::expected<std::vector<analysis::CurvaturePair>, api::KernelError> surface_curvature(
      const api::BodyHandle& body, const api::MeshBuffers& mesh) const override {
    return real.surface_curvature(body, mesh);
  }
  std::expected<std::vector<analysis::CurvatureComb>, api::KernelError> edge_curvature_combs(
      const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples) const override {
    return real.edge_curvature_combs(body, edge_ids, samples);
  }
  // Closes the loop that modeler() begins: a call made through kernel.modeler().extensions() still
  // lands on this object and finds the derived class's overrides.
  const interface::ModelerExt& extensions() const override { return *this; }
  std::expected<std::string, api::KernelError> serialize_body(const api::BodyHandle& body) const override {
    return real.serialize_body(body);
  }
  std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text) const override {
    return real.deserialize_body(text);
  }
  std::expected<adapter::ElementNames, api::KernelError> element_names(const api::BodyHandle& body) const override {
    return real.element_names(body);
  }
  std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(
      const api::BodyHandle& body) const override {
    return real.face_names(body);
  }
  std::expected<std::vector<core::Point3>, api::KernelError> face_keys(
      const api::BodyHandle& body, std::span<const std::uint32_t> faces) const override {
    return real.face_keys(body, faces);
  }
  std::expected<api::BodyHandle, api::KernelError> name_faces(const api::BodyHandle& body,
                                                              std::span<const std::optional<std::string>> names) const override {
    return real.name_faces(body, names);
  }
  // The three STEP imports each go to their own counterpart in the real kernel and not through one
  // another here. A test that wants to count STEP imports of every kind has to override all three;
  // overriding import_step_with_options alone leaves the other two uncounted.
  std::expected<adapter::ImportResult, api::KernelError> import_step(std::string_view content) const override {
    return real.import_step(content);
  }
  std::expected<adapter::ImportResult, api::KernelError> import_step_flagged(std::string_view content) const override {
    return real.import_step_flagged(content);
  }
  // Two bools stand side by side, so a swap goes unnoticed by the compiler: true, false means
  // include_hidden without unplaced, and false, true the reverse.
  std::expected<adapter::ImportResult, api::KernelError> import_step_with_options(std::string_view content,
                                                                                  bool include_hidden,
                                                                                  bool unplaced) const override {
    return real.import_step_with_options(content, include_hidden, unplaced);
  }
  std::expected<adapter::FaceClassification, api::KernelError> check_thickness(
      const api::BodyHandle& body) const override {
    return real.check_thickness(body);
  }
  std::expected<std::vector<double>, api::KernelError> face_distances(const api::BodyHandle& body,
                                                                      core::Point3 point) const override {
    return real.face_distances(body, point);
  }
  std::expected<adapter::DeleteResult, api::KernelError> delete_faces(
      const api::BodyHandle& body, std::span<const std::uint32_t> face_ids) const override {
    return real.delete_faces(body, face_ids);
  }
  // Offsets and moves travel together in one call, and either span may be empty as far as this
  // layer is concerned. offset_faces and move_faces do not pass through here, so an override of
  // edit_faces does not see them.
  std::expected<api::BodyHandle, api::KernelError> edit_faces(const api::BodyHandle& body,
                                                              std::span<const adapter::FaceOffset> offsets,
                                                              std::span<const adapter::FaceMove> moves) const override {
    return real.edit_faces(body, offsets, moves);
  }
  std::expected<api::BodyHandle, api::KernelError> offset_faces(
      const api::BodyHandle& body, std::span<const adapter::FaceOffset> offsets) const override {
    return real.offset_faces(body, offsets);
  }
  // The transform is a plain array of exactly 16 doubles, unlike the core::Matrix4 that
  // transform_body takes. Its elements are handed on in the order given, with no transposing or
  // conversion between the two forms.
  std::expected<api::BodyHandle, api::KernelError> move_faces(const api::BodyHandle& body,
                                                              std::span<const std::uint32_t> face_ids,
                                                              const std::array<double, 16>& transform) const override {
    return real.move_faces(body, face_ids, transform);
  }
};

}  // namespace lv::part::testing
