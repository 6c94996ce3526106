/*
 * Relays modelling calls to one wrapped modeler, so a derived class can watch them or answer some
 * itself. Built without an argument, it wraps a kernel object shared across the process; built
 * with one, it can wrap another wrapper, so that layers stack and a call passes from the outermost
 * inward. The only data member is the reference to the target, and results and errors come back
 * unchanged. Extension calls take another path: extensions() hands out the target's own object,
 * and what is called on that does not pass through this class.
 */
#pragma once
// A Modeler that passes every call to the kernel object, for tests that
// count or replace single operations: derive and override the ones to watch.

#include "kernel/interface/kernel_interface.hpp"

namespace lv::part::testing {

// It implements Modeler alone, so it fits code that takes a const interface::Modeler& but cannot
// be passed where a Kernel is expected. Since callers reach it through const methods, counters in
// a derived class have to be mutable or live elsewhere.
class ForwardingModeler : public interface::Modeler {
 public:
  // Has to be declared because the constructor below stops the compiler from supplying one. inner_
  // then takes its default initializer, the shared object from kernel().
  ForwardingModeler() = default;
  // Stores a reference, not a copy, so the argument must outlive the wrapper; a temporary would be
  // gone after the full expression. An argument whose static type is ForwardingModeler, or a class
  // derived from it, selects the implicit copy constructor instead and shares that object's
  // target. To stack on such a wrapper, pass it as a const interface::Modeler&.
  explicit ForwardingModeler(const interface::Modeler& inner) : inner_(inner) {}

  std::expected<api::BodyHandle, api::KernelError> face_from_profile( const sections::PlaneFrame& plane, const sections::ProfilePath& outer, const std::vector<sections::ProfilePath>& holes) const override {
    return inner_.face_from_profile(plane, outer, holes);
  }
  std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile, core::Vector3 vector) const override {
    return inner_.extrude(profile, vector);
  }
  std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile, core::Point3 axis_point, core::Vector3 axis_direction, double angle_degrees) const override {
    return inner_.revolve(profile, axis_point, axis_direction, angle_degrees);
  }
  std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 min, core::Point3 max) const override {
    return inner_.make_box(min, max);
  }
  std::expected<api::BodyHandle, api::KernelError> make_cylinder(core::Point3 base, core::Vector3 axis, double radius, double height) const override {
    return inner_.make_cylinder(base, axis, radius, height);
  }
  std::expected<api::BodyHandle, api::KernelError> make_sphere(core::Point3 center, double radius) const override {
    return inner_.make_sphere(center, radius);
  }
  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b, lv::boolean::BooleanOp op) const override {
    return inner_.boolean(a, b, op);
  }
  std::expected<api::BodyHandle, api::KernelError> transform_body( const api::BodyHandle& body, const core::Matrix4& m) const override {
    return inner_.transform_body(body, m);
  }
  std::expected<api::BodyHandle, api::KernelError> blend_edges( const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, bool chamfer, double size) const override {
    return inner_.blend_edges(body, edge_ids, chamfer, size);
  }
  std::expected<fillet::BlendedBody, api::KernelError> curvature_continuous_fillet( const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius) const override {
    return inner_.curvature_continuous_fillet(body, edge_ids, radius);
  }
  std::expected<std::vector<adapter::EdgeDescription>, api::KernelError> list_edges( const api::BodyHandle& body) const override {
    return inner_.list_edges(body);
  }
  std::expected<std::vector<adapter::FaceOutline>, api::KernelError> list_faces( const api::BodyHandle& body) const override {
    return inner_.list_faces(body);
  }
  std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const override {
    return inner_.mesh_only_reason(body);
  }
  std::expected<api::MeshBuffers, api::KernelError> tessellate_body( const api::BodyHandle& body, double chord_tolerance) const override {
    return inner_.tessellate_body(body, chord_tolerance);
  }
  std::expected<api::MassProperties, api::KernelError> body_mass_properties( const api::BodyHandle& body) const override {
    return inner_.body_mass_properties(body);
  }
  std::expected<adapter::ValidityReport, api::KernelError> check_validity( const api::BodyHandle& body) const override {
    return inner_.check_validity(body);
  }
  std::expected<std::vector<adapter::PieceSummary>, api::KernelError> piece_count( const api::BodyHandle& body) const override {
    return inner_.piece_count(body);
  }
  std::expected<api::BoundingBox, api::KernelError> bounding_box( const api::BodyHandle& body) const override {
    return inner_.bounding_box(body);
  }
  std::expected<std::string, api::KernelError> export_step( std::span<const api::BodyHandle> bodies, std::string_view name) const override {
    return inner_.export_step(bodies, name);
  }
  std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies( std::span<const api::BodyHandle> bodies, std::string_view name) const override {
    return inner_.tessellate_bodies(bodies, name);
  }
  std::expected<adapter::BodyMeasurements, api::KernelError> body_measurements( const api::BodyHandle& body) const override {
    return inner_.body_measurements(body);
  }
  std::expected<api::BodyHandle, api::KernelError> check_swept_solid( const sections::SkinInput& input) const override {
    return inner_.check_swept_solid(input);
  }
  std::expected<api::BodyHandle, api::KernelError> loft( const std::vector<sections::PlanarProfile>& sections, bool ruled) const override {
    return inner_.loft(sections, ruled);
  }
  std::expected<api::BodyHandle, api::KernelError> loft_with_conditions( const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind, double start_weight, std::uint8_t end_kind, double end_weight, const std::vector<api::BodyHandle>& bodies) const override {
    return inner_.loft_with_conditions(sections, ruled, start_kind, start_weight, end_kind, end_weight, bodies);
  }
  std::expected<std::optional<api::BodyHandle>, api::KernelError> glue( const api::BodyHandle& a, const api::BodyHandle& b) const override {
    return inner_.glue(a, b);
  }
  std::expected<interface::BodyGroups, api::KernelError> batch( std::span<const api::BodyHandle> bodies) const override {
    return inner_.batch(bodies);
  }
  // An empty span is passed on like any other, so the wrapped modeler decides what zero bodies
  // mean. In a replacement, returning std::nullopt makes a successful result that holds no body;
  // reporting a failure takes std::unexpected with a KernelError.
  std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies( std::span<const api::BodyHandle> bodies) const override {
    return inner_.combine_bodies(bodies);
  }
  std::expected<api::BodyHandle, api::KernelError> boundary_surface( std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight, const std::vector<sections::PlanarProfile>& sections, const std::vector<sections::GuideCurve>& guides, const std::optional<api::BodyHandle>& target) const override {
    return inner_.boundary_surface(start_kind, start_weight, end_kind, end_weight, sections, guides, target);
  }
  std::expected<api::BodyHandle, api::KernelError> sweep( const sections::PlanarProfile& profile, const sections::SweepPath3& path, bool fixed) const override {
    return inner_.sweep(profile, path, fixed);
  }
  // Three doubles in a row leave the order to the caller: 0, 10, 5 means start 0, end 10 and a
  // draft of 5 degrees, while 5, 0, 10 compiles just as well and means start 5, end 0 and 10
  // degrees.
  std::expected<api::BodyHandle, api::KernelError> extrude_with_draft( const sections::PlanarProfile& profile, double start, double end, double draft_degrees) const override {
    return inner_.extrude_with_draft(profile, start, end, draft_degrees);
  }
  std::expected<api::BodyHandle, api::KernelError> shell( const api::BodyHandle& body, std::span<const std::uint32_t> open_faces, double thickness) const override {
    return inner_.shell(body, open_faces, thickness);
  }
  std::expected<api::BodyHandle, api::KernelError> draft( const api::BodyHandle& body, std::span<const std::uint32_t> face_ids, core::Vector3 pull, double angle_degrees, core::Point3 neutral_point) const override {
    return inner_.draft(body, face_ids, pull, angle_degrees, neutral_point);
  }
  std::expected<analysis::SurfaceAnalysis, api::KernelError> analyze_body_surfaces( const api::BodyHandle& body, const analysis::SurfaceAnalysisOptions& options) const override {
    return inner_.analyze_body_surfaces(body, options);
  }
  std::expected<std::vector<analysis::CurvaturePair>, api::KernelError> surface_curvature( const api::BodyHandle& body, const api::MeshBuffers& mesh) const override {
    return inner_.surface_curvature(body, mesh);
  }
  std::expected<std::vector<analysis::CurvatureComb>, api::KernelError> edge_curvature_combs( const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, std::size_t samples) const override {
    return inner_.edge_curvature_combs(body, edge_ids, samples);
  }
  // Unlike ForwardingKernel, this cannot return *this, because the class does not implement
  // ModelerExt. A test that wants to intercept extension calls has to override this and return its
  // own ModelerExt, which must live as long as callers use the reference.
  const interface::ModelerExt& extensions() const override {
    return inner_.extensions();
  }
  std::expected<std::string, api::KernelError> serialize_body( const api::BodyHandle& body) const override {
    return inner_.serialize_body(body);
  }
  std::expected<api::BodyHandle, api::KernelError> deserialize_body( std::string_view text) const override {
    return inner_.deserialize_body(text);
  }
  std::expected<adapter::ElementNames, api::KernelError> element_names(const api::BodyHandle& body) const override {
    return inner_.element_names(body);
  }
  // An empty optional and an optional holding an empty string are different values, and both come
  // back as the target gave them. Overriding this does not change what element_names reports,
  // since that is a separate call.
  std::expected<std::vector<std::optional<std::string>>, api::KernelError> face_names(
      const api::BodyHandle& body) const override {
    return inner_.face_names(body);
  }
  std::expected<std::vector<core::Point3>, api::KernelError> face_keys(
      const api::BodyHandle& body, std::span<const std::uint32_t> faces) const override {
    return inner_.face_keys(body, faces);
  }
  // The element type matches what face_names returns, so its vector can be passed here directly
  // once the std::expected has been checked. The new handle is the result; body itself is taken as
  // const.
  std::expected<api::BodyHandle, api::KernelError> name_faces(const api::BodyHandle& body,
                                                              std::span<const std::optional<std::string>> names) const override {
    return inner_.name_faces(body, names);
  }
 protected:
  // Gives overrides the way to the next layer: inner().extrude(...) gets the target's answer,
  // while calling extrude(...) from its own override would recurse. The target may be another
  // wrapper, so this is not necessarily the kernel itself.
  const interface::Modeler& inner() const { return inner_; }

 private:
  // The function-local static is built on first use, with initialization guarded by the language
  // against concurrent callers, and then serves every default-built wrapper. Two such wrappers
  // therefore use one KernelObject, whereas each ForwardingKernel has its own. Being static, the
  // function can be called while the wrapper's members are still being initialized.
  static const interface::Modeler& kernel() {
    static const interface::KernelObject object;
    return object;
  }
  // This initializer runs only when a constructor does not bind inner_ itself, so wrapping a given
  // modeler does not build the shared kernel. A reference cannot be bound again, which fixes the
  // target for the wrapper's lifetime and rules out assignment between wrappers.
  const interface::Modeler& inner_ = kernel();
};

}  // namespace lv::part::testing
