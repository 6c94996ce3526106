#pragma once
// An open drawing as the registry holds it. Lock order and lifetime: see
// registry.hpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/drawing/history.hpp"

namespace lv::document {

// A drawing's source as last read for projection (defined by the drawing
// documents module).
struct DrawingSourceSnapshot;

// An open drawing: its document, revision and saved revision with their
// undo history behind the history's own locks; its file and source model;
// and the source as last read.
struct OpenDrawing {
  OpenDrawing(std::string id, drawing::DrawingDocument document, std::optional<std::uint64_t> saved_revision)
      : model_id(std::move(id)), history(std::move(document), saved_revision) {}
  OpenDrawing(const OpenDrawing&) = delete;
  OpenDrawing& operator=(const OpenDrawing&) = delete;

  const std::string model_id;
  drawing::DrawingHistory history;
  // Fixed before the drawing is registered.
  drawing::SourceKind source_kind = drawing::SourceKind::Part;
  // The file and the source model; guarded by links_mutex, held only for a
  // copy or a store.
  mutable std::mutex links_mutex;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> source_model_id;
  // The snapshot slot: filled by the first successful read of the source,
  // replaced (never emptied) by later ones. Guarded by snapshot_mutex, held
  // only for a copy or a swap.
  mutable std::mutex snapshot_mutex;
  std::shared_ptr<DrawingSourceSnapshot> snapshot;
};

}  // namespace lv::document
