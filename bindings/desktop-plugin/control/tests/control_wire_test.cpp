/*
 * Pins down the text protocol of the control channel, from raw bytes to reply lines. Bytes are
 * first cut into lines, the hello line is then checked for its token and client name, and later
 * lines are parsed as requests and answered. The tests for these steps share no state and compare
 * whole output strings, so key order and spacing in the JSON are part of what they hold fixed.
 */
#include "bindings/desktop-plugin/control/control_wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::control {
namespace {

json::JsonValue parse_wire(std::string_view text) { return json::read_raw_json_value(text).value(); }

// Feeds the chunks one after another and collects what the reader gives.
struct Read {
  std::vector<std::string> lines;
  bool closed = false;
};
// Drains the reader after each chunk before feeding the next. A partial line stays inside the
// reader between chunks, and whatever is still unfinished at the end never reaches the result:
// "one\ntwo" gives only "one".
Read read_all(const std::vector<std::string>& chunks) {
  LineReader reader;
  Read out;
  std::string line;
  for (const std::string& chunk : chunks) {
    reader.feed(chunk);
    // One chunk can complete several lines or none, so next() is called until it stops returning
    // Line.
    for (;;) {
      const auto next = reader.next(line);
      if (next == LineReader::Next::Line) {
        out.lines.push_back(line);
        continue;
      }
      // Lines taken before the close are kept, and no further chunk is fed.
      if (next == LineReader::Next::Close) out.closed = true;
      break;
    }
    if (out.closed) break;
  }
  return out;
}

TEST(LineReader, SplitsStripsAndSkips) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    bool closed;
  };
  // Every trailing carriage return goes, not just one, while other spaces around text stay, as " x
  // " shows. The blank test covers U+3000 and U+00A0 as well as ASCII spaces.
  const Case cases[] = {
      {"crlf and blank lines", {"\r\n\n  \t\n{\"a\":1}\r\r\n"}, {"{\"a\":1}"}, false},
      {"split across reads", {"{\"a\"", ":1}\n{", "}\n"}, {"{\"a\":1}", "{}"}, false},
      {"unicode white space only is blank", {"\xE3\x80\x80\xC2\xA0\n x \n"}, {" x "}, false},
      {"partial last line dropped", {"one\ntwo"}, {"one"}, false},
      {"not UTF-8 closes", {"ok\n\xFF\nlater\n"}, {"ok"}, true},
      {"carriage return inside kept", {"a\rb\n"}, {"a\rb"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read got = read_all(c.chunks);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.closed, c.closed);
  }
}

TEST(LineReader, LineOfTheLimitIsReadOneByteMoreCloses) {
  std::string line(kMaxLineBytes, 'x');
  {
    LineReader reader;
    // Feeding in two parts shows that the limit counts bytes held across feeds, not the size of
    // one chunk.
    reader.feed(std::string_view(line).substr(0, kMaxLineBytes / 2));
    std::string out;
    EXPECT_EQ(reader.next(out), LineReader::Next::NeedMore);
    reader.feed(std::string_view(line).substr(kMaxLineBytes / 2));
    // A full-length line without its newline must still wait, because the newline itself does not
    // count towards the limit.
    EXPECT_EQ(reader.next(out), LineReader::Next::NeedMore);
    reader.feed("\n");
    ASSERT_EQ(reader.next(out), LineReader::Next::Line);
    EXPECT_EQ(out.size(), kMaxLineBytes);
  }
  line.push_back('x');
  LineReader reader;
  reader.feed(line);
  std::string out;
  // The close comes without any newline, so an endless line cannot grow the buffer while the
  // reader waits for its end.
  EXPECT_EQ(reader.next(out), LineReader::Next::Close);
}

TEST(Hello, TokenPresentedAndCompared) {
  const std::string token(64, 'a');
  struct Case {
    const char* name;
    std::string line;
    bool admitted;
  };
  // The near misses differ from the token in one way each: the first has the same 64 characters of
  // length but another last one, the second agrees on all 64 and has a 65th, which a prefix
  // comparison would accept.
  const Case cases[] = {
      {"right token", R"({"hello":{"token":")" + token + R"(","protocol":1}})", true},
      {"last character off", R"({"hello":{"token":")" + token.substr(0, 63) + R"(b"}})", false},
      {"one character longer", R"({"hello":{"token":")" + token + R"(a"}})", false},
      {"a request first", R"({"id":1,"method":"status","token":")" + token + R"("})", false},
      {"not JSON", "hello", false},
      {"token not a string", R"({"hello":{"token":5}})", false},
      {"hello not an object", R"({"hello":")" + token + R"("})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens_match(presented_token(c.line), token), c.admitted);
  }
  EXPECT_FALSE(tokens_match("", token));
  // Two empty strings count as equal, so an empty presented token is turned down only when the
  // expected one is not empty.
  EXPECT_TRUE(tokens_match("", ""));
}

TEST(Hello, ClientInfoForms) {
  // Trimming has to come before the cut to 80: cutting first would keep the two leading spaces and
  // leave only 78 letters.
  const std::string hundred = "  " + std::string(100, 'n') + " ";
  struct Case {
    const char* name;
    std::string value;
    std::optional<AiClientInfo> info;
  };
  // An absent or blank field empties just that field, whereas a wrong shape or a name of the wrong
  // type gives no info at all. In the array form, position decides: name, then version. The 80
  // limit counts characters, so 79 letters plus a two-byte one make 81 bytes and only "zz" is
  // dropped.
  const Case cases[] = {
      {"object", R"({"name":"Helper","version":"1.2","extra":3})", AiClientInfo{"Helper", "1.2"}},
      {"array of two", R"(["Helper", null])", AiClientInfo{"Helper", std::nullopt}},
      {"long name trimmed and cut", R"({"name":")" + hundred + R"("})", AiClientInfo{std::string(80, 'n'), std::nullopt}},
      {"spaces only count as none", R"({"name":"   ","version":"2"})", AiClientInfo{std::nullopt, "2"}},
      {"eighty characters, not bytes", R"({"name":")" + std::string(79, 'a') + "\xC3\xA9zz" + R"("})",
       AiClientInfo{std::string(79, 'a') + "\xC3\xA9", std::nullopt}},
      {"name of another type", R"({"name":5})", std::nullopt},
      {"array of three", R"(["a","b","c"])", std::nullopt},
      {"string", R"("Helper")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_ai_client_info(parse_wire(c.value)), c.info);
  }
  EXPECT_EQ(hello_client_name(R"({"hello":{"token":"t","aiClient":{"name":" Claude "}}})"), "Claude");
  EXPECT_EQ(hello_client_name(R"({"hello":{"token":"t"}})"), std::nullopt);
}

TEST(Hello, ReplyTexts) {
  EXPECT_EQ(hello_reply_text("0.5.2", "lumovessa-kernel"),
            R"({"hello":{"appVersion":"0.5.2","kernel":"lumovessa-kernel","ok":true,"protocol":1}})");
  EXPECT_EQ(hello_refusal_text(), R"({"hello":{"error":{"code":"unauthorized","message":"invalid token"},"ok":false}})");
}

TEST(Envelope, RequestsAndReplies) {
  struct Case {
    const char* name;
    std::string line;
    std::string reply;  // the request echoed as a result
  };
  // Puts parsing and replying into one round trip, so a case shows both what was read and how it
  // is written back. A line that fails to parse has no id to return, hence the null.
  const auto echo = [](std::string_view line) {
    auto request = parse_control_request(line);
    if (!request) return reply_text(nullptr, std::unexpected(request.error()));
    json::JsonObject result;
    result.insert("method", request->method);
    result.insert("params", request->params);
    return reply_text(request->id, json::JsonValue(std::move(result)));
  };
  // Missing params become an empty object, but an explicit null stays null. A method that is
  // absent or not a string becomes empty instead of failing the parse, which keeps the id for the
  // reply. Object ids come back with their keys sorted.
  const Case cases[] = {
      {"no id, no params", R"({"method":"status"})", R"({"id":null,"result":{"method":"status","params":{}}})"},
      {"string id", R"({"id":"x","method":"m","params":null})", R"({"id":"x","result":{"method":"m","params":null}})"},
      {"object id", R"({"id":{"b":1,"a":2},"method":"m"})", R"({"id":{"a":2,"b":1},"result":{"method":"m","params":{}}})"},
      {"method a number", R"({"id":3,"method":7})", R"({"id":3,"result":{"method":"","params":{}}})"},
      {"not an object", R"([1,2])", R"({"id":null,"result":{"method":"","params":{}}})"},
      {"second hello", R"({"hello":{"token":"t"}})", R"({"id":null,"result":{"method":"","params":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echo(c.line), c.reply);
  }
  const auto broken = parse_control_request("{");
  // Has to stop the test here, since error() may not be called on a result that holds a value.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "bad_request");
  EXPECT_TRUE(broken.error().message.starts_with("invalid JSON: ")) << broken.error().message;
  EXPECT_EQ(reply_text(nullptr, std::unexpected(wire_error("x", "y"))), R"({"error":{"code":"x","message":"y"},"id":null})");
}

TEST(ControlErrors, FromCommandErrors) {
  document::CommandError error = document::bad_request("no", "try");
  error.feature_id = "f1";
  error.op_index = 2;
  // The optional fields appear under camel-case keys, and the keys are sorted: "hint" comes before
  // "message" although it was passed second.
  EXPECT_EQ(json::to_compact_text(control_error_value(control_error_from(error))),
            R"({"code":"bad_request","featureId":"f1","hint":"try","message":"no","opIndex":2})");
  EXPECT_EQ(control_error_from(document::command_error(document::ErrorKind::Cancelled, "c")).code, "cancelled");
}

}  // namespace
}  // namespace lv::desktop_plugin::control
