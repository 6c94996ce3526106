/*
 * Tests the command table and how requests travel through the dispatcher. A name found in the
 * table is run inline or as a task and answered through its Responder; an unknown name is handed
 * back, and the Loopback, standing in for the shell, answers it. Error replies are mostly compared
 * as exact text, so wording, quoting and member order all count. The last tests check that a
 * request gets one answer, both under many tasks at once and on a single Responder.
 */
#include "bindings/desktop-plugin/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/loopback.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::desktop_plugin {
namespace {

std::shared_ptr<document::LumovessaState> fresh_dispatch_state() {
  return document::make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

// The table must be sorted by name length, shortest first, without duplicates, and a lookup must
// return the table's own entry rather than a copy.
TEST(CommandTable, NamesKindsAndLengths) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), kCommandCount);
  std::size_t inline_count = 0;
  std::set<std::size_t> lengths;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    if (i > 0) {
      EXPECT_LE(table[i - 1].name.size(), table[i].name.size());
    }
    EXPECT_GE(table[i].name.size(), kMinCommandNameLength);
    EXPECT_LE(table[i].name.size(), kMaxCommandNameLength);
    EXPECT_TRUE(names.insert(table[i].name).second);
    EXPECT_EQ(find_command(table[i].name), &table[i]);
    lengths.insert(table[i].name.size());
    if (table[i].run == RunKind::Inline) ++inline_count;
  }
  EXPECT_EQ(inline_count, 36u);
  // Together with the 36 inline commands this makes 84. A new command changes one of the two
  // counts, and its length may also fill one of the gaps listed below.
  EXPECT_EQ(table.size() - inline_count, 48u);
  for (std::size_t empty : {5u, 6u, 22u}) EXPECT_FALSE(lengths.contains(empty)) << empty;
  // Near misses: wrong case, a name cut short, one letter too many and the empty name. A lookup
  // that ignored case or compared just a prefix would accept some of them.
  for (std::string_view name : {"Undo", "UNDO", "und", "", "apply_assembly_operationsX", "get_modelx", "get_mode"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

TEST(Dispatch, UnknownAndUnbuiltNamesAreLeftToTheShell) {
  Loopback loop(fresh_dispatch_state());
  for (std::string_view name : {"Undo", "abcde", "apply_assembly_operations_", "save_text_filex"}) {
    // The responder fails the test if it is called, as a request that the dispatcher declines must
    // stay unanswered for the shell to deal with.
    CommandRequest request{std::string(name), "{}", Responder([](bool, std::string) { FAIL() << "answered"; })};
    EXPECT_FALSE(dispatch_command(loop.app(), request)) << name;
    EXPECT_EQ(request.name, name);  // left untouched
  }
  const Reply shell = loop.call("Undo", R"({"modelId": "m1"})");
  EXPECT_FALSE(shell.ok);
  EXPECT_EQ(shell.json, R"("unknown command `Undo`")");
}

TEST(Dispatch, ArgumentErrors) {
  Loopback loop(fresh_dispatch_state());
  struct Case {
    std::string name;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"get_model", "{}",
       R"("invalid args `modelId` for command `get_model`: command get_model missing required key modelId")"},
      {"get_model", R"({"modelId": 5})",
       R"("invalid args `modelId` for command `get_model`: invalid type: integer `5`, expected a string")"},
      // A task command answers its argument error after the dispatcher returned.
      {"apply_operations", R"({"modelId": "m1"})",
       R"("invalid args `ops` for command `apply_operations`: command apply_operations missing required key ops")"},
      {"apply_operations", R"({"modelId": "m1", "ops": [], "dryRun": "yes"})",
       R"("invalid args `dryRun` for command `apply_operations`: invalid type: string \"yes\", expected a boolean")"},
      {"rebuild_part", R"({"force": true})",
       R"("invalid args `modelId` for command `rebuild_part`: command rebuild_part missing required key modelId")"},
  };
  // call waits for the reply, so errors from inline and from task commands can be compared in the
  // same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    const Reply reply = loop.call(c.name, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.error);
  }
}

TEST(Dispatch, ExtraKeysIgnoredAndNullOptionalsAbsent) {
  Loopback loop(fresh_dispatch_state());
  const Reply created = loop.call("new_part", R"({"name": null, "document": null, "extra": [1, 2]})");
  // The rebuild below names m1, the first model of this fresh state, so it depends on this
  // creation having worked.
  ASSERT_TRUE(created.ok) << created.json;
  EXPECT_NE(created.json.find(R"("name":"Part")"), std::string::npos);
  const Reply rebuilt = loop.call("rebuild_part", R"({"modelId": "m1", "force": null, "unused": {}})");
  EXPECT_TRUE(rebuilt.ok) << rebuilt.json;
  const Reply listed = loop.call("list_models", R"({"whatever": true})");
  EXPECT_TRUE(listed.ok);
}

TEST(Dispatch, ManyTasksAtOnceAreEachAnsweredOnce) {
  Loopback loop(fresh_dispatch_state());
  constexpr int kTasks = 200;
  std::vector<std::future<Reply>> answers;
  for (int i = 0; i < kTasks; ++i) {
    // send returns at once with a future, so the tasks can overlap. Each asks for its own unopened
    // id, from m1000 to m1199, which lets the loop below tell whether a reply reached the right
    // caller.
    answers.push_back(loop.send("undo", "{\"modelId\": \"m" + std::to_string(1000 + i) + "\"}"));
  }
  for (int i = 0; i < kTasks; ++i) {
    const Reply reply = answers[i].get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"({"code":"not_found","message":"no open model with id 'm)" + std::to_string(1000 + i) +
                              "'\"}");
  }
  loop.wait_for_replies(kTasks);
  // Exactly 200 messages means one reply for each request, with no second answer and no event in
  // the log.
  EXPECT_EQ(loop.messages().size(), static_cast<std::size_t>(kTasks));
}

TEST(Responder, AnswersOnce) {
  int calls = 0;
  Responder reply([&](bool ok, std::string text) {
    ++calls;
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "1");
  });
  reply.resolve("1");
  // The second answer is dropped silently; had it got through, both the count and the check on ok
  // would fail.
  reply.reject_text("late");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace lv::desktop_plugin
