#include "kernel/adapter/step_export.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/adapter/shell_lumps.hpp"
#include "kernel/adapter/step_solids.hpp"
#include "kernel/adapter/step_seams.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/io/step_writer_data.hpp"
#include "kernel/io/step_writer_header.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::adapter {
namespace {

// A shape as collected from the bodies, before its geometry is prepared: a
// body's own solid, a lump split off one, or a mesh-only body's open shell.
using CollectedShape = std::variant<const topology::Solid*, topology::Solid, const topology::CompressedShell*>;

api::KernelError mesh_only_step_error(const api::MeshOnlyBody& body) {
  return api::KernelError{fmt::format("a mesh-only body cannot be written to STEP ({})", body.reason),
                          std::string(kMeshOnlyStepHint), api::KernelErrorKind::MeshOnlyBody};
}

// The lumps that replace a solid, or none when the solid is written as it
// is: no lumps, a single lump whose outer shell is the solid's first shell,
// or a crash inside the grouping. Cancellation unwinds as Cancelled.
std::optional<ShellLumps> regrouped(const topology::Solid& solid) {
  std::optional<ShellLumps> lumps;
  try {
    lumps = split_solid_into_lumps(solid);
  } catch (const core::Cancelled&) {
    throw;
  } catch (...) {
    // Deliberately quiet: a solid whose nesting cannot be read is written
    // with its shells in their own order.
    return std::nullopt;
  }
  if (!lumps || lumps->lumps.empty()) return std::nullopt;
  if (lumps->lumps.size() == 1 && lumps->outer_indices.front() == 0) return std::nullopt;
  return lumps;
}

// Every face whose surface is a plane, cylinder, cone, sphere or torus held
// in another form (a rational net, a revolved arc) is given that surface in
// the form the writer writes as the elementary entity. The compressed shells
// hold the solid's faces in the same order.
void recognize_elementary_faces(const topology::Solid& solid, topology::CompressedSolid& compressed) {
  std::vector<core::Point3> corners;
  for (const topology::CompressedShell& shell : compressed.boundaries) {
    corners.insert(corners.end(), shell.vertices.begin(), shell.vertices.end());
  }
  const double size = points_size(corners);
  for (std::size_t i = 0; i < solid.boundaries.size() && i < compressed.boundaries.size(); ++i) {
    const auto& faces = solid.boundaries[i].faces;
    auto& written = compressed.boundaries[i].faces;
    for (std::size_t j = 0; j < faces.size() && j < written.size(); ++j) {
      if (auto elementary = recognize_elementary_surface(faces[j], size)) written[j].surface = std::move(*elementary);
    }
  }
}

io::StepShape prepared_solid(const topology::Solid& solid) {
  topology::CompressedSolid compressed = topology::compress_solid(solid);
  recognize_elementary_faces(solid, compressed);
  for (auto& shell : compressed.boundaries) {
    write_whole_sphere_as_one_face(shell);
    io::prepare_step_shell(shell);
    seat_periodic_seams(shell);
  }
  // A void is written as its closed shell facing out of the void, used
  // reversed (ORIENTED_CLOSED_SHELL .F., as every void of a solid must be):
  // its faces are turned here and the writer turns the shell back.
  for (std::size_t i = 1; i < compressed.boundaries.size(); ++i) {
    for (auto& face : compressed.boundaries[i].faces) face.orientation = !face.orientation;
  }
  return compressed;
}

io::StepShape prepared(const CollectedShape& shape) {
  return std::visit(geometry::Overloaded{
                        [](const topology::Solid* solid) { return prepared_solid(*solid); },
                        [](const topology::Solid& lump) { return prepared_solid(lump); },
                        [](const topology::CompressedShell* shell) -> io::StepShape {
                          topology::CompressedShell copy = *shell;
                          io::prepare_step_shell(copy);
                          seat_periodic_seams(copy);
                          return copy;
                        },
                    },
                    shape);
}

// One placed copy of a collected shape: the shape's index and the item's
// placement of it.
struct CollectedCopy {
  std::size_t shape = 0;
  const core::Matrix4* placement = nullptr;
};

io::StepInstance step_instance(const CollectedCopy& copy) {
  const core::Matrix4& m = *copy.placement;
  return io::StepInstance{copy.shape, {m.w.x, m.w.y, m.w.z}, m.z.truncate(), m.x.truncate()};
}

std::expected<std::string, api::KernelError> export_items(std::span<const StepExportItem> items,
                                                          std::string_view name) {
  std::vector<CollectedShape> collected;
  std::vector<CollectedCopy> copies;
  for (const StepExportItem& item : items) {
    const api::BodyHandle& body = item.body;
    for (const core::Matrix4& m : item.placements) {
      if (!is_rigid_placement(m)) {
        return std::unexpected(api::KernelError::invalid(std::string(kNotRigidPlacementMessage)));
      }
    }
    if (const auto* mesh = body.as<api::MeshOnlyBody>()) {
      if (!item.placements.empty()) {
        return std::unexpected(api::KernelError::invalid(std::string(kCopiedMeshOnlyMessage)));
      }
      const topology::CompressedShell* shell = topology::open_shell_of(*mesh);
      if (shell == nullptr) return std::unexpected(mesh_only_step_error(*mesh));
      collected.emplace_back(shell);
      continue;
    }
    const auto solid = topology::solid_of(body);
    if (!solid) return std::unexpected(solid.error());
    std::optional<ShellLumps> lumps;
    try {
      lumps = regrouped(**solid);
    } catch (const core::Cancelled&) {
      return std::unexpected(api::KernelError::cancelled());
    }
    if (cancel::is_cancelled()) return std::unexpected(api::KernelError::cancelled());
    const std::size_t first = collected.size();
    if (lumps) {
      for (auto& lump : lumps->lumps) collected.emplace_back(std::move(lump));
    } else {
      collected.emplace_back(*solid);
    }
    for (const core::Matrix4& m : item.placements) {
      for (std::size_t i = first; i < collected.size(); ++i) copies.push_back({i, &m});
    }
  }
  if (items.empty()) return std::unexpected(api::KernelError::invalid(std::string(kNothingToExportMessage)));

  std::vector<io::StepShape> shapes;
  shapes.reserve(collected.size());
  for (const auto& shape : collected) shapes.push_back(prepared(shape));
  std::vector<io::StepInstance> instances;
  instances.reserve(copies.size());
  for (const CollectedCopy& copy : copies) instances.push_back(step_instance(copy));
  auto data = io::number_step_shapes(std::move(shapes), std::move(instances));
  if (!data) return std::unexpected(api::KernelError::invalid(std::move(data.error())));

  io::StepFileName stamp = io::step_timestamp();
  io::StepHeader header;
  header.name = std::string(name);
  header.time_stamp = std::move(stamp.time_stamp);
  header.author = std::move(stamp.author);
  header.organization = std::move(stamp.organization);
  header.originating_system = std::string(io::kStepProductName);
  header.authorization = std::move(stamp.authorization);
  header.schema = std::string(io::kStepSchema);
  auto text = io::write_step_file(header, *data);
  if (!text) return std::unexpected(api::KernelError::invalid(std::move(text.error())));
  return std::move(*text);
}

}  // namespace

bool is_rigid_placement(const core::Matrix4& m) noexcept {
  // A reader rebuilds the copy's frame from its z axis and x direction, so
  // the rotation must be one already: within this, a point 1,000 mm out
  // moves by no more than a nanometre.
  constexpr double kTolerance = 1e-12;
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!std::isfinite(m(i, j))) return false;
    }
  }
  if (m(3, 0) != 0.0 || m(3, 1) != 0.0 || m(3, 2) != 0.0 || m(3, 3) != 1.0) return false;
  const core::Vector3 x = m.x.truncate();
  const core::Vector3 y = m.y.truncate();
  const core::Vector3 z = m.z.truncate();
  const auto near = [&](double a, double b) { return std::abs(a - b) <= kTolerance; };
  using core::cross;
  using core::dot;
  return near(dot(x, x), 1.0) && near(dot(y, y), 1.0) && near(dot(z, z), 1.0) && near(dot(x, y), 0.0) &&
         near(dot(y, z), 0.0) && near(dot(z, x), 0.0) && near(dot(cross(x, y), z), 1.0);
}

void mark_step_copy(const api::BodyHandle& copy, const api::BodyHandle& source, const core::Matrix4& placement) {
  const auto* body = copy.as<topology::SolidBody>();
  if (body == nullptr || source.as<topology::SolidBody>() == nullptr || copy.same_body(source)) return;
  if (!is_rigid_placement(placement)) return;
  (void)body->memo.get<StepCopyOf>(topology::SolidMemo::Slot::StepCopyOf,
                                   [&] { return StepCopyOf{source, placement}; });
}

const StepCopyOf* step_copy_of(const api::BodyHandle& body) {
  const auto* solid = body.as<topology::SolidBody>();
  if (solid == nullptr) return nullptr;
  // The record lives as long as the body, which holds it.
  return solid->memo.find<StepCopyOf>(topology::SolidMemo::Slot::StepCopyOf).get();
}

std::vector<StepExportItem> step_export_items(std::span<const api::BodyHandle> bodies) {
  // The solid each body is a placement of (itself when it is no marked
  // copy), and how many bodies place it; the map is only looked up, the
  // items keep the list order.
  struct Root {
    std::size_t uses = 0;
    bool marked = false;
    std::size_t item = 0;
    bool listed = false;
  };
  std::map<const api::Body*, Root> roots;
  for (const api::BodyHandle& body : bodies) {
    const StepCopyOf* copy = step_copy_of(body);
    Root& root = roots[copy != nullptr ? copy->source.get() : body.get()];
    ++root.uses;
    root.marked = root.marked || copy != nullptr;
  }
  std::vector<StepExportItem> items;
  items.reserve(bodies.size());
  for (const api::BodyHandle& body : bodies) {
    const StepCopyOf* copy = step_copy_of(body);
    Root& root = roots[copy != nullptr ? copy->source.get() : body.get()];
    if (root.uses < 2 || !root.marked) {
      items.push_back({body, {}});
      continue;
    }
    if (!root.listed) {
      root.listed = true;
      root.item = items.size();
      items.push_back({copy != nullptr ? copy->source : body, {}});
    }
    items[root.item].placements.push_back(copy != nullptr ? copy->placement : core::Matrix4::identity());
  }
  return items;
}

std::expected<std::string, api::KernelError> export_step(std::span<const api::BodyHandle> bodies,
                                                         std::string_view name) {
  const std::vector<StepExportItem> items = step_export_items(bodies);
  return export_step_copies(items, name);
}

std::expected<std::string, api::KernelError> export_step_copies(std::span<const StepExportItem> items,
                                                                std::string_view name) {
  // The guard also reads the cancel token once the text is built and drops
  // the text when it is set.
  return api::run_guarded(kStepExportLabel, [&] { return export_items(items, name); });
}

}  // namespace lv::adapter
