/*
 * Measures wall thickness over a whole body and turns the samples into findings. Sampling links
 * each vertex to a triangle, runs the ray samplers in chunks and drops the rays that found no
 * wall; the two rules then read the remaining list. Both rules group samples by face pair and keep
 * the most extreme one, so a wall crossed by thousands of rays gives a single finding. They hold
 * pointers into the caller's `hits`, which must not change during the call.
 */
#include "core/check/wall_rules.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/core.h>

#include "core/check/check_numbers.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::check {

namespace {

// Walls within this of the limit pass, so a wall made exactly to the limit
// is never reported.
constexpr double kWallSlack = 0.0001;
// How far a vertex ray's start moves toward its triangle, per mm of the
// body's diagonal.
constexpr double kNudgePerDiagonal = 0.002;
// The marker of a thin wall: six times its thickness, at least this.
constexpr double kMinWallMarker = 4.0;

using FacePair = std::pair<std::uint64_t, std::uint64_t>;

// The key ignores the ray's direction: a ray from face 7 to face 3 and one from 3 to 7 both give
// {3, 7}.
FacePair face_pair(const ThicknessSample& s) {
  return {std::min(s.source_face, s.opposite_face), std::max(s.source_face, s.opposite_face)};
}

// Each worker's share is cut into this many chunks, so that the pool
// balances regions of costly rays (long rays across a plate, slivers) over
// its threads.
constexpr std::size_t kChunksPerWorker = 8;

// The chunks of one range, joined in chunk order.
template <typename Chunk>
std::vector<ThicknessSample> run_chunks(std::size_t total, std::size_t workers, Chunk&& chunk) {
  // One chunk as long as the range covers everything on the calling thread.
  if (workers <= 1 || total < kMinParallelSamples) return chunk(0, total == 0 ? 1 : total);
  const std::size_t chunks = workers * kChunksPerWorker;
  // Rounding up keeps the tail: 3000 samples on 4 workers make 32 chunks of 94, the last holding
  // 86. Rounded down to 93, the chunks would cover only 2976. Chunks that start past the end come
  // back empty.
  const std::size_t size = (total + chunks - 1) / chunks;
  auto parts = pool::parallel_map_index(chunks, [&](std::size_t k) { return chunk(k, size); });
  std::vector<ThicknessSample> out;
  out.reserve(total);
  // Joining by chunk index gives the same list as a single chunk would, whatever order the threads
  // finish in.
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void place_on_pair(const CheckModel& model, const ThicknessSample& s, CheckIssue& issue) {
  issue.location.body_id = model.body_id;
  issue.location.face_id = model.faces.at(s.source_face).face_id;
  // A ray may end on the face it started from, such as the inside of one closed surface; that face
  // is then named once.
  if (s.opposite_face != s.source_face) issue.location.face_ids.push_back(model.faces.at(s.opposite_face).face_id);
  issue.location.point = s.point;
}

}  // namespace

BodyWallSamples sample_body_walls(const CheckModel& model, std::size_t workers) {
  std::vector<std::optional<std::uint32_t>> vertex_triangle(model.vertices.size());
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    for (const std::uint32_t v : model.triangles[t]) {
      // Triangles are visited in ascending order, so the first one stays. `at` throws on an index
      // beyond the vertices, which keeps the plain indexing after it in range. A vertex no
      // triangle uses stays empty and yields no sample.
      if (!vertex_triangle.at(v)) vertex_triangle[v] = static_cast<std::uint32_t>(t);
    }
  }
  // The sampler holds references to `model` and `vertex_triangle`, so both must outlive the two
  // runs below. A diagonal of 100 gives a nudge of 0.2.
  const WallSampler sampler{model, vertex_triangle, kNudgePerDiagonal * model.diagonal, true};
  const std::size_t vertices = model.vertices.size();
  const std::size_t triangles = model.triangles.size();
  std::vector<ThicknessSample> vertex_samples = run_chunks(
      vertices, workers, [&](std::size_t k, std::size_t size) { return vertex_wall_chunk(sampler, k, size, vertices); });
  std::vector<ThicknessSample> triangle_samples =
      run_chunks(triangles, workers,
                 [&](std::size_t k, std::size_t size) { return triangle_wall_chunk(sampler, k, size, triangles); });

  BodyWallSamples out;
  out.vertex_thickness.reserve(vertex_samples.size());
  // Misses are kept here as empty entries, so that index i still means vertex i; `hits` drops
  // them.
  for (const ThicknessSample& s : vertex_samples) {
    out.vertex_thickness.push_back(s.kind == WallKind::None ? std::nullopt : std::optional<double>(s.thickness));
  }
  out.hits.reserve(vertex_samples.size() + triangle_samples.size());
  // The order matters for ties: the rules keep the first of equal samples, so a vertex sample wins
  // over a triangle sample of the same value.
  for (auto* list : {&vertex_samples, &triangle_samples}) {
    for (const ThicknessSample& s : *list) {
      if (s.kind != WallKind::None) out.hits.push_back(s);
    }
  }
  return out;
}

void check_min_wall(const CheckModel& model, const std::vector<ThicknessSample>& hits, Process process,
                    double min_wall, std::vector<CheckIssue>& issues) {
  // For a limit of 1.0 the threshold is 0.9999, so a measured 0.99995 passes. The message and
  // `limit` still quote 1.0.
  const double threshold = min_wall - kWallSlack;
  // The map is sorted by face pair, so findings come out by ascending face index and not in sample
  // order.
  std::map<FacePair, const ThicknessSample*> thinnest;
  for (const ThicknessSample& s : hits) {
    if (!(s.thickness < threshold)) continue;
    auto [it, fresh] = thinnest.try_emplace(face_pair(s), &s);
    // Only a strictly thinner sample replaces the one held, which keeps the choice stable among
    // equals.
    if (!fresh && s.thickness < it->second->thickness) it->second = &s;
  }
  for (const auto& [pair, s] : thinnest) {
    CheckIssue issue;
    issue.severity = process == Process::General ? Severity::Warning : Severity::Error;
    issue.rule = "min_wall";
    issue.message = fmt::format("Wall is {} mm thick here; {} needs at least {} mm", format_check_number(s->thickness),
                                process_label(process), format_check_number(min_wall));
    issue.suggestion = fmt::format(
        "Thicken this wall to ≥ {} mm: move one of its faces (change the sketch or extrude dimension, the "
        "pocket/shell size or the hole position), or choose a process that allows thinner walls.",
        format_check_number(min_wall));
    place_on_pair(model, *s, issue);
    // A 0.5 mm wall would give 3 and is raised to 4; a 1 mm wall gives 6.
    issue.location.size = std::max(6.0 * s->thickness, kMinWallMarker);
    issue.value = s->thickness;
    issue.limit = min_wall;
    issues.push_back(std::move(issue));
  }
}

void check_max_wall(const CheckModel& model, const std::vector<ThicknessSample>& hits, double max_wall,
                    std::vector<CheckIssue>& issues) {
  const double threshold = max_wall + kWallSlack;
  std::map<FacePair, const ThicknessSample*> thickest;
  for (const ThicknessSample& s : hits) {
    // Vertex samples have weight 0 and so never count here. The test uses `section`, which is
    // never above the ray's own depth, so a long slanting ray through a slim region does not by
    // itself make a thick section.
    if (!(s.weight > 0 && s.section > threshold)) continue;
    auto [it, fresh] = thickest.try_emplace(face_pair(s), &s);
    if (!fresh && s.section > it->second->section) it->second = &s;
  }
  for (const auto& [pair, s] : thickest) {
    CheckIssue issue;
    issue.severity = Severity::Warning;
    issue.rule = "max_wall";
    issue.message = fmt::format("Section is {} mm thick (more than {} mm): thick sections sink, warp and cool slowly",
                                format_check_number(s->section), format_check_number(max_wall));
    issue.suggestion =
        "Core it out to a uniform wall (shell the body, or pocket the thick region from the back and add ribs "
        "50–60% of the wall).";
    place_on_pair(model, *s, issue);
    issue.location.size = 1.5 * s->section;
    issue.value = s->section;
    issue.limit = max_wall;
    issues.push_back(std::move(issue));
  }
}

}  // namespace lv::check
