#pragma once
// Finishing the result bodies of a regeneration: each body's display mesh,
// validity, box, counts, volume and warning, from three kernel calls that run
// at the same time (tessellation and mass properties as two worker-pool jobs
// inside the caller's operation, the validity check on the calling thread). A body
// object that an earlier result already finished is taken from its table
// without any kernel call. Also the restoring of a cached body from its two
// stored blobs, and the profiling switch with its timing lines.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/adapter/validity.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

inline constexpr double kDisplayChordTolerance = 0.05;
// The warning of a body whose display mesh encloses another volume than its
// faces measure, by more than the mesh's chord tolerance times its area.
inline constexpr const char* kMeshVolumeMismatch =
    "the display mesh encloses {} mm^3 but the solid measures {} mm^3: its faces do not bound the solid they claim";
inline constexpr std::string_view kProfileVariable = "LUMOVESSA_PROFILE";

// Whether profiling is on: LUMOVESSA_PROFILE present with any value but "0"
// (an empty value too). Read once per process; later changes do nothing.
bool profiling_enabled();

// "  [profile] {label}: {seconds, 3 decimals}s\n".
std::string profile_line(std::string_view label, double seconds);

// Runs `step`; with profiling on, reads the monotonic clock around it and
// writes its profile line to standard error.
template <class Step>
decltype(auto) profiled(std::string_view label, Step&& step);

// The identity of a kernel body object: two handles to one object share it.
using BodyIdentity = const void*;
inline BodyIdentity body_identity(const api::BodyHandle& body) noexcept { return body.get(); }

struct BodyToFinish {
  std::string id;
  std::string name;
  api::BodyHandle handle;
};

struct FinishedBody {
  std::string id;
  std::string name;
  api::BodyHandle handle;
  std::shared_ptr<const std::vector<std::uint8_t>> mesh;  // KDM1, shared by every copy
  api::BoundingBox bbox = api::BoundingBox::empty();
  std::uint64_t face_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t triangle_count = 0;
  std::optional<double> volume;  // only when positive
  std::optional<std::string> warning;
  bool exact = true;
};

// Finished bodies of an earlier result by body identity.
using FinishedBodyTable = std::unordered_map<BodyIdentity, FinishedBody>;

// What finishing asks of the kernel. ModelerFinishKernel forwards to the
// Modeler; tests put their own answers in its place.
class FinishKernel {
 public:
  virtual ~FinishKernel() = default;
  virtual std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                            double chord_tolerance) const = 0;
  virtual std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const = 0;
  virtual std::expected<adapter::ValidityReport, api::KernelError> check_validity(
      const api::BodyHandle& body) const = 0;
  virtual std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const = 0;
  virtual std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const = 0;
  virtual std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text) const = 0;
};

class ModelerFinishKernel : public FinishKernel {
 public:
  explicit ModelerFinishKernel(const interface::Modeler& modeler) : modeler_(modeler) {}
  std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                    double chord_tolerance) const override {
    return modeler_.tessellate_body(body, chord_tolerance);
  }
  std::expected<api::MassProperties, api::KernelError> body_mass_properties(
      const api::BodyHandle& body) const override {
    return modeler_.body_mass_properties(body);
  }
  std::expected<adapter::ValidityReport, api::KernelError> check_validity(
      const api::BodyHandle& body) const override {
    return modeler_.check_validity(body);
  }
  std::optional<std::string> mesh_only_reason(const api::BodyHandle& body) const override {
    return modeler_.mesh_only_reason(body);
  }
  std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const override {
    return modeler_.bounding_box(body);
  }
  std::expected<api::BodyHandle, api::KernelError> deserialize_body(std::string_view text) const override;

 private:
  const interface::Modeler& modeler_;
};

struct FinishContext {
  const FinishKernel& kernel;
  // Tables of earlier results, searched in order; the first hit wins.
  std::vector<const FinishedBodyTable*> earlier;
};

// The body's finished record; never fails (every kernel failure becomes the
// warning, box or volume). An unwinding of a side job is raised again.
FinishedBody finish_body(const FinishContext& context, const BodyToFinish& body);

struct RestoredBody {
  api::BodyHandle handle;
  std::vector<std::uint8_t> mesh;  // KDM1
  bool tessellated_now = false;
  std::uint64_t triangle_count = 0;  // only when tessellated now
};

inline constexpr std::string_view kCachedSolidUntessellable = "the cached solid cannot be tessellated";

// A cached body from its body text and stored KDM1 bytes. Stored bytes that
// do not decode into a valid mesh count as no bytes: the body is tessellated
// again. Fails with the body text's kernel message or
// kCachedSolidUntessellable.
std::expected<RestoredBody, std::string> mesh_body_to_kdm(const FinishKernel& kernel, std::string_view body_text,
                                                          std::span<const std::uint8_t> mesh_bytes);

// ---- template implementation ------------------------------------------------

void write_profile_line(std::string_view label, double seconds);
double seconds_since(std::chrono::steady_clock::time_point start);

template <class Step>
decltype(auto) profiled(std::string_view label, Step&& step) {
  if (!profiling_enabled()) return std::forward<Step>(step)();
  const auto start = std::chrono::steady_clock::now();
  decltype(auto) result = std::forward<Step>(step)();
  write_profile_line(label, seconds_since(start));
  return result;
}

}  // namespace lv::part
