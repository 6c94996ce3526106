// Shell: hollowed boxes, cylinders and rounded blocks, the refusals in the
// order they can occur, the memo, and the guard.

#include "kernel/adapter/shell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "kernel/adapter/shell_memo.hpp"
#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/adapter/tests/shell_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
namespace profile = modeling::profile;
using lv::core::kPi;
using Ids = std::vector<std::uint32_t>;

// Faces 0 bottom, 1 y = 0, 2 x = 10, 3 y = 10, 4 x = 0, 5 top.
api::BodyHandle ten_cube() { return testing::box({0, 0, 0}, {10, 10, 10}); }

// The faces of the result on the open faces' planes: what is left of the
// open faces there is their rim.
std::size_t rim_count(const api::BodyHandle& result, const api::BodyHandle& input, const Ids& open) {
  std::vector<geometry::Plane> planes;
  for (const std::uint32_t f : open) {
    planes.push_back(std::get<geometry::Plane>(testing::solid(input).boundaries.at(0).faces.at(f).surface()));
  }
  std::size_t n = 0;
  for (const auto& s : testing::solid(result).boundaries) {
    for (const auto& face : s.faces) {
      const geometry::Surface surface = face.surface();
      const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface));
      if (plane != nullptr && std::find(planes.begin(), planes.end(), *plane) != planes.end()) ++n;
    }
  }
  return n;
}

std::size_t face_count(const api::BodyHandle& body) {
  std::size_t n = 0;
  for (const auto& s : testing::solid(body).boundaries) n += s.faces.size();
  return n;
}

TEST(Shell, HollowedBoxes) {
  struct Case {
    const char* name;
    Ids open;
    double volume;
    std::size_t faces;
    std::size_t shells;
    std::size_t rim;
  };
  const Case cases[] = {
      {"top open", {5}, 1000 - 8 * 8 * 9, 11, 1, 1},
      {"closed", {}, 1000 - 8 * 8 * 8, 12, 2, 0},
      {"top and front open", {5, 1}, 1000 - 8 * 9 * 9, 14, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hollow = shell(ten_cube(), c.open, 1);
    ASSERT_TRUE(hollow) << hollow.error().message;
    EXPECT_NEAR(testing::volume(*hollow), c.volume, c.volume * 1e-9);
    EXPECT_EQ(face_count(*hollow), c.faces);
    EXPECT_EQ(testing::solid(*hollow).boundaries.size(), c.shells);
    EXPECT_EQ(rim_count(*hollow, ten_cube(), c.open), c.rim);
    testing::expect_sound(*hollow);
  }
  // Top open: the rim is one annulus on the top plane.
  const auto open_top = shell(ten_cube(), Ids{5}, 1);
  ASSERT_TRUE(open_top);
  std::size_t rings = 0;
  for (const auto& f : testing::solid(*open_top).boundaries.at(0).faces) {
    if (f.boundaries.size() == 2) {
      ++rings;
      const auto plane = std::get<geometry::Plane>(f.surface());
      EXPECT_EQ(plane.o.z, 10);
    }
  }
  EXPECT_EQ(rings, 1u);
}

TEST(Shell, CurvedWalls) {
  // The revolved cylinder's side and caps come in quarters.
  const api::BodyHandle cylinder = testing::revolved_cylinder(5, 10);
  const Ids top = testing::planar_faces_at(cylinder, 10);
  ASSERT_EQ(top.size(), 4u);
  const auto cup = shell(cylinder, top, 1);
  ASSERT_TRUE(cup) << cup.error().message;
  EXPECT_NEAR(testing::volume(*cup), 106 * kPi, 106 * kPi * 5e-8);
  // One strip per quarter, along its arc: the radial edges join open faces.
  EXPECT_EQ(rim_count(*cup, cylinder, top), 4u);
  testing::expect_sound(*cup);

  // Rounded block, top open, 2 thick.
  const auto area = [](double l, double w, double r) { return l * w - (4 - kPi) * r * r; };
  const double expected = 20 * area(40, 30, 5) - 18 * area(36, 26, 3);
  EXPECT_NEAR(expected, 6861.858, 1e-3);
  const api::BodyHandle block = testing::rounded_block();
  const Ids lid = testing::planar_faces_at(block, 20);
  ASSERT_EQ(lid.size(), 1u);
  const auto box = shell(block, lid, 2);
  ASSERT_TRUE(box) << box.error().message;
  // The inner walls are exact offsets (the rounded corners' cylinders move
  // radially); the edges where they meet are traced curves, within 1e-8.
  EXPECT_NEAR(testing::volume(*box), expected, expected * 1e-8);
  EXPECT_EQ(rim_count(*box, block, lid), 1u);
  testing::expect_sound(*box);
}

TEST(Shell, FreeFormTop) {
  // A 10 x 10 x 5 box whose top (face 1) is a biquadratic patch raised by 2
  // in the middle: outer volume 100 (5 + 2 / 9).
  const api::BodyHandle pillow = meshing::testing::solid_body({meshing::testing::pillow_shell(10, 5, 2)});
  const double outer = 100 * (5 + 2.0 / 9);
  const auto closed = shell(pillow, Ids{}, 1);
  ASSERT_TRUE(closed) << closed.error().message;
  testing::expect_sound(*closed);
  // The void is about the 8 x 8 box under the top moved down by 1.
  EXPECT_NEAR(testing::volume(*closed), outer - 64 * (3 + 2.0 / 9), 0.05 * outer);
  // The top and a side open: the rim strips on the top follow its surface
  // from each rim vertex to its new vertex.
  for (const std::uint32_t side : {0u, 2u, 3u}) {
    SCOPED_TRACE(side);
    const auto open = shell(pillow, Ids{1, side}, 1);
    ASSERT_TRUE(open) << open.error().message;
    testing::expect_sound(*open);
    const double v = testing::volume(*open);
    EXPECT_GT(v, outer - 100 * 5.5);
    EXPECT_LT(v, testing::volume(*closed));
  }
}

TEST(Shell, WidenedBoxes) {
  const auto shell_faces = meshing::testing::pillow_shell(10, 5, 2).faces;
  const topology::Face& top = shell_faces.at(1);
  // The patch covers its whole domain, open in both directions: both ends
  // of both ranges move out by one margin, at most 3 % of the domain.
  const auto plain = face_parameter_box(top);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (ParameterBox{0, 1, 0, 1}));
  const auto wide = widened_parameter_box(top, 1);
  ASSERT_TRUE(wide);
  EXPECT_LT(wide->ustart, 0);
  EXPECT_GE(wide->ustart, -0.03);
  EXPECT_NEAR(wide->uend - 1, -wide->ustart, 1e-12);
  EXPECT_LT(wide->vstart, 0);
  EXPECT_NEAR(wide->vend - 1, -wide->vstart, 1e-12);
  // A thin wall needs a thin margin: half the thickness over the largest
  // derivative (at least 10 here).
  const auto thin = widened_parameter_box(top, 1e-3);
  ASSERT_TRUE(thin);
  EXPECT_LT(thin->ustart, 0);
  EXPECT_GE(thin->ustart, -0.5e-4);
  // Faces on other surfaces keep their plain box.
  EXPECT_EQ(widened_parameter_box(shell_faces.at(0), 1), face_parameter_box(shell_faces.at(0)));
}

TEST(Shell, Refusals) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Thickness {
    double value;
    const char* text;
  };
  for (const Thickness& t : {Thickness{1e-6, "0.000001"}, {nan, "NaN"}, {inf, "inf"}, {-2, "-2"}}) {
    const auto refused = shell(ten_cube(), Ids{5}, t.value);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, api::KernelErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message, fmt::format("shell thickness must be positive (got {})", t.text));
    EXPECT_FALSE(refused.error().hint);
  }
  // Just above the floor passes the argument check (and hollows).
  EXPECT_TRUE(shell(ten_cube(), Ids{5}, std::nextafter(1e-6, 1.0)).has_value());

  const auto closed = shell(ten_cube(), Ids{}, 1);
  ASSERT_TRUE(closed);
  // A U-shaped block (30 wide, 10 high, slot 10 wide with its floor 1 above
  // the bottom) extruded 10 along y.
  const profile::Segments u_section{
      {0, 0},
      {profile::Line{{30, 0}}, profile::Line{{30, 10}}, profile::Line{{20, 10}}, profile::Line{{20, 1}},
       profile::Line{{10, 1}}, profile::Line{{10, 10}}, profile::Line{{0, 10}}}};
  const api::BodyHandle u_block =
      modeling::extrude(modeling::face_from_profile(testing::kXZ, u_section, {}).value(), {0, 10, 0}).value();
  const api::BodyHandle plate = testing::box({0, 0, 0}, {10, 10, 1});
  const api::BodyHandle sphere = modeling::make_sphere({0, 0, 0}, 5).value();

  struct Case {
    const char* name;
    api::BodyHandle body;
    Ids open;
    double thickness;
    std::string message;
  };
  const Case cases[] = {
      {"voids", *closed, {5}, 0.5,
       "shell: only solids with a single boundary shell can be shelled (this one already has voids)"},
      {"id out of range", ten_cube(), {5, 6}, 1, "shell: face id 6 out of range (body has 6 faces)"},
      {"pole", sphere, {}, 1,
       "shell: face 0 has a pole (a sphere- or cone-like point); shelling such faces is not supported yet"},
      {"walls cross", u_block, {}, 2, "shell: the thickness is too large: the inner wall crosses the outer wall near ("},
      {"edge collapses", plate, {5}, 2, "shell: the edge from ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = shell(c.body, c.open, c.thickness);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, api::KernelErrorKind::InvalidArgument);
    EXPECT_TRUE(refused.error().message.starts_with(c.message)) << refused.error().message;
    EXPECT_EQ(refused.error().hint, std::optional<std::string>(std::string(kShellHint)));
  }
  const auto crossing = shell(u_block, Ids{}, 2);
  ASSERT_FALSE(crossing);
  EXPECT_TRUE(crossing.error().message.ends_with(", -1.00)")) << crossing.error().message;
  const auto collapse = shell(plate, Ids{5}, 2);
  ASSERT_FALSE(collapse);
  EXPECT_TRUE(collapse.error().message.ends_with(") collapses")) << collapse.error().message;
}

TEST(Shell, PoleTestSkipsOpenFaces) {
  // The countersink's cone reaches the axis in an apex, and the revolved
  // bottom disc has its centre on it: each face with a pole is named, and
  // passes once it is open.
  const api::BodyHandle block = testing::countersunk_block();
  Ids open;
  for (int round = 0; round < 4; ++round) {
    const auto result = shell(block, open, 1);
    if (result) break;
    const std::string& message = result.error().message;
    if (!message.ends_with(" has a pole (a sphere- or cone-like point); shelling such faces is not supported yet")) {
      break;
    }
    ASSERT_TRUE(message.starts_with("shell: face ")) << message;
    const auto id = static_cast<std::uint32_t>(std::stoul(message.substr(12)));
    ASSERT_EQ(std::find(open.begin(), open.end(), id), open.end()) << message;
    open.push_back(id);
  }
  EXPECT_GE(open.size(), 1u);
  const auto last = shell(block, open, 1);
  if (!last) {
    EXPECT_EQ(last.error().message.find("has a pole"), std::string::npos) << last.error().message;
  }
}

TEST(Shell, GuardAndBodyKinds) {
  const auto mesh_only = shell(testing::mesh_only_body(), Ids{}, 1);
  ASSERT_FALSE(mesh_only);
  EXPECT_EQ(mesh_only.error().kind, api::KernelErrorKind::MeshOnlyBody);

  const auto crashed = shell(testing::broken_edge_body(), Ids{}, 1);
  ASSERT_FALSE(crashed);
  EXPECT_TRUE(crashed.error().message.starts_with("kernel crashed during shell: ")) << crashed.error().message;

  cancel::CancelToken token;
  token.cancel();
  const api::BodyHandle body = ten_cube();
  ASSERT_TRUE(shell(body, Ids{5}, 0.75));  // now in the memo
  const cancel::ScopedCancelToken scope(token);
  const auto cancelled = shell(body, Ids{5}, 0.75);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, api::KernelErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().message, "the operation was cancelled");
}

TEST(ShellMemo, RepeatsAreAnsweredFromTheMemo) {
  const api::BodyHandle body = ten_cube();
  const double t = 1.25;
  const auto first = shell(body, Ids{5, 1}, t);
  ASSERT_TRUE(first);
  const auto key = shell_memo_key(testing::solid(body));
  ASSERT_TRUE(key);
  EXPECT_TRUE(shell_memo_lookup(*key, Ids{5, 1}, t));
  EXPECT_FALSE(shell_memo_lookup(*key, Ids{1, 5}, t));
  EXPECT_FALSE(shell_memo_lookup(*key, Ids{5, 1}, std::nextafter(t, 2.0)));
  const auto again = shell(body, Ids{5, 1}, t);
  ASSERT_TRUE(again);
  EXPECT_EQ(shell_memo_key(testing::solid(*again)), shell_memo_key(testing::solid(*first)));
  EXPECT_NE(again->get(), first->get());
}

TEST(ShellMemo, HoldsFourEntriesOldestFirst) {
  const topology::Solid small = testing::solid(testing::box({0, 0, 0}, {1, 1, 1}));
  const topology::Solid large = testing::solid(testing::box({0, 0, 0}, {2, 2, 2}));
  const Ids none;
  // Two entries with one key: the older answers.
  shell_memo_store("memo test twin", none, small, 1);
  shell_memo_store("memo test twin", none, large, 1);
  const auto twin = shell_memo_lookup("memo test twin", none, 1);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->boundaries.at(0).faces.at(0).boundaries.at(0).edges.size(), 4u);
  const auto corner_max = [](const topology::Solid& s) {
    double m = 0;
    for (const auto& f : s.boundaries.at(0).faces) {
      for (const auto& e : f.boundaries.at(0).edges) m = std::max(m, e.front().point().x);
    }
    return m;
  };
  EXPECT_EQ(corner_max(*twin), 1);
  // Three more stores push both twins out, in order.
  shell_memo_store("memo test a", none, small, 1);
  shell_memo_store("memo test b", none, small, 1);
  shell_memo_store("memo test c", none, small, 1);
  const auto after = shell_memo_lookup("memo test twin", none, 1);
  ASSERT_TRUE(after);
  EXPECT_EQ(corner_max(*after), 2);
  shell_memo_store("memo test d", none, small, 1);
  EXPECT_FALSE(shell_memo_lookup("memo test twin", none, 1));
  EXPECT_TRUE(shell_memo_lookup("memo test a", none, 1));
}

}  // namespace
}  // namespace lv::adapter
