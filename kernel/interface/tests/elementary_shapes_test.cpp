// One rule names the elementary surfaces of a body's faces for the STEP
// writer, the measurements and the recognition of features: on a Boolean
// result whose curved faces the kernel holds as rational nets, all three
// see the same cylinders with the same radii and axes, and the planes as
// planes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
using core::Point3;
using core::Vector3;

const KernelObject kShapesKernel;
const Modeler& kShapesModeler = kShapesKernel.modeler();

BodyHandle made(std::expected<BodyHandle, api::KernelError> body) {
  EXPECT_TRUE(body.has_value()) << body.error().message;
  return *body;
}

std::size_t count_of(const std::string& text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(ElementaryShapes, WriterMeasurementsAndFeaturesAgree) {
  // A rod of radius 2 along z through a drum of radius 5 along x, on a
  // plate: the union's curved faces are pieces of both cylinders.
  const BodyHandle rod = made(kShapesModeler.make_cylinder({0, 0, -9}, {0, 0, 1}, 2.0, 18.0));
  const BodyHandle drum = made(kShapesModeler.make_cylinder({-6, 0, 0}, {1, 0, 0}, 5.0, 12.0));
  const BodyHandle plate = made(kShapesModeler.make_box({-8, -8, -7}, {8, 8, -6}));
  const BodyHandle body =
      made(kShapesModeler.boolean(made(kShapesModeler.boolean(rod, drum, boolean::BooleanOp::Union)), plate,
                                  boolean::BooleanOp::Union));
  const auto classes = kShapesKernel.check_thickness(body);
  ASSERT_TRUE(classes.has_value()) << classes.error().message;
  const auto measured = kShapesKernel.body_measurements(body);
  ASSERT_TRUE(measured.has_value()) << measured.error().message;
  ASSERT_EQ(classes->faces.size(), measured->faces.size());
  std::size_t cylinders = 0;
  std::size_t planes = 0;
  for (std::size_t i = 0; i < classes->faces.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "face " << i);
    const adapter::FaceClass& c = classes->faces[i];
    const adapter::FaceMeasurement& m = measured->faces[i];
    switch (c.kind) {
      case adapter::FaceKind::Cylinder: {
        ++cylinders;
        ASSERT_EQ(m.kind, adapter::SurfaceFitKind::Cylinder);
        ASSERT_TRUE(c.radius && m.radius && c.axis && m.axis && c.origin && m.point);
        EXPECT_EQ(*c.radius, *m.radius);
        const bool rod_face = std::fabs(*c.radius - 2.0) <= 1e-9;
        EXPECT_TRUE(rod_face || std::fabs(*c.radius - 5.0) <= 1e-9) << *c.radius;
        const Vector3 expected = rod_face ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
        EXPECT_NEAR(std::fabs(core::dot(*c.axis, expected)), 1.0, 1e-12);
        EXPECT_NEAR(std::fabs(core::dot(*m.axis, expected)), 1.0, 1e-12);
        // Both axes pass through the origin's line of the cylinder.
        const Vector3 off = *c.origin - Point3{0, 0, 0};
        EXPECT_NEAR(core::magnitude(off - expected * core::dot(off, expected)), 0.0, 1e-9);
        break;
      }
      case adapter::FaceKind::Plane:
        ++planes;
        ASSERT_EQ(m.kind, adapter::SurfaceFitKind::Plane);
        ASSERT_TRUE(c.normal && m.normal);
        EXPECT_NEAR(core::dot(*c.normal, *m.normal), 1.0, 1e-12);
        break;
      default:
        ADD_FAILURE() << "face of kind " << static_cast<int>(c.kind);
    }
  }
  EXPECT_GE(cylinders, 4u);
  EXPECT_GE(planes, 6u);
  const auto text = kShapesModeler.export_step(std::vector{body}, "rod and drum");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(count_of(*text, "= CYLINDRICAL_SURFACE("), cylinders);
  EXPECT_EQ(count_of(*text, "= PLANE("), planes);
  EXPECT_EQ(count_of(*text, "B_SPLINE_SURFACE"), 0u);
}

}  // namespace
}  // namespace lv::interface
