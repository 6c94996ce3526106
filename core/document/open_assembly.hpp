#pragma once
// An open assembly as the registry holds it: its changing state (document,
// regeneration, undo and redo) and the shared object behind its model id.
// Lock order and lifetime: see registry.hpp.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"

namespace lv::document {

// A state of an assembly that undo or redo can bring back.
struct AssemblyUndoSnapshot {
  assembly::AssemblyDocument document;
  assembly::SharedAssemblyRegenState regen;
};

// Everything of an open assembly that changes with edits.
struct AssemblyState {
  assembly::AssemblyDocument document;
  // The outcome of the last regeneration of `document`; never null for an
  // assembly opened through open_assembly_document.
  assembly::SharedAssemblyRegenState regen;
  std::vector<AssemblyUndoSnapshot> undo_history;  // newest last
  std::vector<AssemblyUndoSnapshot> redo_history;  // newest last
  std::optional<std::filesystem::path> source_path;
  std::uint64_t revision = 1;
  // The revision that matches the saved file; absent for an assembly that
  // starts dirty.
  std::optional<std::uint64_t> saved_revision;
};

inline bool assembly_is_dirty(const AssemblyState& state) {
  return !state.saved_revision || *state.saved_revision != state.revision;
}

struct OpenAssembly {
  OpenAssembly(std::string id, AssemblyState initial) : model_id(std::move(id)), state(std::move(initial)) {}
  OpenAssembly(const OpenAssembly&) = delete;
  OpenAssembly& operator=(const OpenAssembly&) = delete;

  const std::string model_id;
  std::mutex edit_lock;  // held by whoever changes the assembly
  mutable std::shared_mutex state_mutex;
  AssemblyState state;  // guarded by state_mutex
};

}  // namespace lv::document
