/*
 * Reads a client's JSON configuration into an ordered tree, changes the server's entry in it and
 * writes the whole tree back. Text flows from read_config_text through parse_client_json, which
 * tries strict JSON first and a copy without comments second, marking the latter as lenient. Both
 * edits read through read_client_json_strict, which refuses lenient results, and reach
 * write_config_with_backup only when the entry really changes. Errors travel as message text until
 * the edits wrap them with edit_failed.
 */
#include "bindings/desktop-plugin/services/ai_clients/client_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "bindings/desktop-plugin/services/ai_clients/safe_write.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Valid JSON of another kind, such as a bare array, is refused here, which is what makes
// JsonRead's root an object for all callers.
std::expected<JsonRead, std::string> object_or_error(OrderedJsonValue value, bool lenient,
                                                     std::string_view path_text) {
  if (!value.is_object()) return std::unexpected(fmt::format("{} does not contain a JSON object", path_text));
  return JsonRead{std::move(value), lenient};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_config_text(const fs::path& path) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format("cannot read {}: {}", shell::path_text(path), reason));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file, or a missing folder on the way to it, gives an empty optional; an existing
    // empty file gives an empty string.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(core::errno_text(errno));
  }
  std::string text;
  std::string block(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal can interrupt a read before any byte arrives; that is no failure, so the read is
      // tried again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(core::errno_text(error));
    }
    if (n == 0) break;
    text.append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character of several bytes may be split between two blocks.
  if (!core::valid_utf8(text)) return fail("the file is not valid UTF-8 text");
  return std::optional<std::string>(std::move(text));
}

std::string strip_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < n) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      out += c;
      in_string = true;
    } else if (c == ',') {
      std::size_t j = i + 1;
      while (j < n && json::is_json_white_space(text[j])) ++j;
      if (j < n && (text[j] == ']' || text[j] == '}')) continue;
      out += c;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      // A comment that is never closed swallows the rest of the text.
      if (end == std::string_view::npos) break;
      // Stands on the closing slash; the loop's own step then moves past it.
      i = end + 1;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const auto end = text.find('\n', i + 2);
      if (end == std::string_view::npos) break;
      i = end - 1;  // the line feed stays
    } else {
      out += c;
    }
  }
  return out;
}

// Blank text is an empty object, and a leading byte order mark is dropped without making the read
// lenient.
std::expected<JsonRead, std::string> parse_client_json(std::string_view text, std::string_view path_text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (std::all_of(text.begin(), text.end(), json::is_json_white_space)) {
    return JsonRead{OrderedJsonValue::object(), false};
  }
  auto strict = read_ordered_json(text);
  if (strict) return object_or_error(std::move(*strict), false, path_text);
  // The strict error is the one reported, because it describes the text the user has and not the
  // stripped copy.
  const std::string first_error = json::to_string(strict.error());
  auto lenient = read_ordered_json(strip_json_comments(strip_json_comments(text)));
  if (!lenient) {
    return std::unexpected(fmt::format("{} is not valid JSON ({}); fix it, then try again", path_text, first_error));
  }
  return object_or_error(std::move(*lenient), true, path_text);
}

std::expected<JsonRead, std::string> read_client_json(const fs::path& path) {
  auto text = read_config_text(path);
  if (!text) return std::unexpected(std::move(text).error());
  if (!*text) return JsonRead{OrderedJsonValue::object(), false};
  return parse_client_json(**text, shell::path_text(path));
}

std::expected<JsonRead, std::string> read_client_json_strict(const fs::path& path) {
  auto read = read_client_json(path);
  if (read && read->lenient) {
    return std::unexpected(fmt::format(
        "{} contains comments or trailing commas; add the Lumovessa entry by hand (copy the preview) so they are kept",
        shell::path_text(path)));
  }
  return read;
}

std::expected<std::string, std::string> encode_client_json(const OrderedJsonValue& value) {
  // Every value this module holds can be written; the error form stays for
  // callers that hand in values of their own.
  std::string text = write_ordered_json(value);
  text += '\n';
  return text;
}

// Members are inserted in a fixed order, and env is copied, so the entry does not depend on the
// tree env came from.
OrderedJsonValue build_server_entry(std::string_view command, bool type_flag, bool args_flag,
                                    const OrderedJsonValue* env) {
  OrderedJsonValue entry = OrderedJsonValue::object();
  if (type_flag) entry.insert_member("type", OrderedJsonValue::string("stdio"));
  entry.insert_member("command", OrderedJsonValue::string(std::string(command)));
  if (args_flag) entry.insert_member("args", OrderedJsonValue(OrderedJsonValue::Data(OrderedJsonValue::Array{})));
  if (env != nullptr) entry.insert_member("env", *env);
  return entry;
}

std::string json_preview(const AiClient& client, std::string_view command) {
  OrderedJsonValue servers = OrderedJsonValue::object();
  servers.insert_member(kServerName, build_server_entry(command, client.type_flag, client.args_flag));
  OrderedJsonValue root = OrderedJsonValue::object();
  root.insert_member(client.servers_key, std::move(servers));
  return write_ordered_json(root);
}

EditOutcome register_in_json(const AiClient& client, const fs::path& path, std::string_view command) {
  auto read = read_client_json_strict(path);
  if (!read) return edit_failed(std::move(read).error());
  OrderedJsonValue& root = read->root;
  OrderedJsonValue servers = OrderedJsonValue::object();
  if (const OrderedJsonValue* present = root.find(client.servers_key)) {
    // A value of another kind is reported, not overwritten, since replacing it would lose what the
    // user put there.
    if (!present->is_object()) {
      return edit_failed(fmt::format("`{}` in {} is not an object", client.servers_key, shell::path_text(path)));
    }
    // The servers are edited as a copy and put back under their key afterwards, so the other
    // servers are carried over.
    servers = *present;
  }
  const OrderedJsonValue* old_entry = servers.find(kServerName);
  const OrderedJsonValue* env = old_entry != nullptr ? old_entry->find("env") : nullptr;
  // Of the old entry only env is carried over. An old entry with a further member, such as args
  // where the client's flag is off, therefore differs from the new one and is rewritten without
  // it.
  OrderedJsonValue entry = build_server_entry(command, client.type_flag, client.args_flag, env);
  // Must stand before the insertion, which replaces the entry old_entry points to. Leaving here
  // also avoids a write and a backup for nothing.
  if (old_entry != nullptr && *old_entry == entry) return EditResult::Unchanged;
  servers.insert_member(kServerName, std::move(entry));
  root.insert_member(client.servers_key, std::move(servers));
  auto text = encode_client_json(root);
  if (!text) return edit_failed(std::move(text).error());
  if (auto written = write_config_with_backup(path, *text); !written) return edit_failed(std::move(written).error());
  return EditResult::Changed;
}

EditOutcome unregister_from_json(const AiClient& client, const fs::path& path) {
  auto read = read_client_json_strict(path);
  if (!read) return edit_failed(std::move(read).error());
  OrderedJsonValue& root = read->root;
  const OrderedJsonValue* present = root.find(client.servers_key);
  // Unlike registering, a servers value of another kind is no error here: it cannot hold the
  // entry, so there is nothing to remove.
  if (present == nullptr || !present->is_object() || present->as_object()->empty()) return EditResult::Unchanged;
  OrderedJsonValue servers = *present;
  if (!servers.erase_member(kServerName)) return EditResult::Unchanged;
  // The servers object stays even when its last member went, so {"mcpServers": {"lumovessa": ...}}
  // becomes {"mcpServers": {}}.
  root.insert_member(client.servers_key, std::move(servers));
  auto text = encode_client_json(root);
  if (!text) return edit_failed(std::move(text).error());
  if (auto written = write_config_with_backup(path, *text); !written) return edit_failed(std::move(written).error());
  return EditResult::Changed;
}

}  // namespace lv::ai_clients
