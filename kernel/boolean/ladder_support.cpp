#include "kernel/boolean/ladder_support.hpp"

#include <unordered_map>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::boolean {

topology::Solid transform_solid(const topology::Solid& solid, const core::Matrix4& m) {
  topology::Solid out;
  for (const topology::Shell& shell : solid.boundaries) {
    std::unordered_map<const void*, topology::Vertex> vertices;
    std::unordered_map<const void*, topology::Edge> edges;
    const auto vertex = [&](const topology::Vertex& v) {
      const auto it = vertices.find(v.identity());
      if (it != vertices.end()) return it->second;
      return vertices.emplace(v.identity(), topology::Vertex(core::transform_point(m, v.point()))).first->second;
    };
    topology::Shell copy;
    for (const topology::Face& face : shell.faces) {
      std::vector<topology::Wire> wires;
      for (const topology::Wire& wire : face.boundaries) {
        topology::Wire w;
        for (const topology::Edge& e : wire.edges) {
          auto it = edges.find(e.curve_cell.address());
          if (it == edges.end()) {
            const topology::Vertex front = vertex(e.vertices[0]);
            const topology::Vertex back = vertex(e.vertices[1]);
            it = edges
                     .emplace(e.curve_cell.address(),
                              topology::Edge::make(front, back, geometry::curve_transformed(e.curve_cell.get(), m)))
                     .first;
          }
          topology::Edge use = it->second;
          use.orientation = e.orientation;
          w.edges.push_back(std::move(use));
        }
        wires.push_back(std::move(w));
      }
      auto made = topology::Face::try_new({}, geometry::surface_transformed(face.surface(), m), face.orientation);
      if (!made) throw core::KernelFault("a face without wires was refused");
      made->boundaries = std::move(wires);
      copy.faces.push_back(std::move(*made));
    }
    out.boundaries.push_back(std::move(copy));
  }
  return out;
}

double solid_volume(std::span<const topology::Shell> shells, double tol) { return meshing::shells_volume(shells, tol); }

AttemptResult run_pipeline_attempt(const AttemptContext& context, Rung rung) {
  if (context.token && context.token->is_cancelled()) throw core::Cancelled{};
  const bool normalised = (rung.kind & 1) != 0;
  const topology::Solid& a = normalised ? *context.normalised_first : *context.first;
  const topology::Solid& b = normalised ? *context.normalised_second : *context.second;
  BooleanCounters& counters = boolean_counters();
  const BooleanCounters aside = counters;
  counters = {};
  std::optional<std::expected<topology::Solid, BooleanError>> result;
  try {
    switch (context.operation) {
      case LadderOperation::Intersection:
        result = pipeline_intersect(rung.value, a, b);
        break;
      case LadderOperation::Union:
        result = pipeline_union(rung.value, a, b);
        break;
      default:
        result = pipeline_cut(rung.value, a, b);
        break;
    }
  } catch (...) {
    counters = aside;
    throw;
  }
  AttemptResult out{std::move(*result), counters};
  counters = aside;
  return out;
}

std::pair<double, double> operand_volumes(const std::optional<cancel::CancelToken>& token,
                                          const topology::Solid& first, const topology::Solid& second, double tol) {
  return pool::join(
      [&] {
        const cancel::ScopedCancelToken scope(token);
        return solid_volume(first.boundaries, tol);
      },
      [&] {
        const cancel::ScopedCancelToken scope(token);
        return solid_volume(second.boundaries, tol);
      });
}

LadderStart volumes_and_first_attempt(const AttemptContext& context, std::span<const Rung> rungs,
                                      double volume_tol, const AttemptRunner& run) {
  auto [volumes, attempt] = pool::join(
      [&] {
        const cancel::ScopedCancelToken scope(context.token);
        return operand_volumes(context.token, *context.normalised_first, *context.normalised_second, volume_tol);
      },
      [&]() -> std::optional<AttemptResult> {
        const cancel::ScopedCancelToken scope(context.token);
        if (rungs.empty()) return std::nullopt;
        return run(context, rungs.front());
      });
  return {volumes.first, volumes.second, std::move(attempt)};
}

}  // namespace lv::boolean
