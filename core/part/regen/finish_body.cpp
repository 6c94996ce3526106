#include "core/part/regen/finish_body.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/operations/operation_context.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::part {

namespace {

bool finite_box(const api::BoundingBox& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && std::isfinite(b.max.z) && b.min.x <= b.max.x;
}

}  // namespace

bool profiling_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv(std::string(kProfileVariable).c_str());
    return value != nullptr && std::string_view(value) != "0";
  }();
  return enabled;
}

std::string profile_line(std::string_view label, double seconds) {
  return fmt::format("  [profile] {}: {:.3f}s\n", label, seconds);
}

void write_profile_line(std::string_view label, double seconds) {
  const std::string line = profile_line(label, seconds);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

std::expected<api::BodyHandle, api::KernelError> ModelerFinishKernel::deserialize_body(std::string_view text) const {
  return modeler_.deserialize_body(text);
}

FinishedBody finish_body(const FinishContext& context, const BodyToFinish& body) {
  const BodyIdentity identity = body_identity(body.handle);
  for (const FinishedBodyTable* table : context.earlier) {
    if (table == nullptr) continue;
    if (const auto hit = table->find(identity); hit != table->end()) {
      FinishedBody reused = hit->second;
      reused.id = body.id;
      reused.name = body.name;
      reused.handle = body.handle;
      return reused;
    }
  }

  const FinishKernel& kernel = context.kernel;
  // Tessellation and mass properties are two pool jobs inside the caller's
  // operation (its token and stage reports) while the calling thread checks
  // validity; an unwinding of any of the three is raised again here.
  const operations::OperationHandle operation = operations::current_operation();
  auto [checked, side] = pool::join(
      [&] { return profiled(fmt::format("{} validity", body.id), [&] { return kernel.check_validity(body.handle); }); },
      [&] {
        const operations::OperationScope scope(operation);
        return pool::join(
            [&] {
              return profiled(fmt::format("{} tessellate", body.id),
                              [&] { return kernel.tessellate_body(body.handle, kDisplayChordTolerance); });
            },
            [&] {
              const operations::OperationScope inner(operation);
              return profiled(fmt::format("{} mass_properties", body.id),
                              [&] { return kernel.body_mass_properties(body.handle); });
            });
      });
  auto& mesh_result = side.first;
  const auto& properties = side.second;

  adapter::ValidityReport report;
  if (checked) {
    report = *checked;
  } else {
    report.valid = false;
    report.problem = checked.error().message;
  }
  const std::optional<std::string> mesh_only = kernel.mesh_only_reason(body.handle);

  FinishedBody out;
  if (!report.valid) {
    out.warning = report.problem.value_or("invalid solid");
  } else if (report.warnings) {
    out.warning = report.warnings;
  }
  if (mesh_only) {
    out.warning = fmt::format(
        "mesh-only body, it could not be converted to an exact solid ({}); it can be viewed, measured and exported "
        "but not edited",
        *mesh_only);
  }
  api::MeshBuffers mesh;
  // The box of the finite points, taken before repairs move bad ones.
  api::BoundingBox finite_mesh_box = api::BoundingBox::empty();
  if (!mesh_result) {
    out.warning = fmt::format("tessellation failed: {}", mesh_result.error().message);
  } else if (auto valid = api::validate_mesh(*mesh_result); !valid) {
    out.warning = fmt::format("render mesh invalid: {}", valid.error());
  } else {
    mesh = std::move(*mesh_result);
    finite_mesh_box = api::finite_mesh_box(mesh);
    const api::SanitizeCounts counts = api::sanitize_mesh(mesh);
    if (!out.warning && (counts.bad_vertices != 0 || counts.dropped_edge_points != 0)) {
      out.warning = api::sanitize_report_text(counts);
    }
  }
  out.exact = !mesh_only.has_value();

  const auto kernel_box = kernel.bounding_box(body.handle);
  out.bbox = kernel_box && finite_box(*kernel_box) ? *kernel_box : finite_mesh_box;

  if (report.valid && mesh.indices.size() >= 3) {
    double volume = 0.0;
    if (properties) {
      volume = properties->volume;
      // The display mesh lies within its chord tolerance of the faces, so the
      // volumes it and the solid enclose differ by at most that times its
      // area. A body whose faces say otherwise (a blend face that runs round
      // the wrong way, a hole its face's mesh covers) is not the solid it
      // measures; one pass over the triangles, beside the tessellation.
      const api::MeshProperties enclosed = api::mesh_mass_properties(std::span<const api::MeshBuffers>(&mesh, 1));
      if (!mesh_only && !out.warning &&
          !(std::abs(enclosed.volume - volume) <= kDisplayChordTolerance * enclosed.area)) {
        out.warning = fmt::format(fmt::runtime(kMeshVolumeMismatch), core::format_fixed(enclosed.volume, 3),
                                  core::format_fixed(volume, 3));
      }
    } else {
      const api::MeshBuffers meshes[] = {mesh};
      volume = api::mesh_mass_properties(meshes).volume;
    }
    if (volume > 0.0) out.volume = volume;
  }
  out.mesh = std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(mesh));
  out.face_count = mesh.face_ranges.size();
  out.edge_count = mesh.edge_ranges.size();
  out.triangle_count = mesh.indices.size() / 3;
  out.id = body.id;
  out.name = body.name;
  out.handle = body.handle;
  return out;
}

std::expected<RestoredBody, std::string> mesh_body_to_kdm(const FinishKernel& kernel, std::string_view body_text,
                                                          std::span<const std::uint8_t> mesh_bytes) {
  auto handle = kernel.deserialize_body(body_text);
  if (!handle) return std::unexpected(handle.error().message);
  // Stored bytes come from a file: they are kept only when they decode into
  // a valid mesh (decoding validates it); damaged bytes count as none.
  if (!mesh_bytes.empty() && api::decode_kdm_mesh(mesh_bytes)) {
    return RestoredBody{std::move(*handle), std::vector<std::uint8_t>(mesh_bytes.begin(), mesh_bytes.end()), false, 0};
  }
  std::optional<api::MeshBuffers> mesh;
  try {
    auto tessellated = kernel.tessellate_body(*handle, kDisplayChordTolerance);
    if (tessellated && api::validate_mesh(*tessellated)) mesh = std::move(*tessellated);
  } catch (...) {
  }
  if (!mesh) return std::unexpected(std::string(kCachedSolidUntessellable));
  api::sanitize_mesh(*mesh);
  const std::uint64_t triangles = mesh->indices.size() / 3;
  return RestoredBody{std::move(*handle), api::encode_kdm_mesh(*mesh), true, triangles};
}

}  // namespace lv::part
