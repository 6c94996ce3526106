/*
 * Follows a reply line from the application to the request that waits for it. judge_reply_line
 * sorts a line into blank, ignored or reply; a reply carries an id and either a result or an
 * error, and deliver_line hands that outcome to the slot pending under the id. Error objects are
 * read by read_remote_error, which also looks for a feature id and an operation index in the hint
 * and details. The tables compare flattened text, so one string covers all fields of a case.
 */
#include "ai/mcp-server/src/error/remote_error.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "ai/mcp-server/src/control/dispatcher.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::error {
namespace {

using json::JsonValue;

using test::parse;

// Puts an error on one line for comparison. An absent optional field shows as "-", while an empty
// message leaves nothing between its bars.
std::string shown(const RemoteError& e) {
  return fmt::format("{}|{}|{}|{}|{}", e.code, e.message, e.hint.value_or("-"), e.feature_id.value_or("-"),
                     e.op_index ? std::to_string(*e.op_index) : std::string("-"));
}

// The feature id and the operation index are looked up separately, each in the error's own member
// first, then in the hint, then in details. With hint "featureId a" and details holding featureId
// b and opIndex 9, the result is a from the hint and 9 from the details. An own member that cannot
// be read, such as opIndex "word", lets the hint decide.
TEST(RemoteError, ReadingTable) {
  struct Case {
    const char* error;
    const char* expected;  // code|message|hint|feature|op, or "! reader message"
  };
  // A hint may be text, an object, or text that itself holds an object; from an object the inner
  // hint or suggestion is taken. Searching text, a token that is empty once its dots are gone lets
  // the search go on, so "featureId: ... and featureId b" gives b. A token that is merely not a
  // number ends it, so "opIndex is bad, opIndex 4" gives no index. The array form is read by
  // position: code, message, hint, feature, index, details.
  const Case cases[] = {
      {R"({"code":"not_found","message":"no such model"})", "not_found|no such model|-|-|-"},
      {R"({"code":" x ","message":null,"extra":1})", " x ||-|-|-"},
      {R"({"code":"geometry","message":"m","hint":"check featureId: f3 (opIndex=2)."})",
       "geometry|m|check featureId: f3 (opIndex=2).|f3|2"},
      {R"({"code":"c","hint":"see featureId=fillet-1."})", "c||see featureId=fillet-1.|fillet-1|-"},
      {R"({"code":"c","hint":"opIndex is bad, opIndex 4"})", "c||opIndex is bad, opIndex 4|-|-"},
      {R"({"code":"c","hint":"feature_id 'e2' op_index: \"7\""})", "c||feature_id 'e2' op_index: \"7\"|e2|7"},
      {R"({"code":"c","hint":"featureId: ... and featureId b"})", "c||featureId: ... and featureId b|b|-"},
      {R"({"code":"c","hint":" {\"hint\":\"inner\",\"featureId\":\"f1\"} "})", "c||inner|f1|-"},
      {R"({"code":"c","hint":{"hint":5,"message":"m"}})", "c||-|-|-"},
      {R"({"code":"c","hint":{"suggestion":" s ","feature":7,"operationIndex":"+3"}})", "c||s|7|3"},
      {R"({"code":"c","hint":"featureId a","details":{"featureId":"b","opIndex":9}})",
       "c||featureId a|a|9"},
      {R"({"code":"c","featureId":12,"hint":"featureId x opIndex 1"})", "c||featureId x opIndex 1|12|1"},
      {R"({"code":"c","opIndex":"word","hint":"opIndex 1"})", "c||opIndex 1|-|1"},
      {R"({"code":"c","opIndex":-1})", "c||-|-|-"},
      {R"({"code":"c","opIndex":2.5})", "c||-|-|-"},
      {R"({"code":"c","op_index":" +18446744073709551615 "})", "c||-|-|18446744073709551615"},
      {R"({"code":"c","op_index":"18446744073709551616"})", "c||-|-|-"},
      {R"({"code":"c","feature_id":"  "})", "c||-|-|-"},
      {R"({"code":"c","featureId":2.5})", "c||-|2.5|-"},
      {R"({"code":"c","hint":"   ","details":{"message":"from details"}})", "c||from details|-|-"},
      {R"({"code":"c","hint":["x"]})", "c||-|-|-"},
      {R"(["c","m","h"])", "c|m|h|-|-"},
      {R"(["c",null,null,"f",4,null])", "c||-|f|4"},
      {R"({"message":"x"})", "! missing field `code`"},
      {R"({"code":5})", "! invalid type: integer `5`, expected a string"},
      {R"({"code":"c","message":5})", "! invalid type: integer `5`, expected a string"},
      {R"({"code":"c","opIndex":1,"op_index":1})", "! duplicate field `opIndex`"},
      {R"({"code":"c","feature_id":"a","featureId":"b"})", "! duplicate field `featureId`"},
      {R"([])", "! invalid length 0, expected struct RawRemoteError with 6 elements"},
      {R"(["c",1,2,3,4,5,6])", "!"},
      {R"("boom")", "!"},
      {R"(7)", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = read_remote_error(parse(c.error));
    const std::string expected = c.expected;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(r) << shown(*r);
      // A lone "!" asks only that reading fails. Longer entries give the reader's message from the
      // third character on, after "! ".
      if (expected.size() > 1) {
        EXPECT_EQ(r.error().message, expected.substr(2));
      }
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(shown(*r), expected);
    }
  }
}

TEST(RemoteError, ValueHelpers) {
  EXPECT_EQ(value_as_text(parse("12")), "12");
  EXPECT_EQ(value_as_text(parse("-3")), "-3");
  EXPECT_EQ(value_as_text(parse(R"(" a ")")), "a");
  EXPECT_EQ(value_as_text(parse("true")), std::nullopt);
  EXPECT_EQ(value_as_index(parse("7")), 7u);
  // An index must be a whole number without a fraction or a minus sign. Even 1.0 is refused, and
  // so is a text with a sign but no digits.
  for (const char* none : {"-1", "1.0", "\"+\"", "\"-1\"", "\"1a\"", "null", "[]", "{}", "false"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(value_as_index(parse(none)), std::nullopt);
  }
  // The wide blank U+3000 and the equals sign are skipped after the marker, as is the opening
  // quote. Dots at the end of the token are dropped while the inner one stays.
  EXPECT_EQ(token_after_marker("x featureId\u3000= \"a_b.c..\" ", "featureId", "feature_id"), "a_b.c");
  EXPECT_EQ(token_after_marker("nothing here", "featureId", "feature_id"), std::nullopt);
}

}  // namespace
}  // namespace lv::mcp::error

namespace lv::mcp::control {
namespace {

// Spells each kind of judged line as text. Blank and ignored lines are dealt with first, which
// leaves ReplyLine as the alternative std::get can take.
std::string judged(std::string_view line) {
  JudgedLine j = judge_reply_line(line);
  if (std::holds_alternative<BlankLine>(j)) return "blank";
  if (auto* i = std::get_if<IgnoredLine>(&j)) return "ignored: " + i->detail;
  auto& r = std::get<ReplyLine>(j);
  if (r.outcome) return fmt::format("{} -> {}", r.id, json::to_compact_text(*r.outcome));
  return fmt::format("{} -> error {}", r.id, r.outcome.error().message());
}

TEST(ReplyDispatcher, LineTable) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // An id is an unsigned 64-bit integer or the same as text with at most one plus sign: "+7"
  // counts as 7, but " 7", "++7" and 1.0 are ignored. An error that is not null wins over a
  // result; a null error is treated as absent; with neither, the outcome is null. A malformed
  // error object still yields a reply under its id, so the request ends with an error instead of
  // waiting on.
  const Case cases[] = {
      {"", "blank"},
      {" \t ", "blank"},
      {"\xE3\x80\x80", "blank"},
      {"[1]", "ignored: not a JSON object"},
      {"{", "ignored: not JSON: EOF while parsing an object at line 1 column 1"},
      {R"({"id":1} x)", "ignored: not JSON: trailing characters at line 1 column 10"},
      {R"({"result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":-1,"result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":1.5,"result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":1.0,"result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":null,"error":{"code":"x"}})", "ignored: missing or invalid `id`"},
      {R"({"id":18446744073709551616,"result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":" 7","result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":"-7","result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":"++7","result":1})", "ignored: missing or invalid `id`"},
      {R"({"id":"7","result":1})", "7 -> 1"},
      {R"({"id":"+7","result":1})", "7 -> 1"},
      {R"({"id":18446744073709551615})", "18446744073709551615 -> null"},
      {R"({"id":7,"result":null})", "7 -> null"},
      {R"({"id":7,"error":null,"result":5})", "7 -> 5"},
      {R"( {"id":7,"result":{"a":[1]}} )", R"(7 -> {"a":[1]})"},
      {R"({"id":7,"error":{"code":"busy","message":"m"},"result":5})", "7 -> error Lumovessa error [busy]: m"},
      {R"({"id":7,"error":"oops"})",
       "7 -> error unexpected reply from Lumovessa: malformed error object: invalid type: string \"oops\", expected "
       "struct RawRemoteError"},
      {R"({"id":7,"error":{"message":"m"}})",
       "7 -> error unexpected reply from Lumovessa: malformed error object: missing field `code`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(judged(c.line), c.expected);
  }
}

TEST(ReplyDispatcher, PendingTableCompletesOnceAndKeepsNewerSlots) {
  asio::io_context io;
  PendingRequests pending;
  auto a = std::make_shared<ReplySlot>(io.get_executor(), 1);
  auto b = std::make_shared<ReplySlot>(io.get_executor(), 1);
  pending.insert(7, a);
  pending.insert(7, b);  // replaces a, which is closed
  EXPECT_FALSE(a->is_open());
  // Both slots were registered under id 7, so the id alone cannot tell them apart. The pointer
  // limits the removal to the slot that the caller owns.
  pending.remove(7, a.get());  // a's guard does not remove b
  EXPECT_EQ(pending.size(), 1u);
  deliver_line(judge_reply_line(R"({"id":7,"result":1})"), pending);
  EXPECT_EQ(pending.size(), 0u);
  bool got = false;
  // The reply was delivered before anyone asked for it, so the slot must hold it until now. The
  // handler runs inside io.run(), while got is still in scope.
  b->async_receive([&](asio::error_code ec, ControlOutcome o) { got = !ec && o && *o == json::JsonValue(1); });
  io.run();
  EXPECT_TRUE(got);
  // A second reply with the same id finds nothing.
  deliver_line(judge_reply_line(R"({"id":7,"result":2})"), pending);
  EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace lv::mcp::control
