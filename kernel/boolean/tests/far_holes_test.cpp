// Cuts of a plate with 64 through holes by tools that reach a few of them:
// the holes left out of the run come back where they were, each in the
// piece of the plate that holds it, with their names, and the results are
// the whole-body cut's (closed-form volume, faces, validity).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/far_holes.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::boolean {
namespace {
// Its own names: the module's tests are compiled as one unit.
namespace far_holes_cases {

using core::kPi;
using core::Point3;
using test::box;
using test::solid;

constexpr double kSide = 120.0;
constexpr double kThickness = 10.0;
constexpr double kHoleRadius = 2.0;
constexpr int kHolesPerRow = 8;
constexpr double kPitch = 15.0;

double hole_at(int i) { return 10.0 + kPitch * i; }

// One body of several disjoint solids' shells (a patterned tool).
api::BodyHandle shells_of(const std::vector<api::BodyHandle>& bodies) {
  std::vector<topology::Shell> shells;
  for (const auto& b : bodies) {
    for (const topology::Shell& s : solid(b).boundaries) shells.push_back(s);
  }
  return api::BodyHandle::make<topology::SolidBody>(topology::Solid::make(std::move(shells)));
}

// The plate with its 8 x 8 holes cut at once, every face named by its
// number.
const api::BodyHandle& holed_plate() {
  static const api::BodyHandle plate = [] {
    std::vector<api::BodyHandle> pins;
    for (int i = 0; i < kHolesPerRow; ++i) {
      for (int j = 0; j < kHolesPerRow; ++j) {
        pins.push_back(modeling::make_cylinder({hole_at(i), hole_at(j), -1}, {0, 0, 1}, kHoleRadius, kThickness + 2)
                           .value());
      }
    }
    auto cut = boolean(box({0, 0, 0}, {kSide, kSide, kThickness}), shells_of(pins), BooleanOp::Cut);
    if (!cut) throw std::runtime_error(cut.error().message);
    topology::Solid named = solid(*cut);
    for (const topology::Shell& s : named.boundaries) {
      for (const topology::Face& f : s.faces) {
        named.attributes.faces.attrs["name"].values.emplace(f.id, "face " + std::to_string(f.id));
      }
    }
    return api::BodyHandle::make<topology::SolidBody>(std::move(named));
  }();
  return plate;
}

std::size_t face_count(const api::BodyHandle& body) {
  std::size_t n = 0;
  for (const topology::Shell& s : solid(body).boundaries) n += s.faces.size();
  return n;
}

double volume_of(const api::BodyHandle& body) {
  const auto report = adapter::check_solid_validity(solid(body));
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  const auto props = adapter::body_mass_properties(body);
  return props ? props->volume : std::nan("");
}

// The names the result's faces carry, each once.
std::vector<std::string> names_of(const api::BodyHandle& body) {
  std::vector<std::string> out;
  const auto& table = solid(body).attributes.faces.attrs;
  const auto it = table.find("name");
  if (it == table.end()) return out;
  for (const auto& [id, value] : it->second.values) out.push_back(std::get<std::string>(value));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(FarHoles, CutsOfAPlateWithManyHoles) {
  const double hole_volume = kPi * kHoleRadius * kHoleRadius * kThickness;
  const double plate_volume = kSide * kSide * kThickness - kHolesPerRow * kHolesPerRow * hole_volume;
  const api::BodyHandle& plate = holed_plate();
  ASSERT_NEAR(volume_of(plate), plate_volume, 1e-6 * plate_volume);
  const std::size_t plate_faces = face_count(plate);
  const std::size_t plate_names = names_of(plate).size();
  ASSERT_EQ(plate_names, plate_faces);

  struct Case {
    std::string what;
    api::BodyHandle tool;
    double removed;
    // Shells of the result; faces the same tool adds to a plate without
    // holes (none: not compared, the tool meets a hole).
    std::size_t shells;
    std::optional<std::size_t> added;
    // Hole faces left out of the run at least.
    std::size_t left_out;
  };
  const double r = kHoleRadius;
  const double counterbore = 3.5;
  const Case cases[] = {
      // Between four holes: all others are left out.
      {"pocket between holes", box({44, 44, 5}, {51, 51, 11}), 7.0 * 7.0 * 5.0, 1,
       face_count(*boolean(box({0, 0, 0}, {kSide, kSide, kThickness}), box({44, 44, 5}, {51, 51, 11}),
                           BooleanOp::Cut)) -
           6,
       100},
      // Over one hole: its wall is cut, the far ones come back.
      {"counterbore over a hole",
       modeling::make_cylinder({hole_at(1), hole_at(1), 7}, {0, 0, 1}, counterbore, 4).value(),
       kPi * (counterbore * counterbore - r * r) * 3.0, 1, std::nullopt, 100},
      // Across the plate between two rows: the top and bottom faces fall
      // into two pieces each, and each hole goes back into its own half.
      {"slot parting the plate", box({-1, 61, -1}, {kSide + 1, 64, kThickness + 1}), kSide * 3.0 * kThickness, 2,
       face_count(*boolean(box({0, 0, 0}, {kSide, kSide, kThickness}),
                           box({-1, 61, -1}, {kSide + 1, 64, kThickness + 1}), BooleanOp::Cut)) -
           6,
       20},
      // Two pockets of one patterned tool, at opposite corners.
      {"two instances of one tool", shells_of({box({3, 3, 5}, {5, 5, 11}), box({117.5, 117.5, 5}, {119.5, 119.5, 11})}),
       2.0 * 2.0 * 2.0 * 5.0, 1,
       face_count(*boolean(box({0, 0, 0}, {kSide, kSide, kThickness}),
                           shells_of({box({3, 3, 5}, {5, 5, 11}), box({117.5, 117.5, 5}, {119.5, 119.5, 11})}),
                           BooleanOp::Cut)) -
           6,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const topology::Solid numbered[] = {solid(plate), solid(c.tool)};
    const auto far = take_far_holes(numbered[0], numbered[1]);
    ASSERT_TRUE(far);
    EXPECT_GE(far->faces.size(), c.left_out);
    const auto cut = boolean(plate, c.tool, BooleanOp::Cut);
    ASSERT_TRUE(cut) << cut.error().message;
    EXPECT_NEAR(volume_of(*cut), plate_volume - c.removed, 1e-6 * plate_volume);
    EXPECT_EQ(solid(*cut).boundaries.size(), c.shells);
    if (c.added) {
      EXPECT_EQ(face_count(*cut), plate_faces + *c.added);
    }
    // Every face of the plate keeps its name (on its pieces where it was
    // cut), those left out of the run too.
    EXPECT_EQ(names_of(*cut), names_of(plate));
  }
}

// The plate with a square pocket of the given depth from its top between
// four holes, and a bore through the pocket's floor cut before it (wider
// than the holes, so that the pocket does not hold the smallest curved loop,
// which stays in the cut).
api::BodyHandle pocketed_plate(double depth) {
  const Point3 c{47.5, 47.5, 0};
  auto bored = boolean(holed_plate(), modeling::make_cylinder({c.x, c.y, -1}, {0, 0, 1}, 2.5, kThickness + 2).value(),
                       BooleanOp::Cut);
  if (!bored) throw std::runtime_error(bored.error().message);
  auto pocketed =
      boolean(*bored, box({c.x - 4.5, c.y - 4.5, kThickness - depth}, {c.x + 4.5, c.y + 4.5, kThickness + 1}),
              BooleanOp::Cut);
  if (!pocketed) throw std::runtime_error(pocketed.error().message);
  return *pocketed;
}

// Every vertex point of the body in face, wire and edge order.
std::vector<Point3> vertex_walk(const api::BodyHandle& body) {
  std::vector<Point3> out;
  for (const topology::Shell& s : solid(body).boundaries) {
    for (const topology::Face& f : s.faces) {
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) out.push_back(e.front().point());
      }
    }
  }
  return out;
}

// A pocket whose floor holds a bore goes out of a far cut whole, bore and
// all, whichever of its loops the walk meets first: the body the cut runs
// on is then the same whatever the pocket's depth, and a cut of the deeper
// pocket's plate after one of the shallower gives the body a cut with
// nothing remembered gives.
TEST(FarHoles, PocketHoldingABoreGoesOutWhole) {
  const api::BodyHandle tool = box({104, 104, 5}, {106, 106, 11});
  std::vector<std::size_t> local_faces;
  for (const double depth : {2.0, 3.0}) {
    SCOPED_TRACE(depth);
    const api::BodyHandle plate = pocketed_plate(depth);
    const auto far = take_far_holes(solid(plate), solid(tool));
    ASSERT_TRUE(far);
    // Nothing of the pocket's floor is left in the body cut.
    for (const topology::Shell& s : far->local.boundaries) {
      for (const topology::Face& f : s.faces) {
        for (const topology::Wire& w : f.boundaries) {
          for (const topology::Edge& e : w.edges) EXPECT_NE(e.front().point().z, kThickness - depth);
        }
      }
    }
    local_faces.push_back(face_count(api::BodyHandle::make<topology::SolidBody>(far->local)));
  }
  EXPECT_EQ(local_faces[0], local_faces[1]);

  const api::BodyHandle shallow = pocketed_plate(2.0);
  const api::BodyHandle deep = pocketed_plate(3.0);
  ASSERT_TRUE(boolean(shallow, tool, BooleanOp::Cut));
  const auto after_shallow = boolean(deep, tool, BooleanOp::Cut);
  ASSERT_TRUE(after_shallow) << after_shallow.error().message;
  meshing::forget_face_meshes();
  const auto fresh = boolean(deep, tool, BooleanOp::Cut);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(face_count(*after_shallow), face_count(*fresh));
  EXPECT_EQ(vertex_walk(*after_shallow), vertex_walk(*fresh));
  EXPECT_EQ(names_of(*after_shallow), names_of(*fresh));
  EXPECT_EQ(volume_of(*after_shallow), volume_of(*fresh));
  const double removed = 2.0 * 2.0 * (kThickness - 5.0);
  EXPECT_NEAR(volume_of(*fresh), volume_of(deep) - removed, 1e-6 * volume_of(deep));
}

// A ring of pins about a round pocket between four holes: the boxes of the
// pins off the axes meet the pocket's square box, but every pin stands
// clear of its round wall by more than the reach, so the pocket goes out of
// the run and comes back as it was.
TEST(FarHoles, RingAboutARoundPocketLeavesThePocketOut) {
  const Point3 c{47.5, 47.5, 0};
  constexpr double kPocketRadius = 4.0;
  constexpr double kPocketDepth = 3.0;
  constexpr double kRingRadius = 7.0;
  constexpr double kPinRadius = 0.8;
  constexpr int kPins = 8;
  const double floor = kThickness - kPocketDepth;
  const auto pocketed = boolean(
      holed_plate(),
      modeling::make_cylinder({c.x, c.y, floor}, {0, 0, 1}, kPocketRadius, kPocketDepth + 1).value(),
      BooleanOp::Cut);
  ASSERT_TRUE(pocketed) << pocketed.error().message;
  std::vector<api::BodyHandle> pins;
  for (int k = 0; k < kPins; ++k) {
    const double a = 2.0 * kPi * k / kPins;
    pins.push_back(modeling::make_cylinder({c.x + kRingRadius * std::cos(a), c.y + kRingRadius * std::sin(a), -1},
                                           {0, 0, 1}, kPinRadius, kThickness + 2)
                       .value());
  }
  const api::BodyHandle ring = shells_of(pins);

  const auto far = take_far_holes(solid(*pocketed), solid(ring));
  ASSERT_TRUE(far);
  for (const topology::Shell& s : far->local.boundaries) {
    for (const topology::Face& f : s.faces) {
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) EXPECT_NE(e.front().point().z, floor);
      }
    }
  }

  const auto cut = boolean(*pocketed, ring, BooleanOp::Cut);
  ASSERT_TRUE(cut) << cut.error().message;
  const double pins_volume = kPins * kPi * kPinRadius * kPinRadius * kThickness;
  EXPECT_NEAR(volume_of(*cut), volume_of(*pocketed) - pins_volume, 1e-6 * volume_of(*pocketed));
  EXPECT_EQ(face_count(*cut), face_count(*pocketed) + face_count(ring) - 2 * kPins);
  EXPECT_EQ(names_of(*cut), names_of(*pocketed));
}

// Bodies the cut takes whole: a small body, a tool that reaches every hole,
// a tool whose box its samples cannot bound (a ball).
TEST(FarHoles, NothingLeftOut) {
  const api::BodyHandle& plate = holed_plate();
  struct Case {
    std::string what;
    api::BodyHandle body;
    api::BodyHandle tool;
  };
  const Case cases[] = {
      {"small body", box({0, 0, 0}, {10, 10, 10}), box({2, 2, 5}, {4, 4, 11})},
      {"tool over the whole plate", plate, box({-1, -1, 8}, {kSide + 1, kSide + 1, 11})},
      {"ball", plate, modeling::make_sphere({50, 50, 10}, 3).value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(take_far_holes(solid(c.body), solid(c.tool)));
  }
}

// The plate's edge curve cells keep the boxes each cut measures, and the
// next cut reads them there: that cut is the cut of a copy of the plate with
// cells of its own, measured anew with every memo forgotten (faces, vertex
// walk, volume and box, bit for bit).
TEST(FarHoles, BoxesKeptInTheCellsGiveTheFreshCut) {
  const api::BodyHandle& plate = holed_plate();
  const auto pocket = [] { return box({44, 44, 5}, {51, 51, 11}); };
  ASSERT_TRUE(take_far_holes(solid(plate), solid(pocket())));
  ASSERT_TRUE(boolean(plate, box({14, 14, 5}, {21, 21, 11}), BooleanOp::Cut));
  const auto kept = boolean(plate, pocket(), BooleanOp::Cut);
  ASSERT_TRUE(kept) << kept.error().message;

  topology::ElementCopy copy;
  std::vector<topology::Shell> shells;
  for (const topology::Shell& s : solid(plate).boundaries) {
    topology::Shell& out = shells.emplace_back();
    for (const topology::Face& f : s.faces) out.faces.push_back(copy.face(f));
  }
  const api::BodyHandle fresh = api::BodyHandle::make<topology::SolidBody>(topology::Solid::make(std::move(shells)));
  meshing::forget_face_meshes();
  const auto anew = boolean(fresh, pocket(), BooleanOp::Cut);
  ASSERT_TRUE(anew) << anew.error().message;

  EXPECT_EQ(face_count(*kept), face_count(*anew));
  EXPECT_EQ(vertex_walk(*kept), vertex_walk(*anew));
  EXPECT_EQ(volume_of(*kept), volume_of(*anew));
  const double hole_volume = kPi * kHoleRadius * kHoleRadius * kThickness;
  const double plate_volume = kSide * kSide * kThickness - kHolesPerRow * kHolesPerRow * hole_volume;
  EXPECT_NEAR(volume_of(*kept), plate_volume - 7.0 * 7.0 * 5.0, 1e-6 * plate_volume);
}

// A plate copied with cells of its own (its faces' ids kept): no memo of
// any kind knows it.
api::BodyHandle fresh_copy(const api::BodyHandle& body) {
  topology::ElementCopy copy;
  std::vector<topology::Shell> shells;
  for (const topology::Shell& s : solid(body).boundaries) {
    topology::Shell& out = shells.emplace_back();
    for (const topology::Face& f : s.faces) {
      out.faces.push_back(copy.face(f));
      out.faces.back().id = f.id;
    }
  }
  topology::Solid out = topology::Solid::make(std::move(shells));
  out.attributes = solid(body).attributes;
  out.id_allocator = solid(body).id_allocator;
  return api::BodyHandle::make<topology::SolidBody>(std::move(out));
}

void expect_same_measures(const FarHoleMeasures::Face& a, const FarHoleMeasures::Face& b) {
  if (a.box && b.box) {
    ASSERT_EQ(a.box->has_value(), b.box->has_value());
    if (*a.box) {
      EXPECT_EQ((*a.box)->min, (*b.box)->min);
      EXPECT_EQ((*a.box)->max, (*b.box)->max);
    }
  }
  ASSERT_EQ(a.wires.size(), b.wires.size());
  for (std::size_t w = 0; w < a.wires.size(); ++w) {
    if (a.wires[w].extent && b.wires[w].extent) {
      EXPECT_EQ(*a.wires[w].extent, *b.wires[w].extent);
    }
    if (a.wires[w].box && b.wires[w].box && *a.wires[w].box && *b.wires[w].box) {
      EXPECT_EQ((*a.wires[w].box)->min, (*b.wires[w].box)->min);
      EXPECT_EQ((*a.wires[w].box)->max, (*b.wires[w].box)->max);
    }
  }
}

// A cut that leaves far holes out keeps, in its result's memo, what it
// measured of the faces and loops it put back, one record per face and wire
// of the result. The next cut of the result reads it there and leaves out
// the same faces, measured the same, as a cut of a copy of the result that
// measures everything anew; and its result is that cut's, bit for bit. A
// record that does not fit the body is not read.
TEST(FarHoles, MeasuresCarriedToTheResultGiveTheFreshCut) {
  const api::BodyHandle& plate = holed_plate();
  // The plate's face digests taken (as its box does), so that the cut seeds
  // its result's with those of the faces it puts back.
  const auto plate_digests = meshing::solid_face_digests(solid(plate), topology::solid_memo_of(plate));
  ASSERT_TRUE(plate_digests);
  {
    std::size_t n = 0;
    for (const topology::Shell& s : solid(plate).boundaries) {
      for (const topology::Face& f : s.faces) (void)plate_digests->of(n++, f);
    }
  }
  const auto first = boolean(plate, box({14, 14, 5}, {21, 21, 11}), BooleanOp::Cut);
  ASSERT_TRUE(first) << first.error().message;
  const topology::SolidMemo* memo = topology::solid_memo_of(*first);
  ASSERT_NE(memo, nullptr);
  // Each digest seeded is the digest of the result's face at its place.
  const auto seeded = meshing::kept_face_digests(memo);
  ASSERT_TRUE(seeded);
  {
    std::size_t n = 0;
    std::size_t known = 0;
    for (const topology::Shell& s : solid(*first).boundaries) {
      for (const topology::Face& f : s.faces) {
        if (const auto digest = seeded->known(n)) {
          ++known;
          EXPECT_EQ(*digest, meshing::face_content_digest(f)) << "face " << n;
        }
        ++n;
      }
    }
    EXPECT_GE(known, 60u);
  }
  const auto carried = memo->find<FarHoleMeasures>(topology::SolidMemo::Slot::FarHoleMeasures);
  ASSERT_TRUE(carried);
  std::vector<std::size_t> wires;
  for (const topology::Shell& s : solid(*first).boundaries) {
    for (const topology::Face& f : s.faces) wires.push_back(f.boundaries.size());
  }
  ASSERT_EQ(carried->faces.size(), wires.size());
  std::size_t boxed = 0;
  for (std::size_t n = 0; n < wires.size(); ++n) {
    EXPECT_EQ(carried->faces[n].wires.size(), wires[n]);
    if (carried->faces[n].box) ++boxed;
  }
  // The holes' walls went out of the run and came back boxed.
  EXPECT_GE(boxed, 60u);

  const auto pocket = [] { return box({44, 44, 5}, {51, 51, 11}); };
  const api::BodyHandle copy = fresh_copy(*first);
  meshing::forget_face_meshes();
  const auto read = take_far_holes(solid(*first), solid(pocket()), memo);
  const auto anew = take_far_holes(solid(copy), solid(pocket()));
  ASSERT_TRUE(read);
  ASSERT_TRUE(anew);
  ASSERT_EQ(read->faces.size(), anew->faces.size());
  EXPECT_EQ(read->order, anew->order);
  for (std::size_t k = 0; k < read->faces.size(); ++k) {
    EXPECT_EQ(read->faces[k].face.id, anew->faces[k].face.id);
    expect_same_measures(read->faces[k].measures, anew->faces[k].measures);
  }
  ASSERT_EQ(read->owners.size(), anew->owners.size());
  for (std::size_t o = 0; o < read->owners.size(); ++o) {
    EXPECT_EQ(read->owners[o].taken, anew->owners[o].taken);
  }

  const auto kept = boolean(*first, pocket(), BooleanOp::Cut);
  ASSERT_TRUE(kept) << kept.error().message;
  meshing::forget_face_meshes();
  const auto fresh = boolean(copy, pocket(), BooleanOp::Cut);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(face_count(*kept), face_count(*fresh));
  EXPECT_EQ(vertex_walk(*kept), vertex_walk(*fresh));
  EXPECT_EQ(names_of(*kept), names_of(*fresh));
  EXPECT_EQ(volume_of(*kept), volume_of(*fresh));
  const double hole_volume = kPi * kHoleRadius * kHoleRadius * kThickness;
  const double plate_volume = kSide * kSide * kThickness - kHolesPerRow * kHolesPerRow * hole_volume;
  EXPECT_NEAR(volume_of(*kept), plate_volume - 2.0 * 7.0 * 7.0 * 5.0, 1e-6 * plate_volume);

  // A record of another body's faces is left unread.
  const api::BodyHandle other = fresh_copy(*first);
  const topology::SolidMemo* other_memo = topology::solid_memo_of(other);
  ASSERT_NE(other_memo, nullptr);
  (void)other_memo->get<FarHoleMeasures>(topology::SolidMemo::Slot::FarHoleMeasures, [] {
    FarHoleMeasures wrong;
    wrong.faces.resize(3);
    return wrong;
  });
  const auto unread = take_far_holes(solid(other), solid(pocket()), other_memo);
  ASSERT_TRUE(unread);
  ASSERT_EQ(unread->faces.size(), anew->faces.size());
  for (std::size_t k = 0; k < unread->faces.size(); ++k) {
    expect_same_measures(unread->faces[k].measures, anew->faces[k].measures);
  }
}

// The walks a cut kept for the loops it put back answer the next cut's
// walks from those loops only while their faces and loops stay clear of its
// tool: with tools far from every hole, across a hole whose walk was kept
// and across several, the next cut leaves out what a cut of a fresh copy
// (which walks everything anew) leaves out.
TEST(FarHoles, WalksKeptAnswerOnlyWalksClearOfTheTool) {
  const api::BodyHandle& plate = holed_plate();
  const auto first = boolean(plate, box({14, 14, 5}, {21, 21, 11}), BooleanOp::Cut);
  ASSERT_TRUE(first) << first.error().message;
  const topology::SolidMemo* memo = topology::solid_memo_of(*first);
  ASSERT_NE(memo, nullptr);
  const auto carried = memo->find<FarHoleMeasures>(topology::SolidMemo::Slot::FarHoleMeasures);
  ASSERT_TRUE(carried);
  // A walk for each hole put back, from a loop that points to it, each
  // taking the hole's wall.
  EXPECT_GE(carried->walks.size(), 60u);
  for (std::size_t k = 0; k < carried->walks.size(); ++k) {
    const FarHoleMeasures::Walk& walk = carried->walks[k];
    ASSERT_LT(walk.start.first, carried->faces.size());
    ASSERT_LT(walk.start.second, carried->faces[walk.start.first].wires.size());
    EXPECT_EQ(carried->faces[walk.start.first].wires[walk.start.second].walk, k);
    EXPECT_FALSE(walk.faces.empty());
    EXPECT_TRUE(std::is_sorted(walk.faces.begin(), walk.faces.end()));
    EXPECT_TRUE(std::is_sorted(walk.loops.begin(), walk.loops.end()));
  }
  const api::BodyHandle copy = fresh_copy(*first);
  struct Case {
    const char* what;
    Point3 lo, hi;
  };
  const Case cases[] = {
      {"a pocket between holes", {44, 44, 5}, {51, 51, 11}},
      {"a slot across the hole at (55, 55)", {52, 54, 5}, {58, 56, 11}},
      {"a pocket across four holes", {68, 68, 5}, {87, 87, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const api::BodyHandle tool = box(c.lo, c.hi);
    const auto read = take_far_holes(solid(*first), solid(tool), memo);
    const auto anew = take_far_holes(solid(copy), solid(tool));
    ASSERT_TRUE(read);
    ASSERT_TRUE(anew);
    ASSERT_EQ(read->faces.size(), anew->faces.size());
    for (std::size_t k = 0; k < read->faces.size(); ++k) EXPECT_EQ(read->faces[k].face.id, anew->faces[k].face.id);
    ASSERT_EQ(read->owners.size(), anew->owners.size());
    for (std::size_t o = 0; o < read->owners.size(); ++o) EXPECT_EQ(read->owners[o].taken, anew->owners[o].taken);
    ASSERT_EQ(read->walks.size(), anew->walks.size());
  }
}

}  // namespace far_holes_cases
}  // namespace
}  // namespace lv::boolean
