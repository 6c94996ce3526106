#pragma once
// The interference check of a regenerated assembly: every usable body's
// display mesh moved into assembly coordinates and grouped into leaf parts;
// every pair of leaf parts whose boxes overlap probed with a grid of parallel
// rays along the three axes, giving an estimated shared volume, depth and a
// classification; undecided (marginal) pairs then confirmed by exact solid
// intersection when the kernel can. Read-only.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/assembly/regen/regen_state.hpp"
#include "core/part/regen/import_cache.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

// Rays per axis at most, and the target count over a square box.
inline constexpr std::size_t kMaxRaysPerSide = 400;
inline constexpr double kTargetRayCount = 25600.0;
// Exact intersections below this many mm³ are contacts.
inline constexpr double kExactContactVolume = 0.001;

// One triangle in assembly coordinates, three points of three numbers.
using ProbeTriangle = std::array<double, 9>;

struct ProbeBox {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

// One leaf part of the check.
struct InterferenceGroup {
  std::string id;    // "s1", or "s1/pin1" inside a sub-assembly
  std::string name;  // "Frame", or "Frame › Pin"
  std::vector<ProbeTriangle> triangles;
  ProbeBox bounds{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};

  static constexpr double kInf = std::numeric_limits<double>::infinity();
};

// How one body's exact solid is found: the kernel body loading kept, or a
// body of a STEP file (by id, name and the box of its display mesh).
struct StepBodySource {
  std::filesystem::path path;
  std::string body_id;
  std::string body_name;
  api::BoundingBox mesh_box = api::BoundingBox::empty();
};
struct ExactSource {
  std::variant<api::BodyHandle, StepBodySource> body;
  solver::RigidTransform placement;
};

struct InterferenceGroups {
  std::vector<InterferenceGroup> groups;
  std::map<std::string, std::vector<ExactSource>> exact;  // by group id, in body order
};

// The groups of the ok, loaded components in document order.
InterferenceGroups collect_interference_groups(const AssemblyRegenState& state);

// What the rays along one axis found; the axis is the third coordinate of
// the probing frame.
struct RayEstimate {
  std::array<double, 3> region_min{kInf, kInf, kInf};
  std::array<double, 3> region_max{-kInf, -kInf, -kInf};
  double volume = 0.0;
  double max_overlap = 0.0;
  double area = 0.0;
  double contact_volume = 0.0;
  double contact_area = 0.0;

  static constexpr double kInf = std::numeric_limits<double>::infinity();
};

// The probe of two triangle soups inside `box` along the axis `axis` (0 x,
// 1 y, 2 z): the frame is (y, z, x) for x, (z, x, y) for y.
RayEstimate probe_pair_axis(std::span<const ProbeTriangle> a, std::span<const ProbeTriangle> b, const ProbeBox& box,
                            double tolerance, int axis);

enum class InterferenceClass : std::uint8_t { Clash, Contact, Marginal };
std::string_view interference_class_word(InterferenceClass c);

struct InterferencePair {
  std::string a;
  std::string b;
  std::string a_name;
  std::string b_name;
  double volume = 0.0;
  double depth = 0.0;
  double span = 0.0;
  InterferenceClass classification = InterferenceClass::Clash;
  bool exact = false;
  api::BoundingBox bbox = api::BoundingBox::empty();
};

struct InterferenceResult {
  std::vector<InterferencePair> pairs;     // clashes and marginal pairs, largest volume first
  std::vector<InterferencePair> contacts;  // in pair order
  std::uint64_t checked_pairs = 0;
  double ms = 0.0;
  std::string method = "mesh";
  double tolerance = 0.0;
};

// max(scale × 1e-4, 1e-6).
double interference_tolerance(double scale);

// The mesh phase over the groups; `selected` (group ids) limits the pairs to
// those with a selected group. Pairs are probed in parallel, results keep
// pair order.
InterferenceResult check_group_pairs(const std::vector<InterferenceGroup>& groups,
                                     const std::optional<std::vector<bool>>& selected, double scale);

// The groups a component list selects ("X" or "X/..."), or "no component
// 'X'" for an id that no group and no component has.
std::expected<std::vector<bool>, std::string> select_groups(const std::vector<InterferenceGroup>& groups,
                                                            const AssemblyRegenState& state,
                                                            std::span<const std::string> components);

// Confirms the marginal pairs by exact intersection (nothing without a
// modeller); STEP sources are imported at most once per call and shared
// through `imports`.
void confirm_exact(InterferenceResult& result, const InterferenceGroups& groups, const interface::Kernel& kernel,
                   part::ImportCache& imports);

// The whole check of a regeneration.
std::expected<InterferenceResult, std::string> check_interference(const AssemblyRegenState& state,
                                                                  const std::optional<std::vector<std::string>>& components,
                                                                  const interface::Kernel& kernel,
                                                                  part::ImportCache& imports);

}  // namespace lv::assembly
