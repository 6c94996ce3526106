#pragma once
// Replies of the desktop program can be tens of megabytes (rendered images
// as base64). Freed large buffers are kept by the allocator for the next
// reply instead of going back to the system: touching fresh pages costs
// more than the copies themselves.

namespace lv::mcp {

// Raises the allocator's thresholds for returning memory to the system.
// Called once at start, before any thread runs.
void keep_large_buffers() noexcept;

}  // namespace lv::mcp
