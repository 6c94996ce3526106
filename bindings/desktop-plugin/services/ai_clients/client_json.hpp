#pragma once
// The JSON configuration files of six clients: read as the user left them
// (comments and trailing commas tolerated for reading only), the server
// entry added or removed, the result written back with a backup.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "bindings/desktop-plugin/services/ai_clients/edit_outcome.hpp"
#include "bindings/desktop-plugin/services/ai_clients/ordered_json.hpp"

namespace lv::ai_clients {

struct JsonRead {
  OrderedJsonValue root;  // always an object
  // Readable only once comments and trailing commas were taken out.
  bool lenient = false;
};

// The text without comments ("//" to the line's end, "/* */") and commas
// that stand before a closing bracket; strings are copied untouched.
std::string strip_json_comments(std::string_view text);

// The configuration object of the text; `path_text` names the file in messages.
std::expected<JsonRead, std::string> parse_client_json(std::string_view text, std::string_view path_text);
// A missing file reads as an empty object.
std::expected<JsonRead, std::string> read_client_json(const std::filesystem::path& path);
// As read_client_json; a lenient read is an error (the user's comments would be lost).
std::expected<JsonRead, std::string> read_client_json_strict(const std::filesystem::path& path);

// Two-space pretty text with one final line feed.
std::expected<std::string, std::string> encode_client_json(const OrderedJsonValue& value);

// {type "stdio" (type flag), command, args [] (args flag), env (when given)}.
OrderedJsonValue build_server_entry(std::string_view command, bool type_flag, bool args_flag,
                                    const OrderedJsonValue* env = nullptr);

// The entry as the user would paste it: {servers key: {"lumovessa": entry}}
// without env, two-space pretty text, no final line feed.
std::string json_preview(const AiClient& client, std::string_view command);

EditOutcome register_in_json(const AiClient& client, const std::filesystem::path& path, std::string_view command);
// Run only when the file exists.
EditOutcome unregister_from_json(const AiClient& client, const std::filesystem::path& path);

}  // namespace lv::ai_clients
