#include "core/assembly/analysis/interference.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "core/assembly/regen/assembly_report.hpp"
#include "core/part/import_source.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::assembly {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Where a ray crosses its cell, as fractions of the cell: irrational so that
// rays do not line up with mesh edges laid out on round numbers.
constexpr double kRayColumnFraction = 0.381966011250105;
constexpr double kRayRowFraction = 0.618033988749895;
constexpr double kMinCellSide = 1e-9;
constexpr double kMinDeterminant = 1e-18;

// ---- Groups ------------------------------------------------------------------

std::size_t group_index(std::vector<InterferenceGroup>& groups, const std::string& id, const std::string& name) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].id == id) return i;
  }
  InterferenceGroup group;
  group.id = id;
  group.name = name;
  groups.push_back(std::move(group));
  return groups.size() - 1;
}

// The group of a body of a sub-assembly model: "c/seg1/seg2", named by the
// sub-components met on the way.
std::pair<std::string, std::string> nested_group(const ComponentResult& c, std::string_view body_id) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = body_id.find('.', start);
    segments.push_back(body_id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::vector<std::string> names;
  const ComponentModel* level = c.model.get();
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    const NestedComponent* found = nullptr;
    if (level != nullptr) {
      for (const NestedComponent& sub : level->components) {
        if (sub.id == segments[k]) {
          found = &sub;
          break;
        }
      }
    }
    if (found == nullptr) {
      names.emplace_back(segments[k]);
      break;
    }
    names.push_back(found->name);
    level = found->model.get();
  }
  std::string id = c.id;
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) fmt::format_to(std::back_inserter(id), "/{}", segments[k]);
  std::string name = c.name;
  for (const std::string& n : names) fmt::format_to(std::back_inserter(name), " › {}", n);
  return {std::move(id), std::move(name)};
}

void extend(ProbeBox& box, const double* p) {
  if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) return;
  for (int k = 0; k < 3; ++k) {
    box.min[k] = std::min(box.min[k], p[k]);
    box.max[k] = std::max(box.max[k], p[k]);
  }
}

// ---- Ray probing ---------------------------------------------------------------

struct Grid {
  double min_x = 0, min_y = 0, cx = 1, cy = 1;
  std::size_t nx = 1, ny = 1;
};

std::size_t clamp_count(double count) {
  if (!(count >= 1.0)) return 1;  // NaN and anything below 1
  return count >= static_cast<double>(kMaxRaysPerSide) ? kMaxRaysPerSide : static_cast<std::size_t>(count);
}

std::size_t cell_of(double coordinate, double min, double cell, std::size_t n) {
  const double f = std::floor((coordinate - min) / cell);
  if (!(f >= 0.0)) return 0;
  return f >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(f);
}

// Triangles in the probing frame (third coordinate along the rays), binned
// by the cells their projected rectangles touch (cell lists packed). The bin
// cells are whole blocks of ray cells, as large as the triangles are on
// average: a ray tests the triangles of its block, a superset of those of
// its own cell, so the hits are the same while a large triangle is not
// written into hundreds of tiny cells.
// A triangle in the probing frame with the differences the hit test uses,
// computed as the test would compute them.
struct FrameTriangle {
  double x0, y0, z0, z1, z2;
  double dx1, dy1, dx2, dy2;  // (x1 - x0), (y1 - y0), (x2 - x0), (y2 - y0)
  double inverse_det;
};

struct Bins {
  std::vector<std::uint32_t> start;  // nx * ny + 1
  std::vector<FrameTriangle> triangles;  // those a ray can hit
  std::vector<std::uint32_t> items;      // the triangles of each cell, cell after cell
  std::vector<std::uint32_t> end;    // where each cell's filled entries end
  Grid grid;

  std::size_t cell(double x, double y) const {
    return cell_of(y, grid.min_y, grid.cy, grid.ny) * grid.nx + cell_of(x, grid.min_x, grid.cx, grid.nx);
  }
};

constexpr std::size_t kMaxBlock = 32;

Bins bin_triangles(std::span<const ProbeTriangle> source, const std::array<int, 3>& frame, const Grid& g,
                   const ProbeBox& box) {
  Bins bins;
  struct Rect {
    double lo_x, hi_x, lo_y, hi_y;
  };
  std::vector<Rect> rects;
  std::vector<std::uint32_t> kept;
  rects.reserve(source.size());
  kept.reserve(source.size());
  const double max_x = box.max[frame[0]];
  const double max_y = box.max[frame[1]];
  const int fx = frame[0];
  const int fy = frame[1];
  for (std::size_t n = 0; n < source.size(); ++n) {
    const ProbeTriangle& t = source[n];
    // fmin and fmax pass over NaN coordinates.
    const double lo_x = std::fmin(t[fx], std::fmin(t[3 + fx], t[6 + fx]));
    const double hi_x = std::fmax(t[fx], std::fmax(t[3 + fx], t[6 + fx]));
    const double lo_y = std::fmin(t[fy], std::fmin(t[3 + fy], t[6 + fy]));
    const double hi_y = std::fmax(t[fy], std::fmax(t[3 + fy], t[6 + fy]));
    if (std::isnan(lo_x) || std::isnan(lo_y)) continue;
    if (hi_x < g.min_x || lo_x > max_x || hi_y < g.min_y || lo_y > max_y) continue;
    rects.push_back({lo_x, hi_x, lo_y, hi_y});
    kept.push_back(static_cast<std::uint32_t>(n));
  }
  // The block size that costs least: every bin entry is written once, and
  // each ray tests the entries of its block (about entries / blocks).
  const auto blocked = [&](std::size_t block) {
    Grid b;
    b.min_x = g.min_x;
    b.min_y = g.min_y;
    b.nx = (g.nx + block - 1) / block;
    b.ny = (g.ny + block - 1) / block;
    b.cx = g.cx * static_cast<double>(block);
    b.cy = g.cy * static_cast<double>(block);
    return b;
  };
  std::size_t block = 1;
  double best = kInf;
  for (std::size_t candidate = 1; candidate <= kMaxBlock; candidate *= 2) {
    const Grid b = blocked(candidate);
    double entries = 0.0;
    for (const Rect& r : rects) {
      entries += static_cast<double>(cell_of(r.hi_y, b.min_y, b.cy, b.ny) - cell_of(r.lo_y, b.min_y, b.cy, b.ny) + 1) *
                 static_cast<double>(cell_of(r.hi_x, b.min_x, b.cx, b.nx) - cell_of(r.lo_x, b.min_x, b.cx, b.nx) + 1);
    }
    const double rays = static_cast<double>(g.nx * g.ny);
    const double cost = entries + rays * entries / static_cast<double>(b.nx * b.ny);
    if (cost < best) {
      best = cost;
      block = candidate;
    }
  }
  bins.grid = blocked(block);
  const Grid& b = bins.grid;

  struct Span {
    std::size_t i0, i1, j0, j1;
  };
  std::vector<Span> spans;
  spans.reserve(rects.size());
  for (const Rect& r : rects) {
    spans.push_back({cell_of(r.lo_y, b.min_y, b.cy, b.ny), cell_of(r.hi_y, b.min_y, b.cy, b.ny),
                     cell_of(r.lo_x, b.min_x, b.cx, b.nx), cell_of(r.hi_x, b.min_x, b.cx, b.nx)});
  }
  bins.start.assign(b.nx * b.ny + 1, 0);
  for (const Span& s : spans) {
    for (std::size_t i = s.i0; i <= s.i1; ++i) {
      for (std::size_t j = s.j0; j <= s.j1; ++j) ++bins.start[i * b.nx + j + 1];
    }
  }
  std::partial_sum(bins.start.begin(), bins.start.end(), bins.start.begin());
  bins.items.resize(bins.start.back());
  std::vector<std::uint32_t> fill(bins.start.begin(), bins.start.end() - 1);
  const int fz = frame[2];
  bins.triangles.reserve(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const ProbeTriangle& t = source[kept[k]];
    FrameTriangle f;
    f.x0 = t[fx];
    f.y0 = t[fy];
    f.z0 = t[fz];
    f.z1 = t[3 + fz];
    f.z2 = t[6 + fz];
    f.dx1 = t[3 + fx] - f.x0;
    f.dy1 = t[3 + fy] - f.y0;
    f.dx2 = t[6 + fx] - f.x0;
    f.dy2 = t[6 + fy] - f.y0;
    const double det = f.dx1 * f.dy2 - f.dx2 * f.dy1;
    if (!(std::fabs(det) >= kMinDeterminant)) continue;  // seen edge-on: never hit
    f.inverse_det = 1.0 / det;
    const auto index = static_cast<std::uint32_t>(bins.triangles.size());
    bins.triangles.push_back(f);
    const Span& s = spans[k];
    for (std::size_t i = s.i0; i <= s.i1; ++i) {
      for (std::size_t j = s.j0; j <= s.j1; ++j) bins.items[fill[i * b.nx + j]++] = index;
    }
  }
  // Cells keep their counted room; skipped triangles leave it unused.
  bins.end = std::move(fill);
  return bins;
}

bool cell_empty(const Bins& bins, double x, double y) {
  const std::size_t cell = bins.cell(x, y);
  return bins.start[cell] == bins.end[cell];
}

void ray_hits(const Bins& bins, double x, double y, std::vector<double>& hits) {
  hits.clear();
  const std::size_t cell = bins.cell(x, y);
  for (std::uint32_t k = bins.start[cell]; k < bins.end[cell]; ++k) {
    const FrameTriangle& t = bins.triangles[bins.items[k]];
    // Weights by the reciprocal of the determinant: a weight's sign is that
    // of the division, only the weights of points on an edge may round
    // differently (and such rays are dropped as odd or counted once either
    // way).
    const double px = x - t.x0;
    const double py = y - t.y0;
    const double u = (t.dy2 * px - py * t.dx2) * t.inverse_det;
    if (u < 0.0) continue;
    const double v = (t.dx1 * py - px * t.dy1) * t.inverse_det;
    if (v < 0.0) continue;
    const double w = 1.0 - u - v;
    if (w < 0.0) continue;
    hits.push_back(w * t.z0 + u * t.z1 + v * t.z2);
  }
  std::sort(hits.begin(), hits.end(), core::total_order_less);
}

// The overlaps of the inside intervals of two sorted hit lists, walked
// together; `keep(overlap)` sees each one.
template <class Keep>
void walk_overlaps(const std::vector<double>& a, const std::vector<double>& b, Keep&& keep) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i + 1 < a.size() && j + 1 < b.size()) {
    const double start_a = a[i], end_a = a[i + 1];
    const double start_b = b[j], end_b = b[j + 1];
    keep(std::min(end_a, end_b) - std::max(start_a, start_b));
    if (end_b > end_a) {
      i += 2;
    } else {
      j += 2;
    }
  }
}

// ---- Exact confirmation -------------------------------------------------------

using SharedImport = std::shared_ptr<const adapter::ImportResult>;

// STEP files imported during one check, by path (compared component by
// component).
class StepTable {
 public:
  StepTable(const interface::Kernel& kernel, part::ImportCache& imports) : kernel_(kernel), imports_(imports) {}

  SharedImport load(const std::filesystem::path& path) {
    const std::string key = source_path_key(path);
    if (const auto it = loaded_.find(key); it != loaded_.end()) return it->second;
    SharedImport result = import(path);
    loaded_.emplace(key, result);
    return result;
  }

 private:
  SharedImport import(const std::filesystem::path& path) {
    if (!kernel_.offers_modeler() || !kernel_.modeler().offers_extensions()) return nullptr;
    auto bytes = part::read_file_limited(path);
    if (!bytes || !*bytes) return nullptr;
    const std::string id = part::step_content_id(**bytes);
    if (SharedImport cached = imports_.find(id)) return cached;
    const std::string_view content(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    auto imported = kernel_.modeler().extensions().import_step(content);
    if (!imported) return nullptr;
    auto shared = std::make_shared<const adapter::ImportResult>(std::move(*imported));
    imports_.remember(id, shared);
    return shared;
  }

  const interface::Kernel& kernel_;
  part::ImportCache& imports_;
  std::map<std::string, SharedImport> loaded_;
};

// The body id "b" and a decimal index (a "+" allowed), without overflow.
std::optional<std::size_t> body_index(std::string_view body_id) {
  if (body_id.empty() || body_id[0] != 'b') return std::nullopt;
  std::string_view digits = body_id.substr(1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::size_t d = static_cast<std::size_t>(ch - '0');
    if (value > (std::numeric_limits<std::size_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<api::BodyHandle> resolve_step_body(const StepBodySource& source, StepTable& table,
                                                 const interface::Modeler& modeler) {
  if (source.body_id.empty() || source.body_id[0] != 'b') return std::nullopt;
  const SharedImport model = table.load(source.path);
  if (!model) return std::nullopt;
  const adapter::ImportedBody* chosen = nullptr;
  std::size_t named = 0;
  for (const adapter::ImportedBody& b : model->bodies) {
    if (b.name == source.body_name) {
      ++named;
      chosen = &b;
    }
  }
  if (named != 1) {
    const auto index = body_index(source.body_id);
    if (!index || *index >= model->bodies.size()) return std::nullopt;
    chosen = &model->bodies[*index];
  }
  if (!chosen->exact || modeler.mesh_only_reason(chosen->body)) return std::nullopt;
  auto box = modeler.bounding_box(chosen->body);
  if (!box) return std::nullopt;
  const api::BoundingBox& mesh = source.mesh_box;
  const double extent =
      std::max({mesh.max.x - mesh.min.x, mesh.max.y - mesh.min.y, mesh.max.z - mesh.min.z, 0.001});
  const double slack = 0.01 * extent;
  const auto near = [&](double a, double b) { return std::fabs(a - b) <= slack; };
  if (!(near(box->min.x, mesh.min.x) && near(box->min.y, mesh.min.y) && near(box->min.z, mesh.min.z) &&
        near(box->max.x, mesh.max.x) && near(box->max.y, mesh.max.y) && near(box->max.z, mesh.max.z))) {
    return std::nullopt;
  }
  return chosen->body;
}

// The placed kernel bodies of a group, or none when one cannot be had.
std::optional<std::vector<api::BodyHandle>> placed_bodies(const std::vector<ExactSource>& sources, StepTable& table,
                                                          const interface::Modeler& modeler) {
  std::vector<std::pair<api::BodyHandle, const solver::RigidTransform*>> resolved;
  for (const ExactSource& s : sources) {
    if (const auto* handle = std::get_if<api::BodyHandle>(&s.body)) {
      resolved.emplace_back(*handle, &s.placement);
    } else {
      auto body = resolve_step_body(std::get<StepBodySource>(s.body), table, modeler);
      if (!body) return std::nullopt;
      resolved.emplace_back(*body, &s.placement);
    }
  }
  std::vector<api::BodyHandle> placed;
  for (const auto& [body, placement] : resolved) {
    auto moved = modeler.transform_body(body, placement_matrix4(*placement));
    if (!moved) return std::nullopt;
    placed.push_back(std::move(*moved));
  }
  return placed;
}

// The summed volume of the intersections of every body of one group with
// every body of the other; none when a volume cannot be had.
std::optional<double> exact_overlap(const std::vector<api::BodyHandle>& a, const std::vector<api::BodyHandle>& b,
                                    const interface::Modeler& modeler) {
  double sum = 0.0;
  bool ok = true;
  for (const api::BodyHandle& x : a) {
    for (const api::BodyHandle& y : b) {
      auto common = modeler.boolean(x, y, lv::boolean::BooleanOp::Intersect);
      if (!common) continue;  // a failed intersection adds nothing
      auto mass = modeler.body_mass_properties(*common);
      if (!mass) {
        ok = false;
        continue;
      }
      sum += std::fabs(mass->volume);
    }
  }
  if (!ok) return std::nullopt;
  return sum;
}

}  // namespace

std::string_view interference_class_word(InterferenceClass c) {
  switch (c) {
    case InterferenceClass::Contact: return "contact";
    case InterferenceClass::Marginal: return "marginal";
    case InterferenceClass::Clash: break;
  }
  return "clash";
}

double interference_tolerance(double scale) { return std::max(scale * 1e-4, 1e-6); }

InterferenceGroups collect_interference_groups(const AssemblyRegenState& state) {
  InterferenceGroups out;
  for (const ComponentResult& c : state.components) {
    if (c.status != ComponentStatus::Ok || !c.model) continue;
    const ComponentModel& model = *c.model;
    const auto& m = c.placement.m;
    for (const ModelBody& body : model.bodies) {
      std::string id = c.id;
      std::string name = c.name;
      if (model.kind == ModelKind::Assembly) std::tie(id, name) = nested_group(c, body.id);
      const std::size_t g = group_index(out.groups, id, name);
      InterferenceGroup& group = out.groups[g];
      const auto& positions = body.mesh.positions;
      const auto& indices = body.mesh.indices;
      const std::size_t vertices = positions.size() / 3;
      group.triangles.reserve(group.triangles.size() + indices.size() / 3);
      for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // An index past the vertices drops its triangle; it is never read.
        if (indices[t] >= vertices || indices[t + 1] >= vertices || indices[t + 2] >= vertices) continue;
        ProbeTriangle tri;
        for (int v = 0; v < 3; ++v) {
          const float* p = &positions[3 * static_cast<std::size_t>(indices[t + static_cast<std::size_t>(v)])];
          for (int r = 0; r < 3; ++r) {
            tri[3 * v + r] = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2] + m[9 + r];
          }
          extend(group.bounds, &tri[3 * v]);
        }
        group.triangles.push_back(tri);
      }
      if (body.has_kernel_body()) {
        out.exact[id].push_back({body.handle, c.placement});
      } else if (model.kind == ModelKind::Step && model.source_path) {
        out.exact[id].push_back({StepBodySource{*model.source_path, body.id, body.name, body.bbox}, c.placement});
      }
    }
  }
  return out;
}

RayEstimate probe_pair_axis(std::span<const ProbeTriangle> a, std::span<const ProbeTriangle> b, const ProbeBox& box,
                            double tolerance, int axis) {
  static constexpr std::array<std::array<int, 3>, 3> kFrames{{{1, 2, 0}, {2, 0, 1}, {0, 1, 2}}};
  const std::array<int, 3>& frame = kFrames.at(static_cast<std::size_t>(std::clamp(axis, 0, 2)));
  Grid g;
  g.min_x = box.min[frame[0]];
  g.min_y = box.min[frame[1]];
  const double dx = box.max[frame[0]] - g.min_x;
  const double dy = box.max[frame[1]] - g.min_y;
  const double side = std::max(std::sqrt(dx * dy / kTargetRayCount), kMinCellSide);
  g.nx = clamp_count(std::ceil(dx / side));
  g.ny = clamp_count(std::ceil(dy / side));
  g.cx = dx / static_cast<double>(g.nx);
  g.cy = dy / static_cast<double>(g.ny);
  const double cell_area = g.cx * g.cy;
  const double low = box.min[frame[2]];
  const double high = box.max[frame[2]];

  RayEstimate e;
  const Bins bins_a = bin_triangles(a, frame, g, box);
  const Bins bins_b = bin_triangles(b, frame, g, box);
  std::vector<double> hits_a;
  std::vector<double> hits_b;
  for (std::size_t i = 0; i < g.ny; ++i) {
    for (std::size_t j = 0; j < g.nx; ++j) {
      const double x = g.min_x + (static_cast<double>(j) + kRayColumnFraction) * g.cx;
      const double y = g.min_y + (static_cast<double>(i) + kRayRowFraction) * g.cy;
      // A ray with no triangle of one part in its cell finds no overlap.
      if (cell_empty(bins_a, x, y) || cell_empty(bins_b, x, y)) continue;
      ray_hits(bins_a, x, y, hits_a);
      // Odd: the ray grazes an edge or the mesh is open; fewer than two:
      // nothing of the first part lies on this ray. Either way it adds
      // nothing, whatever the second part's hits are.
      if (hits_a.size() % 2 != 0 || hits_a.size() < 2) continue;
      ray_hits(bins_b, x, y, hits_b);
      if (hits_b.size() % 2 != 0) continue;
      double sum = 0.0;
      double largest = 0.0;
      walk_overlaps(hits_a, hits_b, [&](double overlap) {
        if (overlap > tolerance) {
          sum += overlap;
          largest = std::max(largest, overlap);
        }
      });
      if (sum > 0.0) {
        e.volume += sum * cell_area;
        e.area += cell_area;
        e.max_overlap = std::max(e.max_overlap, largest);
        if (std::isfinite(x) && std::isfinite(y)) {
          for (const double h : {low, high}) {
            if (!std::isfinite(h)) continue;
            const std::array<double, 3> p{x, y, h};
            for (int k = 0; k < 3; ++k) {
              e.region_min[k] = std::min(e.region_min[k], p[k]);
              e.region_max[k] = std::max(e.region_max[k], p[k]);
            }
          }
        }
        continue;
      }
      double touching = 0.0;
      walk_overlaps(hits_a, hits_b, [&](double overlap) {
        if (overlap > 0.0) touching += overlap;
      });
      if (touching > 0.0) {
        e.contact_volume += touching * cell_area;
        e.contact_area += cell_area;
      }
    }
  }
  return e;
}

InterferenceResult check_group_pairs(const std::vector<InterferenceGroup>& groups,
                                     const std::optional<std::vector<bool>>& selected, double scale) {
  InterferenceResult result;
  const double tol = interference_tolerance(scale);
  result.tolerance = tol;
  const auto started = std::chrono::steady_clock::now();

  struct Candidate {
    std::size_t i, j;
    double ox, oy, oz;
    ProbeBox box;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = i + 1; j < groups.size(); ++j) {
      if (selected && !(*selected)[i] && !(*selected)[j]) continue;
      ++result.checked_pairs;
      const ProbeBox& a = groups[i].bounds;
      const ProbeBox& b = groups[j].bounds;
      std::array<double, 3> o{};
      ProbeBox box;
      for (int k = 0; k < 3; ++k) {
        box.min[k] = std::fmax(a.min[k], b.min[k]);
        box.max[k] = std::fmin(a.max[k], b.max[k]);
        o[k] = box.max[k] - box.min[k];
      }
      if (!(o[0] > tol) || !(o[1] > tol) || !(o[2] > tol)) continue;
      candidates.push_back({i, j, o[0], o[1], o[2], box});
    }
  }

  const auto probed = pool::parallel_map_index(candidates.size(), [&](std::size_t k) -> std::optional<InterferencePair> {
    const Candidate& c = candidates[k];
    const auto& ta = groups[c.i].triangles;
    const auto& tb = groups[c.j].triangles;
    const RayEstimate z = probe_pair_axis(ta, tb, c.box, tol, 2);
    if (!(z.volume > 0.0)) return std::nullopt;
    const auto thickness_of = [](const RayEstimate& e) {
      return (e.volume + e.contact_volume) / (e.area + e.contact_area);
    };
    double thickness = z.area + z.contact_area > 0.0 ? thickness_of(z) : 0.0;
    for (int axis : {0, 1}) {
      const RayEstimate e = probe_pair_axis(ta, tb, c.box, tol, axis);
      if (e.area + e.contact_area > 0.0) {
        const double t = thickness_of(e);
        if (!std::isnan(t)) thickness = std::min(thickness, t);
      }
    }
    double depth = std::min({c.ox, c.oy, c.oz, thickness});
    depth = std::min(depth, std::numeric_limits<double>::max());
    InterferencePair pair;
    pair.a = groups[c.i].id;
    pair.b = groups[c.j].id;
    pair.a_name = groups[c.i].name;
    pair.b_name = groups[c.j].name;
    pair.volume = z.volume;
    pair.depth = depth;
    pair.span = z.max_overlap;
    pair.bbox.min = {z.region_min[0], z.region_min[1], z.region_min[2]};
    pair.bbox.max = {z.region_max[0], z.region_max[1], z.region_max[2]};
    if (depth <= 2.0 * tol) {
      pair.classification = InterferenceClass::Contact;
    } else if (depth <= std::max(10.0 * tol, 0.025 * std::max({c.ox, c.oy, c.oz, 0.0}))) {
      pair.classification = InterferenceClass::Marginal;
    } else {
      pair.classification = InterferenceClass::Clash;
    }
    return pair;
  });
  for (const auto& pair : probed) {
    if (!pair) continue;
    (pair->classification == InterferenceClass::Contact ? result.contacts : result.pairs).push_back(*pair);
  }
  std::stable_sort(result.pairs.begin(), result.pairs.end(),
                   [](const InterferencePair& x, const InterferencePair& y) { return x.volume > y.volume; });
  result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  result.method = "mesh";
  return result;
}

std::expected<std::vector<bool>, std::string> select_groups(const std::vector<InterferenceGroup>& groups,
                                                            const AssemblyRegenState& state,
                                                            std::span<const std::string> components) {
  std::vector<bool> selected(groups.size(), false);
  for (const std::string& x : components) {
    bool any = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::string& id = groups[i].id;
      if (id == x || (id.size() > x.size() && id.starts_with(x) && id[x.size()] == '/')) {
        selected[i] = true;
        any = true;
      }
    }
    if (!any && find_component_result(state.components, x) == nullptr) {
      return std::unexpected(fmt::format("no component '{}'", x));
    }
  }
  return selected;
}

void confirm_exact(InterferenceResult& result, const InterferenceGroups& groups, const interface::Kernel& kernel,
                   part::ImportCache& imports) {
  if (!kernel.offers_modeler()) return;
  const interface::Modeler& modeler = kernel.modeler();
  StepTable table(kernel, imports);
  std::vector<InterferencePair> final_pairs;
  for (InterferencePair& pair : result.pairs) {
    if (pair.classification == InterferenceClass::Marginal) {
      std::optional<double> volume;
      const auto a = groups.exact.find(pair.a);
      const auto b = groups.exact.find(pair.b);
      if (a != groups.exact.end() && b != groups.exact.end()) {
        // A crash of the kernel leaves the pair as estimated.
        try {
          auto first = placed_bodies(a->second, table, modeler);
          auto second = first ? placed_bodies(b->second, table, modeler) : std::nullopt;
          if (first && second) volume = exact_overlap(*first, *second, modeler);
        } catch (const std::exception&) {
          volume.reset();
        }
      }
      if (volume) {
        pair.exact = true;
        pair.volume = *volume;
        if (*volume < kExactContactVolume) {
          pair.classification = InterferenceClass::Contact;
          result.contacts.push_back(std::move(pair));
          continue;
        }
        pair.classification = InterferenceClass::Clash;
      }
    }
    final_pairs.push_back(std::move(pair));
  }
  result.pairs = std::move(final_pairs);
  const bool any_exact =
      std::any_of(result.pairs.begin(), result.pairs.end(), [](const InterferencePair& p) { return p.exact; });
  result.method = any_exact || !result.contacts.empty() ? "mesh+exact" : "mesh";
}

std::expected<InterferenceResult, std::string> check_interference(const AssemblyRegenState& state,
                                                                  const std::optional<std::vector<std::string>>& components,
                                                                  const interface::Kernel& kernel,
                                                                  part::ImportCache& imports) {
  const InterferenceGroups groups = collect_interference_groups(state);
  std::optional<std::vector<bool>> selected;
  if (components) {
    auto chosen = select_groups(groups.groups, state, *components);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    selected = std::move(*chosen);
  }
  InterferenceResult result = check_group_pairs(groups.groups, selected, state.scale);
  confirm_exact(result, groups, kernel, imports);
  return result;
}

}  // namespace lv::assembly
