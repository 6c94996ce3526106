/*
 * Turns the protocol records into JSON text. The write_ functions each append one complete value
 * to a writer the caller owns, so they can be nested in a larger message, while response_text and
 * error_text build a whole JSON-RPC message in a string of their own. Optional members that are
 * unset are left out, not written as null.
 */
#include "ai/mcp-server/src/protocol/types.hpp"

#include <algorithm>

namespace lv::mcp::protocol {

// The returned view points at a constant, not into `requested`, so it outlives the request.
// "2025-06-18" comes back as itself; an unlisted "2024-01-01" gives "2026-07-28".
std::string_view negotiate_protocol_version(std::string_view requested) {
  for (std::string_view v : kProtocolVersions) {
    if (v == requested) return v;
  }
  return kLatestProtocolVersion;
}

void write_server_info(json::JsonWriter& w, const ServerDescription& d) {
  w.begin_object().member("name", d.name);
  if (d.title) w.member("title", *d.title);
  w.member("version", d.version).end_object();
}

// A capability is announced by the presence of its key with an empty object; one the server lacks
// has no key at all.
void write_capabilities(json::JsonWriter& w, const ServerDescription& d) {
  w.begin_object();
  if (d.resources) w.key("resources").begin_object().end_object();
  if (d.tools) w.key("tools").begin_object().end_object();
  w.end_object();
}

void write_tool_definition(json::JsonWriter& w, const ToolDefinition& tool) {
  w.begin_object().member("name", tool.name).member("description", tool.description);
  w.key("inputSchema");
  if (tool.input_schema) {
    w.value(*tool.input_schema);
  } else {
    // The member is written even for a tool without a schema, as an object type that names no
    // properties.
    w.begin_object().member("type", "object").end_object();
  }
  if (tool.annotations) {
    const ToolAnnotations& a = *tool.annotations;
    w.key("annotations").begin_object().member("title", a.title);
    // Each hint is tested for being set, not for its value, so an explicit false is still written.
    if (a.read_only_hint) w.member("readOnlyHint", *a.read_only_hint);
    if (a.destructive_hint) w.member("destructiveHint", *a.destructive_hint);
    if (a.idempotent_hint) w.member("idempotentHint", *a.idempotent_hint);
    if (a.open_world_hint) w.member("openWorldHint", *a.open_world_hint);
    w.end_object();
  }
  w.end_object();
}

void write_tool_result(json::JsonWriter& w, const ToolResult& result) {
  w.begin_object().key("content").begin_array();
  for (const Content& c : result.content) {
    if (const auto* t = std::get_if<TextContent>(&c)) {
      w.begin_object().member("type", "text").member("text", t->text).end_object();
    } else {
      // The variant has just two alternatives, so what is not text is an image; a third one would
      // make this std::get throw.
      const auto& image = std::get<ImageContent>(c);
      w.begin_object()
          .member("type", "image")
          .member("data", image.base64_data)
          .member("mimeType", image.mime_type)
          .end_object();
    }
  }
  w.end_array().member("isError", result.is_error).end_object();
}

void write_resource(json::JsonWriter& w, const Resource& r) {
  w.begin_object().member("uri", r.uri).member("name", r.name);
  if (r.title) w.member("title", *r.title);
  if (r.description) w.member("description", *r.description);
  if (r.mime_type) w.member("mimeType", *r.mime_type);
  w.end_object();
}

// `result_json` is inserted unchecked and must be one complete JSON value without line feeds,
// since a message is one line. The fixed members take 33 characters in compact form, which leaves
// 15 of the 48 for the id; a longer id only makes the string grow.
std::string response_text(const json::JsonValue& id, std::string_view result_json) {
  std::string out;
  out.reserve(result_json.size() + 48);
  json::JsonWriter w(out);
  w.begin_object().member("jsonrpc", "2.0").member("id", id).key("result").raw(result_json).end_object();
  return out;
}

std::string error_text(const json::JsonValue& id, const RpcError& error) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("jsonrpc", "2.0").member("id", id).key("error").begin_object();
  w.key("code").signed_integer(error.code).member("message", error.message);
  if (error.data) w.member("data", *error.data);
  w.end_object().end_object();
  return out;
}

}  // namespace lv::mcp::protocol
