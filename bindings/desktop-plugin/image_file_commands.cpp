/*
 * Serves three page commands: one turns an image file into a data URL, two write a PNG or a text
 * export to disk. Each command reads its arguments, applies its path rules and access check on the
 * calling thread, and only then hands the slow part to answer_job. Reading goes through
 * append_image_data_url, which adds to a caller's string so that the command can build its JSON
 * reply in place. Both writers share answer_write and differ in the function that supplies the
 * bytes. Refusals are CommandError values whose kind tells bad paths, bad data and disk errors
 * apart.
 */
#include "bindings/desktop-plugin/image_file_commands.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/document/open_part.hpp"
#include "core/part/atomic_write.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/core/large_block.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/base64.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::ErrorKind;

// The full eight bytes are needed for data about to be saved; sniff_image_type settles for the
// first four when reading.
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::string_view kImagePathRule = "images must be saved to an absolute .png path";
// JSON joins CSV and plain text: the surface-analysis report is exported as
// JSON through this command, and it is text like the others.
constexpr std::string_view kTextPathRule = "text exports must be absolute .csv, .txt or .json paths";

CommandError parse_error(std::string_view message) {
  return document::command_error(ErrorKind::Parse, std::string(message));
}

// Absolute, with one of the extensions (ASCII case ignored).
bool save_path_has_shape(std::string_view path, std::initializer_list<std::string_view> extensions) {
  // Looks at the text alone, never at the disk. With "png" wanted, "/tmp/a.PNG" passes, while
  // "a.png" fails here for lack of a leading slash.
  if (path.empty() || path.front() != '/') return false;
  const auto extension = shell::path_extension(path);
  if (!extension) return false;
  for (const std::string_view wanted : extensions) {
    if (core::ascii_equal_ignoring_case(*extension, wanted)) return true;
  }
  return false;
}

// Closes the descriptor on every way out of the scope, and skips the negative value a failed open
// leaves. Do not copy one: both copies would close the same descriptor.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A path may hold bytes that are not UTF-8, which JSON text cannot carry, so the reply may show a
// path that differs from the one written.
std::string path_only_reply(std::string_view path) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("path", core::lossy_utf8(path)).end_object();
  return out;
}

// Writes through the atomic writer that saves use, then answers {path}.
void answer_write(const std::shared_ptr<App>& app, const CommandRequest& request, std::string path,
                  std::function<std::expected<std::string, CommandError>()> bytes) {
  // `bytes` runs inside the job, so decoding a large image does not hold up the caller. It also
  // runs before the write: if it fails, the target is not touched.
  answer_job(app, request, [path = std::move(path), bytes = std::move(bytes)]() -> std::expected<std::string, CommandError> {
    auto content = bytes();
    if (!content) return std::unexpected(std::move(content.error()));
    if (auto written = part::write_file_atomic(path, *content); !written) {
      return std::unexpected(document::command_error(ErrorKind::Io, std::move(written.error())));
    }
    return path_only_reply(path);
  });
}

// An application without a path list has granted nothing, so a null `paths` refuses.
std::expected<void, CommandError> require_grant(const std::shared_ptr<App>& app, std::string_view path) {
  if (app->paths && app->paths->is_path_granted(path)) return {};
  return std::unexpected(document::bad_request(std::string(kPathNotGrantedMessage)));
}

}  // namespace

// Each size test stands before the byte tests, so empty or very short content gives nothing
// instead of reading past the end.
std::optional<std::string_view> sniff_image_type(std::span<const std::uint8_t> head) {
  if (head.size() >= 4 && head[0] == 0x89 && head[1] == 0x50 && head[2] == 0x4E && head[3] == 0x47) {
    return "image/png";
  }
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "image/jpeg";
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, CommandError> png_from_data_url(std::string_view data_url) {
  if (!data_url.starts_with(kPngDataUrlPrefix)) return std::unexpected(parse_error("expected a PNG data URL"));
  auto bytes = json::decode_base64(data_url.substr(kPngDataUrlPrefix.size()));
  if (!bytes) return std::unexpected(parse_error("invalid base64"));
  // The size test must come first: std::equal reads eight bytes from the decoded data without
  // knowing where it ends.
  if (bytes->size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes->begin())) {
    return std::unexpected(parse_error("not a PNG image"));
  }
  return std::move(*bytes);
}

// Tries the grant first, then searches the references of the open parts. Both sides of that
// comparison are normalised, so two spellings of one path still match.
std::expected<void, CommandError> check_image_read_access(const PathAccess& access,
                                                          const document::DocumentRegistry& registry,
                                                          std::string_view path) {
  if (access.is_path_granted(path)) return {};
  const auto refused = [] { return std::unexpected(document::bad_request(std::string(kPathNotGrantedMessage))); };
  const auto key = normalize_user_path(path);
  // This return must stay ahead of the search. `key` is an optional, and two empty optionals
  // compare equal, so a path without a key would otherwise match any reference whose own path has
  // none.
  if (!key) return refused();
  // The parts are gathered first and locked afterwards, so no part's mutex is taken during the
  // registry walk. The shared pointers keep each part alive if its document is closed meanwhile.
  std::vector<std::shared_ptr<document::OpenPart>> parts;
  registry.for_each([&](const document::OpenDocument& entry) {
    if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) parts.push_back(*part);
  });
  for (const auto& part : parts) {
    // Held while this part's references are read and released before the next part, so two parts
    // are never locked at once here.
    const std::shared_lock lock(part->state_mutex);
    for (const part::Reference& reference : part->state.document.references) {
      if (!reference.image.path) continue;
      if (normalize_user_path(*reference.image.path) == key) return {};
    }
  }
  return refused();
}

namespace {

// Reads the image and appends its data URL to `out`.
std::expected<void, CommandError> append_image_data_url(std::string& out, const std::string& path) {
  // For messages only; the file is opened by the original bytes of `path`.
  const std::string shown = core::lossy_utf8(path);
  const auto failed = [&](ErrorKind kind, int error) {
    return std::unexpected(document::command_error(kind, fmt::format("{}: {}", shown, core::errno_text(error))));
  };
  const auto too_large = [&] { return std::unexpected(document::bad_request(fmt::format("{} is larger than 25 MB", shown))); };
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return failed(ErrorKind::NotFound, errno);
  // Refuses by the reported size before anything is allocated. Exactly 26,214,400 bytes is still
  // accepted.
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxImageFileBytes) return too_large();
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failed(ErrorKind::Io, errno);
  // Read to the end, but never past the limit: the file may grow meanwhile.
  // The buffer is left uninitialised (the read fills it).
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  // The one spare byte lets an unchanged file finish without growing the buffer: for 1000 bytes
  // the capacity is 1001, the first full read leaves room for one more byte, and the next read
  // returns 0.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  core::advise_huge_pages(buffer.get(), capacity);
  std::size_t got = 0;
  for (;;) {
    if (got == capacity) {
      // The capacity never exceeds the limit plus one, so a full buffer of that size proves the
      // file is too large. A file reported as 20,000,000 bytes that keeps growing gets 26,214,401
      // next, not double, and is refused if that fills too.
      if (capacity > kMaxImageFileBytes) return too_large();
      const std::size_t larger = std::min<std::size_t>(capacity * 2, kMaxImageFileBytes + 1);
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(larger);
      core::advise_huge_pages(grown.get(), larger);
      std::memcpy(grown.get(), buffer.get(), got);
      buffer = std::move(grown);
      capacity = larger;
    }
    const ssize_t n = ::read(file.fd, buffer.get() + got, capacity - got);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; `got` is unchanged, so the same
      // read is simply repeated.
      if (errno == EINTR) continue;
      return failed(ErrorKind::Io, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::span<const std::uint8_t> bytes(buffer.get(), got);
  // The content decides, not the extension. An empty file ends up here with no bytes and is
  // refused as unsupported.
  const auto type = sniff_image_type(bytes);
  if (!type) {
    return std::unexpected(
        document::command_error(ErrorKind::Unsupported, fmt::format("{} is not a PNG or JPEG image", shown)));
  }
  // Base64 gives four characters for every three bytes, rounded up: 10 bytes need 16. The 32
  // covers the text around them, at most 23 characters for JPEG, and the caller's closing quote.
  // `out` is first changed here, so a failed read leaves it as it was.
  out.reserve(out.size() + 32 + (got + 2) / 3 * 4);
  out.append("data:").append(*type).append(";base64,");
  part::append_base64(out, bytes);
  return {};
}

}  // namespace

std::expected<std::string, CommandError> read_image_data_url(const std::string& path) {
  std::string url;
  if (auto read = append_image_data_url(url, path); !read) return std::unexpected(std::move(read.error()));
  return url;
}

void read_image_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto path = read_request_args<std::string>(request, [](const Args& args) { return args.text("path"); });
  if (!path) return;
  // Must precede the access check, which dereferences `paths`.
  if (!app->paths) return request.reply.reject(document::bad_request(std::string(kPathNotGrantedMessage)));
  if (auto allowed = check_image_read_access(*app->paths, app->state->registry, *path); !allowed) {
    return request.reply.reject(std::move(allowed.error()));
  }
  answer_job(app, request, [path = std::move(*path)]() -> std::expected<std::string, CommandError> {
    // Base64 and the media type need no escaping: the JSON string is the
    // URL in quotes, written in place with no second pass over 35 MB.
    std::string reply("\"");
    // On failure the half-built reply with its opening quote is dropped and just the error is
    // sent.
    if (auto read = append_image_data_url(reply, path); !read) return std::unexpected(std::move(read.error()));
    reply.push_back('"');
    return reply;
  });
}

void save_image_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  struct SaveImageArgs {
    std::string path;
    std::string data_url;
  };
  auto args = read_request_args<SaveImageArgs>(request, [](const Args& a) -> std::expected<SaveImageArgs, std::string> {
    SaveImageArgs out;
    if (auto e = read_into(a.text("path"), out.path)) return std::unexpected(std::move(*e));
    if (auto e = read_into(a.text("dataUrl"), out.data_url)) return std::unexpected(std::move(*e));
    return out;
  });
  if (!args) return;
  // The shape is tested before the grant, so a granted path ending in .txt is answered with the
  // image rule.
  if (!save_path_has_shape(args->path, {"png"})) return request.reply.reject(document::bad_request(std::string(kImagePathRule)));
  if (auto granted = require_grant(app, args->path); !granted) return request.reply.reject(std::move(granted.error()));
  // A cheap early test that refuses other data without starting a job. The base64 and signature
  // tests wait for the job, where png_from_data_url checks the prefix again.
  if (!std::string_view(args->data_url).starts_with(kPngDataUrlPrefix)) {
    return request.reply.reject(parse_error("expected a PNG data URL"));
  }
  // Shared because std::function may copy its callable: a copy then costs a pointer, not megabytes
  // of text.
  auto data_url = std::make_shared<std::string>(std::move(args->data_url));
  answer_write(app, request, std::move(args->path), [data_url]() -> std::expected<std::string, CommandError> {
    auto png = png_from_data_url(*data_url);
    if (!png) return std::unexpected(std::move(png.error()));
    return std::string(png->begin(), png->end());
  });
}

// Follows the same order as saving an image, but the contents are written as given, with no
// decoding.
void save_text_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  struct SaveTextArgs {
    std::string path;
    std::string contents;
  };
  auto args = read_request_args<SaveTextArgs>(request, [](const Args& a) -> std::expected<SaveTextArgs, std::string> {
    SaveTextArgs out;
    if (auto e = read_into(a.text("path"), out.path)) return std::unexpected(std::move(*e));
    if (auto e = read_into(a.text("contents"), out.contents)) return std::unexpected(std::move(*e));
    return out;
  });
  if (!args) return;
  if (!save_path_has_shape(args->path, {"csv", "txt", "json"})) {
    return request.reply.reject(document::bad_request(std::string(kTextPathRule)));
  }
  if (auto granted = require_grant(app, args->path); !granted) return request.reply.reject(std::move(granted.error()));
  auto contents = std::make_shared<std::string>(std::move(args->contents));
  // Moves the text out, so this function can supply it only once; a second call would not find the
  // contents.
  answer_write(app, request, std::move(args->path),
               [contents]() -> std::expected<std::string, CommandError> { return std::move(*contents); });
}

}  // namespace lv::desktop_plugin
