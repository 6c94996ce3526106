#include "kernel/interface/kernel_interface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/tests/test_support.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
using api::KernelError;
using api::KernelErrorKind;
using core::Point2;
using core::Point3;
using core::Vector3;
namespace profile = sections::profile;

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();
const ModelerExt& kExt = kModeler.extensions();

class ForeignBody final : public api::Body {};

sections::PlaneFrame xy_plane(double z = 0.0) { return {{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

// The rectangle [x0, x1] x [y0, y1] of a plane.
sections::ProfilePath rectangle(double x0, double y0, double x1, double y1) {
  return profile::Segments{{x0, y0}, {profile::Line{{x1, y0}}, profile::Line{{x1, y1}}, profile::Line{{x0, y1}}}};
}

BodyHandle square_face() { return kModeler.face_from_profile(xy_plane(), rectangle(1, 0, 2, 1), {}).value(); }
BodyHandle unit_box() { return kModeler.make_box({0, 0, 0}, {1, 1, 1}).value(); }
// A box crossing unit_box through its x = 1 side.
BodyHandle partner_box() { return kModeler.make_box({0.5, 0.25, 0.25}, {1.5, 0.75, 0.75}).value(); }

// A tetrahedron known only by its mesh.
BodyHandle mesh_only_tetrahedron() {
  api::MeshBuffers mesh;
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  mesh.face_ranges = {api::IndexRange{0, 12}};
  mesh.face_ids = {0};
  return BodyHandle::make<api::MeshOnlyBody>(std::move(mesh), api::BoundingBox{{0, 0, 0}, {1, 1, 1}},
                                             "the shell is open");
}

// A 40 x 20 x 10 plate with a round hole of radius 4 at (10, 10).
BodyHandle plate_with_hole() {
  const auto face = kModeler.face_from_profile(xy_plane(), rectangle(0, 0, 40, 20), {profile::Circle{{10, 10}, 4}});
  return kModeler.extrude(face.value(), {0, 0, 10}).value();
}

// The ids of the faces of a body that are not planar.
std::vector<std::uint32_t> curved_faces(const BodyHandle& body) {
  std::vector<std::uint32_t> ids;
  const auto faces = kModeler.list_faces(body);
  for (const adapter::FaceOutline& f : faces.value()) {
    if (!f.planar) ids.push_back(f.face_id);
  }
  return ids;
}

// The STEP text of a 1 x 2 x 3 box.
const std::string& box_step() {
  static const std::string text =
      kModeler.export_step(std::vector{kModeler.make_box({0, 0, 0}, {1, 2, 3}).value()}, "box").value();
  return text;
}

constexpr std::array<double, 16> kShiftZ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};

std::vector<sections::PlanarProfile> two_squares() {
  return {{{}, rectangle(0, 0, 1, 1), xy_plane(0)}, {{}, rectangle(0, 0, 1, 1), xy_plane(2)}};
}

// The error of an answer, or none for a value.
template <typename T>
std::optional<KernelError> error_of(const std::expected<T, KernelError>& r) {
  if (r) return std::nullopt;
  return r.error();
}

using BodyRow = std::function<std::optional<KernelError>(const BodyHandle&)>;

TEST(KernelInterface, OneStatelessObjectBehindThreeViews) {
  EXPECT_EQ(kKernel.kernel_name(), "lumovessa-kernel");
  const Kernel& kernel = kKernel;
  const Modeler& modeler = kernel.modeler();
  const ModelerExt& ext = modeler.extensions();
  EXPECT_EQ(dynamic_cast<const void*>(&modeler), dynamic_cast<const void*>(&kKernel));
  EXPECT_EQ(dynamic_cast<const void*>(&ext), dynamic_cast<const void*>(&kKernel));
  EXPECT_EQ(kModeler.mesh_only_reason(mesh_only_tetrahedron()), "the shell is open");
  EXPECT_EQ(kModeler.mesh_only_reason(unit_box()), std::nullopt);
}

// Every row with a body argument against every kind of body: another
// kernel's, an empty handle, a face, a solid and a mesh-only body.
TEST(KernelInterface, BodyResolutionOfEveryRow) {
  enum class Takes { Face, Any, Served, Solid, StepExport };
  struct Row {
    const char* name;
    Takes takes;
    BodyRow call;
  };
  const Row rows[] = {
      {"extrude", Takes::Face, [](const BodyHandle& b) { return error_of(kModeler.extrude(b, {0, 0, 1})); }},
      {"revolve", Takes::Face,
       [](const BodyHandle& b) { return error_of(kModeler.revolve(b, {0, 0, 0}, {0, 1, 0}, 90)); }},
      {"boolean", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.boolean(b, partner_box(), boolean::BooleanOp::Union)); }},
      {"boolean (tool)", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.boolean(partner_box(), b, boolean::BooleanOp::Cut)); }},
      {"glue", Takes::Solid, [](const BodyHandle& b) { return error_of(kModeler.glue(b, partner_box())); }},
      {"transform_body", Takes::Any,
       [](const BodyHandle& b) { return error_of(kModeler.transform_body(b, core::Matrix4::from_translation({1, 2, 3}))); }},
      {"blend_edges", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.blend_edges(b, std::vector<std::uint32_t>{0}, false, 0.1)); }},
      {"curvature_continuous_fillet", Takes::Solid,
       [](const BodyHandle& b) {
         return error_of(kModeler.curvature_continuous_fillet(b, std::vector<std::uint32_t>{0}, 0.1));
       }},
      {"list_edges", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.list_edges(b)); }},
      {"list_faces", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.list_faces(b)); }},
      {"tessellate_body", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.tessellate_body(b, 0.01)); }},
      {"body_mass_properties", Takes::Served,
       [](const BodyHandle& b) { return error_of(kModeler.body_mass_properties(b)); }},
      {"check_validity", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.check_validity(b)); }},
      {"piece_count", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.piece_count(b)); }},
      {"bounding_box", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.bounding_box(b)); }},
      {"has_extent", Takes::Served, [](const BodyHandle& b) { return error_of(kModeler.has_extent(b)); }},
      {"tessellate_bodies", Takes::Served,
       [](const BodyHandle& b) { return error_of(kModeler.tessellate_bodies(std::vector{unit_box(), b}, "x")); }},
      {"export_step", Takes::StepExport,
       [](const BodyHandle& b) { return error_of(kModeler.export_step(std::vector{unit_box(), b}, "x")); }},
      {"body_measurements", Takes::Solid, [](const BodyHandle& b) { return error_of(kModeler.body_measurements(b)); }},
      {"serialize_body", Takes::Solid, [](const BodyHandle& b) { return error_of(kModeler.serialize_body(b)); }},
      {"shell", Takes::Solid,
       [](const BodyHandle& b) {
         const std::uint32_t top[] = {5};
         return error_of(kModeler.shell(b, top, 0.1));
       }},
      {"draft", Takes::Solid,
       [](const BodyHandle& b) {
         const std::uint32_t side[] = {1};
         return error_of(kModeler.draft(b, side, {0, 0, 1}, 5, {0, 0, 0}));
       }},
      {"analyze_body_surfaces", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.analyze_body_surfaces(b, {})); }},
      {"surface_curvature", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.surface_curvature(b, api::MeshBuffers{})); }},
      {"edge_curvature_combs", Takes::Solid,
       [](const BodyHandle& b) { return error_of(kModeler.edge_curvature_combs(b, std::vector<std::uint32_t>{0}, 4)); }},
      {"check_thickness", Takes::Solid, [](const BodyHandle& b) { return error_of(kExt.check_thickness(b)); }},
      {"face_distances", Takes::Solid, [](const BodyHandle& b) { return error_of(kExt.face_distances(b, {0, 0, 0})); }},
      {"delete_faces", Takes::Solid,
       [](const BodyHandle& b) {
         // A box has nothing to delete: a solid is refused by the operation.
         const std::uint32_t top[] = {5};
         const auto r = kExt.delete_faces(b, top);
         if (!r && r.error().kind == KernelErrorKind::InvalidArgument) return std::optional<KernelError>();
         return error_of(r);
       }},
      {"edit_faces", Takes::Solid,
       [](const BodyHandle& b) {
         const adapter::FaceOffset offsets[] = {{5, 0.25}};
         return error_of(kExt.edit_faces(b, offsets, {}));
       }},
      {"offset_faces", Takes::Solid,
       [](const BodyHandle& b) {
         const adapter::FaceOffset offsets[] = {{5, 0.25}};
         return error_of(kExt.offset_faces(b, offsets));
       }},
      {"move_faces", Takes::Solid,
       [](const BodyHandle& b) {
         const std::uint32_t top[] = {5};
         return error_of(kExt.move_faces(b, top, kShiftZ));
       }},
  };
  enum class Is { Foreign, Empty, Face, Solid, MeshOnly };
  const std::pair<Is, BodyHandle> bodies[] = {{Is::Foreign, BodyHandle::make<ForeignBody>()},
                                              {Is::Empty, BodyHandle{}},
                                              {Is::Face, square_face()},
                                              {Is::Solid, unit_box()},
                                              {Is::MeshOnly, mesh_only_tetrahedron()}};
  const KernelError foreign{"shape belongs to another kernel", std::nullopt, KernelErrorKind::WrongBodyKind};
  const KernelError face{"expected a solid, got a face", std::nullopt, KernelErrorKind::WrongBodyKind};
  const KernelError solid{"expected a face, got a solid", std::nullopt, KernelErrorKind::WrongBodyKind};
  const KernelError mesh_only{"this body is mesh-only (it could not be converted to an exact solid: the shell is open)",
                              "a mesh-only body can be viewed, measured and exported but not edited",
                              KernelErrorKind::MeshOnlyBody};
  for (const Row& row : rows) {
    for (const auto& [is, body] : bodies) {
      SCOPED_TRACE(::testing::Message() << row.name << " body " << static_cast<int>(is));
      std::optional<KernelError> expected;
      switch (is) {
        case Is::Foreign:
        case Is::Empty: expected = foreign; break;
        case Is::Face:
          if (row.takes != Takes::Face && row.takes != Takes::Any) expected = face;
          break;
        case Is::Solid:
          if (row.takes == Takes::Face) expected = solid;
          break;
        case Is::MeshOnly:
          if (row.takes == Takes::Face || row.takes == Takes::Solid) expected = mesh_only;
          break;
      }
      const std::optional<KernelError> got = row.call(body);
      if (row.takes == Takes::StepExport && is == Is::MeshOnly) {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->message, "a mesh-only body cannot be written to STEP (the shell is open)");
        continue;
      }
      EXPECT_EQ(got, expected) << (got ? got->message : std::string("a value"));
    }
  }
  // Rows that answer nothing rather than refuse.
  const BodyHandle odd[] = {BodyHandle::make<ForeignBody>(), square_face(), mesh_only_tetrahedron()};
  for (const BodyHandle& b : odd) {
    EXPECT_EQ(kModeler.combine_bodies(std::vector{unit_box(), b}).value(), std::nullopt);
    EXPECT_EQ(kModeler.mesh_only_reason(b), b.as<api::MeshOnlyBody>() ? std::optional<std::string>("the shell is open")
                                                                     : std::nullopt);
    // A body that is no solid is a group of its own.
    EXPECT_EQ(kModeler.batch(std::vector{unit_box(), b}).value(), (BodyGroups{{0}, {1}}));
  }
}

TEST(KernelInterface, ChecksInTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  core::Matrix4 nan_and_singular = core::Matrix4::identity();
  nan_and_singular.x = {0, 0, 0, 0};
  nan_and_singular.y.y = nan;
  const std::vector<sections::PlanarProfile> squares = two_squares();
  struct Case {
    const char* name;
    std::function<std::optional<KernelError>()> call;
    const char* message;
    KernelErrorKind kind;
  };
  const Case cases[] = {
      {"mesh-only profile, zero vector", [] { return error_of(kModeler.extrude(mesh_only_tetrahedron(), {0, 0, 0})); },
       "this body is mesh-only (it could not be converted to an exact solid: the shell is open)",
       KernelErrorKind::MeshOnlyBody},
      {"foreign profile, zero vector",
       [] { return error_of(kModeler.extrude(BodyHandle::make<ForeignBody>(), {0, 0, 0})); },
       "shape belongs to another kernel", KernelErrorKind::WrongBodyKind},
      {"face profile, zero vector", [] { return error_of(kModeler.extrude(square_face(), {0, 0, 1e-10})); },
       "extrude distance must be non-zero", KernelErrorKind::InvalidArgument},
      {"box", [] { return error_of(kModeler.make_box({0, 0, 0}, {-10, -20, -30})); },
       "box size must be positive (got [-10.0, -20.0, -30.0])", KernelErrorKind::InvalidArgument},
      {"matrix with a NaN and a zero determinant",
       [&] { return error_of(kModeler.transform_body(unit_box(), nan_and_singular)); }, "transform matrix is not finite",
       KernelErrorKind::InvalidArgument},
      {"foreign body, bad matrix",
       [&] { return error_of(kModeler.transform_body(BodyHandle{}, nan_and_singular)); },
       "shape belongs to another kernel", KernelErrorKind::WrongBodyKind},
      {"zero axis and zero angle",
       [] { return error_of(kModeler.revolve(square_face(), {0, 0, 0}, {0, 0, 0}, 0)); },
       "revolve axis direction must be non-zero", KernelErrorKind::InvalidArgument},
      {"zero angle", [] { return error_of(kModeler.revolve(square_face(), {0, 0, 0}, {0, 1, 0}, 1e-7)); },
       "revolve angle must be non-zero", KernelErrorKind::InvalidArgument},
      {"condition on a ruled loft",
       [&] { return error_of(kModeler.loft_with_conditions(squares, true, 1, 1.0, 0, 1.0, {})); },
       "loft: start/end conditions need a smooth loft (ruled is off)", KernelErrorKind::InvalidArgument},
      {"cylinder", [] { return error_of(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 0, 1)); },
       "cylinder radius and height must be positive (r=0, h=1)", KernelErrorKind::InvalidArgument},
      {"sphere", [] { return error_of(kModeler.make_sphere({0, 0, 0}, -1)); }, "sphere radius must be positive (got -1)",
       KernelErrorKind::InvalidArgument},
      // Values outside the modelling range are named with the range, not
      // with what their lost digits would make of the shape.
      {"box far away", [] { return error_of(kModeler.make_box({1e300, 0, 0}, {1e300 + 1, 1, 1})); },
       "box corner 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)", KernelErrorKind::InvalidArgument},
      {"tiny cylinder", [] { return error_of(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 1e-300, 1)); },
       "cylinder radius 1e-300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)", KernelErrorKind::InvalidArgument},
      {"long cylinder", [] { return error_of(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 1, -2e6)); },
       "cylinder height 2000000.0 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)", KernelErrorKind::InvalidArgument},
      {"cylinder far away", [] { return error_of(kModeler.make_cylinder({0, 0, 1e300}, {0, 0, 1}, 1, 1)); },
       "cylinder base 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)", KernelErrorKind::InvalidArgument},
      {"tiny sphere", [] { return error_of(kModeler.make_sphere({0, 0, 0}, 1e-300)); },
       "sphere radius 1e-300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)", KernelErrorKind::InvalidArgument},
      {"empty mesh-only box",
       [] {
         return error_of(kModeler.bounding_box(
             BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "none")));
       },
       "empty mesh-only body", KernelErrorKind::InvalidArgument},
      {"shell thickness", [] { return error_of(kModeler.shell(unit_box(), {}, -1)); },
       "shell thickness must be positive (got -1)", KernelErrorKind::InvalidArgument},
      {"face profile as a shell", [] { return error_of(kModeler.shell(square_face(), {}, -1)); },
       "expected a solid, got a face", KernelErrorKind::WrongBodyKind},
      {"draft angle",
       [] {
         const std::uint32_t side[] = {1};
         return error_of(kModeler.draft(unit_box(), side, {0, 0, 1}, 89, {0, 0, 0}));
       },
       "draft angle must be between -89 and 89 degrees (got 89)", KernelErrorKind::InvalidArgument},
      {"move of no face", [] { return error_of(kExt.move_faces(unit_box(), {}, kShiftZ)); }, "no faces selected",
       KernelErrorKind::RejectedEditRequest},
      {"foreign body, no face", [] { return error_of(kExt.move_faces(BodyHandle{}, {}, kShiftZ)); },
       "shape belongs to another kernel", KernelErrorKind::WrongBodyKind},
      {"body text of another version",
       [] {
         std::string text = kModeler.serialize_body(unit_box()).value();
         text[1] = '2';
         return error_of(kModeler.deserialize_body(text));
       },
       "serialized solid format 2 is not 1", KernelErrorKind::UnreadableInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = c.call();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(e->kind, c.kind);
  }
}

// The guard probe's target and what it does there.
enum class ProbeMode { Fault, Textless, Silent, Cancel };
thread_local std::string tl_probe_label;
thread_local ProbeMode tl_probe_mode = ProbeMode::Fault;

void probe(std::string_view label) {
  if (label != tl_probe_label) return;
  switch (tl_probe_mode) {
    case ProbeMode::Fault: throw core::KernelFault("probe fault");
    case ProbeMode::Textless: throw core::KernelFault();
    case ProbeMode::Silent: throw 42;
    case ProbeMode::Cancel: cancel::current_cancel_token()->cancel(); break;
  }
}

// One call of a row with good arguments: its error, or none.
using Call = std::function<std::optional<KernelError>()>;

struct GuardedRow {
  const char* label;
  Call call;
};

std::vector<GuardedRow> guarded_rows() {
  const sections::PlanarProfile square{{}, rectangle(0, 0, 1, 1), xy_plane()};
  return {
      {"sketch profile", [] { return error_of(kModeler.face_from_profile(xy_plane(), rectangle(0, 0, 1, 1), {})); }},
      {"extrude", [] { return error_of(kModeler.extrude(square_face(), {0, 0, 1})); }},
      {"revolve", [] { return error_of(kModeler.revolve(square_face(), {0, 0, 0}, {0, 1, 0}, 90)); }},
      {"box", [] { return error_of(kModeler.make_box({0, 0, 0}, {1, 2, 3})); }},
      {"cylinder", [] { return error_of(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 1, 2)); }},
      {"sphere", [] { return error_of(kModeler.make_sphere({0, 0, 0}, 1)); }},
      {"union", [] { return error_of(kModeler.boolean(unit_box(), partner_box(), boolean::BooleanOp::Union)); }},
      {"cut", [] { return error_of(kModeler.boolean(unit_box(), partner_box(), boolean::BooleanOp::Cut)); }},
      {"intersect", [] { return error_of(kModeler.boolean(unit_box(), partner_box(), boolean::BooleanOp::Intersect)); }},
      {"glue", [] { return error_of(kModeler.glue(unit_box(), partner_box())); }},
      {"transform", [] { return error_of(kModeler.transform_body(unit_box(), core::Matrix4::identity())); }},
      {"fillet",
       [] { return error_of(kModeler.blend_edges(unit_box(), std::vector<std::uint32_t>{0}, false, 0.1)); }},
      {"chamfer",
       [] { return error_of(kModeler.blend_edges(unit_box(), std::vector<std::uint32_t>{0}, true, 0.1)); }},
      {"curvature-continuous fillet",
       [] { return error_of(kModeler.curvature_continuous_fillet(unit_box(), std::vector<std::uint32_t>{0}, 0.1)); }},
      {"edge listing", [] { return error_of(kModeler.list_edges(unit_box())); }},
      {"face listing", [] { return error_of(kModeler.list_faces(unit_box())); }},
      {"tessellation", [] { return error_of(kModeler.tessellate_body(unit_box(), 0.01)); }},
      {"mass properties", [] { return error_of(kModeler.body_mass_properties(unit_box())); }},
      {"piece count", [] { return error_of(kModeler.piece_count(unit_box())); }},
      {"bounding box", [] { return error_of(kModeler.bounding_box(unit_box())); }},
      {"STEP export", [] { return error_of(kModeler.export_step(std::vector{unit_box()}, "part")); }},
      {"measurement", [] { return error_of(kModeler.body_measurements(unit_box())); }},
      {"loft/sweep",
       [] {
         auto input = sections::build_loft(two_squares(), true);
         return error_of(kModeler.check_swept_solid(input.value()));
       }},
      {"loft/sweep", [] { return error_of(kModeler.loft(two_squares(), true)); }},
      {"loft", [] { return error_of(kModeler.loft_with_conditions(two_squares(), false, 1, 1.0, 0, 1.0, {})); }},
      {"loft/sweep",
       [square] {
         return error_of(kModeler.sweep(square, sections::path::Segments{{sections::path::Line{{0, 0, 3}}}, {0, 0, 0}},
                                        true));
       }},
      {"loft/sweep", [square] { return error_of(kModeler.extrude_with_draft(square, 0, 2, 5)); }},
      {"boundary", [] { return error_of(kModeler.boundary_surface(0, 1.0, 0, 1.0, two_squares(), {}, std::nullopt)); }},
      {"shell",
       [] {
         const std::uint32_t top[] = {5};
         return error_of(kModeler.shell(kModeler.make_box({0, 0, 0}, {3, 2, 1}).value(), top, 0.1));
       }},
      {"draft",
       [] {
         const std::uint32_t side[] = {1};
         return error_of(kModeler.draft(unit_box(), side, {0, 0, 1}, 5, {0, 0, 0}));
       }},
      {"surface analysis", [] { return error_of(kModeler.analyze_body_surfaces(unit_box(), {})); }},
      {"surface curvature",
       [] { return error_of(kModeler.surface_curvature(unit_box(), api::MeshBuffers{{0, 0, 0}, {}, {}, {}, {}, {}, {}, {}})); }},
      {"curvature combs",
       [] { return error_of(kModeler.edge_curvature_combs(unit_box(), std::vector<std::uint32_t>{0}, 4)); }},
      {"STEP import", [] { return error_of(kExt.import_step(box_step())); }},
      {"STEP import", [] { return error_of(kExt.import_step_flagged(box_step())); }},
      {"STEP import", [] { return error_of(kExt.import_step_with_options(box_step(), true, true)); }},
      {"face classification", [] { return error_of(kExt.check_thickness(unit_box())); }},
      {"face distances", [] { return error_of(kExt.face_distances(unit_box(), {2, 2, 2})); }},
      {"delete faces",
       [] {
         const BodyHandle plate = plate_with_hole();
         return error_of(kExt.delete_faces(plate, curved_faces(plate)));
       }},
      {"edit faces",
       [] {
         const adapter::FaceOffset offsets[] = {{5, 0.25}};
         return error_of(kExt.edit_faces(kModeler.make_box({0, 0, 0}, {2, 2, 2}).value(), offsets, {}));
       }},
      {"edit faces",
       [] {
         const adapter::FaceOffset offsets[] = {{5, 0.25}};
         return error_of(kExt.offset_faces(unit_box(), offsets));
       }},
      {"edit faces",
       [] {
         const std::uint32_t top[] = {5};
         return error_of(kExt.move_faces(unit_box(), top, kShiftZ));
       }},
      {"deserialize", [] { return error_of(kModeler.deserialize_body(kModeler.serialize_body(unit_box()).value())); }},
  };
}

TEST(KernelInterface, EveryGuardedRowWithItsLabel) {
  const api::ScopedGuardProbe scope(probe);
  for (const GuardedRow& row : guarded_rows()) {
    SCOPED_TRACE(row.label);
    tl_probe_label = "";
    EXPECT_EQ(row.call(), std::nullopt) << "the row works without the probe";
    tl_probe_label = row.label;
    const struct {
      ProbeMode mode;
      std::string message;
      KernelErrorKind kind;
    } outcomes[] = {
        {ProbeMode::Fault, fmt::format("kernel crashed during {}: probe fault", row.label), KernelErrorKind::KernelCrashed},
        {ProbeMode::Textless, fmt::format("kernel crashed during {}: unknown panic", row.label),
         KernelErrorKind::KernelCrashed},
        {ProbeMode::Silent, fmt::format("kernel crashed during {}: unknown panic", row.label),
         KernelErrorKind::KernelCrashed},
        {ProbeMode::Cancel, "the operation was cancelled", KernelErrorKind::Cancelled},
    };
    for (const auto& o : outcomes) {
      tl_probe_mode = o.mode;
      const cancel::ScopedCancelToken token(cancel::CancelToken{});
      const auto e = row.call();
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->message, o.message);
      EXPECT_EQ(e->kind, o.kind);
      EXPECT_EQ(e->hint, std::nullopt);
    }
  }
}

TEST(KernelInterface, ModelImport) {
  const auto model = kKernel.import_model(box_step(), 0.01);
  ASSERT_TRUE(model.has_value()) << model.error().message;
  ASSERT_EQ(model->bodies.size(), 1u);
  EXPECT_TRUE(model->bodies[0].has_volume);
  EXPECT_NEAR(model->bodies[0].volume, 6.0, 1e-6);
  ASSERT_TRUE(model->editable.has_value());
  ASSERT_EQ(model->editable->bodies.size(), 1u);
  EXPECT_TRUE(model->editable->bodies[0].exact);
  EXPECT_NEAR(kModeler.body_mass_properties(model->editable->bodies[0].body)->volume, 6.0, 1e-6);

  const auto garbage = kKernel.import_model("this is not a STEP file", 0.01);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().message.starts_with("STEP parse error: ")) << garbage.error().message;
  EXPECT_EQ(garbage.error().kind, KernelErrorKind::UnreadableInput);
}

TEST(KernelInterface, ValidityCheckReportsItsCrashes) {
  const api::ScopedGuardProbe scope(probe);
  tl_probe_label = "validity check";
  tl_probe_mode = ProbeMode::Fault;
  const auto report = kModeler.check_validity(unit_box());
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->valid);
  EXPECT_EQ(report->problem, "kernel crashed during validity check: probe fault");
  tl_probe_label = "";
  EXPECT_TRUE(kModeler.check_validity(unit_box())->valid);
}

// The rows that ran without a guard: a crash is contained under their label,
// their cancellation answers stay their own.
TEST(KernelInterface, NewlyContainedRows) {
  const api::ScopedGuardProbe scope(probe);
  const std::vector<BodyHandle> two = {unit_box(), kModeler.make_box({5, 0, 0}, {6, 1, 1}).value()};
  const std::pair<const char*, Call> rows[] = {
      {"combine bodies", [&] { return error_of(kModeler.combine_bodies(two)); }},
      {"serialization", [&] { return error_of(kModeler.serialize_body(two[0])); }},
      {"STL export", [&] { return error_of(kModeler.tessellate_bodies(two, "part")); }},
      {"batch", [&] { return error_of(kModeler.batch(two)); }},
      {"model import", [&] { return error_of(kKernel.import_model(box_step(), 0.01)); }},
  };
  for (const auto& [label, call] : rows) {
    SCOPED_TRACE(label);
    tl_probe_label = label;
    tl_probe_mode = ProbeMode::Fault;
    const auto e = call();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, fmt::format("kernel crashed during {}: probe fault", label));
    EXPECT_EQ(e->kind, KernelErrorKind::KernelCrashed);
  }
  tl_probe_label = "";
  for (const auto& [label, call] : rows) EXPECT_EQ(call(), std::nullopt) << label;
  // A token set during work that ends is not turned into a cancellation.
  tl_probe_mode = ProbeMode::Cancel;
  {
    tl_probe_label = "combine bodies";
    const cancel::ScopedCancelToken token(cancel::CancelToken{});
    const auto combined = kModeler.combine_bodies(two);
    ASSERT_TRUE(combined.has_value());
    EXPECT_TRUE(combined->has_value());
  }
  {
    tl_probe_label = "serialization";
    const cancel::ScopedCancelToken token(cancel::CancelToken{});
    EXPECT_TRUE(kModeler.serialize_body(two[0]).has_value());
  }
  {
    // The grouping's jobs stop on the caller's token.
    tl_probe_label = "batch";
    const cancel::ScopedCancelToken token(cancel::CancelToken{});
    const auto groups = kModeler.batch(two);
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().kind, KernelErrorKind::Cancelled);
  }
}

// Faces that bulge past their edges: a ball, whose four meridians lie in a
// tilted frame, so that no edge reaches most of its extremes; a torus and
// bodies revolved part of the way; a box for good measure.
TEST(KernelInterface, BoundingBoxContainsFacesBeyondTheirEdges) {
  const BodyHandle disc = kModeler.face_from_profile(xy_plane(), profile::Circle{{10, 0}, 2}, {}).value();
  const BodyHandle torus = kModeler.revolve(disc, {0, 0, 0}, {0, 1, 0}, 360).value();
  // Turned by one radian about z, the meridians keep away from the
  // extremes in x and y by more than a unit.
  core::Matrix4 turn = core::Matrix4::identity();
  turn.x = {std::cos(1.0), std::sin(1.0), 0, 0};
  turn.y = {-std::sin(1.0), std::cos(1.0), 0, 0};
  turn.w = {1, 2, 3, 1};
  const BodyHandle ball = kModeler.transform_body(kModeler.make_sphere({0, 0, 0}, 5).value(), turn).value();
  // A box from edges, hulls and a sphere's extremes is exact; extremes
  // searched for on a surface (of revolution, or a spline net) are polished
  // to within a small fraction of the size.
  constexpr double kExactBox = 1e-12;
  constexpr double kRevolved = 1e-10;
  const BodyHandle block =
      kModeler.face_from_profile(xy_plane(), profile::Segments{{5, -1}, {profile::Line{{8, -1}}, profile::Line{{8, 1}}, profile::Line{{5, 1}}}}, {})
          .value();
  const struct {
    const char* name;
    BodyHandle body;
    api::BoundingBox exact;
    double slack = kExactBox;
  } cases[] = {
      {"torus", torus, {{-12, -2, -12}, {12, 2, 12}}, kRevolved},
      // Revolved part of the way, its surfaces of revolution reach past
      // the extremes the faces hold (the whole turn's box was taken) and
      // between their edges' samples (a box smaller than the body).
      {"ring of 200 degrees", kModeler.revolve(disc, {0, 0, 0}, {0, 1, 0}, 200).value(),
       {{-12, -2, -12}, {12, 2, 12 * std::sin(20 * std::numbers::pi / 180)}}, kRevolved},
      {"block turned by 135 degrees", kModeler.revolve(block, {0, 0, 0}, {0, 1, 0}, 135).value(),
       {{-8 * std::sqrt(0.5), -1, -8}, {8, 1, 0}}, kRevolved},
      // The extremes the faces hold stand beside the meridians' box.
      {"ball", ball, {{-4, -3, -2}, {6, 7, 8}}},
      // The top pole is cut away: no face holds it.
      {"half ball",
       kModeler
           .boolean(kModeler.make_sphere({0, 0, 0}, 5).value(), kModeler.make_box({-9, -9, 0}, {9, 9, 9}).value(),
                    boolean::BooleanOp::Cut)
           .value(),
       {{-5, -5, -5}, {5, 5, 0}}},
      {"box", kModeler.make_box({1, 2, 3}, {4, 5, 6}).value(), {{1, 2, 3}, {4, 5, 6}}},
      // Its sides' control nets lie inside its edges' box: that box stands.
      {"cylinder", kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value(), {{-10, -10, 0}, {10, 10, 20}}},
      // A blend surface built past the faces it was trimmed by: the net of
      // the part the face uses lies inside the edges' box.
      {"rounded box", [&] {
         const BodyHandle box = kModeler.make_box({0, 0, 0}, {10, 6, 4}).value();
         std::vector<std::uint32_t> corner;
         const auto edges = kModeler.list_edges(box).value();
         for (const auto& e : edges) {
           if (std::fabs(e.start.x - 10) < 1e-9 && std::fabs(e.start.y - 6) < 1e-9 && std::fabs(e.end.x - 10) < 1e-9 &&
               std::fabs(e.end.y - 6) < 1e-9) {
             corner.push_back(e.edge_id);
           }
         }
         return kModeler.blend_edges(box, corner, false, 2.0).value();
       }(), {{0, 0, 0}, {10, 6, 4}}},
      // Turned, the nets reach past the edges: the sides' extremes are
      // searched for.
      {"turned cylinder",
       kModeler.transform_body(kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 10, 20).value(), turn).value(),
       {{-9, -8, 3}, {11, 12, 23}}, kRevolved},
      // Tilted, its rims' extremes lie between their samples.
      {"tilted cylinder", kModeler.make_cylinder({0, 0, 0}, {0, 3, 4}, 5, 10).value(),
       {{-5, -4, -3}, {5, 10, 11}}, kRevolved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = kModeler.bounding_box(c.body);
    ASSERT_TRUE(box.has_value()) << box.error().message;
    const double slack = c.slack * core::distance(c.exact.min, c.exact.max);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], c.exact.min[k], slack) << k;
      EXPECT_NEAR(box->max[k], c.exact.max[k], slack) << k;
      EXPECT_GE(box->min[k], c.exact.min[k] - 1e-9);
      EXPECT_LE(box->max[k], c.exact.max[k] + 1e-9);
    }
  }
  // The vertex and edge box alone misses part of the ball.
  const auto edges_only = meshing::bounding_box(ball);
  ASSERT_TRUE(edges_only.has_value());
  double shortfall = 0.0;
  for (int k = 0; k < 3; ++k) {
    shortfall = std::max({shortfall, edges_only->min[k] - cases[1].exact.min[k], cases[1].exact.max[k] - edges_only->max[k]});
  }
  EXPECT_GT(shortfall, 1.0);
}

// Whether a body keeps any material is the box's answer: true where the box
// has a point, and the box's own error where it has none or is refused.
TEST(KernelInterface, HasExtentIsWhetherTheBoxHasAPoint) {
  const struct {
    const char* name;
    BodyHandle body;
  } cases[] = {
      {"box", kModeler.make_box({0, 0, 0}, {1, 2, 3}).value()},
      {"ball, no edges", kModeler.make_sphere({1, 1, 1}, 2).value()},
      {"cut in two", kModeler.boolean(kModeler.make_box({0, 0, 0}, {10, 10, 10}).value(),
                                      kModeler.make_box({4, -1, -1}, {6, 11, 11}).value(), boolean::BooleanOp::Cut)
                         .value()},
      {"no shells", BodyHandle::make<topology::SolidBody>(topology::Solid{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = kModeler.bounding_box(c.body);
    const auto extent = kModeler.has_extent(c.body);
    ASSERT_EQ(extent.has_value(), box.has_value());
    if (box) {
      EXPECT_EQ(*extent, !box->is_empty());
    } else {
      EXPECT_EQ(extent.error().message, box.error().message);
    }
  }
}

// Rings revolved part of the way from profiles in planes turned about the
// axis by seeded angles, so that their faces' turns begin and end anywhere
// against the seam and the coordinate axes: the box holds every point of the
// parametrised solid (a fine grid of them) and reaches no further than the
// grid's spacing beyond them.
TEST(KernelInterface, BoundingBoxOfRingsRevolvedPartOfTheWay) {
  std::mt19937 random(60);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr int kGrid = 600;
  for (int k = 0; k < 16; ++k) {
    const double phi = 2 * std::numbers::pi * unit(random);
    const double degrees = 10 + 340 * unit(random);
    const double centre = 3 + 4 * unit(random), radius = 0.5 + unit(random), height = -2 + 4 * unit(random);
    SCOPED_TRACE(fmt::format("phi {} angle {}", phi, degrees));
    const core::Vector3 along{std::cos(phi), std::sin(phi), 0};
    const sections::PlaneFrame plane{{0, 0, 0}, along, {0, 0, 1}, core::cross(along, core::Vector3{0, 0, 1})};
    const BodyHandle disc = kModeler.face_from_profile(plane, profile::Circle{{centre, height}, radius}, {}).value();
    const auto ring = kModeler.revolve(disc, {0, 0, 0}, {0, 0, 1}, degrees);
    ASSERT_TRUE(ring.has_value()) << ring.error().message;
    const auto box = kModeler.bounding_box(*ring);
    ASSERT_TRUE(box.has_value());
    api::BoundingBox grid = api::BoundingBox::empty();
    for (int i = 0; i <= kGrid; ++i) {
      const double turn = phi + degrees * std::numbers::pi / 180 * i / kGrid;
      for (int j = 0; j < kGrid; ++j) {
        const double t = 2 * std::numbers::pi * j / kGrid;
        const double rho = centre + radius * std::cos(t);
        const Point3 p{rho * std::cos(turn), rho * std::sin(turn), height + radius * std::sin(t)};
        for (int q = 0; q < 3; ++q) {
          grid.min[q] = std::min(grid.min[q], p[q]);
          grid.max[q] = std::max(grid.max[q], p[q]);
        }
      }
    }
    // The grid's points lie within (centre + radius)(1 - cos(pi / kGrid))
    // of the extremes.
    const double spacing = (centre + radius) * (1 - std::cos(std::numbers::pi / kGrid)) + 1e-9;
    for (int q = 0; q < 3; ++q) {
      EXPECT_LE(box->min[q], grid.min[q] + 1e-9) << q;
      EXPECT_GE(box->max[q], grid.max[q] - 1e-9) << q;
      EXPECT_GE(box->min[q], grid.min[q] - spacing) << q;
      EXPECT_LE(box->max[q], grid.max[q] + spacing) << q;
    }
  }
}

// A torus as STEP files bring it (a face on a torus, closed by its seams),
// whole, tilted, and cut by boxes through the Boolean: the box is the
// closed form where there is one; otherwise it holds a fine grid of the
// face's points and the dense samples of the body's edges and reaches no
// further than the grid's own shortfall beyond them.
TEST(KernelInterface, BoundingBoxOfTorusFaces) {
  // The adapter's sample, beside this module's own (missing) data folder.
  const std::filesystem::path kernel_dir = std::filesystem::path(LV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  std::ifstream in(kernel_dir / "adapter/tests/data/step-samples/torus.step", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto imported = kExt.import_step(text);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  // Large radius 10, tube 3, about z through the origin.
  const BodyHandle torus = imported->bodies.front().body;
  constexpr double kR = 10, kTube = 3;
  // Turned by 0.7 about x, then 0.4 about z, and moved.
  const double a = 0.7, b = 0.4;
  core::Matrix4 tilt = core::Matrix4::identity();
  tilt.x = {std::cos(b), std::sin(b), 0, 0};
  tilt.y = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a), 0};
  tilt.z = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a), 0};
  tilt.w = {1, -2, 3, 1};
  const BodyHandle tilted = kModeler.transform_body(torus, tilt).value();
  // A coordinate's reach about the centre: the ring's across the axis and
  // the tube's.
  api::BoundingBox tilted_exact;
  for (int k = 0; k < 3; ++k) {
    const double reach = kR * std::sqrt(1 - tilt.z[k] * tilt.z[k]) + kTube;
    tilted_exact.min[k] = tilt.w[k] - reach;
    tilted_exact.max[k] = tilt.w[k] + reach;
  }
  const auto cut = [&](const BodyHandle& body, Point3 lo, Point3 hi, boolean::BooleanOp op) {
    return kModeler.boolean(body, kModeler.make_box(lo, hi).value(), op);
  };
  const struct {
    const char* name;
    BodyHandle body;
    api::BoundingBox exact;
  } closed_forms[] = {
      {"whole", torus, {{-13, -13, -3}, {13, 13, 3}}},
      {"tilted", tilted, tilted_exact},
      // One face without edges.
      {"tilted, without seams",
       kModeler.transform_body(meshing::testing::solid_body({meshing::testing::torus_shell(kR, kTube)}), tilt).value(),
       tilted_exact},
      {"quarter", cut(torus, {0, 0, -5}, {20, 20, 5}, boolean::BooleanOp::Intersect).value(), {{0, 0, -3}, {13, 13, 3}}},
      // Cut off beyond x = 5 (through both sides of the tube), the face
      // holds none of the extremes in +x.
      {"cut across the tube", cut(torus, {5, -20, -5}, {20, 20, 5}, boolean::BooleanOp::Cut).value(),
       {{-13, -13, -3}, {5, 13, 3}}},
      // The top half cut away leaves the top circle on the boundary.
      {"lower half", cut(torus, {-20, -20, 0}, {20, 20, 5}, boolean::BooleanOp::Cut).value(),
       {{-13, -13, -3}, {13, 13, 0}}},
  };
  for (const auto& c : closed_forms) {
    SCOPED_TRACE(c.name);
    const auto box = kModeler.bounding_box(c.body);
    ASSERT_TRUE(box.has_value()) << box.error().message;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], c.exact.min[k], 1e-9) << k;
      EXPECT_NEAR(box->max[k], c.exact.max[k], 1e-9) << k;
    }
  }
  // The tilted torus with boxes cut out of it where no closed form is at
  // hand: its face is the part of the torus outside the boxes.
  const struct {
    const char* name;
    Point3 lo, hi;
  } cuts[] = {
      {"corner", {2, -20, 4}, {30, 30, 30}},
      {"slab through the hole", {-30, -1, -30}, {30, 1.5, 30}},
  };
  constexpr int kGrid = 1500;
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    const auto body = cut(tilted, c.lo, c.hi, boolean::BooleanOp::Cut);
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const auto box = kModeler.bounding_box(*body);
    ASSERT_TRUE(box.has_value()) << box.error().message;
    api::BoundingBox reached = api::BoundingBox::empty();
    const auto reach = [&](const Point3& p) {
      for (int q = 0; q < 3; ++q) {
        reached.min[q] = std::min(reached.min[q], p[q]);
        reached.max[q] = std::max(reached.max[q], p[q]);
      }
    };
    for (int i = 0; i < kGrid; ++i) {
      const double phi = 2 * std::numbers::pi * i / kGrid;
      for (int j = 0; j < kGrid; ++j) {
        const double psi = 2 * std::numbers::pi * j / kGrid;
        const double rho = kR + kTube * std::cos(psi);
        const Point3 p = core::transform_point(tilt, {rho * std::cos(phi), rho * std::sin(phi), kTube * std::sin(psi)});
        bool inside = true;
        for (int q = 0; q < 3; ++q) inside = inside && p[q] > c.lo[q] && p[q] < c.hi[q];
        if (!inside) reach(p);
      }
    }
    const topology::Solid& solid = **topology::solid_of(*body);
    // The Boolean keeps the torus for the face it trims.
    std::size_t on_torus = 0;
    for (const auto& shell : solid.boundaries) {
      for (const auto& face : shell.faces) {
        on_torus += std::holds_alternative<geometry::ToroidalSurface>(
            static_cast<const geometry::Surface::variant&>(face.surface()));
      }
    }
    EXPECT_GE(on_torus, 1u);
    for (const auto& edges : meshing::shell_edge_lists(solid.boundaries)) {
      for (const auto& edge : edges) {
        for (const Point3& p : meshing::edge_sample_points(edge, 4000)) reach(p);
      }
    }
    // A grid point stands within half a step (in each parameter) of a
    // stationary point, where a coordinate falls short by at most the
    // square of that step's arc over twice the curvature radius.
    const double step = std::numbers::pi / kGrid * (kR + kTube);
    const double shortfall = step * step / kTube + 1e-9;
    for (int q = 0; q < 3; ++q) {
      EXPECT_LE(box->min[q], reached.min[q] + 1e-9) << q;
      EXPECT_GE(box->max[q], reached.max[q] - 1e-9) << q;
      EXPECT_GE(box->min[q], reached.min[q] - shortfall) << q;
      EXPECT_LE(box->max[q], reached.max[q] + shortfall) << q;
    }
  }
}

// Faces on a spline net with a pole line (a sphere's exact net, poles at the
// ends of its first parameter): a ball of two hemispheres, each holding a
// pole, and caps above and below the equator, tilted; the box is the closed
// form (a cap's extreme is the sphere's where the cap holds it, else its
// rim's).
TEST(KernelInterface, BoundingBoxOfFacesOnNetsWithPoleLines) {
  constexpr double kRadius = 5;
  const geometry::Surface net =
      geometry::Surface{*geometry::sphere_to_nurbs(geometry::Sphere{{0, 0, 0}, kRadius})};
  const auto on_net = [&](topology::Shell shell) {
    for (auto& face : shell.faces) {
      if (!std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(face.surface()))) {
        face = topology::Face::try_new(face.boundaries, net, face.orientation).value();
      }
    }
    return meshing::testing::solid_body({std::move(shell)});
  };
  const double a = 0.7, b = 0.4;
  core::Matrix4 tilt = core::Matrix4::identity();
  tilt.x = {std::cos(b), std::sin(b), 0, 0};
  tilt.y = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a), 0};
  tilt.z = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a), 0};
  tilt.w = {1, -2, 3, 1};
  // The box of the tilted cap above z = h.
  const auto cap_box = [&](double h) {
    const double rim = std::sqrt(kRadius * kRadius - h * h);
    api::BoundingBox box;
    for (int k = 0; k < 3; ++k) {
      const double c = tilt.z[k];  // the cap's axis along coordinate k
      const double rim_reach = rim * std::sqrt(1 - c * c);
      // The sphere's extreme r e_k lies in the cap when its height on the
      // axis, r c, is at least h.
      box.max[k] = tilt.w[k] + (kRadius * c >= h ? kRadius : h * c + rim_reach);
      box.min[k] = tilt.w[k] + (-kRadius * c >= h ? -kRadius : h * c - rim_reach);
    }
    return box;
  };
  const struct {
    const char* name;
    BodyHandle body;
    api::BoundingBox exact;
  } cases[] = {
      {"ball", kModeler.transform_body(on_net(meshing::testing::sphere_shell(kRadius)), tilt).value(),
       {{1 - kRadius, -2 - kRadius, 3 - kRadius}, {1 + kRadius, -2 + kRadius, 3 + kRadius}}},
      {"cap above the equator", kModeler.transform_body(on_net(meshing::testing::sphere_cap_shell(kRadius, 2)), tilt).value(),
       cap_box(2)},
      {"cap reaching below it", kModeler.transform_body(on_net(meshing::testing::sphere_cap_shell(kRadius, -3)), tilt).value(),
       cap_box(-3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = kModeler.bounding_box(c.body);
    ASSERT_TRUE(box.has_value()) << box.error().message;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], c.exact.min[k], 1e-9) << k;
      EXPECT_NEAR(box->max[k], c.exact.max[k], 1e-9) << k;
    }
  }
}

TEST(KernelInterface, ThreadsSharingHandlesGetTheSequentialAnswers) {
  const std::vector<BodyHandle> bodies = {unit_box(), kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, 1, 2).value(),
                                          kModeler.make_sphere({0, 0, 0}, 1).value(), mesh_only_tetrahedron()};
  struct Answers {
    std::vector<std::string> texts;
    std::vector<api::BoundingBox> boxes;
    std::vector<double> volumes;
    std::vector<std::size_t> triangles;
    bool operator==(const Answers&) const = default;
  };
  const auto answer = [&] {
    Answers a;
    for (const BodyHandle& b : bodies) {
      const auto moved = kModeler.transform_body(b, core::Matrix4::from_translation({1, 0, 0})).value();
      a.boxes.push_back(kModeler.bounding_box(moved).value());
      a.volumes.push_back(kModeler.body_mass_properties(moved).value().volume);
      a.triangles.push_back(kModeler.tessellate_body(moved, 0.01).value().indices.size());
      a.texts.push_back(kModeler.serialize_body(moved).value_or("mesh-only"));
    }
    return a;
  };
  const Answers sequential = answer();
  std::vector<Answers> parallel(4);
  std::vector<std::thread> threads;
  for (Answers& slot : parallel) threads.emplace_back([&] { slot = answer(); });
  for (std::thread& t : threads) t.join();
  for (const Answers& a : parallel) EXPECT_TRUE(a == sequential);

  // Each thread sees its own token: a cancelled one stops only its thread.
  std::optional<KernelError> stopped;
  std::optional<KernelError> running;
  std::thread a([&] {
    cancel::CancelToken token;
    token.cancel();
    const cancel::ScopedCancelToken scope(token);
    stopped = error_of(kModeler.tessellate_body(bodies[1], 0.01));
  });
  std::thread b([&] { running = error_of(kModeler.tessellate_body(bodies[1], 0.01)); });
  a.join();
  b.join();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->kind, KernelErrorKind::Cancelled);
  EXPECT_EQ(running, std::nullopt);
}

// The surface-analysis rows on a plate with a hole of radius 4: the
// curvature at the display mesh's vertices (the wall bends towards its
// normal), the rims' combs and the wall's edges sampled by the analysis.
TEST(KernelInterface, SurfaceAnalysisRows) {
  const BodyHandle plate = plate_with_hole();
  const std::vector<std::uint32_t> walls = curved_faces(plate);
  ASSERT_FALSE(walls.empty());
  const api::MeshBuffers display = kModeler.tessellate_body(plate, 0.01).value();
  const auto pairs = kModeler.surface_curvature(plate, display);
  ASSERT_TRUE(pairs.has_value()) << pairs.error().message;
  ASSERT_EQ(pairs->size(), display.vertex_count());
  const auto faces = analysis::vertex_faces(display);
  for (std::size_t v = 0; v < pairs->size(); ++v) {
    const bool wall = std::ranges::find(walls, faces[v].value()) != walls.end();
    const analysis::CurvaturePair expected = wall ? analysis::CurvaturePair{0.0, -0.25} : analysis::CurvaturePair{0, 0};
    EXPECT_NEAR((*pairs)[v].first, expected.first, 1e-6);
    EXPECT_NEAR((*pairs)[v].second, expected.second, 1e-6);
  }

  analysis::SurfaceAnalysisOptions options;
  options.selected_faces = walls;
  options.edges_of_faces = true;
  options.samples_per_edge = 8;
  options.grid_size = 24;
  const auto report = kModeler.analyze_body_surfaces(plate, options);
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_EQ(report->faces.size(), walls.size());
  ASSERT_FALSE(report->edges.empty());
  std::vector<std::uint32_t> rims;
  const auto is_wall = [&](std::uint32_t f) { return std::ranges::find(walls, f) != walls.end(); };
  for (const analysis::EdgeAnalysis& edge : report->edges) {
    rims.push_back(edge.edge);
    ASSERT_EQ(edge.faces.size(), 2u);
    // Pieces of the wall run on smoothly into each other, bending by -1/4
    // across their edges; plate and wall meet square.
    const bool smooth = is_wall(edge.faces[0]) && is_wall(edge.faces[1]);
    ASSERT_EQ(edge.samples.size(), 8u);
    for (const analysis::EdgeSample& s : edge.samples) {
      ASSERT_EQ(s.sides.size(), 2u);
      EXPECT_NEAR(core::dot(s.sides[0].normal, s.sides[1].normal), smooth ? 1.0 : 0.0, 1e-9);
      if (smooth) {
        EXPECT_NEAR(s.sides[1].normal_curvature, -0.25, 1e-9);
      }
      EXPECT_NEAR(s.sides[0].distance, 0.0, 1e-9);
    }
  }
  const auto combs = kModeler.edge_curvature_combs(plate, rims, 5);
  ASSERT_TRUE(combs.has_value());
  for (const analysis::CurvatureComb& comb : *combs) {
    for (const double k : comb.curvatures) EXPECT_TRUE(k == 0.0 || std::abs(k - 0.25) < 1e-9) << k;
  }
}

// Through the interfaces alone: a profile face extruded, a cylinder cut
// from it, tessellated closed, written as body text and read back to the
// same text, exported to STEP and imported back with the same volume.
TEST(KernelInterface, EndToEnd) {
  const KernelObject kernel;
  const Modeler& m = kernel.modeler();
  const auto face = m.face_from_profile(xy_plane(), rectangle(0, 0, 40, 20), {profile::Circle{{10, 10}, 4}});
  ASSERT_TRUE(face.has_value()) << face.error().message;
  const auto blank = m.extrude(*face, {0, 0, 10});
  ASSERT_TRUE(blank.has_value()) << blank.error().message;
  const auto tool = m.make_cylinder({30, 10, -5}, {0, 0, 1}, 3, 20);
  ASSERT_TRUE(tool.has_value()) << tool.error().message;
  const auto plate = m.boolean(*blank, *tool, boolean::BooleanOp::Cut);
  ASSERT_TRUE(plate.has_value()) << plate.error().message;
  EXPECT_TRUE(m.check_validity(*plate)->valid);

  const modeling::testing::MeshReport mesh = modeling::testing::mesh_report(*plate);
  EXPECT_TRUE(mesh.closed);
  EXPECT_TRUE(mesh.watertight);
  const double volume = (40.0 * 20.0 - M_PI * 16.0 - M_PI * 9.0) * 10.0;
  EXPECT_NEAR(m.body_mass_properties(*plate)->volume, volume, 1e-12 * volume);

  const auto text = m.serialize_body(*plate);
  ASSERT_TRUE(text.has_value());
  const auto back = m.deserialize_body(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(m.serialize_body(*back).value(), *text);
  EXPECT_NEAR(m.body_mass_properties(*back)->volume, volume, 1e-12 * volume);

  const auto step = m.export_step(std::vector{*plate}, "plate");
  ASSERT_TRUE(step.has_value()) << step.error().message;
  EXPECT_TRUE(step->starts_with("ISO-10303-21;"));
  EXPECT_NE(step->find("MANIFOLD_SOLID_BREP"), std::string::npos);
  const auto imported = kernel.extensions().import_step(*step);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  EXPECT_TRUE(imported->bodies[0].exact);
  EXPECT_NEAR(m.body_mass_properties(imported->bodies[0].body)->volume, volume, 1e-6 * volume);
}

}  // namespace
}  // namespace lv::interface

namespace lv::interface {
namespace {

// A small through hole in a large plate: the box is the plate's, whatever
// the hole's size against the plate (the tool cylinder reaches far beyond
// the plate; its surface must not widen the box), and the cut succeeds with
// the right volume (the Boolean's meshes of the thin tool wall once grew
// with its length over its width until the triangulation gave up).
TEST(KernelInterface, SmallHoleLeavesThePlateBox) {
  const double pi = std::numbers::pi;
  for (const double d : {2.0, 0.5, 0.2, 0.1, 0.02}) {
    SCOPED_TRACE(d);
    const BodyHandle plate = kModeler.make_box({0, 0, 0}, {100, 80, 10}).value();
    const BodyHandle tool = kModeler.make_cylinder({50, 40, -190}, {0, 0, 1}, d / 2, 400).value();
    const auto cut = kModeler.boolean(plate, tool, lv::boolean::BooleanOp::Cut);
    ASSERT_TRUE(cut.has_value()) << cut.error().message;
    EXPECT_NEAR(kModeler.body_mass_properties(*cut).value().volume, 80000 - pi * d * d / 4 * 10, 1e-6);
    const auto box = kModeler.bounding_box(*cut);
    ASSERT_TRUE(box.has_value()) << box.error().message;
    const Point3 lo{0, 0, 0}, hi{100, 80, 10};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box->min[k], lo[k], 1e-9) << k;
      EXPECT_NEAR(box->max[k], hi[k], 1e-9) << k;
    }
    // The coarse sampling the point votes are taken from lies on the faces
    // (a thin wall's samples once strayed along the tool's surface, far
    // beyond the plate), so no sample is left out and the votes hold beside
    // the wall.
    const topology::Solid& solid = **topology::solid_of(*cut);
    const auto sampled = meshing::sample_faces(solid.boundaries.front().faces,
                                               0.002 * core::distance(lo, hi));
    std::size_t corners = 0;
    double stray = 0.0;
    for (const auto& face : sampled.faces) {
      ASSERT_TRUE(face.mesh);
      face.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        ASSERT_TRUE(m);
        for (const mesh::MeshTriangle& t : mesh::mesh_triangles(*m)) {
          for (const auto& corner : t) {
            const Point3 p = mesh::corner_position(*m, corner);
            ++corners;
            for (int k = 0; k < 3; ++k) stray = std::max({stray, lo[k] - p[k], p[k] - hi[k]});
          }
        }
      });
    }
    EXPECT_LE(stray, 1e-9);
    const auto triangles = adapter::shells_boundary_triangles(solid.boundaries);
    EXPECT_EQ(3 * triangles.size(), corners);
    EXPECT_FALSE(adapter::point_in_solid_votes(triangles, {50, 40, 5}, adapter::kMaxVoteRays));
    for (int i = 0; i < 8; ++i) {
      const double a = i * std::numbers::pi / 4 + 0.1;
      const Point3 beside{50 + 0.75 * d * std::cos(a), 40 + 0.75 * d * std::sin(a), 1.0 + i};
      EXPECT_TRUE(adapter::point_in_solid_votes(triangles, beside, adapter::kMaxVoteRays)) << i;
    }
  }
}

}  // namespace
}  // namespace lv::interface

namespace lv::interface {
namespace {

// A cylinder's rims chamfered through the modeler, one rim and both: the
// ring each chamfer takes away is its triangle turned about the axis
// (Pappus), s^2 / 2 at radius R - s / 3. The chamfered cylinders once came
// out 1e-6 to 2.4e-5 of themselves small.
TEST(ModelerBlends, CylinderRimChamfersMatchTheirClosedForms) {
  const double r = 8.949;
  const double h = 7.896;
  const double s = 1.650264;
  const BodyHandle cylinder = kModeler.make_cylinder({0, 0, 0}, {0, 0, 1}, r, h).value();
  const auto edges = kModeler.list_edges(cylinder).value();
  std::vector<std::uint32_t> top;
  std::vector<std::uint32_t> rims;
  for (const auto& e : edges) {
    if (std::fabs(e.start.z - e.end.z) > 1e-9) continue;
    rims.push_back(e.edge_id);
    if (e.start.z > h / 2) top.push_back(e.edge_id);
  }
  const double ring = std::numbers::pi * s * s * (r - s / 3);
  const double whole = std::numbers::pi * r * r * h;
  for (const auto& [name, ids, volume] : {std::tuple{"top rim", top, whole - ring},
                                          std::tuple{"both rims", rims, whole - 2 * ring}}) {
    SCOPED_TRACE(name);
    const auto chamfered = kModeler.blend_edges(cylinder, ids, true, s);
    ASSERT_TRUE(chamfered.has_value()) << chamfered.error().message;
    const auto report = kModeler.check_validity(*chamfered);
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->problem.has_value()) << report->problem.value_or("");
    EXPECT_NEAR(kModeler.body_mass_properties(*chamfered).value().volume, volume, 1e-12 * volume);
  }
}

}  // namespace
}  // namespace lv::interface
