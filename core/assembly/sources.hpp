#pragma once
// Component sources resolved before anything is loaded: an absolute file or
// an embedded part of a known kind, with the cache key under which the
// loaded model is shared (equal keys share one model; any change of a file
// the model depends on gives a new key) and a label. Nested sub-assemblies
// are bounded here: cycles and nesting deeper than 8 levels are refused.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/document.hpp"
#include "core/part/document.hpp"

namespace lv::assembly {

// Sub-assemblies nest at most this many levels below the assembly being
// regenerated.
inline constexpr std::size_t kMaxSubAssemblyDepth = 8;

struct PartFileTarget {
  std::filesystem::path path{};
};
struct StepFileTarget {
  std::filesystem::path path{};
};
struct EmbeddedPartTarget {
  part::PartDocument document{};
};
// The document as read, not yet validated.
struct SubAssemblyTarget {
  std::filesystem::path path{};
  AssemblyDocument document{};
};
using SourceTarget = std::variant<PartFileTarget, StepFileTarget, EmbeddedPartTarget, SubAssemblyTarget>;

struct ResolvedSource {
  std::string key{};    // "part:<hash>", "path:<file>@<fingerprint>", "step:...@...", "asm:<file>@<hash>"
  std::string label{};  // the key before its "@"
  SourceTarget target{};
};

// What kind of failure a resolution met. Cycles and nesting too deep fail a
// sub-assembly through every enclosing level; any other failure inside a
// sub-assembly only changes its key.
enum class SourceFailure { Cycle, TooDeep, Other };

struct SourceError {
  SourceFailure kind = SourceFailure::Other;
  std::string message{};
  friend bool operator==(const SourceError&, const SourceError&) = default;
};

// The absolute path of a component file: "empty file path" for a blank
// text; a path beginning with "/" unchanged; a relative one joined to
// `base` (the folder of the saved assembly file), or "relative path '{}'
// needs a saved assembly (save it first, or use an absolute path)" without
// one.
std::expected<std::filesystem::path, std::string> resolve_component_path(
    std::string_view path, const std::optional<std::filesystem::path>& base);

// The source's target, key and label. `ancestors` lists the assembly files
// whose components are being resolved, outermost first; it is empty for a
// component of the document being regenerated, and is restored on every
// return.
std::expected<ResolvedSource, SourceError> resolve_component_source(
    const ComponentSource& source, const std::optional<std::filesystem::path>& base,
    std::vector<std::filesystem::path>& ancestors);

}  // namespace lv::assembly
