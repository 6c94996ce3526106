/*
 * Finds the desktop program through its control file and judges the handshake with it. The file is
 * read under a size cap, checked as UTF-8, parsed as JSON and then checked for version, endpoint
 * and token, with the first failed check deciding the error. The token then goes into the hello
 * line, and the reply to that line yields either the program's identity or a typed failure. The
 * functions share no state, so the caller carries results from one step to the next.
 */
#include "ai/mcp-server/src/control/discovery.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "ai/mcp-server/src/control/framing.hpp"
#include "ai/mcp-server/src/server/server_info.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::control {

namespace {

ControlCallError bad_file(std::string detail) {
  return ControlCallError::with(ControlErrorKind::BadControlFile, std::move(detail));
}

// The whole file, read through one descriptor so that the size checked is
// the size read. nullopt with errno set on failure.
std::expected<std::string, int> read_capped(const std::filesystem::path& path) {
  // Close-on-exec keeps a program started by this process from inheriting the descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is tried again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    // Tested before appending, so the text never grows past the cap: exactly 65536 bytes pass, and
    // one more gives EFBIG.
    if (text.size() + static_cast<std::size_t>(n) > kMaxControlFileBytes) {
      ::close(fd);
      return std::unexpected(EFBIG);
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::expected<ControlFile, json::JsonError> parse_control_file(std::string_view text) {
  // The callback below receives a member's position in this list, so the order here and the case
  // numbers must change together: 0 is version, 1 pid, 2 endpoint, 3 token and 4 appVersion. The
  // members marked false may be absent.
  static const json::RecordSpec spec{.name = "ControlFile",
                                     .members = {{"version"}, {"pid", false}, {"endpoint"}, {"token"},
                                                 {"appVersion", false}},
                                     .unknown = json::UnknownMembers::Skip};
  json::TextReader reader(text);
  ControlFile file;
  auto read_u32 = [&reader]() -> std::expected<std::uint32_t, json::JsonError> {
    auto n = reader.read_unsigned("u32", UINT32_MAX);
    if (!n) return std::unexpected(std::move(n.error()));
    return static_cast<std::uint32_t>(*n);
  };
  auto done = json::read_text_record(reader, spec, [&](std::size_t i) -> std::expected<void, json::JsonError> {
    switch (i) {
      case 0: {
        auto v = read_u32();
        if (!v) return std::unexpected(std::move(v.error()));
        file.version = *v;
        return {};
      }
      case 1: {
        // A null pid is consumed and leaves the field unset, the same result as an absent one.
        auto null = reader.skip_null();
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) return {};
        auto v = read_u32();
        if (!v) return std::unexpected(std::move(v.error()));
        file.pid = *v;
        return {};
      }
      case 2:
      case 3: {
        auto s = reader.read_string();
        if (!s) return std::unexpected(std::move(s.error()));
        (i == 2 ? file.endpoint : file.token) = std::move(*s);
        return {};
      }
      default: {
        auto null = reader.skip_null();
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) return {};
        auto s = reader.read_string();
        if (!s) return std::unexpected(std::move(s.error()));
        file.app_version = std::move(*s);
        return {};
      }
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return file;
}

std::expected<ControlFile, ControlCallError> read_control_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto text = read_capped(path);
  if (!text) {
    // Only a missing file means that the program is not running. Other failures, such as a denied
    // permission, are reported as a bad file with the reason.
    if (text.error() == ENOENT) return std::unexpected(ControlCallError::app_not_running());
    const std::string reason = text.error() == EFBIG
                                   ? fmt::format("the file is larger than {} bytes", kMaxControlFileBytes)
                                   : core::errno_text(text.error());
    return std::unexpected(bad_file(fmt::format("cannot read {}: {}", shown, reason)));
  }
  if (!core::valid_utf8(*text)) {
    return std::unexpected(bad_file(fmt::format("cannot read {}: stream did not contain valid UTF-8", shown)));
  }
  auto file = parse_control_file(*text);
  if (!file) return std::unexpected(bad_file(fmt::format("{}: invalid JSON: {}", shown, json::to_string(file.error()))));
  // Checked ahead of the endpoint and token, so a version 2 file with a blank endpoint is reported
  // as incompatible and not as invalid. It must still parse as a version 1 record to get this far.
  if (file->version != kControlFileVersion) {
    return std::unexpected(ControlCallError::with(
        ControlErrorKind::IncompatibleVersion,
        fmt::format("control.json has version {} but this lumovessa-mcp understands version {}", file->version,
                    kControlFileVersion)));
  }
  // Trimming serves the test alone; the endpoint is returned with its white space intact. The
  // token is tested for emptiness without trimming.
  if (core::trim_unicode_white_space(file->endpoint).empty()) {
    return std::unexpected(bad_file(fmt::format("{}: \"endpoint\" is empty", shown)));
  }
  if (file->token.empty()) return std::unexpected(bad_file(fmt::format("{}: \"token\" is empty", shown)));
  return std::move(*file);
}

std::string hello_line(std::string_view token, const std::optional<AiClientInfo>& ai_client) {
  json::JsonObject hello;
  // With no identity set, the aiClient member is left out altogether.
  if (ai_client) {
    json::JsonObject ai;
    ai.insert("name", ai_client->name);
    ai.insert("version", ai_client->version);
    hello.insert("aiClient", std::move(ai));
  }
  hello.insert("client", std::string(kServerName));
  hello.insert("clientVersion", std::string(kServerVersion));
  hello.insert("token", std::string(token));
  json::JsonObject line;
  line.insert("hello", std::move(hello));
  return encode_line(json::JsonValue(std::move(line)));
}

// Separates three failures: a line that is no hello reply is a ProtocolError, a refusal is
// Unauthorized or the program's own Remote error, and an acceptance with another protocol number
// is IncompatibleVersion.
std::expected<HelloAccepted, ControlCallError> parse_hello_reply(std::string_view line) {
  auto protocol = [](std::string detail) {
    return std::unexpected(ControlCallError::with(ControlErrorKind::ProtocolError, std::move(detail)));
  };
  auto rejected = [](std::string detail) {
    return std::unexpected(ControlCallError::with(ControlErrorKind::Unauthorized, std::move(detail)));
  };
  auto value = json::read_raw_json_value(line);
  if (!value) return protocol(fmt::format("hello reply is not JSON: {}", json::to_string(value.error())));
  const json::JsonValue* hello = value->find("hello");
  if (hello == nullptr) return protocol("expected a `hello` reply");
  const json::JsonObject* body = hello->as_object();
  if (body == nullptr || body->empty()) return rejected("hello rejected without an error object");
  // Acceptance needs a boolean true. With "ok" false, missing or of another type, the reply is
  // treated as a refusal and its error member is examined.
  if (const json::JsonValue* ok = body->find("ok"); ok != nullptr && ok->as_bool() && *ok->as_bool()) {
    const json::JsonValue* number = body->find("protocol");
    const json::JsonNumber* n = number ? number->as_number() : nullptr;
    // Only a number held as an unsigned 64-bit integer counts; one held in another form is
    // reported as missing.
    const std::uint64_t* version = n ? std::get_if<std::uint64_t>(n) : nullptr;
    if (version == nullptr) return protocol("hello reply has no `protocol` number");
    if (*version != kControlProtocol) {
      return std::unexpected(ControlCallError::with(
          ControlErrorKind::IncompatibleVersion,
          fmt::format("Lumovessa speaks control protocol {}, lumovessa-mcp speaks {}", *version, kControlProtocol)));
    }
    HelloAccepted accepted;
    // Both identity members are optional, and one that is not a string is skipped without failing
    // the handshake.
    if (const json::JsonValue* v = body->find("appVersion"); v && v->is_string()) accepted.app_version = *v->as_string();
    if (const json::JsonValue* k = body->find("kernel"); k && k->is_string()) accepted.kernel = *k->as_string();
    return accepted;
  }
  const json::JsonValue* error = body->find("error");
  if (error == nullptr || error->is_null()) return rejected("hello rejected without an error object");
  auto remote = error::read_remote_error(*error);
  if (!remote) return rejected("hello rejected without an error object");
  // This one code becomes the Unauthorized kind and keeps just the message; other codes stay
  // Remote, so callers still see them.
  if (remote->code == "unauthorized") return rejected(std::move(remote->message));
  return std::unexpected(ControlCallError::from_remote(std::move(*remote)));
}

bool process_alive(std::uint32_t pid) {
  // kill gives zero and negative pids a group meaning: 4294967295 would turn into -1, which
  // addresses all processes the caller may signal, and could wrongly count as alive.
  if (static_cast<std::int32_t>(pid) <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace lv::mcp::control
