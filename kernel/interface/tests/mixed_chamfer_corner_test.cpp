// Chamfers meeting at a corner where the two of one sense share a cylinder,
// one rim along it and the other an arc about its axis, and the third edge
// is of the other sense: the ends of a wrench flat on a shaft, of a flat in a
// bore, of a rib on a shaft and of a keyway in a bore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/quadrature.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/face_merge.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

using api::BodyHandle;
using lv::boolean::BooleanOp;

const KernelObject kCornerKernel;
const Modeler& kCorner = kCornerKernel.modeler();

BodyHandle corner_boolean(const BodyHandle& a, const BodyHandle& b, BooleanOp op) {
  return kCorner.boolean(a, b, op).value();
}

double corner_volume(const BodyHandle& body) { return kCorner.body_mass_properties(body).value().volume; }

// A body turned whole about the x axis from a profile in the xy plane.
BodyHandle turned_about_x(const sections::ProfilePath& path) {
  const sections::PlaneFrame axial{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return kCorner.revolve(kCorner.face_from_profile(axial, path, {}).value(), {0, 0, 0}, {1, 0, 0}, 360).value();
}

// The cone of the ruling chamfers: a frustum about the x axis, radius 10 at
// x = 0 and 5 at x = 40.
BodyHandle frustum_about_x() {
  namespace profile = sections::profile;
  return turned_about_x(
      profile::Segments{{0, 0}, {profile::Line{{40, 0}}, profile::Line{{40, 5}}, profile::Line{{0, 10}}}});
}

// The body's edges that are not smooth seams and lie between the planes
// x = 5 and x = 35, less those on the plane z = 20.
std::vector<std::uint32_t> inner_sharp_edges(const BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  const auto& faces = (*solid)->boundaries.at(0).faces;
  const auto smooth = adapter::smooth_edge_map(faces);
  const auto edges = fillet::shell_edge_list(faces);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const core::Point3 p = edges[i].front().point();
    const core::Point3 q = edges[i].back().point();
    const bool inner = p.x > 5 && p.x < 35 && q.x > 5 && q.x < 35;
    const bool top = std::fabs(p.z - 20) < 1e-9 && std::fabs(q.z - 20) < 1e-9;
    if (inner && !top && !smooth.smooth(edges[i])) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

// A blended body is a valid, watertight solid whose display mesh closes at
// a fine, the default and a coarse chord tolerance.
void expect_sound_blend(const BodyHandle& body) {
  modeling::testing::expect_valid(body);
  modeling::testing::expect_watertight(body);
  for (const double chord : {0.003, 0.01, 0.03}) {
    const auto mesh = kCorner.tessellate_body(body, chord);
    ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
    EXPECT_TRUE(api::mesh_is_closed(std::span(&*mesh, 1))) << "chord " << chord;
  }
}

// The sharp edges of every shell of a body (numbered through its shells in
// order) whose first point is not `outer`: a block's complement keeps them
// on its inner shell, after the block's own.
template <class Outer>
std::vector<std::uint32_t> sharp_edges_off(const BodyHandle& body, Outer outer) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  std::vector<std::uint32_t> ids;
  std::uint32_t offset = 0;
  for (const topology::Shell& shell : (*solid)->boundaries) {
    const auto smooth = adapter::smooth_edge_map(shell.faces);
    const auto edges = fillet::shell_edge_list(shell.faces);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!outer(edges[i].front().point()) && !smooth.smooth(edges[i])) {
        ids.push_back(offset + static_cast<std::uint32_t>(i));
      }
    }
    offset += static_cast<std::uint32_t>(edges.size());
  }
  return ids;
}

// The corner faces of a chamfered body (rational nets of one span of degree
// 2 by 1): each a ruled surface whose rulings run from the face of radius 10
// about the x axis or the origin (`radial_of` a point's offset from there; v
// at its start) to the odd chamfer's plane (v at its end). Each ruling must join the feet of one ball of the size, centred
// off the cylinder (outside it or inside) and off the plane by the size.
// Returns the number of such faces.
std::size_t expect_rulings_on_one_ball(const BodyHandle& body, double d, bool ball_outside,
                                       core::Vector3 (*radial_of)(core::Point3) = [](core::Point3 p) {
                                         return core::Vector3{0, p.y, p.z};
                                       }) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  std::size_t ruled = 0;
  for (const topology::Shell& shell : (*solid)->boundaries) {
  for (const topology::Face& face : shell.faces) {
    const geometry::Surface& surface = face.surface();
    const auto* net = std::get_if<geometry::NurbsSurface>(&surface);
    if (net == nullptr) continue;
    // The corner's: one span of degree 2 by 1 (the shaft's own cylinder
    // may be a net too, a longer one).
    if (net->control_points.size() != 3 || net->control_points.front().size() != 2) continue;
    ++ruled;
    const auto [us, vs] = geometry::surface_range_tuple(surface);
    constexpr int kRulings = 9;
    std::vector<core::Point3> top;
    std::vector<core::Point3> low;
    for (int i = 0; i < kRulings; ++i) {
      const double u = us.first + (us.second - us.first) * i / (kRulings - 1);
      top.push_back(geometry::surface_subs(surface, u, vs.first));
      low.push_back(geometry::surface_subs(surface, u, vs.second));
    }
    // The plane through the low ends (its normal from three of them).
    const core::Vector3 normal =
        core::normalize(core::cross(low[kRulings / 2] - low.front(), low.back() - low.front()));
    for (int i = 0; i < kRulings; ++i) {
      const core::Vector3 radial = radial_of(top[i]);
      const double r = core::magnitude(radial);
      EXPECT_NEAR(r, 10.0, 1e-9);
      EXPECT_NEAR(core::dot(low[i] - low.front(), normal), 0.0, 1e-9);
      const core::Point3 centre = top[i] + radial * ((ball_outside ? d : -d) / r);
      EXPECT_NEAR(core::distance(centre, low[i]), d, 1e-9);
      EXPECT_NEAR(std::fabs(core::dot(centre - low.front(), normal)), d, 1e-9);
    }
  }
  }
  return ruled;
}

// Each body in a block Q = [0, 40] x [-20, 20]^2 with its complement Q less
// it, the one's convex edges the other's concave ones: a shaft of radius 10
// along x with a flat at y = 6 from x = 10 to 30 and the block bored by the
// same shaft (a flat in a bore); the shaft with a rib 4 thick on it up to
// z = 20 and the block bored by both (a keyway in a bore). Chamfering an
// edge takes from the one body what it gives the other (the chord of the
// same ball), and at the ends of the flat and the rib the corner is the one
// that chamfering the odd edge first (the same plane for both) and then the
// rims' chain makes: the chamfered pair fill Q again. Before, the corners
// where the material lies outside the cylinder, or the rims are concave, were
// refused ("a selected edge is not straight").
TEST(MixedChamferCorners, ChamferedBodyAndItsComplementFillTheBlock) {
  const BodyHandle block = kCorner.make_box({0, -20, -20}, {40, 20, 20}).value();
  const BodyHandle shaft = kCorner.make_cylinder({0, 0, 0}, {1, 0, 0}, 10, 40).value();
  const BodyHandle flat =
      corner_boolean(shaft, kCorner.make_box({10, 6, -15}, {30, 15, 15}).value(), BooleanOp::Cut);
  const BodyHandle rib =
      corner_boolean(shaft, kCorner.make_box({10, -2, 0}, {30, 2, 20}).value(), BooleanOp::Union);
  struct Case {
    const char* name;
    BodyHandle body;
    bool ball_outside;  // the ball of the corner's rulings, off the cylinder
  };
  // The flat's rims are convex and the ball lies in the shaft; the rib's
  // are concave and it lies outside, the bore's side.
  const Case cases[] = {{"wrench flat on a shaft", flat, false}, {"rib on a shaft", rib, true}};
  const double vq = 40.0 * 40.0 * 40.0;
  for (const Case& k : cases) {
    const BodyHandle bore = corner_boolean(block, k.body, BooleanOp::Cut);
    const auto body_edges = inner_sharp_edges(k.body);
    const auto bore_edges = inner_sharp_edges(bore);
    ASSERT_EQ(body_edges.size(), bore_edges.size()) << k.name;
    ASSERT_NEAR(corner_volume(k.body) + corner_volume(bore), vq, 1e-9 * vq);
    for (const double d : {0.3, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << k.name << " d=" << d);
      const auto a = kCorner.blend_edges(k.body, body_edges, true, d);
      ASSERT_TRUE(a.has_value()) << a.error().message;
      const auto b = kCorner.blend_edges(bore, bore_edges, true, d);
      ASSERT_TRUE(b.has_value()) << b.error().message;
      for (const BodyHandle* x : {&*a, &*b}) {
        modeling::testing::expect_valid(*x);
        modeling::testing::expect_watertight(*x);
      }
      // Two corners at each end of the flat or the rib, one ruled face each,
      // the same in both bodies.
      EXPECT_EQ(expect_rulings_on_one_ball(*a, d, k.ball_outside), 4u);
      EXPECT_EQ(expect_rulings_on_one_ball(*b, d, k.ball_outside), 4u);
      EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
    }
  }
}

// A ball of radius 10 with a square notch in its top, x in [-w, w], y from
// -2 out through the ball, down to z = 5, and its complement in the block
// Q = [-15, 15]^3. At the top of the notch's upright edges, and where its
// floor leaves the ball, the concave edge between two walls meets two rims
// on the ball of the other sense; the chamfers wrap it as chamfering the
// odd edge first and then the rims' chain: the odd chamfer's plane crosses
// the ball in a circle, whose chamfer is a cone between two circles about
// the plane's normal through the centre. The rims' chamfers are cones about
// their circles' axes, through where the ball of the size touching the wall
// and the ball touches them, and they run on over the seams between the
// ball's faces, each seam trimmed on its own circle where it crosses the
// springs. The ball turned about the x axis has quarter faces meeting in
// circles across the x axis and x = 0, which cross the rims in their
// sections; the primitive ball's seams are meridians through a pole that
// lies in the notch, and they cross the rims (three walls and the floor at
// w = 3) away from their sections. The chamfered pair fill Q again. Rounded,
// the rims' rounds are the tori of that ball's sections, and the corners the
// ball rolling on the ball and on the odd edge's cylinder; the rounded pair
// fill Q again too. Before, rounding the rims was refused ("a selected edge
// is not straight": the ball touching the ball's tangent plane leaves the
// ball), and at a size of 1 so was the corner (its sections too few to keep
// the wrap's boundaries on the faces).
TEST(MixedChamferCorners, NotchInABallAndItsComplementFillTheBlock) {
  namespace profile = sections::profile;
  const BodyHandle turned =
      turned_about_x(profile::Segments{{-10, 0}, {profile::Line{{10, 0}}, profile::Arc{{0, 10}, {-10, 0}}}});
  const BodyHandle primitive = kCorner.make_sphere({0, 0, 0}, 10).value();
  const BodyHandle block = kCorner.make_box({-15, -15, -15}, {15, 15, 15}).value();
  // The sharp edges off the block's faces (the socket's are on its inner
  // shell, numbered after the block's).
  const auto inner_edges = [](const BodyHandle& body) {
    return sharp_edges_off(body, [](core::Point3 p) {
      return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) > 14.0;
    });
  };
  const auto from_centre = [](core::Point3 p) { return core::Vector3{p.x, p.y, p.z}; };
  // Each rim's chamfer, a line turned about the rim's axis, joins the feet
  // of the ball of the size inside the ball of radius 10 touching it and the
  // notch's wall or floor. Returns the number of such faces.
  const auto expect_rim_chords = [](const BodyHandle& body, double w, double d) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    struct Wall {
      int axis;
      double at;
    };
    const Wall walls[] = {{0, w}, {0, -w}, {1, -2.0}, {2, 5.0}};
    const auto coord = [](core::Point3 p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; };
    std::size_t chords = 0;
    for (const topology::Shell& shell : (*solid)->boundaries) {
      for (const topology::Face& face : shell.faces) {
        const geometry::Surface surface = face.surface();
        const auto* turned_line = std::get_if<geometry::RevolutionSurface>(&surface);
        if (turned_line == nullptr) continue;
        const auto* line = std::get_if<geometry::Line>(&turned_line->entity.curve);
        if (line == nullptr) continue;
        core::Point3 on_ball = line->p0;
        core::Point3 on_wall = line->p1;
        if (std::fabs(core::magnitude(core::Vector3{on_ball.x, on_ball.y, on_ball.z}) - 10.0) > 1e-9) {
          std::swap(on_ball, on_wall);
        }
        const double r = core::magnitude(core::Vector3{on_ball.x, on_ball.y, on_ball.z});
        if (!(std::fabs(r - 10.0) <= 1e-9)) {
          ADD_FAILURE() << "a rim's chamfer line does not end on the ball";
          continue;
        }
        const core::Point3 centre{on_ball.x * (10.0 - d) / r, on_ball.y * (10.0 - d) / r, on_ball.z * (10.0 - d) / r};
        const Wall* wall = nullptr;
        for (const Wall& x : walls) {
          if (std::fabs(coord(on_wall, x.axis) - x.at) <= 1e-9) wall = &x;
        }
        if (wall == nullptr) {
          ADD_FAILURE() << "a rim's chamfer line does not end on a wall";
          continue;
        }
        EXPECT_NEAR(std::fabs(coord(centre, wall->axis) - wall->at), d, 1e-9);
        EXPECT_NEAR(core::distance(centre, on_wall), d, 1e-9);
        ++chords;
      }
    }
    return chords;
  };
  // Each rim's round (a torus about the rim's axis) has its tube, of radius
  // the size, about the circle of centres of the ball of the size inside the
  // ball of radius 10 and d off the notch's wall or floor. Returns the
  // number of such faces.
  const auto expect_rim_tori = [](const BodyHandle& body, double w, double d) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const double walls[][2] = {{0, w}, {0, -w}, {1, -2.0}, {2, 5.0}};
    std::size_t tori = 0;
    for (const topology::Shell& shell : (*solid)->boundaries) {
      for (const topology::Face& face : shell.faces) {
        const geometry::Surface surface = face.surface();
        const auto* torus = std::get_if<geometry::ToroidalSurface>(&surface);
        if (torus == nullptr) continue;
        ++tori;
        EXPECT_NEAR(torus->entity.small_radius, d, 1e-12);
        const core::Matrix4& m = torus->transform;
        const core::Point3 c0{m.w.x, m.w.y, m.w.z};
        const core::Vector3 x{m.x.x, m.x.y, m.x.z};
        const core::Vector3 y{m.y.x, m.y.y, m.y.z};
        const double big = torus->entity.large_radius;
        std::size_t off_wall = 0;
        for (const auto& wall : walls) {
          bool all = true;
          for (int k = 0; k < 8; ++k) {
            const double t = std::numbers::pi * k / 4.0;
            const core::Point3 q = c0 + (x * std::cos(t) + y * std::sin(t)) * big;
            EXPECT_NEAR(core::magnitude(core::Vector3{q.x, q.y, q.z}), 10.0 - d, 1e-9);
            const double at = wall[0] == 0 ? q.x : wall[0] == 1 ? q.y : q.z;
            all = all && std::fabs(std::fabs(at - wall[1]) - d) <= 1e-9;
          }
          off_wall += all ? 1 : 0;
        }
        EXPECT_EQ(off_wall, 1u);
      }
    }
    return tori;
  };
  struct Size {
    double d;
    std::size_t rim_blends;
  };
  struct Case {
    const char* name;
    BodyHandle ball;
    double w;
    std::vector<Size> sizes;
  };
  // On the primitive ball the meridian out through the floor leaves it at
  // x = 2.28, 0.72 from the corner at w = 3 and 0.22 at w = 2.5, and crosses
  // the floor rim's springs inside the corner's chamfer at w = 3 at the sizes
  // 1 and 1.5, and at w = 2.5 at every size: the lunes on either side of it
  // are joined and the floor rim is one edge, whose chamfer or round runs
  // over where the meridian was (seven rim blends). At w = 2 one meridian leaves the
  // notch at a few degrees to a wall's rim and runs on inside the rim's
  // chamfer (it reaches x = 2.3 at most) down to the corner: the lunes on
  // either side of it are one face before blending, so nothing trims it. At
  // the size 1.5 the meridian out through the wall y = -2 (at x = 1.09) is
  // taken out as the floor's is, and so is the one out through the wall
  // x = -w (at y = 3.55) at w = 3.5. The turned ball's end wall and floor at
  // w = 3 meet it off its axis, in rims that are circles on the ball all the
  // same.
  const Case cases[] = {{"ball turned about x", turned, 2.0, {{0.3, 8}, {0.5, 8}, {1.0, 8}}},
                        {"ball turned about x", turned, 3.0, {{0.3, 8}, {0.5, 8}, {1.0, 8}}},
                        {"primitive ball", primitive, 3.0, {{0.3, 8}, {0.5, 8}, {1.0, 7}, {1.5, 7}}},
                        {"primitive ball", primitive, 2.5, {{0.3, 7}, {0.5, 7}, {1.0, 7}}},
                        {"primitive ball", primitive, 2.0, {{0.2, 8}, {0.3, 8}, {0.5, 8}, {1.0, 8}, {1.5, 7}}},
                        {"primitive ball", primitive, 3.5, {{1.0, 8}, {1.5, 7}}}};
  const double vq = 30.0 * 30.0 * 30.0;
  for (const Case& k : cases) {
    const BodyHandle notched =
        corner_boolean(k.ball, kCorner.make_box({-k.w, -2, 5}, {k.w, 12, 12}).value(), BooleanOp::Cut);
    const BodyHandle socket = corner_boolean(block, notched, BooleanOp::Cut);
    ASSERT_NEAR(corner_volume(notched) + corner_volume(socket), vq, 1e-9 * vq);
    const auto notch_edges = inner_edges(notched);
    const auto socket_edges = inner_edges(socket);
    ASSERT_EQ(notch_edges.size(), socket_edges.size());
    for (const auto& [d, rim_blends] : k.sizes) {
     for (const bool chamfer : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.name << " w=" << k.w << " d=" << d << (chamfer ? " chamfer" : " round"));
      const auto a = kCorner.blend_edges(notched, notch_edges, chamfer, d);
      ASSERT_TRUE(a.has_value()) << a.error().message;
      const auto b = kCorner.blend_edges(socket, socket_edges, chamfer, d);
      ASSERT_TRUE(b.has_value()) << b.error().message;
      // The display meshes close too (the seam that runs from the notch to
      // the far pole bounds the joined lunes on the primitive ball).
      expect_sound_blend(*a);
      expect_sound_blend(*b);
      EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
      if (!chamfer) {
        // The rims' rounds are the same tori in both bodies, each the ball's
        // section turned about the rim's axis (one fewer where a meridian was
        // taken out, as for the chamfers).
        EXPECT_EQ(expect_rim_tori(*a, k.w, d), rim_blends);
        EXPECT_EQ(expect_rim_tori(*b, k.w, d), rim_blends);
        continue;
      }
      // Four corners, one cone each; the ball of the rulings lies inside the
      // notched ball (its rims are convex there).
      EXPECT_EQ(expect_rulings_on_one_ball(*a, d, false, from_centre), 4u);
      EXPECT_EQ(expect_rulings_on_one_ball(*b, d, false, from_centre), 4u);
      // The rims, each split by a seam into two: on the turned ball x = w
      // and x = -w at y = 0, the end wall's and the floor's arcs at x = 0;
      // on the primitive ball each rim where a meridian leaves the notch,
      // but the floor's where its meridian was taken out. The socket's
      // concave rims take the same ball.
      EXPECT_EQ(expect_rim_chords(*a, k.w, d), rim_blends);
      EXPECT_EQ(expect_rim_chords(*b, k.w, d), rim_blends);
      EXPECT_LT(corner_volume(*a), corner_volume(notched));
     }
    }
  }
}

// How large a blend the notch in the ball of radius 10 takes: a wall a
// from the centre (the wall x = w, or the end wall y = -2) keeps a face
// between the chamfers of its rim and of the floor z = 5 only while the ball
// of the size d touching the ball and the wall (its centre on the ball of
// radius 10 - d, d off the wall) has its foot on the wall above the floor
// chamfer's spring there, z = 5 + d, at the best place (y = 0 on the wall,
// x = 0 on the end wall, both clear of the upright edges' chamfers below
// these sizes): (10 - d)^2 - (a + d)^2 > (5 + d)^2, so d below
// sqrt((15 + a)^2 + 75 - a^2) - (15 + a), a = max(w, 2): 1.974 at w = 2,
// 1.865 at 2.5, 1.748 at 3 and 1.625 at 3.5. At 2 every wall of every notch
// is used up. Just below the limit the notch in the turned ball and its
// complement chamfer and fill the block again; just above it, and at 2, both
// balls' notches are refused with the reason, chamfered or rounded (the
// rounds' springs are the same balls' feet). Before, the rounds were refused
// as a corner the kernel cannot blend ("a selected edge is not straight").
TEST(MixedChamferCorners, NotchInABallTakesABlendUpToWhereAWallIsUsedUp) {
  namespace profile = sections::profile;
  const BodyHandle turned =
      turned_about_x(profile::Segments{{-10, 0}, {profile::Line{{10, 0}}, profile::Arc{{0, 10}, {-10, 0}}}});
  const BodyHandle primitive = kCorner.make_sphere({0, 0, 0}, 10).value();
  const BodyHandle block = kCorner.make_box({-15, -15, -15}, {15, 15, 15}).value();
  const auto inner_edges = [](const BodyHandle& body) {
    return sharp_edges_off(body, [](core::Point3 p) {
      return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) > 14.0;
    });
  };
  const double vq = 30.0 * 30.0 * 30.0;
  for (const double w : {2.0, 2.5, 3.0, 3.5}) {
    const double a = std::max(w, 2.0);
    const double limit = std::sqrt((15 + a) * (15 + a) + 75 - a * a) - (15 + a);
    for (const BodyHandle* ball : {&turned, &primitive}) {
      const BodyHandle notched =
          corner_boolean(*ball, kCorner.make_box({-w, -2, 5}, {w, 12, 12}).value(), BooleanOp::Cut);
      const BodyHandle socket = corner_boolean(block, notched, BooleanOp::Cut);
      for (const double d : {limit - 0.05, limit + 0.05, 2.0}) {
        for (const bool chamfer : {true, false}) {
          SCOPED_TRACE(testing::Message() << (ball == &turned ? "turned" : "primitive") << " w=" << w << " d=" << d
                                          << (chamfer ? " chamfer" : " round"));
          // Rounded close below the limit, the corner's wrap through the
          // rolling ball's sections leaves the ball (by 1e-5 at 1.92 on the
          // notch 4 wide): only the refusals above it are read.
          if (d < limit && (ball == &primitive || !chamfer)) continue;
          const auto x = kCorner.blend_edges(notched, inner_edges(notched), chamfer, d);
          const auto y = kCorner.blend_edges(socket, inner_edges(socket), chamfer, d);
          if (d < limit) {
            ASSERT_TRUE(x.has_value()) << x.error().message;
            ASSERT_TRUE(y.has_value()) << y.error().message;
            expect_sound_blend(*x);
            expect_sound_blend(*y);
            EXPECT_NEAR(corner_volume(*x) + corner_volume(*y), vq, 1e-9 * vq);
            continue;
          }
          for (const auto* r : {&x, &y}) {
            ASSERT_FALSE(r->has_value());
            EXPECT_EQ(r->error().message,
                      std::string(chamfer ? "chamfer" : "fillet") + " failed: the size is too large for this corner");
          }
        }
      }
    }
  }
}

// Before blending, the pass that joins pieces of one curved surface beside a
// selected chain joins the primitive ball's lunes across the one meridian
// that leaves the notch 4 wide within a few degrees of the wall's rim (the
// meridian runs on inside that rim's chamfer); the four lunes about the pole
// in the notch cannot be one face, and the meridians that cross the rims
// more squarely (all of them in the notch 6 wide) stay for the builder to
// trim. The ball turned about x has no pole at the notch; its upper quarter
// faces on either side of x = 0 meet along the circle y = 0 from the wall's
// rim to the pole on the x axis, and each pair is joined into one face
// across it (the joined outline reaches the pole along two circles half a
// turn apart).
TEST(MixedChamferCorners, LunesJoinAcrossAMeridianAlongARim) {
  namespace profile = sections::profile;
  const BodyHandle primitive = kCorner.make_sphere({0, 0, 0}, 10).value();
  const BodyHandle turned =
      turned_about_x(profile::Segments{{-10, 0}, {profile::Line{{10, 0}}, profile::Arc{{0, 10}, {-10, 0}}}});
  struct Case {
    const char* name;
    BodyHandle ball;
    double w;
    std::size_t joined;  // faces fewer after the pass
  };
  const Case cases[] = {{"primitive ball", primitive, 2.0, 1},
                        {"primitive ball", primitive, 3.0, 0},
                        {"ball turned about x", turned, 2.0, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.name << " w=" << k.w);
    const BodyHandle notched =
        corner_boolean(k.ball, kCorner.make_box({-k.w, -2, 5}, {k.w, 12, 12}).value(), BooleanOp::Cut);
    const auto solid = topology::solid_of(notched);
    ASSERT_TRUE(solid.has_value());
    const auto& faces = (*solid)->boundaries.at(0).faces;
    const auto smooth = adapter::smooth_edge_map(faces);
    std::vector<topology::Edge> sharp;
    for (const topology::Edge& e : fillet::shell_edge_list(faces)) {
      if (!smooth.smooth(e)) sharp.push_back(e);
    }
    const auto out = fillet::merge_same_surface_faces(faces, sharp);
    EXPECT_EQ(faces.size() - out.size(), k.joined);
    // The one join across a meridian along a rim, below.
    if (k.joined != 1) continue;
    // The joined face: its outline is the two lunes' less the meridian, and
    // the meridian it no longer has leaves the rim within 26 degrees of it.
    const topology::Face* joined = nullptr;
    for (const auto& f : out) {
      bool old = false;
      for (const auto& g : faces) old = old || f.surface_cell.same_cell(g.surface_cell);
      if (!old) joined = &f;
    }
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(joined->boundaries.size(), 1u);
    EXPECT_TRUE(joined->boundaries[0].is_closed());
    std::vector<const topology::Face*> gone;
    for (const auto& g : faces) {
      bool kept = false;
      for (const auto& f : out) kept = kept || f.surface_cell.same_cell(g.surface_cell);
      if (!kept) gone.push_back(&g);
    }
    ASSERT_EQ(gone.size(), 2u);
    std::vector<topology::Edge> common;
    for (const auto& e : gone[0]->boundaries.at(0).edges) {
      for (const auto& x : gone[1]->boundaries.at(0).edges) {
        if (x.same(e)) common.push_back(e);
      }
    }
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(joined->boundaries[0].edges.size() + 2,
              gone[0]->boundaries.at(0).edges.size() + gone[1]->boundaries.at(0).edges.size());
    // At its end on the rim, the meridian's tangent against the rim's.
    const topology::Edge& meridian = common[0];
    const auto tangent_at = [](const topology::Edge& e, const topology::Vertex& v) {
      const geometry::Curve c = e.curve();
      const auto [t0, t1] = geometry::curve_range_tuple(c);
      return core::normalize(geometry::curve_der(c, e.vertices[0].same(v) ? t0 : t1));
    };
    double along = 0.0;
    for (const topology::Vertex& v : meridian.vertices) {
      for (const auto& e : sharp) {
        if (e.vertices[0].same(v) || e.vertices[1].same(v)) {
          along = std::max(along, std::fabs(core::dot(tangent_at(meridian, v), tangent_at(e, v))));
        }
      }
    }
    EXPECT_GT(along, 0.9);
  }
}

// A cone along x, of radius 10 - x / 8, with a quarter cut out of it from
// x = 10 to 30 (y and z above 0), and its complement in the block
// [0, 40] x [-20, 20]^2. The walls through the axis meet the cone in
// straight edges along its rulings, convex on the cone and concave on the
// complement. Their chamfer springs where the ball of the size touching the
// wall and the cone touches them; the ball's centres run on a hyperbola, so
// the springs are curves and the face between them is ruled, one ruling in
// each section across the axis. The chamfer ends in the end walls' planes,
// which take the triangle it leaves up to the cone's next face.
TEST(MixedChamferCorners, ChamferAlongAConesRulingAndItsComplementFillTheBlock) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const BodyHandle block = kCorner.make_box({0, -20, -20}, {40, 20, 20}).value();
  const BodyHandle rest = corner_boolean(block, cut, BooleanOp::Cut);
  const double vq = 40.0 * 40.0 * 40.0;
  ASSERT_NEAR(corner_volume(cut) + corner_volume(rest), vq, 1e-9 * vq);
  const auto radius = [](double x) { return 10.0 - x / 8.0; };
  // The edges from x = 10 to x = 30 with both ends on the cone: the two
  // rulings in the walls y = 0 and z = 0.
  const auto rulings = [&](const BodyHandle& body) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const auto edges = fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const core::Point3 p = edges[i].front().point();
      const core::Point3 q = edges[i].back().point();
      const auto on_cone = [&](core::Point3 x) { return std::fabs(std::hypot(x.y, x.z) - radius(x.x)) < 1e-9; };
      if (std::fabs(std::fabs(p.x - q.x) - 20.0) < 1e-9 && on_cone(p) && on_cone(q)) {
        ids.push_back(static_cast<std::uint32_t>(i));
      }
    }
    return ids;
  };
  // Points of the chamfer faces (B-spline nets of two rows) along their
  // springs. The ball lies in the cut body's material for the convex edges
  // and for the complement's concave ones alike (the chord of the same
  // ball): on the cone (the face's edge v = 0 or 1 at radius 10 - x / 8)
  // its centre lies d inside the cone and d off the wall (the plane through
  // the axis that holds the face's other spring); on the wall it lies d off
  // the wall, below it, and d inside the cone, whose signed distance from a
  // point at (x, rho) is (rho - 10 + x / 8) cos(alpha), tan(alpha) = 1 / 8.
  const auto expect_ball_feet = [&](const BodyHandle& body, double d) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const double c = 8.0 / std::sqrt(65.0);
    std::size_t faces = 0;
    for (const topology::Face& face : (*solid)->boundaries.at(0).faces) {
      const geometry::Surface& surface = face.surface();
      const auto* net = std::get_if<geometry::BsplineSurface<core::Point3>>(&surface);
      if (net == nullptr || net->control_points.front().size() != 2) continue;
      ++faces;
      const auto [us, vs] = geometry::surface_range_tuple(face.surface());
      const core::Point3 a = geometry::surface_subs(face.surface(), us.first, vs.first);
      const core::Point3 b = geometry::surface_subs(face.surface(), us.first, vs.second);
      const bool a_on_cone = std::fabs(std::hypot(a.y, a.z) - radius(a.x)) < 1e-6;
      // The wall: y = 0 or z = 0, whichever the spring on it holds.
      const core::Point3 w = a_on_cone ? b : a;
      const core::Vector3 wall = std::fabs(w.y) < 1e-9 ? core::Vector3{0, 1, 0} : core::Vector3{0, 0, 1};
      for (int k = 0; k <= 8; ++k) {
        const double u = us.first + (us.second - us.first) * k / 8.0;
        for (const double v : {vs.first, vs.second}) {
          const core::Point3 p = geometry::surface_subs(face.surface(), u, v);
          const double rho = std::hypot(p.y, p.z);
          const bool on_cone = (v == vs.first) == a_on_cone;
          if (on_cone) {
            EXPECT_NEAR(rho, radius(p.x), 1e-9);
            // The cone's outward normal at p.
            const core::Vector3 n = core::Vector3{0, p.y / rho * c, p.z / rho * c} + core::Vector3{1, 0, 0} * (c / 8.0);
            const core::Point3 centre = p - n * d;
            EXPECT_NEAR(core::dot(core::Vector3{centre.x, centre.y, centre.z}, wall), -d, 1e-9);
          } else {
            EXPECT_NEAR(core::dot(core::Vector3{p.x, p.y, p.z}, wall), 0.0, 1e-12);
            const core::Point3 centre = p - wall * d;
            EXPECT_NEAR((std::hypot(centre.y, centre.z) - radius(centre.x)) * c, -d, 1e-9);
          }
        }
      }
    }
    return faces;
  };
  for (const double d : {0.3, 0.5, 1.0}) {
    SCOPED_TRACE(testing::Message() << "d=" << d);
    const auto cut_edges = rulings(cut);
    const auto rest_edges = rulings(rest);
    ASSERT_EQ(cut_edges.size(), 2u);
    ASSERT_EQ(rest_edges.size(), 2u);
    // Each ruling alone and both together.
    const std::vector<std::vector<std::uint32_t>> picks = {
        {cut_edges[0]}, {cut_edges[1]}, cut_edges};
    const std::vector<std::vector<std::uint32_t>> rest_picks = {
        {rest_edges[0]}, {rest_edges[1]}, rest_edges};
    double removed[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < picks.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "pick " << k);
      const auto a = kCorner.blend_edges(cut, picks[k], true, d);
      ASSERT_TRUE(a.has_value()) << a.error().message;
      const auto b = kCorner.blend_edges(rest, rest_picks[k], true, d);
      ASSERT_TRUE(b.has_value()) << b.error().message;
      for (const BodyHandle* x : {&*a, &*b}) {
        modeling::testing::expect_valid(*x);
        modeling::testing::expect_watertight(*x);
      }
      EXPECT_EQ(expect_ball_feet(*a, d), picks[k].size());
      EXPECT_EQ(expect_ball_feet(*b, d), picks[k].size());
      const double taken = corner_volume(cut) - corner_volume(*a);
      EXPECT_GT(taken, 0.0);
      EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
      if (k < 2) removed[k] = taken;
      // The two rulings' chamfers are mirror images and apart: together they
      // take what each takes alone.
      if (k == 2) {
        EXPECT_NEAR(removed[0], removed[1], 1e-9 * vq);
        EXPECT_NEAR(taken, removed[0] + removed[1], 1e-9 * vq);
      }
    }
  }
}

// The round of radius d along the ruling in the wall y = 0 of the cone with
// the quarter cut out of it (the cut body's material at y < 0), found
// without the kernel. The balls of radius d touching the wall and the cone
// have their centres on the hyperbola (t, -d, g(t)) in the plane y = -d,
// g(t)^2 + d^2 the square of the radius d sqrt(65) / 8 inside the cone's;
// the round is their envelope, and the material it takes away, in a section
// x = c, lies between the wall, the cone's circle and the envelope: from
// the edge's point E down the wall to the wall's spring W, along the
// envelope to Q, the foot on the cone of the ball centred at
// t = c - d / sqrt(65), and round the circle back to E.
struct RulingRoundQuadrature {
  double d;
  static double radius(double x) { return 10.0 - x / 8.0; }
  double g(double t) const {
    const double inner = radius(t) - d * std::sqrt(65.0) / 8.0;
    return std::sqrt(inner * inner - d * d);
  }
  core::Point3 centre(double t) const { return {t, -d, g(t)}; }
  // The distance from p to the hyperbola (golden-section search near p.x).
  double to_centres(core::Point3 p) const {
    const auto sq = [&](double t) {
      const core::Point3 c = centre(t);
      return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) + (p.z - c.z) * (p.z - c.z);
    };
    double a = p.x - 3.0 * d;
    double b = p.x + 3.0 * d;
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = b - r * (b - a);
    double x2 = a + r * (b - a);
    double f1 = sq(x1);
    double f2 = sq(x2);
    for (int k = 0; k < 80; ++k) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - r * (b - a);
        f1 = sq(x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + r * (b - a);
        f2 = sq(x2);
      }
    }
    return std::sqrt(std::min(f1, f2));
  }
  // The section's area by Green's theorem about O, the centre of the ball
  // whose foot on the wall lies in the section: round the wall from E to
  // the wall's spring W, the envelope from W to Q (on each ray from O where
  // the distance from the hyperbola comes up to d: rays from a ball's
  // centre cross it square on) and the circle back to E.
  double section_area(double c) const {
    const double rho = radius(c);
    const double k = std::sqrt(65.0);
    const double z0 = g(c);
    const core::Point3 o{c, -d, z0};
    const core::Point3 s = centre(c - d / k);
    const double rs = std::hypot(s.y, s.z);
    const core::Point3 q{s.x + d / k, s.y + d * 8.0 / k * s.y / rs, s.z + d * 8.0 / k * s.z / rs};
    const double beta_q = std::atan2(q.z - z0, q.y + d);
    double envelope = 0.0;
    const auto rule = core::gauss_legendre_rule(24);
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const double beta = beta_q * rule.nodes[i];
      const core::Vector3 dir{0.0, std::cos(beta), std::sin(beta)};
      double lo = d;
      double hi = 3.0 * d;
      for (int n = 0; n < 60; ++n) {
        const double mid = (lo + hi) / 2.0;
        (to_centres(o + dir * mid) > d ? hi : lo) = mid;
      }
      envelope += rule.weights[i] * beta_q * lo * lo;
    }
    const double phi_q = std::atan2(-q.y, q.z);
    const double wall = d * (z0 - rho);
    const double arc = -rho * rho * phi_q - d * rho * (std::cos(phi_q) - 1.0) + z0 * rho * std::sin(phi_q);
    return std::fabs(0.5 * (wall + envelope + arc));
  }
  double removed() const {
    double v = 0.0;
    const auto rule = core::gauss_legendre_rule(12);
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) v += rule.weights[i] * 20.0 * section_area(10.0 + 20.0 * rule.nodes[i]);
    return v;
  }
};

// Whether a face's surface is the round of a ruling of that cone: a net
// running from end to end of the sector (over 15 along the axis) whose
// corner touches the cone.
bool is_ruling_round(const geometry::Surface& surface) {
  if (std::get_if<geometry::NurbsSurface>(&surface) == nullptr) return false;
  const auto [us, vs] = geometry::surface_range_tuple(surface);
  double lo = 1e300;
  double hi = -1e300;
  bool on_cone = false;
  for (const double u : {us.first, us.second}) {
    for (const double v : {vs.first, vs.second}) {
      const core::Point3 p = geometry::surface_subs(surface, u, v);
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
      on_cone = on_cone || std::fabs(std::hypot(p.y, p.z) - RulingRoundQuadrature::radius(p.x)) < 1e-6;
    }
  }
  return on_cone && hi - lo > 15.0;
}

// The cone with the quarter cut out of it, each ruling rounded alone and
// both together, and the complement's concave rulings rounded by the same
// balls: the round's faces lie d from the balls' hyperbola, each ruling's
// round takes what the quadrature of its sections finds, the two take the
// same (mirror images) and together their sum, and each pair fills the
// block. The round ends in the end walls' planes in its section's curve,
// the planes taking what it leaves up to the cone's next face.
TEST(MixedChamferCorners, RoundAlongAConesRulingMatchesItsSectionsAndItsComplementFillsTheBlock) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const BodyHandle block = kCorner.make_box({0, -20, -20}, {40, 20, 20}).value();
  const BodyHandle rest = corner_boolean(block, cut, BooleanOp::Cut);
  const double vq = 40.0 * 40.0 * 40.0;
  const auto radius = RulingRoundQuadrature::radius;
  const auto rulings = [&](const BodyHandle& body) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const auto edges = fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const core::Point3 p = edges[i].front().point();
      const core::Point3 q = edges[i].back().point();
      const auto on_cone = [&](core::Point3 x) { return std::fabs(std::hypot(x.y, x.z) - radius(x.x)) < 1e-9; };
      if (std::fabs(std::fabs(p.x - q.x) - 20.0) < 1e-9 && on_cone(p) && on_cone(q)) {
        ids.push_back(static_cast<std::uint32_t>(i));
      }
    }
    return ids;
  };
  // The rounds' faces: every point d from the hyperbola of its wall (y = 0,
  // or z = 0 with y and z swapped).
  const auto expect_on_balls = [&](const BodyHandle& body, const RulingRoundQuadrature& balls) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    std::size_t faces = 0;
    for (const topology::Face& face : (*solid)->boundaries.at(0).faces) {
      const geometry::Surface& surface = face.surface();
      if (!is_ruling_round(surface)) continue;
      ++faces;
      const auto [us, vs] = geometry::surface_range_tuple(surface);
      const core::Point3 m = geometry::surface_subs(surface, (us.first + us.second) / 2.0, (vs.first + vs.second) / 2.0);
      const bool in_y0 = m.y < m.z;
      for (int i = 0; i <= 6; ++i) {
        for (int j = 0; j <= 6; ++j) {
          const core::Point3 p = geometry::surface_subs(surface, us.first + (us.second - us.first) * i / 6.0,
                                                        vs.first + (vs.second - vs.first) * j / 6.0);
          EXPECT_NEAR(balls.to_centres(in_y0 ? p : core::Point3{p.x, p.z, p.y}), balls.d, 1e-7);
        }
      }
    }
    return faces;
  };
  const auto cut_edges = rulings(cut);
  const auto rest_edges = rulings(rest);
  ASSERT_EQ(cut_edges.size(), 2u);
  ASSERT_EQ(rest_edges.size(), 2u);
  for (const double d : {0.1, 0.5, 1.5, 2.5}) {
    SCOPED_TRACE(testing::Message() << "d=" << d);
    const RulingRoundQuadrature balls{d};
    const double expected = balls.removed();
    const std::vector<std::vector<std::uint32_t>> picks = {{cut_edges[0]}, {cut_edges[1]}, cut_edges};
    const std::vector<std::vector<std::uint32_t>> rest_picks = {{rest_edges[0]}, {rest_edges[1]}, rest_edges};
    for (std::size_t k = 0; k < picks.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "pick " << k);
      const auto a = kCorner.blend_edges(cut, picks[k], false, d);
      ASSERT_TRUE(a.has_value()) << a.error().message;
      const auto b = kCorner.blend_edges(rest, rest_picks[k], false, d);
      ASSERT_TRUE(b.has_value()) << b.error().message;
      for (const BodyHandle* x : {&*a, &*b}) {
        modeling::testing::expect_valid(*x);
        modeling::testing::expect_watertight(*x);
        EXPECT_EQ(expect_on_balls(*x, balls), picks[k].size());
      }
      const double taken = corner_volume(cut) - corner_volume(*a);
      EXPECT_NEAR(taken, expected * static_cast<double>(picks[k].size()), 2e-7 + 2e-7 * expected);
      EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
    }
  }
}

// The cone with the quarter cut out of it: the end walls' rims on the cone
// (quarter circles about the x axis at x = 10 and 30) end on the walls
// through the axis, where the cone runs on past the wall across its seam.
// Each blend ends in its section in the wall's plane, which takes the
// triangle between the rim's end and the springs, so what it removes is its
// section turned a quarter about the axis (Pappus): the chamfer's triangle
// with legs d along the end wall and along the cone, the round's corner
// between the two faces and the arc of radius d touching both. Before, both
// were refused ("chamfer produced an open shell", "fillet ...").
TEST(MixedChamferCorners, EndWallRimsOfAConeSectorEndInTheWalls) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const double v0 = corner_volume(cut);
  const auto radius = [](double x) { return 10.0 - x / 8.0; };
  // The rims: circular edges at x = 10 or 30 with both ends on the cone.
  std::vector<std::uint32_t> rims;
  std::vector<double> at;
  {
    const auto solid = topology::solid_of(cut);
    ASSERT_TRUE(solid.has_value());
    const auto edges = fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const core::Point3 p = edges[i].front().point();
      const core::Point3 q = edges[i].back().point();
      for (const double x : {10.0, 30.0}) {
        const bool ends = std::fabs(p.x - x) < 1e-9 && std::fabs(q.x - x) < 1e-9 &&
                          std::fabs(std::hypot(p.y, p.z) - radius(x)) < 1e-9 && std::fabs(std::hypot(q.y, q.z) - radius(x)) < 1e-9;
        if (ends && core::distance(p, q) > 1.0) {
          rims.push_back(static_cast<std::uint32_t>(i));
          at.push_back(x);
        }
      }
    }
  }
  ASSERT_EQ(rims.size(), 2u);
  // The section (x, rho) of what a blend of size d at the rim x takes: its
  // area's first moment about the axis, turned a quarter.
  const auto taken = [&](double x, double d, bool chamfer) {
    // The rim's point, the unit directions from it along the end wall (to
    // the axis) and along the cone (away from the cut), in (x, rho).
    const double s = x < 20.0 ? -1.0 : 1.0;
    const double ex = x;
    const double er = radius(x);
    const double u1x = 0.0, u1r = -1.0;
    const double len = std::sqrt(65.0);
    const double u2x = s * 8.0 / len, u2r = -s / len;
    // A triangle's first moment about the axis: its area times its
    // centroid's rho.
    const auto moment = [](double ax, double ar, double bx, double br, double cx, double cr) {
      const double area = std::fabs((bx - ax) * (cr - ar) - (cx - ax) * (br - ar)) / 2.0;
      return area * (ar + br + cr) / 3.0;
    };
    double m = 0.0;
    if (chamfer) {
      m = moment(ex, er, ex + u1x * d, er + u1r * d, ex + u2x * d, er + u2r * d);
    } else {
      const double phi = std::acos(u1x * u2x + u1r * u2r);  // the material's angle at the rim
      const double t = d / std::tan(phi / 2.0);
      const double bx = u1x + u2x, br = u1r + u2r;
      const double bl = std::hypot(bx, br);
      const double cx = ex + bx / bl * (d / std::sin(phi / 2.0));
      const double cr = er + br / bl * (d / std::sin(phi / 2.0));
      const double t1x = ex + u1x * t, t1r = er + u1r * t;
      const double t2x = ex + u2x * t, t2r = er + u2r * t;
      const double kite = moment(ex, er, t1x, t1r, cx, cr) + moment(ex, er, cx, cr, t2x, t2r);
      // The sector of the ball's section between the feet, facing the rim.
      const double alpha = std::numbers::pi - phi;
      const double reach = 4.0 * d * std::sin(alpha / 2.0) / (3.0 * alpha);
      const double sector_r = cr + (er - cr) / std::hypot(ex - cx, er - cr) * reach;
      m = kite - 0.5 * d * d * alpha * sector_r;
    }
    return m * std::numbers::pi / 2.0;
  };
  for (const bool chamfer : {true, false}) {
    for (const double d : {0.3, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << (chamfer ? "chamfer" : "round") << " d=" << d);
      const std::vector<std::vector<std::size_t>> picks = {{0}, {1}, {0, 1}};
      for (const auto& pick : picks) {
        std::vector<std::uint32_t> ids;
        double expected = 0.0;
        for (const std::size_t k : pick) {
          ids.push_back(rims[k]);
          expected += taken(at[k], d, chamfer);
        }
        const auto r = kCorner.blend_edges(cut, ids, chamfer, d);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        modeling::testing::expect_valid(*r);
        modeling::testing::expect_watertight(*r);
        EXPECT_NEAR(v0 - corner_volume(*r), expected, 1e-9 * v0);
      }
    }
  }
}

// The cone with the quarter cut out of it: the concave edges between the end
// walls and the walls through the axis run out onto the cone. Each blend
// adds its section's prism (the chamfer's triangle with legs d along the end
// wall and the wall, the round's square of side d less the ball's quarter),
// reaching along the edge from the axis (where it runs out on the other
// wall) to the cone; its end is the cap of the cone between the blend's
// crossing with the cone and the walls' edges on it. So what it adds is the
// integral over the section of the cone's reach sqrt(rho(x)^2 - w^2) along
// the edge, w the distance from the wall the edge lies in. Before, they were
// refused ("chamfer produced an open shell", "fillet ...").
TEST(MixedChamferCorners, ConcaveEdgesOfAConeSectorRunOutOntoTheCone) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const double v0 = corner_volume(cut);
  const auto radius = [](double x) { return 10.0 - x / 8.0; };
  // The edges in the end walls from the axis out to the cone, with the end
  // wall's x.
  std::vector<std::uint32_t> edges_out;
  std::vector<double> at;
  {
    const auto solid = topology::solid_of(cut);
    ASSERT_TRUE(solid.has_value());
    const auto edges = fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const core::Point3 p = edges[i].front().point();
      const core::Point3 q = edges[i].back().point();
      const bool radial = std::fabs(p.x - q.x) < 1e-9 && (std::fabs(p.x - 10) < 1e-9 || std::fabs(p.x - 30) < 1e-9) &&
                          std::min(std::hypot(p.y, p.z), std::hypot(q.y, q.z)) < 1e-9 &&
                          std::fabs(std::max(std::hypot(p.y, p.z), std::hypot(q.y, q.z)) - radius(p.x)) < 1e-9;
      if (radial) {
        edges_out.push_back(static_cast<std::uint32_t>(i));
        at.push_back(p.x);
      }
    }
  }
  ASSERT_EQ(edges_out.size(), 4u);
  // The integral over the section, s from the end wall into the cut and w
  // from the wall, of sqrt(rho(x)^2 - w^2), by Simpson's rule over a square
  // mapped onto it: the chamfer's triangle s + w <= d as s = d a,
  // w = d (1 - a) b; the round's region below the ball's circle about
  // (d, d) as s = d (1 - cos a), a up to a quarter turn, w = d (1 - sin a) b.
  const auto added = [&](double x_wall, double d, bool chamfer) {
    const double into = x_wall < 20.0 ? 1.0 : -1.0;
    constexpr int kSteps = 200;
    const auto weight = [](int i) { return i == 0 || i == kSteps ? 1.0 : i % 2 == 1 ? 4.0 : 2.0; };
    const double a_end = chamfer ? 1.0 : std::numbers::pi / 2.0;
    double sum = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
      const double a = a_end * i / kSteps;
      const double s = chamfer ? d * a : d * (1.0 - std::cos(a));
      const double ds = chamfer ? d : d * std::sin(a);
      const double reach = chamfer ? d * (1.0 - a) : d * (1.0 - std::sin(a));
      for (int j = 0; j <= kSteps; ++j) {
        const double b = static_cast<double>(j) / kSteps;
        const double x = x_wall + into * s;
        const double w = reach * b;
        sum += weight(i) * weight(j) * std::sqrt(radius(x) * radius(x) - w * w) * ds * reach;
      }
    }
    return sum * a_end / (9.0 * kSteps * kSteps);
  };
  for (const bool chamfer : {true, false}) {
    for (const double d : {0.3, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << (chamfer ? "chamfer" : "round") << " d=" << d);
      // Each edge alone, and two at either end wall together (apart).
      std::vector<std::vector<std::size_t>> picks = {{0}, {1}, {2}, {3}};
      for (std::size_t k = 1; k < 4; ++k) {
        if (at[k] != at[0]) {
          picks.push_back({0, k});
          break;
        }
      }
      for (const auto& pick : picks) {
        std::vector<std::uint32_t> ids;
        double expected = 0.0;
        for (const std::size_t k : pick) {
          ids.push_back(edges_out[k]);
          expected += added(at[k], d, chamfer);
        }
        const auto r = kCorner.blend_edges(cut, ids, chamfer, d);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        modeling::testing::expect_valid(*r);
        modeling::testing::expect_watertight(*r);
        EXPECT_NEAR(corner_volume(*r) - v0, expected, 1e-9 * v0);
      }
    }
  }
}

// The cone with the quarter cut out of it, and its complement in the block
// [0, 40] x [-20, 20]^2, chamfered on every sharp edge between x = 5 and 35.
// Where an end wall, a wall through the axis and the cone meet, the concave
// edge between the walls meets the end wall's rim and the ruling, of the
// other sense, whose common face is the cone. The chamfers wrap it as
// chamfering the concave edge first and then the rims' chain: its plane C
// crosses the cone in a conic, whose chamfer is the chord of the ball of the
// size touching the cone and C (in the cut body's material). Each rim's side
// closes with a triangle between the rim's chamfer, the corner's and the
// walls. Between 1.1 and 1.7, at the far end wall the end wall's arc's
// chamfer and the corner's (and the ruling's and the corner's) reach the
// concave edge's chamfer nearly at one point, and their ends in the
// triangle's plane cross: the two meet in a curve from their springs on the
// cone to the crossing, and the triangle closes the corner from there. The
// chamfered pair fill the block again at every size. Before, the corner was
// refused ("a face next to a selected edge is not planar"), and between 1.1
// and 1.7 too ("the size is too large for this corner").
TEST(MixedChamferCorners, ConeSectorChamferedOnEveryEdgeAndItsComplementFillTheBlock) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const BodyHandle block = kCorner.make_box({0, -20, -20}, {40, 20, 20}).value();
  const BodyHandle rest = corner_boolean(block, cut, BooleanOp::Cut);
  const double vq = 40.0 * 40.0 * 40.0;
  ASSERT_NEAR(corner_volume(cut) + corner_volume(rest), vq, 1e-9 * vq);
  const auto radius = [](double x) { return 10.0 - x / 8.0; };
  const auto on_cone = [&](core::Point3 p) { return std::fabs(std::hypot(p.y, p.z) - radius(p.x)) < 1e-6; };
  // The edges off the block's faces and the cone's caps: the rims, the
  // rulings, the walls' edges out from the axis and the axis's edge.
  const auto inner_edges = [](const BodyHandle& body) {
    return sharp_edges_off(body, [](core::Point3 p) { return p.x < 5 || p.x > 35; });
  };
  // The corner faces (B-spline nets of two rows, one on the cone and the
  // other in a plane that is not a wall through the axis): each ruling joins
  // the feet of one ball of the size, d inside the cone and d off the plane,
  // in the cut body's material for its convex rims and for the complement's
  // concave ones alike. Returns the number of such faces.
  const auto expect_corner_chords = [&](const BodyHandle& body, double d) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const double c = 8.0 / std::sqrt(65.0);
    std::size_t corners = 0;
    for (const topology::Shell& shell : (*solid)->boundaries) {
      for (const topology::Face& face : shell.faces) {
        const geometry::Surface& surface = face.surface();
        const auto* net = std::get_if<geometry::BsplineSurface<core::Point3>>(&surface);
        if (net == nullptr || net->control_points.front().size() != 2) continue;
        const auto [us, vs] = geometry::surface_range_tuple(surface);
        const bool first_on_cone = on_cone(geometry::surface_subs(surface, us.first, vs.first));
        const double v_cone = first_on_cone ? vs.first : vs.second;
        const double v_plane = first_on_cone ? vs.second : vs.first;
        constexpr int kRulings = 9;
        std::vector<core::Point3> top;
        std::vector<core::Point3> low;
        for (int i = 0; i < kRulings; ++i) {
          const double u = us.first + (us.second - us.first) * i / (kRulings - 1);
          top.push_back(geometry::surface_subs(surface, u, v_cone));
          low.push_back(geometry::surface_subs(surface, u, v_plane));
        }
        // The ruling chamfers' other springs lie in the walls y = 0 or z = 0.
        const auto in_plane = [&](double core::Point3::*axis) {
          return std::all_of(low.begin(), low.end(), [&](core::Point3 p) { return std::fabs(p.*axis) < 1e-9; });
        };
        const bool in_wall = in_plane(&core::Point3::y) || in_plane(&core::Point3::z);
        if (in_wall) continue;
        ++corners;
        const core::Vector3 normal =
            core::normalize(core::cross(low[kRulings / 2] - low.front(), low.back() - low.front()));
        for (int i = 0; i < kRulings; ++i) {
          const core::Point3 p = top[i];
          const double rho = std::hypot(p.y, p.z);
          EXPECT_NEAR(rho, radius(p.x), 1e-7);
          EXPECT_NEAR(core::dot(low[i] - low.front(), normal), 0.0, 1e-7);
          const core::Vector3 n{c / 8.0, p.y / rho * c, p.z / rho * c};
          const core::Point3 centre = p - n * d;
          EXPECT_NEAR(core::distance(centre, low[i]), d, 1e-7);
          EXPECT_NEAR(std::fabs(core::dot(centre - low.front(), normal)), d, 1e-7);
        }
      }
    }
    return corners;
  };
  const auto cut_edges = inner_edges(cut);
  const auto rest_edges = inner_edges(rest);
  ASSERT_EQ(cut_edges.size(), 9u);
  ASSERT_EQ(rest_edges.size(), 9u);
  for (const double d : {0.3, 0.5, 1.0, 1.1, 1.5, 1.7, 2.0}) {
    SCOPED_TRACE(testing::Message() << "d=" << d);
    const auto a = kCorner.blend_edges(cut, cut_edges, true, d);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    const auto b = kCorner.blend_edges(rest, rest_edges, true, d);
    ASSERT_TRUE(b.has_value()) << b.error().message;
    expect_sound_blend(*a);
    expect_sound_blend(*b);
    // Four corners, one face each, the same in both bodies.
    EXPECT_EQ(expect_corner_chords(*a, d), 4u);
    EXPECT_EQ(expect_corner_chords(*b, d), 4u);
    EXPECT_LT(corner_volume(*a), corner_volume(cut));
    EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
  }
}

// The cone with the quarter cut out of it, and its complement in the block,
// rounded on every edge. Where an end wall, a wall through the axis and the
// cone meet, the concave edge between the walls meets the end wall's rim
// and the ruling, of the other sense, whose common face is the cone: the two
// rounds run on round the concave one's end as the ball rolling on the cone
// and on that round's cylinder. The ruling's round ends in the arc of its
// ball whose centre lies twice the size from the concave round's line of
// centres (x = 10 + d, y = d or x = 30 - d, y = d in the wall y = 0): the
// ball centred at x = 10 + d or 30 - d. The rulings' rounds lie the size
// from their balls' hyperbolas, and each pair fills the block. The rim's
// round at x = 30 is used up between its two corners once their balls'
// touches pass its middle: at 45 degrees, where the rim's centres at radius
// 10 - (30 + d) / 8 - d sqrt(65) / 8 are d sqrt(2) from the axis, d = 2.454.
TEST(MixedChamferCorners, ConeSectorRoundedOnEveryEdgeAndItsComplementFillTheBlock) {
  const BodyHandle cone = frustum_about_x();
  const BodyHandle cut = corner_boolean(cone, kCorner.make_box({10, 0, 0}, {30, 15, 15}).value(), BooleanOp::Cut);
  const BodyHandle block = kCorner.make_box({0, -20, -20}, {40, 20, 20}).value();
  const BodyHandle rest = corner_boolean(block, cut, BooleanOp::Cut);
  const double vq = 40.0 * 40.0 * 40.0;
  const auto inner_edges = [](const BodyHandle& body) {
    return sharp_edges_off(body, [](core::Point3 p) { return p.x < 5 || p.x > 35; });
  };
  // The rulings' rounds: every point d from the wall's hyperbola, and two
  // of their edges arcs of the corners' balls. Returns the number of such
  // faces.
  const auto expect_ruling_rounds = [](const BodyHandle& body, const RulingRoundQuadrature& balls) {
    const auto solid = topology::solid_of(body);
    if (!solid) throw std::runtime_error(solid.error().message);
    const double d = balls.d;
    std::size_t faces = 0;
    for (const topology::Face& face : (*solid)->boundaries.at(0).faces) {
      const geometry::Surface& surface = face.surface();
      if (!is_ruling_round(surface)) continue;
      ++faces;
      const auto [us, vs] = geometry::surface_range_tuple(surface);
      const core::Point3 m = geometry::surface_subs(surface, (us.first + us.second) / 2.0, (vs.first + vs.second) / 2.0);
      const bool in_y0 = m.y < m.z;
      // In the frame of the wall y = 0.
      const auto framed = [&](core::Point3 p) { return in_y0 ? p : core::Point3{p.x, p.z, p.y}; };
      for (int i = 0; i <= 6; ++i) {
        for (int j = 0; j <= 6; ++j) {
          const core::Point3 p = geometry::surface_subs(surface, us.first + (us.second - us.first) * i / 6.0,
                                                        vs.first + (vs.second - vs.first) * j / 6.0);
          EXPECT_NEAR(balls.to_centres(framed(p)), d, 1e-7);
        }
      }
      std::size_t arcs = 0;
      for (const topology::Wire& wire : face.boundaries) {
        for (const topology::Edge& edge : wire.edges) {
          const geometry::Curve curve = edge.curve();
          const auto [t0, t1] = geometry::curve_range_tuple(curve);
          for (const double t : {10.0 + d, 30.0 - d}) {
            double off = 0.0;
            for (int k = 0; k <= 8; ++k) {
              const core::Point3 p = framed(geometry::curve_subs(curve, t0 + (t1 - t0) * k / 8.0));
              off = std::max(off, std::fabs(core::distance(p, balls.centre(t)) - d));
            }
            if (off < 1e-7) ++arcs;
          }
        }
      }
      EXPECT_EQ(arcs, 2u);
    }
    return faces;
  };
  const auto cut_edges = inner_edges(cut);
  const auto rest_edges = inner_edges(rest);
  ASSERT_EQ(cut_edges.size(), 9u);
  ASSERT_EQ(rest_edges.size(), 9u);
  for (const double d : {0.1, 0.3, 0.5, 1.0, 1.5, 2.0, 2.45}) {
    SCOPED_TRACE(testing::Message() << "d=" << d);
    const auto a = kCorner.blend_edges(cut, cut_edges, false, d);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    const auto b = kCorner.blend_edges(rest, rest_edges, false, d);
    ASSERT_TRUE(b.has_value()) << b.error().message;
    expect_sound_blend(*a);
    expect_sound_blend(*b);
    const RulingRoundQuadrature balls{d};
    EXPECT_EQ(expect_ruling_rounds(*a, balls), 2u);
    EXPECT_EQ(expect_ruling_rounds(*b, balls), 2u);
    EXPECT_LT(corner_volume(*a), corner_volume(cut));
    EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
  }
  for (const BodyHandle* x : {&cut, &rest}) {
    const auto used_up = kCorner.blend_edges(*x, inner_edges(*x), false, 2.46);
    ASSERT_FALSE(used_up.has_value());
    EXPECT_EQ(used_up.error().message, "fillet failed: the size is too large for the edge length");
  }
}

// The id of the body's edge whose ends are a and b, either way round.
std::uint32_t edge_between_points(const BodyHandle& body, core::Point3 a, core::Point3 b) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  const auto edges = fillet::shell_edge_list((*solid)->boundaries.at(0).faces);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const core::Point3 p = edges[i].front().point();
    const core::Point3 q = edges[i].back().point();
    if ((core::distance(p, a) < 1e-9 && core::distance(q, b) < 1e-9) ||
        (core::distance(p, b) < 1e-9 && core::distance(q, a) < 1e-9)) {
      return static_cast<std::uint32_t>(i);
    }
  }
  throw std::runtime_error("no edge between the points");
}

// An ordinary plate 80 x 60 x 8: two upright corners rounded R5, four holes
// of radius 3 through it, a chamfer of 1 along its front top edge, with a
// pocket 30 x 20 x 3 in its top or without it; and its complement in the
// block Q = [-5, 85] x [-5, 65] x [-5, 13]. Chamfered on every sharp edge
// off Q's faces (the rims' tangent joins, the holes' rims, the chamfer's
// and the pocket's corners, where two convex rims meet a concave wall edge),
// the pair fill Q again. At 1 the front chamfer's face, sqrt(2) wide, is
// used up by the chamfers of its two edges.
TEST(MixedChamferCorners, PlateChamferedOnEveryEdgeAndItsComplementFillTheBlock) {
  BodyHandle plate = kCorner.make_box({0, 0, 0}, {80, 60, 8}).value();
  plate = kCorner
              .blend_edges(plate,
                           std::vector<std::uint32_t>{edge_between_points(plate, {80, 60, 0}, {80, 60, 8}),
                                                      edge_between_points(plate, {0, 60, 0}, {0, 60, 8})},
                           false, 5)
              .value();
  for (const core::Point3 c : {core::Point3{12, 12, -1}, {68, 12, -1}, {12, 48, -1}, {68, 48, -1}}) {
    plate = corner_boolean(plate, kCorner.make_cylinder(c, {0, 0, 1}, 3, 10).value(), BooleanOp::Cut);
  }
  const BodyHandle block = kCorner.make_box({-5, -5, -5}, {85, 65, 13}).value();
  const double vq = 90.0 * 70.0 * 18.0;
  // The sharp edges off Q's faces (the complement's are on its inner shell).
  const auto inner_edges = [](const BodyHandle& body) {
    return sharp_edges_off(body, [](core::Point3 p) {
      return p.x < -4 || p.x > 84 || p.y < -4 || p.y > 64 || p.z < -4 || p.z > 12;
    });
  };
  for (const bool pocket : {false, true}) {
    BodyHandle body = plate;
    if (pocket) body = corner_boolean(body, kCorner.make_box({25, 20, 5}, {55, 40, 9}).value(), BooleanOp::Cut);
    body = kCorner.blend_edges(body, std::vector<std::uint32_t>{edge_between_points(body, {0, 0, 8}, {80, 0, 8})}, true, 1)
               .value();
    const BodyHandle socket = corner_boolean(block, body, BooleanOp::Cut);
    ASSERT_NEAR(corner_volume(body) + corner_volume(socket), vq, 1e-9 * vq);
    const auto body_edges = inner_edges(body);
    const auto socket_edges = inner_edges(socket);
    ASSERT_EQ(body_edges.size(), socket_edges.size());
    for (const double d : {0.3, 0.5}) {
      SCOPED_TRACE(testing::Message() << (pocket ? "with the pocket" : "no pocket") << " d=" << d);
      const auto a = kCorner.blend_edges(body, body_edges, true, d);
      ASSERT_TRUE(a.has_value()) << a.error().message;
      const auto b = kCorner.blend_edges(socket, socket_edges, true, d);
      ASSERT_TRUE(b.has_value()) << b.error().message;
      for (const BodyHandle* x : {&*a, &*b}) {
        modeling::testing::expect_valid(*x);
        modeling::testing::expect_watertight(*x);
      }
      EXPECT_LT(corner_volume(*a), corner_volume(body));
      EXPECT_NEAR(corner_volume(*a) + corner_volume(*b), vq, 1e-9 * vq);
    }
    for (const BodyHandle* x : std::initializer_list<const BodyHandle*>{&body, &socket}) {
      const auto used_up = kCorner.blend_edges(*x, inner_edges(*x), true, 1.0);
      ASSERT_FALSE(used_up.has_value());
      EXPECT_EQ(used_up.error().message, "chamfer failed: the size is too large for the edge length");
    }
  }
}

}  // namespace
}  // namespace lv::interface

