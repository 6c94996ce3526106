/*
 * Works out what a component source refers to and the key of its model, without loading the model.
 * A file source is made absolute, resolved through links and then judged by its extension. An
 * .lvasm file goes to resolve_sub_assembly, which calls resolve_component_source again for its
 * unsuppressed components, so the two recurse over one shared chain of ancestors. Nested keys are
 * hashed into the enclosing key, which is how a change deep down reaches the top.
 */
#include "core/assembly/sources.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/sip_hash.hpp"
#include "core/assembly/source_files.hpp"
#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"

namespace lv::assembly {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (!core::is_ascii_space(c)) return false;
  }
  return true;
}

// The extension of the file, lower-cased, or "" when it has none or it is
// not valid UTF-8.
std::string extension_of(const fs::path& p) {
  const auto ext = last_name_extension(p.native());
  if (!ext || !part::is_valid_utf8(*ext)) return {};
  return core::ascii_lower(*ext);
}

SourceError other(std::string message) { return SourceError{SourceFailure::Other, std::move(message)}; }

// Removes the last ancestor on every return.
class AncestorScope {
 public:
  AncestorScope(std::vector<fs::path>& chain, fs::path p) : chain_(chain) { chain_.push_back(std::move(p)); }
  AncestorScope(const AncestorScope&) = delete;
  AncestorScope& operator=(const AncestorScope&) = delete;
  ~AncestorScope() { chain_.pop_back(); }

 private:
  std::vector<fs::path>& chain_;
};

std::expected<ResolvedSource, SourceError> resolve_sub_assembly(const fs::path& p,
                                                                std::vector<fs::path>& ancestors) {
  const std::string shown = display_path(p);
  // When a.lvasm holds b.lvasm and that holds a.lvasm, the chain is [a, b] as a comes up again and
  // matches. This test precedes the depth test, so a file containing itself is reported as a cycle
  // even at the limit.
  for (const fs::path& ancestor : ancestors) {
    if (same_source_path(ancestor, p)) {
      return std::unexpected(SourceError{SourceFailure::Cycle, fmt::format("sub-assembly cycle: {} contains itself", shown)});
    }
  }
  // A sub-assembly placed directly in the regenerated document arrives with 0 ancestors and the
  // eighth level with 7; a ninth finds 8 and is refused.
  if (ancestors.size() >= kMaxSubAssemblyDepth) {
    return std::unexpected(SourceError{
        SourceFailure::TooDeep, fmt::format("sub-assemblies are nested more than {} levels deep", kMaxSubAssemblyDepth)});
  }
  // The stamp must be taken before the content is read. If the file changes in between, the key
  // holds the older stamp and the next resolution yields another key; the other order could tie
  // old content to the new stamp.
  auto stamp = file_stamp(p);
  if (!stamp) return std::unexpected(other(std::move(stamp.error())));
  auto bytes = part::read_file_limited(p);
  if (!bytes) return std::unexpected(other(cannot_read_message(p, bytes.error())));
  auto doc = read_assembly_document(std::span<const std::uint8_t>(**bytes));
  if (!doc) return std::unexpected(other(invalid_assembly_message(shown, doc.error())));

  std::optional<fs::path> nested_base;
  // Relative paths inside the sub-assembly start from its own folder, not from that of the
  // assembly holding it.
  if (p.has_parent_path()) nested_base = p.parent_path();
  std::vector<std::string> parts{std::move(*stamp)};
  {
    // The file is on the chain just while its own components are resolved, so the same
    // sub-assembly used twice side by side is no cycle.
    AncestorScope scope(ancestors, p);
    for (const Component& c : doc->components) {
      if (c.suppressed) continue;
      auto nested = resolve_component_source(c.source, nested_base, ancestors);
      if (nested) {
        parts.push_back(std::move(nested->key));
      } else if (nested.error().kind != SourceFailure::Other) {
        return std::unexpected(std::move(nested.error()));
      } else {
        // The message stands in for the missing key, so when the failure goes away or its text
        // changes, the digest changes and the sub-assembly gets a new key.
        parts.push_back("err:" + nested.error().message);
      }
    }
  }
  std::string digest;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) digest += '|';
    digest += parts[i];
  }
  ResolvedSource resolved;
  resolved.label = "asm:" + shown;
  resolved.key = resolved.label + "@" + core::hash_text(core::text_hash(digest));
  resolved.target = SubAssemblyTarget{p, std::move(*doc)};
  return resolved;
}

}  // namespace

std::expected<fs::path, std::string> resolve_component_path(std::string_view path, const std::optional<fs::path>& base) {
  if (is_blank(path)) return std::unexpected(std::string("empty file path"));
  if (path.starts_with('/')) return fs::path(path);
  if (base) return *base / fs::path(path);
  return std::unexpected(fmt::format(
      "relative path '{}' needs a saved assembly (save it first, or use an absolute path)", path));
}

std::expected<ResolvedSource, SourceError> resolve_component_source(const ComponentSource& source,
                                                                    const std::optional<fs::path>& base,
                                                                    std::vector<fs::path>& ancestors) {
  if (const auto* embedded = std::get_if<PartSource>(&source)) {
    std::string text;
    part::write_part_json(*embedded->document, text);
    ResolvedSource resolved;
    resolved.label = "part:" + core::hash_text(core::text_hash(text));
    resolved.key = resolved.label;
    resolved.target = EmbeddedPartTarget{*embedded->document};
    return resolved;
  }
  if (const auto* model = std::get_if<ModelSource>(&source)) {
    return std::unexpected(other(fmt::format(
        "source {{\"model\": \"{}\"}} is only valid in add_component/update_component ops", model->model_id)));
  }
  const bool step_source = std::holds_alternative<StepSource>(source);
  // Embedded parts and models have returned above, so the source is a step or a path one and the
  // get cannot throw.
  const std::string& text = step_source ? std::get<StepSource>(source).path : std::get<PathSource>(source).path;
  auto resolved_path = resolve_component_path(text, base);
  if (!resolved_path) return std::unexpected(other(std::move(resolved_path.error())));
  fs::path p = std::move(*resolved_path);
  std::error_code ec;
  // Links are followed so that two routes to one file give the same key, and the extension tested
  // below is that of the real file. When canonical fails, as for a missing file, the joined path
  // stays and later steps report the failure.
  if (fs::path canonical = fs::canonical(p, ec); !ec) p = std::move(canonical);

  const std::string ext = extension_of(p);
  if (ext == "lvasm") {
    if (step_source) return std::unexpected(other("a .lvasm file is not a STEP file; use {\"path\": ...}"));
    return resolve_sub_assembly(p, ancestors);
  }
  const bool step_file = ext == "step" || ext == "stp";
  if (step_source && !step_file) {
    return std::unexpected(
        other(fmt::format("unsupported component file '.{}' ({{\"step\": ...}} needs a .step/.stp file)", ext)));
  }
  if (!step_source && !step_file && ext != "lvcad") {
    return std::unexpected(
        other(fmt::format("unsupported component file '.{}' (use a .lvcad part or a .step/.stp file)", ext)));
  }
  ResolvedSource resolved;
  resolved.label = (step_file ? "step:" : "path:") + display_path(p);
  auto fingerprint = source_fingerprint(p, !step_file);
  if (!fingerprint) return std::unexpected(other(std::move(fingerprint.error())));
  resolved.key = resolved.label + "@" + *fingerprint;
  if (step_file) {
    resolved.target = StepFileTarget{std::move(p)};
  } else {
    resolved.target = PartFileTarget{std::move(p)};
  }
  return resolved;
}

}  // namespace lv::assembly
