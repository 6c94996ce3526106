#pragma once
// The only way an assembly is regenerated: under a guard that turns a
// cancellation or a kernel crash unwinding out of the regeneration into an
// ordinary error, so that callers, which commit only a success, change
// nothing. Every run ends by starting the checks of component parts that
// were opened from their geometry cache. Sub-assemblies load through the
// same guarded run.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/assembly/component_loading.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_assembly.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

inline constexpr std::string_view kRegenCancelledMessage =
    "the operation was cancelled before it committed; nothing was changed";

enum class RegenFailure : std::uint8_t {
  Refused,    // the regeneration's own error ("no loaded component '{}' to drag")
  Cancelled,  // "cancelled", or a cancellation that unwound
  Crashed,    // "assembly regeneration crashed: {}"
};

struct RegenError {
  RegenFailure kind = RegenFailure::Refused;
  std::string message;
  friend bool operator==(const RegenError&, const RegenError&) = default;
};

// regen_assembly under the guard; the loading context gains the
// sub-assembly loader, and its start_checks runs afterwards.
std::expected<AssemblyRegenState, RegenError> run_assembly_regeneration(
    const interface::Kernel& kernel, const ComponentLoadingContext& loading, const AssemblyDocument& document,
    const std::optional<std::filesystem::path>& base, const std::optional<DragSpec>& drag = std::nullopt);

// The loading context with the sub-assembly loader bound.
ComponentLoadingContext with_sub_assemblies(ComponentLoadingContext loading);

// A sub-assembly validated, regenerated in its own folder and flattened.
std::expected<LoadedSubAssembly, std::string> load_sub_assembly(const ComponentLoadingContext& loading,
                                                                const std::filesystem::path& file,
                                                                AssemblyDocument document);

// An independent deep copy.
AssemblyDocument clone_assembly_document(const AssemblyDocument& document);

}  // namespace lv::assembly
