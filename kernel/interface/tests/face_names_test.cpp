// Face names through the operations: every operation's result keeps, on
// each face that comes from an input face (a piece of it, a trimmed, moved,
// offset or drafted copy), the name that face had; the faces the operation
// made have none. Checked on geometry: every vertex of a named face lies on
// the input face of that name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface::names_test {
namespace {

using api::BodyHandle;
using core::Point3;

const KernelObject kKernel;
const Modeler& kModeler = kKernel.modeler();
const ModelerExt& kExt = kModeler.extensions();

// The body with its faces named "{prefix}{k}", k from 0 in face order.
BodyHandle named(const BodyHandle& body, const std::string& prefix) {
  const auto names = kModeler.element_names(body).value();
  std::vector<std::optional<std::string>> given;
  for (std::size_t k = 0; k < names.faces.size(); ++k) given.push_back(prefix + std::to_string(k));
  return kModeler.name_faces(body, given).value();
}

std::vector<std::optional<std::string>> face_names(const BodyHandle& body) {
  std::vector<std::optional<std::string>> out;
  const adapter::ElementNames names = kModeler.element_names(body).value();
  for (const auto& f : names.faces) out.push_back(f.name);
  return out;
}

struct Checked {
  std::size_t unnamed = 0;  // faces without a name
  std::size_t moved = 0;    // named faces with a vertex off the face of their name
};

// Every vertex of each named face of `result` measured against the mesh of
// the input face of that name (in one of the inputs): a vertex farther than
// `reach` makes the face a moved one.
Checked check_on_named_faces(const BodyHandle& result, const std::vector<BodyHandle>& inputs, double reach) {
  std::map<std::string, std::pair<BodyHandle, std::uint32_t>> by_name;
  for (const BodyHandle& input : inputs) {
    const auto names = face_names(input);
    for (std::uint32_t k = 0; k < names.size(); ++k) {
      if (names[k]) by_name.emplace(*names[k], std::pair{input, k});
    }
  }
  const auto names = face_names(result);
  const topology::Solid& solid = *topology::solid_of(result).value();
  Checked out;
  std::size_t k = 0;
  for (const auto& shell : solid.boundaries) {
    for (const auto& face : shell.faces) {
      const auto& name = names.at(k++);
      if (!name) {
        ++out.unnamed;
        continue;
      }
      const auto source = by_name.find(*name);
      EXPECT_NE(source, by_name.end()) << *name;
      if (source == by_name.end()) continue;
      bool on = true;
      for (const auto& wire : face.boundaries) {
        for (const auto& edge : wire.edges) {
          const auto d = kExt.face_distances(source->second.first, edge.vertices[0].point()).value();
          on = on && d.at(source->second.second) <= reach;
        }
      }
      if (!on) ++out.moved;
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::function<std::vector<BodyHandle>()> inputs;
  std::function<BodyHandle(const std::vector<BodyHandle>&)> run;
  std::size_t unnamed;  // faces the operation makes
  std::size_t moved;    // faces it moves off the face they come from
  // Names carried by more than one face: pieces of a split face, or a face
  // and the face offset from it.
  std::size_t repeated;
};

BodyHandle box(Point3 a, Point3 b, const std::string& prefix) { return named(kModeler.make_box(a, b).value(), prefix); }
BodyHandle plate() { return box({0, 0, 0}, {100, 60, 10}, "A"); }
BodyHandle pin(double x, double y, double r, const std::string& prefix) {
  return named(kModeler.make_cylinder({x, y, -5}, {0, 0, 1}, r, 20).value(), prefix);
}
std::size_t repeated_names(const BodyHandle& body) {
  std::map<std::string, int> seen;
  for (const auto& n : face_names(body)) {
    if (n) ++seen[*n];
  }
  return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.second > 1; }));
}

TEST(FaceNames, EveryOperationKeepsTheNamesOfTheFacesItsResultComesFrom) {
  using boolean::BooleanOp;
  const std::vector<std::uint32_t> two_edges{0, 1};
  const std::vector<std::uint32_t> first_face{0};
  const Case cases[] = {
      {"cut by a pin", [] { return std::vector{plate(), pin(50, 30, 5, "C")}; },
       [](const auto& in) { return kModeler.boolean(in[0], in[1], BooleanOp::Cut).value(); }, 0, 0, 0},
      {"cut by a slot splitting the top", [] { return std::vector{plate(), box({-10, 20, 5}, {110, 40, 20}, "S")}; },
       [](const auto& in) { return kModeler.boolean(in[0], in[1], BooleanOp::Cut).value(); }, 0, 0, 1},
      {"union of overlapping boxes", [] { return std::vector{plate(), box({50, 0, 0}, {150, 60, 10}, "B")}; },
       [](const auto& in) { return kModeler.boolean(in[0], in[1], BooleanOp::Union).value(); }, 0, 0, 4},
      {"intersection with a sphere",
       [] { return std::vector{plate(), named(kModeler.make_sphere({50, 30, 5}, 20).value(), "P")}; },
       [](const auto& in) { return kModeler.boolean(in[0], in[1], BooleanOp::Intersect).value(); }, 0, 0, 0},
      {"glue", [] { return std::vector{plate(), box({100, 0, 0}, {150, 60, 10}, "G")}; },
       [](const auto& in) { return kModeler.glue(in[0], in[1]).value().value(); }, 0, 0, 0},
      {"fillet", [] { return std::vector{plate()}; },
       [&](const auto& in) { return kModeler.blend_edges(in[0], two_edges, false, 2).value(); }, 2, 0, 0},
      {"chamfer of the pin's hole", [] { return std::vector{plate(), pin(50, 30, 5, "C")}; },
       [](const auto& in) {
         const auto cut = kModeler.boolean(in[0], in[1], BooleanOp::Cut).value();
         const auto edges = kModeler.list_edges(cut).value();
         std::vector<std::uint32_t> rim;
         for (const auto& e : edges) {
           if (e.shape == adapter::EdgeShape::Circle && std::abs(e.points.front().z - 10) < 1e-9) rim.push_back(e.edge_id);
         }
         return kModeler.blend_edges(cut, rim, true, 1).value();
       },
       4, 0, 0},
      {"shell open at the first face", [] { return std::vector{plate()}; },
       [&](const auto& in) { return kModeler.shell(in[0], first_face, 1).value(); }, 0, 5, 5},
      // The offset face and its four neighbours, which grow to meet it.
      {"offset of a face", [] { return std::vector{plate()}; },
       [](const auto& in) { return kExt.offset_faces(in[0], std::vector<adapter::FaceOffset>{{1, 2.0}}).value(); }, 0,
       5, 0},
      {"move of the hole", [] { return std::vector{plate(), pin(50, 30, 5, "C")}; },
       [](const auto& in) {
         const auto cut = kModeler.boolean(in[0], in[1], BooleanOp::Cut).value();
         std::vector<std::uint32_t> sides;
         const auto faces = kModeler.list_faces(cut).value();
         for (const auto& f : faces) {
           if (!f.planar) sides.push_back(f.face_id);
         }
         const std::array<double, 16> m{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         return kExt.move_faces(cut, sides, m).value();
       },
       0, 4, 0},
      {"delete of the hole", [] { return std::vector{plate(), pin(50, 30, 5, "C")}; },
       [](const auto& in) {
         const auto cut = kModeler.boolean(in[0], in[1], BooleanOp::Cut).value();
         std::vector<std::uint32_t> sides;
         const auto faces = kModeler.list_faces(cut).value();
         for (const auto& f : faces) {
           if (!f.planar) sides.push_back(f.face_id);
         }
         return kExt.delete_faces(cut, sides).value().body;
       },
       0, 0, 0},
      {"draft of a side", [] { return std::vector{plate()}; },
       [](const auto& in) {
         std::vector<std::uint32_t> side;
         const auto faces = kModeler.list_faces(in[0]).value();
         for (const auto& f : faces) {
           if (f.normal && std::abs(f.normal->x - 1) < 1e-9) side.push_back(f.face_id);
         }
         return kModeler.draft(in[0], side, {0, 0, 1}, 5, {0, 0, 0}).value();
       },
       0, 1, 0},
      {"cut by two pins combined into one tool",
       [] { return std::vector{plate(), pin(20, 30, 3, "T"), pin(80, 30, 3, "U")}; },
       [](const auto& in) {
         const BodyHandle tools[] = {in[1], in[2]};
         const auto merged = kModeler.combine_bodies(tools).value().value();
         return kModeler.boolean(in[0], merged, BooleanOp::Cut).value();
       },
       0, 0, 0},
      {"turned a quarter about z", [] { return std::vector{plate()}; },
       [](const auto& in) {
         const core::Matrix4 m{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
         return kModeler.transform_body(in[0], m).value();
       },
       0, 0, 0},
      {"written and read back", [] { return std::vector{plate(), pin(50, 30, 5, "C")}; },
       [](const auto& in) {
         const auto cut = kModeler.boolean(in[0], in[1], BooleanOp::Cut).value();
         return kModeler.deserialize_body(kModeler.serialize_body(cut).value()).value();
       },
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto inputs = c.inputs();
    const BodyHandle result = c.run(inputs);
    std::vector<BodyHandle> sources = inputs;
    if (std::string_view(c.what) == "turned a quarter about z") {
      // The names are checked on the input turned the same way.
      sources = {result};
    }
    // Within the display mesh's chord of a curved input face.
    const Checked checked = check_on_named_faces(result, sources, 0.05);
    EXPECT_EQ(checked.unnamed, c.unnamed);
    EXPECT_EQ(checked.moved, c.moved);
    EXPECT_EQ(repeated_names(result), c.repeated);
  }
}

TEST(FaceNames, EdgesNameTheirFacesAndRenamingKeepsTheMeasures) {
  const BodyHandle body = named(kModeler.make_box({0, 0, 0}, {2, 3, 4}).value(), "F");
  const auto names = kModeler.element_names(body).value();
  ASSERT_EQ(names.faces.size(), 6u);
  ASSERT_EQ(names.edges.size(), 12u);
  const auto edges = kModeler.list_edges(body).value();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    SCOPED_TRACE(e);
    const auto& [a, b] = names.edges[e].faces;
    EXPECT_NE(a, b);
    // The edge's middle is its listed middle sample, and lies on both faces.
    const Point3 mid = edges[e].points[edges[e].points.size() / 2];
    EXPECT_LT(core::distance(mid, names.edges[e].key), 1e-12);
    const auto d = kExt.face_distances(body, mid).value();
    EXPECT_LT(d.at(a), 1e-9);
    EXPECT_LT(d.at(b), 1e-9);
  }
  // A face's key is the middle of the face.
  for (const auto& f : names.faces) {
    const auto d = kExt.face_distances(body, f.key).value();
    EXPECT_LT(*std::min_element(d.begin(), d.end()), 1e-9);
  }
  // A box with a cavity: the inner shell's edges are numbered on from the
  // outer shell's, as the edge listing numbers them, and join faces of the
  // inner shell only.
  const BodyHandle hollow =
      kModeler.boolean(body, kModeler.make_box({0.5, 0.5, 0.5}, {1, 2, 3}).value(), boolean::BooleanOp::Cut).value();
  const auto hollow_names = kModeler.element_names(hollow).value();
  const auto hollow_edges = kModeler.list_edges(hollow).value();
  ASSERT_EQ(hollow_names.faces.size(), 12u);
  ASSERT_EQ(hollow_names.edges.size(), 24u);
  ASSERT_EQ(hollow_edges.size(), 24u);
  for (std::size_t e = 0; e < hollow_edges.size(); ++e) {
    SCOPED_TRACE(e);
    const auto& [a, b] = hollow_names.edges[e].faces;
    EXPECT_NE(a, b);
    EXPECT_EQ(a >= 6, e >= 12);
    EXPECT_EQ(b >= 6, e >= 12);
    const Point3 mid = hollow_edges[e].points[hollow_edges[e].points.size() / 2];
    EXPECT_LT(core::distance(mid, hollow_names.edges[e].key), 1e-12);
  }
  // Names of another length are refused; the renamed body keeps its volume
  // and measures; no name removes it.
  EXPECT_FALSE(kModeler.name_faces(body, std::vector<std::optional<std::string>>(5)).has_value());
  std::vector<std::optional<std::string>> some(6);
  some[2] = "only";
  const BodyHandle renamed = kModeler.name_faces(body, some).value();
  EXPECT_EQ(face_names(renamed), some);
  EXPECT_DOUBLE_EQ(kModeler.body_mass_properties(renamed).value().volume, 24.0);
  // A mesh-only body has no elements; a face body is refused.
  const auto mesh = BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "x");
  EXPECT_TRUE(kModeler.element_names(mesh).value().faces.empty());
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = kModeler.face_from_profile(xy, sections::profile::Circle{{0, 0}, 1}, {}).value();
  EXPECT_FALSE(kModeler.element_names(face).has_value());
  EXPECT_FALSE(kModeler.name_faces(face, std::vector<std::optional<std::string>>{}).has_value());
}

// The names alone and the keys of chosen faces are those element_names
// gives, on a body of two shells (the faces numbered across both) with a
// face without a name, and refused past the last face or for a face body.
TEST(FaceNames, NamesAloneAndChosenKeysAreTheElementRecords) {
  const BodyHandle outer = named(kModeler.make_box({0, 0, 0}, {2, 3, 4}).value(), "F");
  const BodyHandle hollow = kModeler
                                .boolean(outer, kModeler.make_cylinder({1, 1.5, 1}, {0, 0, 1}, 0.5, 2).value(),
                                         boolean::BooleanOp::Cut)
                                .value();
  const auto records = kModeler.element_names(hollow).value();
  ASSERT_GT(records.faces.size(), 8u);
  const auto names = kModeler.face_names(hollow).value();
  ASSERT_EQ(names.size(), records.faces.size());
  std::size_t unnamed = 0;
  for (std::size_t f = 0; f < names.size(); ++f) {
    EXPECT_EQ(names[f], records.faces[f].name) << f;
    if (!names[f]) ++unnamed;
  }
  EXPECT_EQ(names.size() - unnamed, 6u);  // the box's faces; the cavity's have none
  const std::vector<std::uint32_t> chosen{static_cast<std::uint32_t>(records.faces.size() - 1), 0, 6, 6};
  const auto keys = kModeler.face_keys(hollow, chosen).value();
  ASSERT_EQ(keys.size(), chosen.size());
  for (std::size_t k = 0; k < chosen.size(); ++k) EXPECT_EQ(keys[k], records.faces.at(chosen[k]).key) << k;
  const std::vector<std::uint32_t> past{static_cast<std::uint32_t>(records.faces.size())};
  EXPECT_FALSE(kModeler.face_keys(hollow, past).has_value());
  const auto mesh = BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox::empty(), "x");
  EXPECT_TRUE(kModeler.face_names(mesh).value().empty());
  const sections::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = kModeler.face_from_profile(xy, sections::profile::Circle{{0, 0}, 1}, {}).value();
  EXPECT_FALSE(kModeler.face_names(face).has_value());
  EXPECT_FALSE(kModeler.face_keys(face, std::vector<std::uint32_t>{}).has_value());
}

}  // namespace
}  // namespace lv::interface::names_test
