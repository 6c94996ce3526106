#include "kernel/adapter/prepare_shell.hpp"

#include <gtest/gtest.h>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::adapter {
namespace {

// Construction's box faces: bottom, y = y0, x = x1, y = y1, x = x0, top.
std::vector<topology::Face> box_faces(core::Point3 a = {0, 0, 0}, core::Point3 b = {1, 2, 3}) {
  const auto body = modeling::make_box(a, b).value();
  return topology::solid_of(body).value()->boundaries.at(0).faces;
}

topology::Face reversed(topology::Face f) {
  f.orientation = !f.orientation;
  return f;
}

std::string refusal(std::span<const topology::Face> faces) {
  const auto r = prepare_closed_shell(faces, 10.0);
  if (r) return "prepared";
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
  EXPECT_EQ(r.error().hint, std::nullopt);
  return r.error().message;
}

TEST(PrepareClosedShell, OpenShellDiagnoses) {
  struct Case {
    const char* name;
    std::vector<topology::Face> faces;
    std::string message;
  };
  std::vector<Case> cases;
  {
    auto f = box_faces();
    f.pop_back();
    cases.push_back({"no top", f,
                     "not a closed solid (4 edges with only one face, in 1 open loop, on faces 1 (plane), 2 (plane), 3 "
                     "(plane), 4 (plane)); only closed solids can be edited"});
  }
  {
    auto f = box_faces();
    f.pop_back();
    f.erase(f.begin());
    cases.push_back({"a tube: no top, no bottom", f,
                     "not a closed solid (8 edges with only one face, in 2 open loops, on faces 0 (plane), 1 "
                     "(plane), 2 (plane), 3 (plane)); only closed solids can be edited"});
  }
  {
    auto f = box_faces();
    f[0] = reversed(f[0]);
    cases.push_back({"bottom reversed", f,
                     "not a closed solid (4 edges with inconsistent orientation (both faces run the same way), on "
                     "faces 0 (plane), 1 (plane), 2 (plane), 3 (plane), 4 (plane)); only closed solids can be "
                     "edited"});
  }
  {
    // Two boxes, each with its bottom and top reversed: twelve faces touch
    // the sixteen bad edges.
    std::vector<topology::Face> f;
    for (const double x : {0.0, 5.0}) {
      auto b = box_faces({x, 0, 0}, {x + 1, 1, 1});
      b[0] = reversed(b[0]);
      b[5] = reversed(b[5]);
      f.insert(f.end(), b.begin(), b.end());
    }
    cases.push_back({"twelve faces", f,
                     "not a closed solid (16 edges with inconsistent orientation (both faces run the same way), on "
                     "faces 0 (plane), 1 (plane), 2 (plane), 3 (plane), 4 (plane), 5 (plane), 6 (plane), 7 (plane) "
                     "and 4 more); only closed solids can be edited"});
  }
  {
    // The top twice, and a lone face of its own: shared by three faces, and
    // open edges in two loops.
    auto f = box_faces();
    f.push_back(f[5]);
    const auto other = box_faces({5, 5, 5}, {6, 6, 6});
    f.push_back(other[0]);
    f.push_back(other[1]);
    cases.push_back({"over-shared and open", f,
                     "not a closed solid (6 edges with only one face, in 1 open loop; 4 edges shared by more than two "
                     "faces, on faces 1 (plane), 2 (plane), 3 (plane), 4 (plane), 5 (plane), 6 (plane), 7 (plane), 8 "
                     "(plane)); only closed solids can be edited"});
  }
  {
    // A lone face: its four edges form one open loop.
    auto f = box_faces();
    f.erase(f.begin() + 1, f.end());
    cases.push_back({"one face", f,
                     "not a closed solid (4 edges with only one face, in 1 open loop, on faces 0 (plane)); only "
                     "closed solids can be edited"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.faces), c.message);
  }
}

TEST(PrepareClosedShell, SurfaceKindNames) {
  const geometry::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const geometry::Sphere sphere{{0, 0, 0}, 1};
  EXPECT_EQ(surface_kind_name(plane), "plane");
  EXPECT_EQ(surface_kind_name(geometry::SphericalSurface{sphere, core::Matrix4::identity(), true}), "sphere");
  EXPECT_EQ(surface_kind_name(geometry::ToroidalSurface{{{0, 0, 0}, 3, 1}, core::Matrix4::identity(), true}),
            "torus");
  const geometry::KnotVec k = geometry::bezier_knot_vector(1);
  const geometry::BsplineSurface<core::Point3> patch{{k, k}, {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}}};
  EXPECT_EQ(surface_kind_name(patch), "bspline");
  EXPECT_EQ(surface_kind_name(geometry::bspline_surface_to_nurbs(patch)), "nurbs");
}

// The meshing test at max(0.001 L, 0.001), and at a display tolerance.
const std::optional<double> kMeshingTests[] = {std::nullopt, 0.05};

TEST(PrepareClosedShell, ClosedBoxKeepsItsFaces) {
  auto faces = box_faces();
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i].id = 40 + i;
  for (const std::optional<double> display : kMeshingTests) {
    SCOPED_TRACE(display ? "display tolerance" : "model size");
    const auto prepared = prepare_closed_shell(faces, 10.0, display);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    ASSERT_EQ(prepared->size(), 6u);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      EXPECT_EQ((*prepared)[i].id, 40 + i);
      EXPECT_TRUE((*prepared)[i].surface_cell.same_cell(faces[i].surface_cell));
    }
  }
}

TEST(PrepareClosedShell, CylinderExtendedPastItsBoundary) {
  // Construction's cylinder, its side faces moved onto revolutions of a
  // segment that stops 1 short of each rim.
  const auto body = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 2, 10).value();
  auto faces = topology::solid_of(body).value()->boundaries.at(0).faces;
  std::size_t sides = 0;
  for (topology::Face& f : faces) {
    if (f.surface().index() == 0) continue;
    ++sides;
    const auto axis = core::Vector3{0, 0, 1};
    geometry::Surface short_side = geometry::RevolutionSurface{
        geometry::RevolvedCurve{geometry::Line{{2, 0, 1}, {2, 0, 9}}, geometry::Revolution{{0, 0, 0}, axis}},
        core::Matrix4::identity(), true};
    f.surface_cell = topology::SharedCell<geometry::Surface>(short_side);
    f.id = 7;
  }
  ASSERT_EQ(sides, 4u);
  for (const std::optional<double> display : kMeshingTests) {
    SCOPED_TRACE(display ? "display tolerance" : "model size");
    const auto prepared = prepare_closed_shell(faces, 20.0, display);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    for (const topology::Face& f : *prepared) {
      const geometry::Surface s = f.surface();
      const auto* rev = std::get_if<geometry::RevolutionSurface>(&static_cast<const geometry::Surface::variant&>(s));
      if (rev == nullptr) continue;
      const auto& line = std::get<geometry::Line>(static_cast<const geometry::Curve::variant&>(rev->entity.curve));
      // The boundary reaches z = 0 and z = 10: 0.1 % of that range beyond.
      EXPECT_NEAR(std::min(line.p0.z, line.p1.z), -0.01, 1e-9);
      EXPECT_NEAR(std::max(line.p0.z, line.p1.z), 10.01, 1e-9);
      // The extended face is the face it extends.
      EXPECT_EQ(f.id, 7u);
    }
  }
}

// A face without boundary edges meshes over its surface's whole range. A
// torus of ring radius 1e5 and tube radius 1e4 asks, at the chord tolerance
// 0.026 of the model size 26, for a grid of about six million points, over
// the meshing's cap: it gives no mesh. A ball of radius 1e5 (faces with
// edges, whose test sizes their interior grids and triangulates nothing)
// asks as much of each face's interior grid. Such shells are closed, so only the meshing test
// refuses them, counting the faces it leaves without a mesh.
TEST(PrepareClosedShell, FacesThatDoNotMeshAreCounted) {
  const auto whole = [](double big, double small) {
    return topology::Face::try_new({}, geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}}).value();
  };
  const topology::Face ring = whole(10.0, 3.0);
  const topology::Face huge = whole(1e5, 1e4);
  const auto ball_faces = [](double r) {
    const auto body = modeling::make_sphere({0, 0, 0}, r).value();
    return topology::solid_of(body).value()->boundaries.at(0).faces;
  };
  struct Case {
    const char* name;
    std::vector<topology::Face> faces;
    std::string message;
  };
  const Case cases[] = {
      {"ring", {ring}, "prepared"},
      {"huge", {huge}, "1 face(s) cannot be tessellated by the modeling kernel"},
      {"huge, ring, huge", {huge, ring, huge}, "2 face(s) cannot be tessellated by the modeling kernel"},
      {"ball", ball_faces(10.0), "prepared"},
      {"huge ball", ball_faces(1e5), "4 face(s) cannot be tessellated by the modeling kernel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(topology::shell_condition(c.faces), topology::ShellCondition::Closed);
    const auto r = prepare_closed_shell(c.faces, 26.0);
    EXPECT_EQ(r ? std::string("prepared") : r.error().message, c.message);
    if (!r) {
      EXPECT_EQ(r.error().kind, api::KernelErrorKind::InvalidArgument);
    }
  }
}

TEST(PrepareClosedShell, CancelledBeforeTheFaces) {
  const auto faces = box_faces();
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  const auto r = api::run_guarded("edit faces", [&] { return prepare_closed_shell(faces, 10.0); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, api::KernelErrorKind::Cancelled);
}

}  // namespace
}  // namespace lv::adapter
