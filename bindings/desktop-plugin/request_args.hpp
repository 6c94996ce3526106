#pragma once
// The first steps of every command body that takes arguments: the argument
// object of the request, then each group of arguments read from it; a
// failure of either is the request's answer (the argument error text).

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/runtime.hpp"

namespace lv::desktop_plugin {

// The argument object, or the argument error sent as the reply.
inline std::optional<json::JsonObject> take_args(const CommandRequest& request) {
  auto object = parse_args(request.name, request.args_text);
  if (!object) {
    request.reply.reject_text(object.error());
    return std::nullopt;
  }
  return std::move(*object);
}

// Reads one group of arguments; the argument error is the reply.
template <class T>
std::optional<T> read_or_reject(const CommandRequest& request, std::expected<T, std::string> read) {
  if (!read) {
    request.reply.reject_text(read.error());
    return std::nullopt;
  }
  return std::move(*read);
}

// Moves a read argument into its field; the argument error when the read
// failed.
template <class T, class Field>
std::optional<std::string> read_into(std::expected<T, std::string> read, Field& field) {
  if (!read) return std::move(read).error();
  field = std::move(*read);
  return std::nullopt;
}

// The argument object read as one group by `read(const Args&) ->
// std::expected<T, std::string>`; nothing after either step's error was sent.
template <class T, class Read>
std::optional<T> read_request_args(const CommandRequest& request, Read&& read) {
  auto object = take_args(request);
  if (!object) return std::nullopt;
  return read_or_reject<T>(request, read(Args(request.name, *object)));
}

// Runs the job on the blocking pool and answers with its text or its error.
inline void answer_job(const std::shared_ptr<App>& app, const CommandRequest& request,
                       std::function<std::expected<std::string, document::CommandError>()> job) {
  app->runtime->run_blocking<std::string>(std::move(job),
                                          [request](std::expected<std::string, document::CommandError> result) {
                                            if (!result) return request.reply.reject(std::move(result.error()));
                                            request.reply.resolve(std::move(*result));
                                          });
}

}  // namespace lv::desktop_plugin
