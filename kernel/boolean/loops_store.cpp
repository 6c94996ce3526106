#include "kernel/boolean/loops_store.hpp"

#include <map>
#include <memory>

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

template <class C>
std::optional<core::Point3> point_at(const LoopsStore<C>& store, std::size_t face, const EndPointLocation& location) {
  if (location.tag == EndPointTag::NotOnLoops || location.tag == EndPointTag::Failed ||
      location.place == EdgePlace::Inside) {
    return std::nullopt;
  }
  const auto& loops = checked_at(store, face);
  const auto& edge = checked_edge(checked_at(loops, location.loop_index).wire, location.edge_index);
  return edge.vertices[location.place == EdgePlace::Front ? 0 : 1].point();
}

}  // namespace

void out_of_bounds_fault() { throw core::KernelFault("out of bounds access"); }

GeometricStore build_geometric_store(std::span<const BooleanFace> faces) {
  GeometricStore store;
  store.reserve(faces.size());
  for (const BooleanFace& face : faces) {
    GeometricFaceLoops loops;
    loops.reserve(face.boundaries.size());
    for (const GeometricWire& wire : face.boundaries) loops.push_back({wire, LoopStatus::Unknown});
    store.push_back(std::move(loops));
  }
  return store;
}

PolygonStore build_polygon_store(std::span<const MeshedFace> faces) {
  // One polygon edge per distinct shared polyline, so that an edge used by
  // two faces is one edge in both, as in the geometric store.
  std::map<const meshing::EdgePolyline*, PolygonEdge> edges;
  PolygonStore store;
  store.reserve(faces.size());
  for (const MeshedFace& face : faces) {
    PolygonFaceLoops loops;
    loops.reserve(face.wires.size());
    for (const auto& wire : face.wires) {
      PolygonWire out;
      for (const meshing::MeshedEdge& use : wire) {
        if (!use.polyline) throw core::KernelFault("meshed edge without a polyline");
        auto it = edges.find(use.polyline.get());
        if (it == edges.end()) {
          PolylineCurve points{use.polyline->copy_points()};
          it = edges.emplace(use.polyline.get(), PolygonEdge::make(use.vertices[0], use.vertices[1], std::move(points)))
                   .first;
        }
        PolygonEdge edge = it->second;
        edge.orientation = use.orientation;
        out.edges.push_back(std::move(edge));
      }
      loops.push_back({std::move(out), LoopStatus::Unknown});
    }
    store.push_back(std::move(loops));
  }
  return store;
}

std::optional<core::Point3> point_at_location(const GeometricStore& store, std::size_t face,
                                              const EndPointLocation& location) {
  return point_at(store, face, location);
}

std::optional<core::Point3> point_at_location(const PolygonStore& store, std::size_t face,
                                              const EndPointLocation& location) {
  return point_at(store, face, location);
}

void DistinctEdgeWalk::set_run(std::span<const GeometricLoop> loops) {
  run_ = loops;
  loop_ = 0;
  edge_ = 0;
}

std::optional<GeometricEdge> DistinctEdgeWalk::next_distinct_edge() {
  while (loop_ < run_.size()) {
    const auto& edges = run_[loop_].wire.edges;
    while (edge_ < edges.size()) {
      const GeometricEdge& e = edges[edge_++];
      if (seen_.insert(e.identity()).second) return e;
    }
    ++loop_;
    edge_ = 0;
  }
  return std::nullopt;
}

}  // namespace lv::boolean
