#pragma once
// Volume, surface area, centre of volume and box of a body, integrated by
// the divergence theorem over its exact faces (kernel/meshing/
// exact_integrals.hpp). Faces the exact path cannot serve are integrated over
// their tessellations at two chord tolerances computed side by side,
// combined by Richardson extrapolation.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/mesh/mesh_volume.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kMassPropertiesLabel = "mass properties";
inline constexpr std::string_view kUntessellatedFaceMessage = "a face could not be tessellated for mass properties";
// The fine pass's chord tolerance as a fraction of the box diagonal, its
// floor, and the coarse pass's multiple of it.
inline constexpr double kMassToleranceFactor = 2e-5;
inline constexpr double kMinMassTolerance = 1e-4;
inline constexpr double kCoarseMassFactor = 4.0;

// The integrals of one pass: of 1 over the solid, of 1 over its boundary and
// of the position over the solid.
using MassSums = mesh::MeshMassProperties;

// The integrals of faces measured once, for an operation that measures
// several bodies sharing faces (a shell's input and its result share every
// kept outer face). A face's measuring mesh depends only on its surface, its
// edges, their vertices and the pass settings, so a face met again over the
// same cells with the same settings gets the integrals it got before and is
// not tessellated again: the sums come out bit for bit as without the memo.
// Every body measured through the memo is integrated about the reference
// point of the first, so that their faces' terms are the same. Only faces
// measured by a first pass that did not crash are kept. Entries hold their
// face, so no cell they name is freed while the memo lives. Safe to share
// between the threads of one operation.
class FaceMassMemo {
 public:
  using Key = std::vector<std::uint64_t>;

  // The reference point of the memo's bodies: the first one proposed.
  [[nodiscard]] core::Point3 reference(const core::Point3& proposed);
  [[nodiscard]] std::optional<MassSums> find(const Key& key) const;
  void store(Key key, const topology::Face& face, const MassSums& sums);

 private:
  struct Entry {
    topology::Face face;
    MassSums sums;
  };
  mutable std::mutex mutex_;
  std::optional<core::Point3> reference_;
  std::map<Key, Entry> entries_;
};

// One pass over the solid's shells at the chord tolerance: the measuring
// tessellation of each shell, the fallback for the whole shell when the
// first pass crashed or for each face it left without a mesh; a face that
// neither meshes fails the pass (kind 5). Cancellation unwinds. With a memo,
// faces it holds are not tessellated again (same sums). The volume and the
// moment are taken about the reference point.
[[nodiscard]] std::expected<MassSums, api::KernelError> mass_integrals_pass(
    const topology::Solid& solid, double chord_tolerance,
    const meshing::TessellationPasses& passes = meshing::default_passes(), FaceMassMemo* memo = nullptr,
    const core::Point3& reference = core::Point3::origin());

// The two passes combined: the coarse failure when it failed; each sum
// extrapolated as fine + (fine - coarse) / 3 when both passed with volumes
// of one sign (by the sign bit; NaN never matches); otherwise the coarse
// sums as they are.
[[nodiscard]] std::expected<MassSums, api::KernelError> combine_mass_passes(
    const std::expected<MassSums, api::KernelError>& coarse, const std::expected<MassSums, api::KernelError>& fine);

// The fine pass's chord tolerance for a box of this diagonal.
[[nodiscard]] double mass_chord_tolerance(double diagonal);

// The mass properties of a body: a mesh-only body's stored record ("empty
// mesh-only body" when its box is empty); otherwise the solid's, under the
// crash guard, "empty solid" for a solid without a box. The solid's faces
// are integrated about the middle of its box.
[[nodiscard]] std::expected<api::MassProperties, api::KernelError> body_mass_properties(const api::BodyHandle& body);

// The same, taking and keeping face integrals in the memo.
[[nodiscard]] std::expected<api::MassProperties, api::KernelError> body_mass_properties(const api::BodyHandle& body,
                                                                                       FaceMassMemo& memo);

}  // namespace lv::adapter
