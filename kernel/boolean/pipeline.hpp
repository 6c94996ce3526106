#pragma once
// One run of the Boolean face pipeline at one tolerance: both operands'
// faces meshed and converted, candidate face pairs intersected on the pool,
// the curves inserted into the loops, the faces divided and classified, and
// both result shells built and sewn: the intersection ("and") and the union
// ("or"). With the trace switch on, every phase prints "PHASE {name}
// {seconds}s" on standard error. Also the entries built on it (union,
// intersection, cut) and the support the tolerance ladder runs on.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/boolean/boolean_error.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/plane2d.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Work counters of the pipeline runs on this thread, and how many of them
// imprinted coincident faces first (and so took points within their larger
// coincidence tolerance for one).
struct BooleanCounters {
  std::uint64_t polygons = 0;
  std::uint64_t pairs = 0;
  std::uint64_t pair_polygons = 0;
  std::uint64_t imprinted = 0;
  // The curves the face pairs traced.
  std::uint64_t curves = 0;
  // The corners of the loops of known status the face division dropped as
  // negligible, in the run's units.
  std::vector<core::Point3> dropped_corners;
  friend bool operator==(const BooleanCounters&, const BooleanCounters&) = default;
};
[[nodiscard]] BooleanCounters& boolean_counters() noexcept;

// Prints "PHASE {name} {seconds:.3}s" since its last line when enabled.
class PhaseTimer {
 public:
  explicit PhaseTimer(bool enabled) : enabled_(enabled), last_(std::chrono::steady_clock::now()) {}
  void lap(std::string_view name);

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point last_;
};

// The box of a meshed face's positions; none for a face without a mesh.
struct FaceBox {
  bool has_box = false;
  core::Point3 min;
  core::Point3 max;
};
[[nodiscard]] std::vector<FaceBox> face_boxes(std::span<const MeshedFace> faces);

// Whether faces a and b form a candidate pair: their boxes (when both have
// one) overlap with a margin of 1e-6 of their sizes plus 1e-6, and they do
// not lie in one plane (normals within 1e-7 and every corner of each box
// within tol of the other's plane; without both boxes, b's origin within
// tol of a's plane).
[[nodiscard]] bool face_pair_prefilter(const FaceBox& a, const FaceBox& b, const std::optional<FacePlane>& plane_a,
                                       const std::optional<FacePlane>& plane_b, double tol);

// Triangles plus quads plus polygons of each face's mesh (0 without one).
[[nodiscard]] std::vector<std::uint64_t> face_polygon_counts(std::span<const MeshedFace> faces);

// Faces whose mesh slot holds no mesh.
[[nodiscard]] std::size_t count_unmeshed_faces(std::span<const MeshedFace> faces);

// Per face of an operand (by index), a near region in place of the run's;
// none for the run's settings on every face.
using FaceRegions = std::shared_ptr<const std::vector<std::optional<meshing::NearRegion>>>;

// The faces meshed with the Boolean's settings at tol (graded by `near`
// where there is one, face by face by `face_near` where it is given): the
// first pass, or the fallback pass when it leaves fewer faces without a
// mesh.
[[nodiscard]] std::vector<MeshedFace> tessellate_faces_best_of_two(
    std::span<const topology::Face> faces, double tol, const std::optional<meshing::NearRegion>& near = std::nullopt,
    FaceRegions face_near = nullptr);

// Both result shells of one run: the intersection, then the union.
struct PipelineShells {
  std::vector<topology::Face> intersection;
  std::vector<topology::Face> union_shell;
};

// Which result shells a run builds and sews: an entry uses one of them.
enum class PipelineOutput : std::uint8_t { Both = 0, Intersection = 1, Union = 2 };

// Which operand's faces may be meshed finely only near the other operand
// (where their surfaces allow it): the second's only, as a cut or a union
// wants it (the body's meshes stay those remembered between the features
// that cut it or add to it), or whichever operand is the larger, as an
// intersection may.
enum class MeshGrading : std::uint8_t { SecondOperand = 0, LargerOperand = 1 };

// The pipeline; none when tol <= 0, a face pair fails, a curve is refused, an
// edge curve needs more splits than its division may make, a face cannot be
// divided, a face voted against has no mesh, or a shell asked for cannot be
// built or sewn (a shell not asked for stays empty).
// Coplanar overlapping faces are first split into their arrangements (then
// tau is 10 tol and sewing is forced); coincident planar faces never form a
// pair. Operands not so split, one made wholly of faces a near region
// grades, whose meshes at 64 tol lie apart by more than both meshes' bounds and two
// pair tolerances (apart_operands.hpp) form no pair and are classified on
// those meshes, never meshed at tol. Where neither operand is graded by the
// other's box, the faces of such a first operand whose coarse meshes lie
// apart from the second's are meshed coarsely within their edges and form
// no pair, and the others finely only near the second's faces
// (first_face_regions in pipeline.cpp). `magnification`: how many times
// the operands are magnified over the copy the ladder measures the model on
// (the normalised copy, or the operands as they are), above 1 on a copy
// magnified for a fine rung; whether a boundary stands on a surface is
// judged as a length of that copy (on_surface_distance). The ladder passes
// it times a share below 1 where it holds that reach below a strip of the
// model (AttemptContext::reach_share). `origin`: the origin of the model
// the operands were made in, in their coordinates (FacePairInputs::origin).
// Adds to the counters; a set cancel token unwinds.
[[nodiscard]] std::optional<PipelineShells> boolean_pipeline(std::span<const topology::Face> first,
                                                             std::span<const topology::Face> second, double tol,
                                                             PipelineOutput output = PipelineOutput::Both,
                                                             MeshGrading grading = MeshGrading::SecondOperand,
                                                             double magnification = 1.0, core::Point3 origin = {});

// The entries: the union ("or") and intersection ("and") results of the
// pipeline finished into solids, and the cut as the intersection with the
// complemented copy of the tool; each run builds and sews only the shell its
// entry uses. A run without result is NoBoundaryShells with the operation's
// word. `magnification` and `origin` as for boolean_pipeline.
[[nodiscard]] std::expected<topology::Solid, BooleanError> pipeline_union(double tol, const topology::Solid& a,
                                                                          const topology::Solid& b,
                                                                          double magnification = 1.0,
                                                                          core::Point3 origin = {});
[[nodiscard]] std::expected<topology::Solid, BooleanError> pipeline_intersect(double tol, const topology::Solid& a,
                                                                              const topology::Solid& b,
                                                                              double magnification = 1.0,
                                                                              core::Point3 origin = {});
[[nodiscard]] std::expected<topology::Solid, BooleanError> pipeline_cut(double tol, const topology::Solid& a,
                                                                        const topology::Solid& b,
                                                                        double magnification = 1.0,
                                                                        core::Point3 origin = {});

// A copy of the shells: new face records sharing the geometry.
[[nodiscard]] std::vector<topology::Shell> clone_shells(std::span<const topology::Shell> shells);

// The ladder's rungs: (1, a) for each value a of table A, each followed by
// (0, b * size) while table B has values left.
struct Rung {
  std::uint8_t kind = 0;
  double value = 0.0;
  friend bool operator==(const Rung&, const Rung&) = default;
};
[[nodiscard]] std::vector<Rung> ladder_rungs(std::span<const double> table_a, std::span<const double> table_b,
                                             double size);

}  // namespace lv::boolean
