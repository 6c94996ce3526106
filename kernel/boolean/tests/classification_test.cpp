#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/classification.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

constexpr double kTol = 0.01;

std::vector<BooleanFace> box_faces(Point3 a, Point3 b) {
  return boolean_faces(test::faces_of(*modeling::make_box(a, b)));
}

FacesClassification record_of(const std::vector<BooleanFace>& faces, const std::vector<FaceStatus>& status) {
  FacesClassification r;
  r.faces = faces;
  for (std::size_t f = 0; f < faces.size(); ++f) r.status[faces[f].identity()] = status.at(f);
  return r;
}

std::vector<FaceId> ids(const std::vector<BooleanFace>& faces) {
  std::vector<FaceId> out;
  for (const auto& f : faces) out.push_back(f.identity());
  return out;
}

TEST(SplitByStatus, ListsInOrder) {
  const auto faces = box_faces({0, 0, 0}, {1, 1, 1});
  const auto r = record_of(faces, {FaceStatus::And, FaceStatus::Undecided, static_cast<FaceStatus>(7),
                                   FaceStatus::Or, FaceStatus::And, FaceStatus::Undecided});
  const StatusSplit s = split_by_status(r);
  EXPECT_EQ(ids(s.and_faces), (std::vector<FaceId>{faces[0].identity(), faces[4].identity()}));
  EXPECT_EQ(ids(s.or_faces), (std::vector<FaceId>{faces[2].identity(), faces[3].identity()}));
  EXPECT_EQ(ids(s.undecided), (std::vector<FaceId>{faces[1].identity(), faces[5].identity()}));
  const StatusSplit none = split_by_status(FacesClassification{});
  EXPECT_TRUE(none.and_faces.empty() && none.or_faces.empty() && none.undecided.empty());
  FacesClassification broken = r;
  broken.status.erase(faces[3].identity());
  EXPECT_EQ(test::fault_text([&] { (void)split_by_status(broken); }), "face without status");
  EXPECT_EQ(test::fault_text([&] { classify_components(broken); }), "face without status");
}

TEST(TakeKnownFaces, OwnStatusThenParentOneStep) {
  const auto faces = box_faces({0, 0, 0}, {1, 1, 1});
  auto r = record_of(faces, std::vector<FaceStatus>(6, FaceStatus::Undecided));
  // Face 1's parent is face 0's id; face 2's parent is face 1 (whose own
  // parent would be a grandparent); face 3 has both its own and a parent's.
  const FaceId p0 = faces[0].identity();
  r.parents[faces[1].identity()] = p0;
  r.parents[faces[2].identity()] = faces[1].identity();
  r.parents[faces[3].identity()] = p0;
  KnownStatusMap known;
  set_face_status(known, p0, 1);
  set_face_status(known, faces[3].identity(), 0);
  set_face_status(known, faces[3].identity(), 5);
  const auto taken = take_known_faces(r, known);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].first.identity(), faces[0].identity());
  EXPECT_EQ(taken[0].second, 1);
  EXPECT_EQ(taken[1].first.identity(), faces[1].identity());
  EXPECT_EQ(taken[1].second, 1);
  EXPECT_EQ(taken[2].first.identity(), faces[3].identity());
  EXPECT_EQ(taken[2].second, 5);
  EXPECT_EQ(ids(r.faces), (std::vector<FaceId>{faces[2].identity(), faces[4].identity(), faces[5].identity()}));
  EXPECT_EQ(r.status.size(), 3u);
  EXPECT_FALSE(r.status.contains(faces[1].identity()));
  EXPECT_TRUE(r.status.contains(faces[2].identity()));
}

TEST(ClassifyComponents, ByTheFrontBoundaryEdge) {
  const auto faces = box_faces({0, 0, 0}, {10, 10, 10});
  using S = FaceStatus;
  const S u = S::Undecided;
  struct Case {
    const char* name;
    std::vector<S> in;
  };
  const Case cases[] = {
      {"closed component stays", {u, u, u, u, u, u}},
      {"bottom and top inside", {S::And, u, u, u, u, S::And}},
      {"bottom and top outside", {S::Or, u, u, u, u, S::Or}},
      {"touching both", {S::And, u, u, u, u, S::Or}},
      {"nothing undecided", {S::And, S::Or, S::Or, S::Or, S::Or, S::And}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = record_of(faces, k.in);
    classify_components(r);
    // The sides' boundary: the bottom ring and the top ring; the first wire
    // starts with the first boundary edge of face 1 (y = 0) in its walk.
    std::optional<S> side;
    if (k.in[0] != u) {
      const auto walk = oriented_boundaries(faces[1]);
      for (const auto& e : walk[0].edges) {
        const double z = e.front().point().z;
        if (z == e.back().point().z) {
          side = z == 0.0 ? k.in[0] : k.in[5];
          break;
        }
      }
    }
    for (std::size_t f = 0; f < 6; ++f) {
      const S expected = (k.in[f] != u || !side) ? k.in[f] : *side;
      EXPECT_EQ(r.status.at(faces[f].identity()), expected) << "face " << f;
    }
  }
}

// classify_components as the plain path does it: the and/or edge sets and
// each group's deciding edge read from the chained boundary wires.
void classify_components_by_wires(FacesClassification& record, const EdgeOnOther& on_other) {
  const StatusSplit split = split_by_status(record);
  if (split.undecided.empty()) return;
  const auto edge_set = [](const std::vector<GeometricWire>& wires) {
    std::unordered_set<const void*> out;
    for (const GeometricWire& w : wires) {
      for (const GeometricEdge& e : w.edges) out.insert(e.identity());
    }
    return out;
  };
  const auto and_edges = edge_set(shell_boundary_wires(split.and_faces));
  const auto or_edges = edge_set(shell_boundary_wires(split.or_faces));
  std::unordered_map<const void*, bool> asked;
  const auto free_edge = [&](const GeometricEdge& e) {
    if (!on_other) return true;
    const auto [it, fresh] = asked.try_emplace(e.identity(), false);
    if (fresh) it->second = !on_other(e);
    return it->second;
  };
  // The groups: undecided faces sharing free edges (the same walk as
  // classify_components, whose groups this test does not question).
  std::unordered_map<const void*, std::vector<std::size_t>> by_edge;
  for (std::size_t f = 0; f < split.undecided.size(); ++f) {
    for (const GeometricWire& w : split.undecided[f].boundaries) {
      for (const GeometricEdge& e : w.edges) {
        if (free_edge(e)) by_edge[e.identity()].push_back(f);
      }
    }
  }
  std::vector<bool> seen(split.undecided.size(), false);
  for (std::size_t start = 0; start < split.undecided.size(); ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    std::vector<std::size_t> group{start};
    for (std::size_t k = 0; k < group.size(); ++k) {
      for (const GeometricWire& w : split.undecided[group[k]].boundaries) {
        for (const GeometricEdge& e : w.edges) {
          for (const std::size_t g : by_edge[e.identity()]) {
            if (!seen[g]) {
              seen[g] = true;
              group.push_back(g);
            }
          }
        }
      }
    }
    std::sort(group.begin(), group.end());
    std::vector<BooleanFace> faces;
    for (const std::size_t f : group) faces.push_back(split.undecided[f]);
    const GeometricEdge* deciding = nullptr;
    const std::vector<GeometricWire> wires = shell_boundary_wires(faces);
    for (const GeometricWire& w : wires) {
      for (const GeometricEdge& e : w.edges) {
        if (!deciding && free_edge(e)) deciding = &e;
      }
    }
    if (!deciding) continue;
    const void* front = deciding->identity();
    FaceStatus status = FaceStatus::Undecided;
    if (and_edges.contains(front)) {
      status = FaceStatus::And;
    } else if (or_edges.contains(front)) {
      status = FaceStatus::Or;
    } else {
      continue;
    }
    for (const BooleanFace& f : faces) record.status[f.identity()] = status;
  }
}

// Statuses and the questions asked of the other operand (which edge, in
// which direction, in which order) as on the plain path: faces of boxes
// with and without holes, some reversed, seeded statuses, and answers that
// depend on the edge's direction.
TEST(ClassifyComponents, SameStatusesAndQuestionsAsByTheBoundaryWires) {
  const api::BodyHandle plate = test::box({0, 0, 0}, {10, 10, 2});
  const api::BodyHandle one_hole =
      *boolean(plate, *modeling::make_cylinder({3, 3, -1}, {0, 0, 1}, 1.0, 4.0), BooleanOp::Cut);
  const api::BodyHandle two_holes =
      *boolean(one_hole, *modeling::make_cylinder({7, 6, -1}, {0, 0, 1}, 1.5, 4.0), BooleanOp::Cut);
  // The edge asked about and its front vertex.
  using Asked = std::pair<const void*, const void*>;
  struct Answer {
    const char* name;
    std::function<bool(const GeometricEdge&)> on_other;
  };
  const Answer answers[] = {
      {"none on the other", [](const GeometricEdge&) { return false; }},
      {"rising edges on the other",
       [](const GeometricEdge& e) { return e.front().point().z < e.back().point().z; }},
      {"edges leaving x = 0 side",
       [](const GeometricEdge& e) { return e.front().point().x < e.back().point().x; }},
      {"closed edges on the other", [](const GeometricEdge& e) { return e.front().same(e.back()); }},
      {"every edge on the other", [](const GeometricEdge&) { return true; }},
  };
  int decided = 0;
  for (const api::BodyHandle* body : {&plate, &one_hole, &two_holes}) {
    const std::vector<BooleanFace> base = boolean_faces(test::faces_of(*body));
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      std::mt19937 rng(seed);
      std::vector<BooleanFace> faces = base;
      for (BooleanFace& f : faces) {
        if (rng() % 3 == 0) f.orientation = !f.orientation;
      }
      std::vector<FaceStatus> statuses;
      for (std::size_t f = 0; f < faces.size(); ++f) {
        const unsigned r = rng() % 5;
        statuses.push_back(r < 3 ? FaceStatus::Undecided : r == 3 ? FaceStatus::And : FaceStatus::Or);
      }
      // A decided face listed twice: its edges are used twice, so they lie
      // on no boundary of the decided faces.
      if (seed % 2 == 0) {
        for (std::size_t f = 0; f < faces.size(); ++f) {
          if (statuses[f] == FaceStatus::Undecided) continue;
          faces.push_back(faces[f]);
          statuses.push_back(statuses[f]);
          break;
        }
      }
      for (const Answer& answer : answers) {
        SCOPED_TRACE(testing::Message() << "faces=" << faces.size() << " seed=" << seed << " " << answer.name);
        std::vector<Asked> asked_plain;
        std::vector<Asked> asked_new;
        const auto logged = [&](std::vector<Asked>& log) {
          return [&log, &answer](const GeometricEdge& e) {
            log.push_back({e.identity(), e.front().identity()});
            return answer.on_other(e);
          };
        };
        FacesClassification plain = record_of(faces, statuses);
        FacesClassification fast = record_of(faces, statuses);
        classify_components_by_wires(plain, logged(asked_plain));
        classify_components(fast, logged(asked_new));
        EXPECT_EQ(asked_new, asked_plain);
        for (const BooleanFace& f : faces) {
          EXPECT_EQ(fast.status.at(f.identity()), plain.status.at(f.identity()));
          decided += plain.status.at(f.identity()) != FaceStatus::Undecided ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(decided, 0);
}

// A side edge lying on the other operand's surface may cross its boundary:
// the box's sides (undecided) take the status of the ring they can reach.
TEST(ClassifyComponents, EdgesOnTheOtherOperandNeitherJoinNorDecide) {
  const auto faces = box_faces({0, 0, 0}, {10, 10, 10});
  using S = FaceStatus;
  const S u = S::Undecided;
  const auto ring = [](double z) {
    return [z](const GeometricEdge& e) { return e.front().point().z == z && e.back().point().z == z; };
  };
  struct Case {
    const char* name;
    EdgeOnOther on_other;
    S sides;
  };
  const Case cases[] = {
      {"bottom ring on the other", ring(0), S::Or},
      {"top ring on the other", ring(10), S::And},
      {"every edge on the other", [](const GeometricEdge&) { return true; }, u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = record_of(faces, {S::And, u, u, u, u, S::Or});
    classify_components(r, c.on_other);
    for (std::size_t f = 1; f < 5; ++f) EXPECT_EQ(r.status.at(faces[f].identity()), c.sides) << "face " << f;
  }
}

TEST(MeshIsInverted, SignOfTheVolume) {
  const auto kernel = test::faces_of(*modeling::make_box({0, 0, 0}, {1, 1, 1}));
  auto meshed = test::meshed(kernel, kTol);
  EXPECT_FALSE(mesh_is_inverted(meshed));
  for (auto& m : meshed) m.orientation = !m.orientation;
  EXPECT_TRUE(mesh_is_inverted(meshed));
  EXPECT_FALSE(mesh_is_inverted({}));
}

struct FaceBounds {
  Point3 lo;
  Point3 hi;
};

// A face's triangles, and their box (corners that are not numbers left out).
std::vector<std::array<Point3, 3>> face_triangles(const MeshedFace& f, FaceBounds& box) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<std::array<Point3, 3>> triangles;
  f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
    if (!m) return;
    for (const mesh::MeshTriangle& t : mesh::mesh_triangles(*m)) {
      triangles.push_back({m->positions.at(t[0].pos), m->positions.at(t[1].pos), m->positions.at(t[2].pos)});
    }
  });
  box = {{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const auto& t : triangles) {
    for (const Point3& q : t) {
      box.lo = {std::min(box.lo.x, q.x), std::min(box.lo.y, q.y), std::min(box.lo.z, q.z)};
      box.hi = {std::max(box.hi.x, q.x), std::max(box.hi.y, q.y), std::max(box.hi.z, q.z)};
    }
  }
  return triangles;
}

// Every face tried in turn: the box test, then each triangle's closest
// point.
bool near_by_every_face(std::span<const MeshedFace> faces, double reach, Point3 p) {
  for (const MeshedFace& f : faces) {
    if (!f.mesh) continue;
    FaceBounds b;
    const auto triangles = face_triangles(f, b);
    if (p.x < b.lo.x - reach || p.x > b.hi.x + reach || p.y < b.lo.y - reach || p.y > b.hi.y + reach ||
        p.z < b.lo.z - reach || p.z > b.hi.z + reach) {
      continue;
    }
    for (const auto& [a, b, c] : triangles) {
      if (core::distance(p, adapter::closest_point_on_triangle(p, a, b, c)) <= reach) return true;
    }
  }
  return false;
}

mesh::StandardVertex corner(std::uint32_t pos) { return {pos, std::nullopt, std::nullopt}; }

// A soup of small face meshes over a 40 x 40 x 4 region (triangles, quads
// and polygons), with faces that have no mesh, an empty mesh, a mesh
// without faces, and positions that are not finite.
std::vector<MeshedFace> face_soup(std::mt19937& rng) {
  std::uniform_real_distribution<double> across(0.0, 40.0);
  std::uniform_real_distribution<double> height(0.0, 4.0);
  std::uniform_real_distribution<double> size(0.05, 3.0);
  std::vector<MeshedFace> out;
  for (int f = 0; f < 60; ++f) {
    mesh::IndexedMesh m;
    const Point3 base{across(rng), across(rng), height(rng)};
    const double s = size(rng);
    std::uniform_real_distribution<double> offset(-s, s);
    for (int k = 0; k < 8; ++k) m.positions.push_back({base.x + offset(rng), base.y + offset(rng), base.z + offset(rng)});
    m.triangles.push_back({corner(0), corner(1), corner(2)});
    if (f % 3 == 0) m.quads.push_back({corner(3), corner(4), corner(5), corner(6)});
    if (f % 4 == 0) m.polygons.push_back({corner(7), corner(0), corner(2), corner(4), corner(5)});
    // A flat triangle and one with two corners in one place.
    if (f % 5 == 0) m.triangles.push_back({corner(0), corner(1), corner(1)});
    if (f % 7 == 0) {
      m.positions.push_back(m.positions[0] + (m.positions[1] - m.positions[0]) * 0.5);
      m.triangles.push_back({corner(0), corner(1), corner(8)});
    }
    // A position no corner names, far from every face.
    if (f % 6 == 1) m.positions.push_back({-50, 90, -7});
    if (f % 11 == 3) {
      // Quads or a polygon only.
      m.triangles.clear();
      if (m.quads.empty() && m.polygons.empty()) m.quads.push_back({corner(3), corner(4), corner(5), corner(6)});
    }
    out.push_back({{}, f % 2 == 0, std::make_shared<mesh::MeshSlot>(std::move(m))});
  }
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // A face of many triangles across the region (a plate's face around its
  // holes), its triangles under a box tree: a rippled grid with one corner
  // that is not a number and one at infinity.
  mesh::IndexedMesh sheet;
  constexpr std::uint32_t kCells = 12;
  std::uniform_real_distribution<double> ripple(0.0, 2.0);
  for (std::uint32_t j = 0; j <= kCells; ++j) {
    for (std::uint32_t i = 0; i <= kCells; ++i) sheet.positions.push_back({i * 3.3, j * 3.3, 1.0 + ripple(rng)});
  }
  sheet.positions[20].z = nan;
  sheet.positions[100].x = inf;
  for (std::uint32_t j = 0; j < kCells; ++j) {
    for (std::uint32_t i = 0; i < kCells; ++i) {
      const std::uint32_t k = j * (kCells + 1) + i;
      sheet.triangles.push_back({corner(k), corner(k + 1), corner(k + kCells + 2)});
      sheet.triangles.push_back({corner(k), corner(k + kCells + 2), corner(k + kCells + 1)});
    }
  }
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>(std::move(sheet))});
  out.push_back({{}, true, nullptr});
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>()});
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>(mesh::IndexedMesh{{{1, 1, 1}}, {}, {}, {}, {}, {}})});
  // Corners that are not numbers (left out of the box, here all of them
  // for one triangle), and one at infinity.
  mesh::IndexedMesh odd;
  odd.positions = {{nan, nan, nan}, {nan, 5, 1}, {6, nan, 1}, {20, 20, 2}, {inf, 20, 2}, {21, 21, 2}};
  odd.triangles = {{corner(0), corner(0), corner(0)}};
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>(odd)});
  odd.triangles = {{corner(1), corner(2), corner(3)}};
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>(odd)});
  odd.triangles = {{corner(3), corner(4), corner(5)}};
  out.push_back({{}, true, std::make_shared<mesh::MeshSlot>(odd)});
  return out;
}

// The points asked about: random ones, points at and just beyond the reach
// of each corner and of each face's box along each axis, and points that
// are not numbers.
std::vector<Point3> probe_points(std::span<const MeshedFace> faces, double reach, std::mt19937& rng) {
  std::uniform_real_distribution<double> across(-2.0, 42.0);
  std::uniform_real_distribution<double> height(-2.0, 6.0);
  std::vector<Point3> out;
  for (int k = 0; k < 400; ++k) out.push_back({across(rng), across(rng), height(rng)});
  for (const MeshedFace& f : faces) {
    if (!f.mesh) continue;
    FaceBounds b;
    const auto triangles = face_triangles(f, b);
    if (triangles.empty()) continue;
    // At the reach and just beyond it from each corner: hits and misses at
    // the faces' boxes.
    for (const auto& t : triangles) {
      for (const Point3& q : t) {
        for (const double w : {reach, -reach, std::nextafter(reach, 2 * reach + 1)}) {
          out.push_back({q.x + w, q.y, q.z});
          out.push_back({q.x, q.y + w, q.z});
          out.push_back({q.x, q.y, q.z + w});
        }
      }
    }
    const Point3 mid = b.lo + (b.hi - b.lo) * 0.5;
    for (const double w : {reach, std::nextafter(reach, 2 * reach + 1)}) {
      out.push_back({b.hi.x + w, mid.y, mid.z});
      out.push_back({b.lo.x - w, mid.y, mid.z});
      out.push_back({mid.x, b.hi.y + w, mid.z});
      out.push_back({mid.x, b.lo.y - w, mid.z});
      out.push_back({mid.x, mid.y, b.hi.z + w});
      out.push_back({mid.x, mid.y, b.lo.z - w});
    }
  }
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  out.push_back({nan, 10, 1});
  out.push_back({nan, nan, nan});
  return out;
}

TEST(NearFaceMeshes, SameAnswersAsTryingEveryFace) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    for (const double reach : {0.0, 0.02, 0.5, 4.0}) {
      SCOPED_TRACE(testing::Message() << "seed=" << seed << " reach=" << reach);
      std::mt19937 rng(seed);
      const std::vector<MeshedFace> faces = face_soup(rng);
      // One instance answers every point, as one classification asks it.
      NearFaceMeshes near(faces, reach);
      int hits = 0;
      for (const Point3& p : probe_points(faces, reach, rng)) {
        const bool expected = near_by_every_face(faces, reach, p);
        hits += expected ? 1 : 0;
        EXPECT_EQ(near.near(p), expected) << p.x << " " << p.y << " " << p.z;
      }
      EXPECT_GT(hits, 0);
    }
  }
  // A face subset of one and none.
  std::mt19937 rng(4);
  const std::vector<MeshedFace> faces = face_soup(rng);
  const std::span<const MeshedFace> first_face = std::span<const MeshedFace>(faces).first(1);
  NearFaceMeshes one{first_face, 0.1};
  NearFaceMeshes none{{}, 0.1};
  for (const Point3& p : probe_points(faces, 0.1, rng)) {
    EXPECT_EQ(one.near(p), near_by_every_face(first_face, 0.1, p));
    EXPECT_FALSE(none.near(p));
  }
}

// A broken mesh faults on the first point asked about, however far it is
// from every face, as walking every triangle faults: on the first corner
// beyond the positions in the walk's order, or first on a polygon of fewer
// than three corners.
TEST(NearFaceMeshes, BrokenMeshesFaultAsTheWalkDoes) {
  using mesh::IndexedMesh;
  const std::vector<Point3> two{{0, 0, 0}, {1, 0, 0}};
  const auto c = [](std::uint32_t i) { return corner(i); };
  struct Case {
    const char* name;
    IndexedMesh mesh;
  };
  const Case cases[] = {
      {"triangle", {two, {}, {}, {{c(0), c(1), c(2)}}, {}, {}}},
      {"quad, second corner first", {two, {}, {}, {{c(0), c(1), c(0)}}, {{c(0), c(7), c(1), c(9)}}, {}}},
      {"polygon", {two, {}, {}, {}, {}, {{c(0), c(1), c(0), c(5), c(4)}}}},
      {"short polygon first", {two, {}, {}, {{c(0), c(1), c(3)}}, {}, {{c(0), c(1)}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::mt19937 rng(5);
    std::vector<MeshedFace> faces = face_soup(rng);
    faces.push_back({{}, true, std::make_shared<mesh::MeshSlot>(k.mesh)});
    const auto text = [](const auto& run) -> std::string {
      try {
        run();
      } catch (const std::exception& e) {
        return e.what();
      }
      return "no fault";
    };
    const Point3 far{1000, 1000, 1000};
    const std::string expected = text([&] { (void)near_by_every_face(faces, 0.1, far); });
    EXPECT_NE(expected, "no fault");
    NearFaceMeshes near(faces, 0.1);
    EXPECT_EQ(text([&] { (void)near.near(far); }), expected);
  }
}

// Two boxes: A = [0, 10]^3 and B, by default one whose x = 5 side lies
// inside A and which holds A's side x = 10 inside it.
struct TwoBoxes {
  explicit TwoBoxes(Point3 b0 = {5, -1, -1}, Point3 b1 = {15, 11, 11})
      : kb(test::faces_of(*modeling::make_box(b0, b1))) {}

  std::vector<topology::Face> ka = test::faces_of(*modeling::make_box({0, 0, 0}, {10, 10, 10}));
  std::vector<topology::Face> kb;
  std::vector<BooleanFace> fa = boolean_faces(ka);
  std::vector<BooleanFace> fb = boolean_faces(kb);
  std::vector<MeshedFace> ma = test::meshed(ka, kTol);
  std::vector<MeshedFace> mb = test::meshed(kb, kTol);
  FacesClassification ra = record_of(fa, std::vector<FaceStatus>(6, FaceStatus::Undecided));
  FacesClassification rb = record_of(fb, std::vector<FaceStatus>(6, FaceStatus::Undecided));

  std::optional<ResultFaceLists> run(std::vector<TakenFace> coplanar_a = {}, std::vector<TakenFace> coplanar_b = {}) {
    return classify_and_assemble({&ra, fa, ma, std::move(coplanar_a)}, {&rb, fb, mb, std::move(coplanar_b)}, kTol,
                                 2 * kTol);
  }
};

bool contains(const std::vector<BooleanFace>& list, const BooleanFace& f) {
  const auto i = ids(list);
  return std::find(i.begin(), i.end(), f.identity()) != i.end();
}

// Undecided faces are voted by rays against the other operand's meshes;
// inside out, the other operand counts the outside as inside. Each box's
// faces make one group (their edges lie off the other box), whose first
// face is voted for all six.
TEST(ClassifyAndAssemble, RayVote) {
  struct Case {
    const char* name;
    Point3 b0, b1;
    bool b_inside_out;
    bool a_inside, b_inside;
  };
  const Case cases[] = {
      {"B inside A", {2, 2, 2}, {8, 8, 8}, false, false, true},
      {"B inside A, inside out", {2, 2, 2}, {8, 8, 8}, true, true, true},
      {"apart", {20, 0, 0}, {30, 10, 10}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBoxes t(c.b0, c.b1);
    if (c.b_inside_out) {
      for (auto& m : t.mb) m.orientation = !m.orientation;
    }
    const auto lists = t.run();
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->intersection.size() + lists->union_faces.size(), 12u);
    for (const BooleanFace& f : t.fa) EXPECT_EQ(contains(lists->intersection, f), c.a_inside);
    for (const BooleanFace& f : t.fb) EXPECT_EQ(contains(lists->intersection, f), c.b_inside);
  }
}

TEST(ClassifyAndAssemble, OrderAndCoplanarPieces) {
  TwoBoxes t;
  // A's bottom inside and B's top outside settle each operand's other
  // faces through their shared boundary: no vote. Coplanar pieces: A's
  // kept one follows A's outside faces, B's kept one B's inside faces;
  // pieces covered by a partner facing the other way are dropped; a lens
  // outside or inside the other operand goes with its operand's faces
  // outside or inside it.
  t.ra.status[t.fa[0].identity()] = FaceStatus::And;
  t.rb.status[t.fb[5].identity()] = FaceStatus::Or;
  const auto extra_a = box_faces({20, 0, 0}, {21, 1, 1});
  const auto extra_b = box_faces({30, 0, 0}, {31, 1, 1});
  const auto lists = t.run({{extra_a[0], 0}, {extra_a[1], 1}, {extra_a[2], kOutsideOther}, {extra_a[3], kInsideOther}},
                           {{extra_b[0], 0}, {extra_b[1], 1}, {extra_b[2], kOutsideOther}, {extra_b[3], kInsideOther}});
  ASSERT_TRUE(lists);
  std::vector<FaceId> intersection = ids(t.fa);
  for (const auto* f : {&extra_a[3], &extra_b[0], &extra_b[3]}) intersection.push_back(f->identity());
  std::vector<FaceId> union_faces{extra_a[0].identity(), extra_a[2].identity()};
  for (const auto& f : t.fb) union_faces.push_back(f.identity());
  union_faces.push_back(extra_b[2].identity());
  EXPECT_EQ(ids(lists->intersection), intersection);
  EXPECT_EQ(ids(lists->union_faces), union_faces);
}

TEST(ClassifyAndAssemble, FailuresAndCancellation) {
  TwoBoxes t;
  t.mb[3].mesh = std::make_shared<mesh::MeshSlot>();
  EXPECT_FALSE(t.run());
  // Nothing undecided: no vote, so the missing mesh is never met.
  TwoBoxes decided;
  decided.mb[3].mesh = nullptr;
  for (auto& [id, s] : decided.ra.status) s = FaceStatus::Or;
  for (auto& [id, s] : decided.rb.status) s = FaceStatus::And;
  EXPECT_TRUE(decided.run());
  TwoBoxes cancelled;
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  EXPECT_THROW((void)cancelled.run(), core::Cancelled);
}

}  // namespace
}  // namespace lv::boolean
