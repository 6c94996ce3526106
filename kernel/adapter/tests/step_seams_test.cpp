#include "kernel/adapter/step_seams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/step_solids.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/io/step_writer_data.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::kTwoPi;

api::BodyHandle must(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return std::move(*body);
}

// Boolean results whose curved faces meet along intersection edges: two
// crossed cylinders (each edge bounds a face of both), a torus cut by two
// boxes, and a ball joined to a box (its face reaching round most of it).
struct SeamCase {
  std::string name;
  api::BodyHandle body;
};

std::vector<SeamCase> seam_cases() {
  std::vector<SeamCase> out;
  out.push_back({"crossed cylinders",
                 must(boolean::boolean(must(modeling::make_cylinder({-20, 0, 0}, {1, 0, 0}, 5, 40)),
                                       must(modeling::make_cylinder({0, -20, 0}, {0, 1, 0}, 3, 40)),
                                       boolean::BooleanOp::Union))});
  const sections::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto disc = must(modeling::face_from_profile(frame, sections::profile::Circle{{20, 0}, 5}, {}));
  const auto tool = must(boolean::boolean(must(modeling::make_box({-30, -30, 1}, {30, 30, 10})),
                                          must(modeling::make_box({3, 3, -10}, {30, 30, 10})),
                                          boolean::BooleanOp::Union));
  out.push_back({"torus less boxes", must(boolean::boolean(must(modeling::revolve(disc, {0, 0, 0}, {0, 0, 1}, 360)),
                                                            tool, boolean::BooleanOp::Cut))});
  out.push_back({"ball and box", must(boolean::boolean(must(modeling::make_sphere({0, 0, 0}, 10)),
                                                        must(modeling::make_box({3, 4, 5}, {20, 20, 20})),
                                                        boolean::BooleanOp::Union))});
  return out;
}

// Where a written surface counts its angle from: its axis point, unit axis
// and unit direction at angle 0 (a sphere's or torus's placed x axis, the
// half-plane of a revolution's generating curve).
struct Frame {
  core::Point3 origin;
  core::Vector3 axis;
  core::Vector3 reference;
};

std::optional<Frame> frame_of(const geometry::Surface& surface) {
  const auto& variant = static_cast<const geometry::Surface::variant&>(surface);
  const auto placed = [](const core::Matrix4& m, core::Point3 centre) {
    return Frame{core::transform_point(m, centre), core::normalize(m.z.truncate()), core::normalize(m.x.truncate())};
  };
  if (const auto* s = std::get_if<geometry::SphericalSurface>(&variant)) return placed(s->transform, s->entity.center);
  if (const auto* t = std::get_if<geometry::ToroidalSurface>(&variant)) return placed(t->transform, t->entity.center);
  if (const auto* r = std::get_if<geometry::RevolutionSurface>(&variant)) {
    const core::Matrix4& m = r->transform;
    const core::Vector3 axis = core::normalize(core::transform_vector(m, r->entity.revolution.axis));
    const core::Point3 origin = core::transform_point(m, r->entity.revolution.origin);
    const auto [t0, t1] = geometry::curve_range_tuple(r->entity.curve);
    const core::Vector3 d = core::transform_point(m, geometry::curve_subs(r->entity.curve, 0.5 * (t0 + t1))) - origin;
    return Frame{origin, axis, core::normalize(d - axis * core::dot(d, axis))};
  }
  return std::nullopt;
}

// The face's boundary points, `per_edge` along each edge, its ends included.
std::vector<core::Point3> boundary_points(const topology::CompressedShell& shell, const topology::CompressedFace& face,
                                          std::size_t per_edge) {
  std::vector<core::Point3> out;
  for (const auto& loop : face.boundaries) {
    for (const auto& use : loop) {
      const geometry::Curve& curve = shell.edges.at(use.index).curve;
      const auto [t0, t1] = geometry::curve_range_tuple(curve);
      for (std::size_t k = 0; k < per_edge; ++k) {
        out.push_back(geometry::curve_subs(curve, t0 + (t1 - t0) * static_cast<double>(k) /
                                                             static_cast<double>(per_edge - 1)));
      }
    }
  }
  return out;
}

// Whether the face walks some edge appended to the shell (a pole seam).
bool walks_appended_edge(const topology::CompressedFace& face, std::size_t edges_before) {
  for (const auto& loop : face.boundaries) {
    for (const auto& use : loop) {
      if (use.index >= edges_before) return true;
    }
  }
  return false;
}

// Every curved face of the prepared shells has its seam (angle 0) well
// inside the widest gap its boundary leaves in angle, never across the
// boundary; a face on a sphere keeps its boundary clear of its written
// axis's poles, or walks the seam appended to the shell up to a pole and
// back.
TEST(StepSeams, SeamsRunThroughTheWidestGapOfEachCurvedFace) {
  for (const SeamCase& c : seam_cases()) {
    SCOPED_TRACE(c.name);
    const auto solid = topology::solid_of(c.body);
    ASSERT_TRUE(solid.has_value());
    // As the export prepares them: the faces given their elementary
    // surfaces, the edges their written curves.
    topology::CompressedSolid compressed = topology::compress_solid(**solid);
    const auto& faces = (*solid)->boundaries.front().faces;
    ASSERT_EQ(compressed.boundaries.size(), 1u);
    auto& written = compressed.boundaries.front();
    const double size = points_size(written.vertices);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      if (auto elementary = recognize_elementary_surface(faces[f], size)) written.faces[f].surface = std::move(*elementary);
    }
    std::size_t curved = 0;
    std::size_t lunes = 0;
    for (auto& shell : compressed.boundaries) {
      io::prepare_step_shell(shell);
      const std::size_t edges_before = shell.edges.size();
      seat_periodic_seams(shell);
      for (std::size_t f = 0; f < shell.faces.size(); ++f) {
        SCOPED_TRACE(f);
        const topology::CompressedFace& face = shell.faces[f];
        const auto frame = frame_of(face.surface);
        if (!frame) continue;
        ++curved;
        const bool seamed = walks_appended_edge(face, edges_before);
        if (std::holds_alternative<geometry::SphericalSurface>(
                static_cast<const geometry::Surface::variant&>(face.surface)) &&
            !seamed) {
          // Clear of the poles, or reaching them along meridians only: each
          // edge that comes near has all its points off the axis at one
          // angle.
          bool at_pole = false;
          for (const auto& loop : face.boundaries) {
            for (const auto& use : loop) {
              topology::CompressedFace one;
              one.boundaries = {{use}};
              bool near_pole = false;
              bool meridian = true;
              std::optional<double> angle;
              for (const core::Point3& p : boundary_points(shell, one, 32)) {
                const core::Vector3 d = p - frame->origin;
                const double cosine = std::fabs(core::dot(core::normalize(d), frame->axis));
                if (std::acos(std::min(1.0, cosine)) < 0.05 - 1e-9) near_pole = true;
                const core::Vector3 r = d - frame->axis * core::dot(d, frame->axis);
                if (!(core::magnitude(r) > 1e-9 * core::magnitude(d))) continue;
                const double a = std::atan2(core::dot(r, core::cross(frame->axis, frame->reference)),
                                            core::dot(r, frame->reference));
                if (!angle) angle = a;
                if (!(std::fabs(std::remainder(a - *angle, kTwoPi)) <= 1e-9)) meridian = false;
              }
              EXPECT_TRUE(!near_pole || meridian);
              at_pole = at_pole || near_pole;
            }
          }
          lunes += at_pole ? 1 : 0;
        }
        if (seamed) continue;
        const core::Vector3 across = core::cross(frame->axis, frame->reference);
        std::vector<double> angles;
        for (const core::Point3& p : boundary_points(shell, face, kSeamSamplesPerEdge)) {
          const core::Vector3 d = p - frame->origin;
          const core::Vector3 r = d - frame->axis * core::dot(d, frame->axis);
          if (!(core::magnitude(r) > 1e-9 * (core::magnitude(d) + 1.0))) continue;
          double a = std::atan2(core::dot(r, across), core::dot(r, frame->reference));
          if (a < 0.0) a += kTwoPi;
          angles.push_back(a);
        }
        ASSERT_FALSE(angles.empty());
        std::sort(angles.begin(), angles.end());
        // The gap that holds angle 0 runs from the last angle round to the
        // first; none is wider, and 0 keeps a quarter of it from each end.
        const double gap_at_zero = angles.front() + kTwoPi - angles.back();
        for (std::size_t i = 0; i + 1 < angles.size(); ++i) EXPECT_LE(angles[i + 1] - angles[i], gap_at_zero + 1e-9);
        EXPECT_GE(angles.front(), 0.24 * gap_at_zero);
        EXPECT_GE(kTwoPi - angles.back(), 0.24 * gap_at_zero);
      }
    }
    EXPECT_GT(curved, 0u);
    // The ball's lunes, whole or cut by the box, keep the sphere's own axis.
    if (c.name == "ball and box") EXPECT_GT(lunes, 0u);
  }
}

// A ball's lunes cut by a box, their sphere held about another axis (as a
// file written that way reads back): each face reaches the ball's pole
// along its meridians, and is written about the axis through that pole
// again, the meridians its iso-lines, as it is about its own.
TEST(StepSeams, ALunePieceHeldAboutAnotherAxisGetsItsPoleBack) {
  const api::BodyHandle body = must(boolean::boolean(must(modeling::make_sphere({0, 0, 0}, 10)),
                                                     must(modeling::make_box({3, 4, 5}, {20, 20, 20})),
                                                     boolean::BooleanOp::Union));
  const auto solid = topology::solid_of(body);
  ASSERT_TRUE(solid.has_value());
  // The written axis of every sphere face, with and without the turn.
  const auto written_axes = [&](bool turned) {
    topology::CompressedSolid compressed = topology::compress_solid(**solid);
    auto& shell = compressed.boundaries.front();
    const auto& faces = (*solid)->boundaries.front().faces;
    const double size = points_size(shell.vertices);
    const core::Matrix4 turn = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 0.5}), 0.7));
    for (std::size_t f = 0; f < faces.size(); ++f) {
      if (auto elementary = recognize_elementary_surface(faces[f], size)) shell.faces[f].surface = std::move(*elementary);
      auto* s = std::get_if<geometry::SphericalSurface>(&static_cast<geometry::Surface::variant&>(shell.faces[f].surface));
      if (s != nullptr && turned) s->transform = turn * s->transform;  // about the centre, the origin
    }
    io::prepare_step_shell(shell);
    seat_periodic_seams(shell);
    std::vector<core::Vector3> axes;
    for (const auto& face : shell.faces) {
      const auto* s = std::get_if<geometry::SphericalSurface>(&static_cast<const geometry::Surface::variant&>(face.surface));
      if (s != nullptr) axes.push_back(core::normalize(s->transform.z.truncate()));
    }
    return axes;
  };
  const std::vector<core::Vector3> own = written_axes(false);
  const std::vector<core::Vector3> back = written_axes(true);
  ASSERT_EQ(own.size(), back.size());
  for (std::size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(i);
    // Each lune piece reaches the ball's pole: about that axis again, up
    // or down.
    EXPECT_NEAR(std::fabs(core::dot(own[i], back[i])), 1.0, 1e-9);
  }
  EXPECT_EQ(own.size(), 4u);
}

// A closed shell of one sphere's faces is written as that sphere's one
// face without edges: the kernel's ball (four lunes) and each shell of a
// ball with a concentric void; a shell with faces of anything else, or of
// two spheres, keeps its faces.
TEST(StepSeams, AClosedShellOfOneSphereIsWrittenAsOneFace) {
  const api::BodyHandle ball = must(modeling::make_sphere({1, -2, 3}, 5));
  const api::BodyHandle hollow = must(boolean::boolean(ball, must(modeling::make_sphere({1, -2, 3}, 2)),
                                                       boolean::BooleanOp::Cut));
  const api::BodyHandle with_box = must(boolean::boolean(ball, must(modeling::make_box({3, 0, 5}, {20, 20, 20})),
                                                         boolean::BooleanOp::Union));
  const api::BodyHandle two_balls = must(boolean::boolean(ball, must(modeling::make_sphere({6, -2, 3}, 4)),
                                                          boolean::BooleanOp::Union));
  struct Case {
    std::string name;
    api::BodyHandle body;
    bool merged;
  };
  for (const Case& c : {Case{"ball", ball, true}, Case{"hollow ball", hollow, true},
                        Case{"ball and box", with_box, false}, Case{"two balls", two_balls, false}}) {
    SCOPED_TRACE(c.name);
    const auto solid = topology::solid_of(c.body);
    ASSERT_TRUE(solid.has_value());
    topology::CompressedSolid compressed = topology::compress_solid(**solid);
    for (std::size_t i = 0; i < compressed.boundaries.size(); ++i) {
      topology::CompressedShell& shell = compressed.boundaries[i];
      const topology::CompressedShell before = shell;
      ASSERT_GT(before.faces.size(), 1u);
      write_whole_sphere_as_one_face(shell);
      if (!c.merged) {
        EXPECT_EQ(shell.faces.size(), before.faces.size());
        EXPECT_EQ(shell.edges.size(), before.edges.size());
        continue;
      }
      ASSERT_EQ(shell.faces.size(), 1u);
      EXPECT_TRUE(shell.faces[0].boundaries.empty());
      EXPECT_TRUE(shell.edges.empty());
      EXPECT_TRUE(shell.vertices.empty());
      EXPECT_EQ(shell.faces[0].orientation, before.faces[0].orientation);
      const auto* s = std::get_if<geometry::SphericalSurface>(
          &static_cast<const geometry::Surface::variant&>(shell.faces[0].surface));
      ASSERT_NE(s, nullptr);
      const core::Point3 centre = core::transform_point(s->transform, s->entity.center);
      EXPECT_NEAR(core::distance(centre, {1, -2, 3}), 0.0, 1e-12);
      EXPECT_NEAR(s->entity.radius * core::magnitude(s->transform.x), i == 0 ? 5.0 : 2.0, 1e-12);
    }
  }
}

}  // namespace
}  // namespace lv::adapter
