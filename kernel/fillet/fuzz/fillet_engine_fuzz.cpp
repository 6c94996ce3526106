// Runs the fillet engine's driver on construction's bodies with selections,
// radii, profiles and section counts drawn from arbitrary bytes: a body
// (box, cylinder, hexagonal prism, plate with a hole, slot prism with
// tangent arcs), up to six edges (repeats and an edge of no shell included),
// a radius law (constant, per edge with a list of any length, or a linear
// law) whose values may be 0, negative, NaN or infinite, a profile of any
// kind (kind 3 with arbitrary knot and point lists) and 5 to 96 sections.
// Every call must answer success or a FilletError; a kernel fault (what the
// blend operation's guard turns into an error) is also let through, while a
// crash, a hang or undefined behaviour is not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/fillet_driver.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/topology/body.hpp"

namespace {

using namespace lv::fillet;
using lv::geometry::fuzz::guarded;
namespace mp = lv::modeling::profile;

struct Reader : lv::geometry::fuzz::FuzzBytes {
  // Sizes of a usual model, with the awkward values now and then.
  double size() {
    const std::uint8_t tag = byte();
    if (tag < 200) return 0.25 + static_cast<double>(tag % 24) * 0.25;
    switch (tag % 6) {
      case 0: return 0.0;
      case 1: return -1.0;
      case 2: return std::numeric_limits<double>::quiet_NaN();
      case 3: return std::numeric_limits<double>::infinity();
      case 4: return 1e9;
      default: return raw_double();
    }
  }
  double number() {
    const std::uint8_t tag = byte();
    if (tag < 230) return static_cast<double>(tag % 13) * 0.25 - 1.0;
    return raw_double();
  }
};

lv::fillet::FilletShell convert(const std::expected<lv::api::BodyHandle, lv::api::KernelError>& body) {
  if (!body) __builtin_trap();
  const auto solid = lv::topology::solid_of(*body);
  if (!solid) __builtin_trap();
  auto shell = shell_to_engine((*solid)->boundaries.at(0));
  if (!shell) __builtin_trap();
  return std::move(*shell);
}

std::expected<lv::api::BodyHandle, lv::api::KernelError> prism(const lv::modeling::ProfilePath& outer, double h,
                                                               const std::vector<lv::modeling::ProfilePath>& holes) {
  const lv::modeling::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto face = lv::modeling::face_from_profile(xy, outer, holes);
  if (!face) return std::unexpected(face.error());
  return lv::modeling::extrude(*face, {0, 0, h});
}

struct Body {
  FilletShell shell;
  std::vector<EdgeId> edges;  // every edge once, in face and wire order
};

Body body_of(FilletShell shell) {
  Body out{std::move(shell), {}};
  std::set<EdgeId> seen;
  for (const FilletFace& f : out.shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        if (seen.insert(e.identity()).second) out.edges.push_back(e.identity());
      }
    }
  }
  return out;
}

// The bodies, converted once. The engine replaces cells and never writes into
// them, so each run's copy of the face list may share them.
const std::vector<Body>& bodies() {
  static const std::vector<Body> all = [] {
    std::vector<Body> out;
    out.push_back(body_of(convert(lv::modeling::make_box({0, 0, 0}, {10, 10, 10}))));
    out.push_back(body_of(convert(lv::modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10.0, 10.0))));
    std::vector<lv::modeling::ProfileSegment> hexagon;
    for (int k = 1; k <= 6; ++k) {
      hexagon.push_back(mp::Line{{10.0 * std::cos(k * std::numbers::pi / 3.0), 10.0 * std::sin(k * std::numbers::pi / 3.0)}});
    }
    out.push_back(body_of(convert(prism(mp::Segments{{10, 0}, hexagon}, 10.0, {}))));
    const mp::Segments square{{0, 0}, {mp::Line{{20, 0}}, mp::Line{{20, 20}}, mp::Line{{0, 20}}}};
    out.push_back(body_of(convert(prism(square, 5.0, {mp::Circle{{10, 10}, 4.0}}))));
    // A slot: two straight sides joined by half circles, tangent at all four
    // joins.
    const mp::Segments slot{{0, 0},
                            {mp::Line{{20, 0}}, mp::Arc{{25, 5}, {20, 10}}, mp::Line{{0, 10}},
                             mp::Arc{{-5, 5}, {0, 0}}}};
    out.push_back(body_of(convert(prism(slot, 6.0, {}))));
    return out;
  }();
  return all;
}

// An address no shell holds.
const int kForeignEdge = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const Body& body = bodies()[in.byte() % bodies().size()];

  std::vector<EdgeId> selection(in.byte() % 7);
  for (EdgeId& e : selection) {
    const std::size_t pick = in.byte() % (body.edges.size() + 1);
    e = pick < body.edges.size() ? body.edges[pick] : static_cast<EdgeId>(&kForeignEdge);
  }

  FilletOptions options;
  switch (in.byte() % 3) {
    case 0:
      options.radius = radius::Constant{in.size()};
      break;
    case 1: {
      // Usually one radius per entry, sometimes a list of another length.
      const std::uint8_t tag = in.byte();
      const std::size_t n = tag < 200 ? selection.size() : tag % 8;
      radius::PerEdge per_edge;
      for (std::size_t i = 0; i < n; ++i) per_edge.radii.push_back(in.size());
      options.radius = std::move(per_edge);
      break;
    }
    default: {
      const double a = in.size();
      const double b = in.number();
      options.radius = radius::Variable{[a, b](double t) { return a + b * t; }};
      break;
    }
  }
  switch (in.byte() % 4) {
    case 0: options.profile = profile::Round{}; break;
    case 1: options.profile = profile::Chamfer{}; break;
    case 2: options.profile = profile::Vee{}; break;
    default: {
      profile::Curve curve;
      const std::size_t knots = in.byte() % 12;
      for (std::size_t i = 0; i < knots; ++i) curve.knots.push_back(in.number());
      const std::size_t points = in.byte() % 8;
      for (std::size_t i = 0; i < points; ++i) curve.points.emplace_back(in.number(), in.number());
      options.profile = std::move(curve);
      break;
    }
  }
  options.sections = 5 + in.byte() % 92;

  guarded([&] {
    FilletShell work = body.shell;
    const auto done = fillet_edges(work, selection, options);
    (void)done;
  });
  return 0;
}
