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

// The rays of one probe along one axis: where each column and row of rays
// crosses the box, the cell each lies in, and for each cell the rays whose
// own cell it is. Cells and rays both increase with the coordinate, so the
// rays of a run of cells are one run of rays: the rays of cells c0..c1 are
// [begin[c0], begin[c1 + 1]).
struct RayLayout {
  Grid grid;
  std::vector<double> xs;  // per column of rays
  std::vector<double> ys;  // per row of rays
  std::vector<std::uint32_t> column_begin;  // per cell column, plus the end
  std::vector<std::uint32_t> row_begin;     // per cell row, plus the end
  std::vector<std::uint32_t> row_cell;      // the cell row of each row of rays
};

void lay_out_rays(RayLayout& rays, const Grid& g) {
  rays.grid = g;
  const auto lay = [](std::size_t n, double min, double cell, double fraction, std::vector<double>& at,
                      std::vector<std::uint32_t>& begin, std::vector<std::uint32_t>* cells) {
    at.resize(n);
    begin.assign(n + 1, 0);
    if (cells != nullptr) cells->resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      at[k] = min + (static_cast<double>(k) + fraction) * cell;
      const std::size_t c = cell_of(at[k], min, cell, n);
      ++begin[c + 1];
      if (cells != nullptr) (*cells)[k] = static_cast<std::uint32_t>(c);
    }
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
  };
  lay(g.nx, g.min_x, g.cx, kRayColumnFraction, rays.xs, rays.column_begin, nullptr);
  lay(g.ny, g.min_y, g.cy, kRayRowFraction, rays.ys, rays.row_begin, &rays.row_cell);
}

// A triangle in the probing frame (third coordinate along the rays), with
// the differences the hit test uses and the rays its projected rectangle
// reaches: every ray whose cell the rectangle touches tests it, exactly as
// if the triangle were listed in each of those cells.
struct FrameTriangle {
  double x0, y0, z0, z1, z2;
  double dx1, dy1, dx2, dy2;  // (x1 - x0), (y1 - y0), (x2 - x0), (y2 - y0)
  double inverse_det;
  std::uint32_t first_row_cell, last_row_cell;
  std::uint32_t column_begin, column_end;  // rays [begin, end) of each row
};

// One part during a probe. The probe sweeps the rows of rays in order; the
// part's triangles wait in order of the first cell row they touch, become
// active when the sweep reaches it and leave after their last one, so each
// row tests only the triangles that can reach it and only its own hits are
// kept at any time.
struct SweptPart {
  std::vector<FrameTriangle> triangles;
  std::vector<std::uint32_t> order;  // the triangles by first cell row
  std::vector<std::uint32_t> active;
  std::size_t next = 0;
  // The hits of the current row: per column of rays [start[j], start[j + 1])
  // in `heights`, sorted.
  std::vector<std::uint32_t> start;
  std::vector<double> heights;
  // The current row's hits as found, at the front of `found` (the vector
  // only grows, so that appending needs no check per hit).
  struct Hit {
    std::uint32_t column;
    double height;
  };
  std::vector<Hit> found;
  std::vector<std::uint32_t> per_row;

  std::span<const double> hits(std::size_t column) const {
    return {heights.data() + start[column], heights.data() + start[column + 1]};
  }
};

// The least and the greatest of three coordinates passing over NaN ones (as
// fmin and fmax do, without their library calls); NaN when all three are.
double low_of(double a, double b, double c) {
  if (!std::isnan(a + b + c)) return std::min(std::min(a, b), c);  // the common case, without branches
  const auto low = [](double p, double q) { return (q < p || std::isnan(p)) ? q : p; };
  return low(low(a, b), c);
}
double high_of(double a, double b, double c) {
  if (!std::isnan(a + b + c)) return std::max(std::max(a, b), c);
  const auto high = [](double p, double q) { return (q > p || std::isnan(p)) ? q : p; };
  return high(high(a, b), c);
}

void prepare_part(SweptPart& part, std::span<const ProbeTriangle> source, const std::array<int, 3>& frame,
                  const RayLayout& rays, const ProbeBox& box) {
  const Grid& g = rays.grid;
  const int fx = frame[0];
  const int fy = frame[1];
  const int fz = frame[2];
  const double max_x = box.max[fx];
  const double max_y = box.max[fy];
  // Grows to the most triangles a probe of the run keeps (not reserved for
  // the whole part: a big part may have few triangles in the box).
  std::vector<FrameTriangle>& kept = part.triangles;
  kept.clear();
  std::vector<std::uint32_t>& per_row = part.per_row;
  per_row.assign(g.ny + 1, 0);
  for (const ProbeTriangle& t : source) {
    const double lo_x = low_of(t[fx], t[3 + fx], t[6 + fx]);
    const double hi_x = high_of(t[fx], t[3 + fx], t[6 + fx]);
    const double lo_y = low_of(t[fy], t[3 + fy], t[6 + fy]);
    const double hi_y = high_of(t[fy], t[3 + fy], t[6 + fy]);
    if (std::isnan(lo_x) || std::isnan(lo_y)) continue;
    if (hi_x < g.min_x || lo_x > max_x || hi_y < g.min_y || lo_y > max_y) continue;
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
    const std::size_t r0 = cell_of(lo_y, g.min_y, g.cy, g.ny);
    const std::size_t r1 = cell_of(hi_y, g.min_y, g.cy, g.ny);
    f.first_row_cell = static_cast<std::uint32_t>(r0);
    f.last_row_cell = static_cast<std::uint32_t>(r1);
    f.column_begin = rays.column_begin[cell_of(lo_x, g.min_x, g.cx, g.nx)];
    f.column_end = rays.column_begin[cell_of(hi_x, g.min_x, g.cx, g.nx) + 1];
    if (f.column_begin == f.column_end || rays.row_begin[r0] == rays.row_begin[r1 + 1]) continue;  // reaches no ray
    ++per_row[r0 + 1];
    kept.push_back(f);
  }
  std::partial_sum(per_row.begin(), per_row.end(), per_row.begin());
  part.order.resize(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) part.order[per_row[kept[k].first_row_cell]++] = static_cast<std::uint32_t>(k);
  part.active.clear();
  part.next = 0;
  part.start.assign(g.nx + 1, 0);
}

// The hits of the rays of row `row` (cell row `cell`), each column's heights
// sorted in total order; false when no ray of the row hits the part.
bool sweep_row(SweptPart& part, const RayLayout& rays, std::size_t row, std::uint32_t cell) {
  while (part.next < part.order.size() && part.triangles[part.order[part.next]].first_row_cell <= cell) {
    part.active.push_back(part.order[part.next++]);
  }
  std::size_t n = 0;
  const double y = rays.ys[row];
  std::size_t keep = 0;
  for (const std::uint32_t k : part.active) {
    const FrameTriangle& t = part.triangles[k];
    if (t.last_row_cell < cell) continue;  // the sweep has passed it
    part.active[keep++] = k;
    // Weights by the reciprocal of the determinant: a weight's sign is that
    // of the division, only the weights of points on an edge may round
    // differently (and such rays are dropped as odd or counted once either
    // way).
    // Locals, so that appending a hit does not make the compiler reload them.
    const double x0 = t.x0, z0 = t.z0, z1 = t.z1, z2 = t.z2;
    const double dy1 = t.dy1, dy2 = t.dy2, inverse_det = t.inverse_det;
    const double py = y - t.y0;
    const double py_dx2 = py * t.dx2;
    const double dx1_py = t.dx1 * py;
    const double* xs = rays.xs.data();
    if (part.found.size() < n + (t.column_end - t.column_begin)) {
      part.found.resize(2 * (n + (t.column_end - t.column_begin)));
    }
    SweptPart::Hit* out = part.found.data();
    // Every ray is written and only a hit advances the count: whether a ray
    // hits is close to a coin toss along a triangle's edges, so no branch.
    for (std::uint32_t j = t.column_begin, end = t.column_end; j < end; ++j) {
      const double px = xs[j] - x0;
      const double u = (dy2 * px - py_dx2) * inverse_det;
      const double v = (dx1_py - px * dy1) * inverse_det;
      const double w = 1.0 - u - v;
      out[n] = {j, w * z0 + u * z1 + v * z2};
      // Not negative, as NaN weights are not either.
      n += static_cast<std::size_t>(!(u < 0.0) & !(v < 0.0) & !(w < 0.0));
    }
  }
  part.active.resize(keep);
  if (n == 0) return false;
  const std::span<const SweptPart::Hit> found(part.found.data(), n);
  // Counting sort by column, then each column's few heights in order.
  std::fill(part.start.begin(), part.start.end(), 0);
  for (const SweptPart::Hit& hit : found) ++part.start[hit.column + 1];
  std::partial_sum(part.start.begin(), part.start.end(), part.start.begin());
  part.heights.resize(n);
  for (const SweptPart::Hit& hit : found) part.heights[--part.start[hit.column + 1]] = hit.height;
  // The decrements left start[j + 1] at the first slot of column j.
  std::rotate(part.start.begin(), part.start.begin() + 1, part.start.end());
  part.start.back() = static_cast<std::uint32_t>(part.heights.size());
  for (std::size_t j = 0; j + 1 < part.start.size(); ++j) {
    const auto first = part.heights.begin() + part.start[j];
    const auto last = part.heights.begin() + part.start[j + 1];
    if (last - first > 1) std::sort(first, last, [](double a, double b) { return core::total_order_less(a, b); });
  }
  return true;
}

// The overlaps of the inside intervals of two sorted hit lists, walked
// together; `keep(overlap)` sees each one.
template <class Keep>
void walk_overlaps(std::span<const double> a, std::span<const double> b, Keep&& keep) {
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
  // One component's bodies, moved and grouped on their own (in parallel),
  // then merged in document order.
  struct BodyPart {
    std::string id;
    std::string name;
    std::vector<ProbeTriangle> triangles;
    ProbeBox bounds{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
    std::optional<ExactSource> exact;
  };
  auto moved = pool::parallel_map_index(state.components.size(), [&](std::size_t k) {
    std::vector<BodyPart> parts;
    const ComponentResult& c = state.components[k];
    if (c.status != ComponentStatus::Ok || !c.model) return parts;
    const ComponentModel& model = *c.model;
    const auto& m = c.placement.m;
    std::vector<std::array<double, 3>> points;
    for (const ModelBody& body : model.bodies) {
      BodyPart part;
      part.id = c.id;
      part.name = c.name;
      if (model.kind == ModelKind::Assembly) std::tie(part.id, part.name) = nested_group(c, body.id);
      const auto& positions = body.mesh.positions;
      const auto& indices = body.mesh.indices;
      const std::size_t vertices = positions.size() / 3;
      // Each vertex moved once; the triangles copy the moved points.
      points.resize(vertices);
      for (std::size_t v = 0; v < vertices; ++v) {
        const float* p = &positions[3 * v];
        for (int r = 0; r < 3; ++r) {
          points[v][static_cast<std::size_t>(r)] =
              m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2] + m[9 + r];
        }
      }
      part.triangles.reserve(indices.size() / 3);
      for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // An index past the vertices drops its triangle; it is never read.
        if (indices[t] >= vertices || indices[t + 1] >= vertices || indices[t + 2] >= vertices) continue;
        ProbeTriangle tri;
        for (std::size_t v = 0; v < 3; ++v) {
          const auto& p = points[indices[t + v]];
          std::copy(p.begin(), p.end(), tri.begin() + static_cast<std::ptrdiff_t>(3 * v));
          extend(part.bounds, p.data());
        }
        part.triangles.push_back(tri);
      }
      if (body.has_kernel_body()) {
        part.exact = ExactSource{body.handle, c.placement};
      } else if (model.kind == ModelKind::Step && model.source_path) {
        part.exact = ExactSource{StepBodySource{*model.source_path, body.id, body.name, body.bbox}, c.placement};
      }
      parts.push_back(std::move(part));
    }
    return parts;
  });
  InterferenceGroups out;
  for (std::vector<BodyPart>& parts : moved) {
    for (BodyPart& part : parts) {
      InterferenceGroup& group = out.groups[group_index(out.groups, part.id, part.name)];
      if (group.triangles.empty()) {
        group.triangles = std::move(part.triangles);
      } else {
        group.triangles.insert(group.triangles.end(), part.triangles.begin(), part.triangles.end());
      }
      for (int k = 0; k < 3; ++k) {
        group.bounds.min[k] = std::min(group.bounds.min[k], part.bounds.min[k]);
        group.bounds.max[k] = std::max(group.bounds.max[k], part.bounds.max[k]);
      }
      if (part.exact) out.exact[part.id].push_back(*part.exact);
    }
  }
  return out;
}

namespace {

// What one probe needs besides its inputs, kept by the caller so that the
// probes of one pair reuse the memory.
struct ProbeScratch {
  RayLayout rays;
  SweptPart a;
  SweptPart b;
};

RayEstimate probe_axis(std::span<const ProbeTriangle> a, std::span<const ProbeTriangle> b, const ProbeBox& box,
                       double tolerance, int axis, ProbeScratch& scratch) {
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
  RayLayout& rays = scratch.rays;
  lay_out_rays(rays, g);
  prepare_part(scratch.a, a, frame, rays, box);
  prepare_part(scratch.b, b, frame, rays, box);
  for (std::size_t i = 0; i < g.ny; ++i) {
    const std::uint32_t cell = rays.row_cell[i];
    // A row where the first part has no hit adds nothing.
    if (!sweep_row(scratch.a, rays, i, cell)) continue;
    // Nor one where the second part has none: every overlap is empty.
    if (!sweep_row(scratch.b, rays, i, cell)) continue;
    const double y = rays.ys[i];
    for (std::size_t j = 0; j < g.nx; ++j) {
      const std::span<const double> hits_a = scratch.a.hits(j);
      // Odd: the ray grazes an edge or the mesh is open; fewer than two:
      // nothing of the first part lies on this ray. Either way it adds
      // nothing, whatever the second part's hits are.
      if (hits_a.size() % 2 != 0 || hits_a.size() < 2) continue;
      const std::span<const double> hits_b = scratch.b.hits(j);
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
        const double x = rays.xs[j];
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

}  // namespace

RayEstimate probe_pair_axis(std::span<const ProbeTriangle> a, std::span<const ProbeTriangle> b, const ProbeBox& box,
                            double tolerance, int axis) {
  ProbeScratch scratch;
  return probe_axis(a, b, box, tolerance, axis, scratch);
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

  const auto probe_pair = [&](std::size_t k, ProbeScratch& scratch) -> std::optional<InterferencePair> {
    const Candidate& c = candidates[k];
    const auto& ta = groups[c.i].triangles;
    const auto& tb = groups[c.j].triangles;
    const RayEstimate z = probe_axis(ta, tb, c.box, tol, 2, scratch);
    if (!(z.volume > 0.0)) return std::nullopt;
    const auto thickness_of = [](const RayEstimate& e) {
      return (e.volume + e.contact_volume) / (e.area + e.contact_area);
    };
    double thickness = z.area + z.contact_area > 0.0 ? thickness_of(z) : 0.0;
    for (int axis : {0, 1}) {
      const RayEstimate e = probe_axis(ta, tb, c.box, tol, axis, scratch);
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
  };
  // Pairs in consecutive runs, one run per job, so that each job reuses one
  // scratch for all its probes; every pair's result has its own slot.
  std::vector<std::optional<InterferencePair>> probed(candidates.size());
  const std::size_t runs = std::min(candidates.size(), 4 * std::max<std::size_t>(pool::worker_count(), 1));
  pool::parallel_for(runs, [&](std::size_t run) {
    ProbeScratch scratch;
    const std::size_t first = run * candidates.size() / runs;
    const std::size_t last = (run + 1) * candidates.size() / runs;
    for (std::size_t k = first; k < last; ++k) probed[k] = probe_pair(k, scratch);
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
