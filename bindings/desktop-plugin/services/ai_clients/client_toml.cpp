/*
 * Adds, updates or removes the server's entry in a TOML configuration by changing only the bytes
 * concerned, so comments and layout elsewhere stay. Each edit runs on two tracks: the parsed tree
 * is changed to show the settings wanted, and edit_text uses the statement positions from
 * scan_toml to build splices for the text. checked_edit then parses the new text and accepts it
 * only if it matches that tree. The text functions return an empty optional when nothing needs
 * changing, and the two file functions turn that into Unchanged without writing.
 */
#include "bindings/desktop-plugin/services/ai_clients/client_toml.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "bindings/desktop-plugin/services/ai_clients/catalogue.hpp"
#include "bindings/desktop-plugin/services/ai_clients/safe_write.hpp"
#include "bindings/desktop-plugin/services/ai_clients/toml_scan.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "kernel/json/writer.hpp"

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServersTable = "mcp_servers";
constexpr std::string_view kCommandKey = "command";
constexpr std::string_view kEnvKey = "env";

// The library reports bad text by an exception; it is caught here, so callers deal only with an
// error text that carries line and column.
std::expected<toml::table, std::string> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return std::unexpected(fmt::format("{} at line {}, column {}", e.description(), where.line, where.column));
  }
}

std::string cannot_edit(std::string_view path_text) {
  return fmt::format(
      "cannot update {} without changing other settings; add the Lumovessa entry by hand (copy the preview)",
      path_text);
}

// One replacement of the bytes [start, end).
struct Splice {
  std::size_t start;
  std::size_t end;
  std::string text;
};

// Copies the text between splices and puts each replacement in its place. On "abcdef", {1, 3, "X"}
// and {4, 4, "Y"} give "aXdYef".
std::string apply(std::string_view text, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    // At equal starts the shorter range goes first. A command inserted right after a header may
    // share its start with the removal of the next line; if the removal went first, "at" would
    // move on and the insertion would be skipped.
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::string out;
  std::size_t at = 0;
  for (const Splice& s : splices) {
    // Overlaps cannot arise from the statements of one scan; a removal that
    // covers another edit simply wins.
    if (s.start < at) continue;
    out.append(text.substr(at, s.start - at));
    out += s.text;
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

// The first line feed decides for the whole text; text without one gets "\n".
std::string_view line_ending(std::string_view text) {
  const auto lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// Compares whole key parts, so a server named "lumovessa2" does not match the prefix.
bool starts_with(const std::vector<std::string>& path, std::initializer_list<std::string_view> prefix) {
  if (path.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), path.begin());
}
bool starts_with_at(const std::vector<std::string>& key, std::size_t from, std::string_view part) {
  return key.size() > from && key[from] == part;
}

// Leaves out the parts the surrounding table header already gives. For the command key, from 1
// gives "lumovessa.command" and from 0 gives "mcp_servers.lumovessa.command".
std::string joined_key(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '.';
    out += parts[i];  // the names written here are bare keys
  }
  return out;
}

// The key and its value exactly as written, without the white space or comma that follows.
std::string_view entry_text(std::string_view text, const TomlEntry& e) {
  return text.substr(e.start, e.value_end - e.start);
}

// The inline table's inside rebuilt from entry texts: its leading and
// trailing white space kept, entries parted as its first two were.
std::string inline_table_text(std::string_view text, const TomlInlineTable& table,
                              const std::vector<std::string>& entries) {
  // These defaults serve a table without entries, or with a single one in the case of the
  // separator.
  std::string lead = " ";
  std::string trail = " ";
  std::string separator = ", ";
  if (!table.entries.empty()) {
    // For "{a=1 , b=2 }" the lead is empty, the separator is " , " and the trail is one space, so
    // the rebuilt table keeps the user's spacing.
    lead = std::string(text.substr(table.open + 1, table.entries.front().start - table.open - 1));
    trail = std::string(text.substr(table.entries.back().value_end, table.close - table.entries.back().value_end));
    if (table.entries.size() >= 2) {
      separator = std::string(
          text.substr(table.entries[0].value_end, table.entries[1].start - table.entries[0].value_end));
    }
  }
  if (entries.empty()) return "{}";
  std::string out = "{" + lead;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += separator;
    out += entries[i];
  }
  // The trailing part may hold the last entry's comma; it stays valid.
  out += trail;
  out += '}';
  return out;
}

// The new inline value of the entry: command, then the old env entries
// (whatever their form) when the old value was a table.
std::string inline_server_value(std::string_view text, const TomlInlineTable* old, std::string_view command) {
  std::vector<std::string> entries{fmt::format("{} = {}", kCommandKey, toml_basic_string(command))};
  if (old != nullptr) {
    for (const TomlEntry& e : old->entries) {
      // Takes both "env = { ... }" and dotted keys such as "env.K". With the command "/b", {
      // command = "/a", args = [], env.K = "v" } becomes { command = "/b", env.K = "v" }.
      if (starts_with_at(e.key, 0, kEnvKey)) entries.emplace_back(entry_text(text, e));
    }
  }
  std::string out = "{ ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += entries[i];
  }
  return out + " }";
}

// The entry inside an inline mcp_servers table; `command` none removes it.
std::string edited_servers_inline(std::string_view text, const TomlInlineTable& servers,
                                  std::optional<std::string_view> command) {
  std::vector<std::string> entries;
  bool command_written = false;
  for (const TomlEntry& e : servers.entries) {
    // Entries of other servers are copied as written.
    if (!starts_with_at(e.key, 0, kServerName)) {
      entries.emplace_back(entry_text(text, e));
      continue;
    }
    // On removal every entry of this server is dropped, whichever form it has.
    if (!command) continue;
    if (e.key.size() == 1) {
      // lumovessa = { ... } or a value of another kind: replaced whole.
      entries.push_back(fmt::format("{} = {}", kServerName, inline_server_value(text, e.table.get(), *command)));
      command_written = true;
    } else if (e.key.size() == 2 && e.key[1] == kCommandKey) {
      // The text up to the value is reused, so the key and the spacing around the equals sign stay
      // as they were.
      entries.push_back(fmt::format("{}{}", text.substr(e.start, e.value_start - e.start), toml_basic_string(*command)));
      command_written = true;
    } else if (e.key[1] == kEnvKey) {
      entries.emplace_back(entry_text(text, e));
    }
  }
  // Reached with nothing written when the server is new to the table or had no command of its own.
  if (command && !command_written) {
    entries.push_back(fmt::format("{} = {{ {} = {} }}", kServerName, kCommandKey, toml_basic_string(*command)));
  }
  return inline_table_text(text, servers, entries);
}

// Where each header's body ends: the next header's line, or the end.
std::size_t section_end(const std::vector<TomlStatement>& statements, std::size_t i, std::size_t text_size) {
  for (std::size_t j = i + 1; j < statements.size(); ++j) {
    // Comments and blank lines before the next header belong to the section above them and go with
    // it when that section is removed.
    if (statements[j].kind != TomlStatementKind::KeyValue) return statements[j].line_start;
  }
  return text_size;
}

// The edit of a scanned text; none when there is nothing to change.
std::optional<std::string> edit_text(std::string_view text, const std::vector<TomlStatement>& statements,
                                     std::optional<std::string_view> command, bool keep_env) {
  // keep_env: the old entry is a table, so its header and env stay and its
  // command is replaced in place.
  const std::string_view eol = line_ending(text);
  // The entry can be written in three ways: within an inline mcp_servers value, as a single value
  // of its own, or as a table spread over headers and dotted keys. They are tried in this order,
  // and the first two return at once.
  std::vector<Splice> splices;
  const std::vector<std::string> target{std::string(kServersTable), std::string(kServerName)};

  // mcp_servers = { ... }: the whole table is in that one value.
  for (const TomlStatement& s : statements) {
    if (s.kind == TomlStatementKind::KeyValue && s.path.size() == 1 && s.path[0] == kServersTable &&
        s.entry.table) {
      // TOML does not let an inline table be extended from outside its braces, so no other
      // statement can hold a part of the entry.
      const std::string edited = edited_servers_inline(text, *s.entry.table, command);
      splices.push_back({s.entry.value_start, s.entry.value_end, edited});
      return apply(text, std::move(splices));
    }
  }

  // lumovessa = <value> (under [mcp_servers] or as mcp_servers.lumovessa at
  // the root): nothing else may define the entry.
  for (const TomlStatement& s : statements) {
    // The path includes the header's parts, so "lumovessa = ..." under [mcp_servers] and the
    // dotted form at the root both equal the target.
    if (s.kind == TomlStatementKind::KeyValue && s.path == target) {
      if (command) {
        // When the old value was no table there is no env to carry over, and it is replaced by a
        // fresh inline table.
        const TomlInlineTable* old = keep_env ? s.entry.table.get() : nullptr;
        splices.push_back({s.entry.value_start, s.entry.value_end, inline_server_value(text, old, *command)});
      } else {
        // The line goes as a whole, its ending included, so no empty line is left behind.
        splices.push_back({s.line_start, s.line_end, ""});
      }
      return apply(text, std::move(splices));
    }
  }

  // The entry as a table: its header, sub-table headers and dotted keys.
  const TomlStatement* header = nullptr;
  const TomlStatement* first_dotted = nullptr;
  const TomlStatement* first_sub_header = nullptr;
  bool command_present = false;
  // Sorts each statement of the entry into kept, changed or removed. With a new command, a
  // [mcp_servers.lumovessa] header and everything under env stay, the value of command is
  // replaced, and a line such as "args = []" is removed. Without a command nothing is kept.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const TomlStatement& s = statements[i];
    if (!starts_with(s.path, {kServersTable, kServerName})) continue;
    const bool is_header = s.kind != TomlStatementKind::KeyValue;
    // A removed header takes its section along. The statements inside add removals of their own,
    // which apply passes over because they start before the place already reached.
    const std::size_t end = is_header ? section_end(statements, i, text.size()) : s.line_end;
    const bool env = starts_with_at(s.path, 2, kEnvKey);
    // Only a plain table header can stay. A header of another kind falls through to the removal,
    // because the old entry was then not a table.
    if (is_header && s.path.size() == 2 && s.kind == TomlStatementKind::Table && keep_env && command) {
      header = &s;
      continue;
    }
    if (command && keep_env && env) {
      if (is_header && first_sub_header == nullptr) first_sub_header = &s;
      // A table depth below 2 means the line stands outside the entry's own tables and names the
      // entry in its dotted key, so a command written the same way can stand beside it.
      if (!is_header && s.table_depth < 2 && first_dotted == nullptr) first_dotted = &s;
      continue;
    }
    if (command && keep_env && !is_header && s.path.size() == 3 && s.path[2] == kCommandKey) {
      // Only the value is replaced; the key, the spacing and a comment after the value stay.
      splices.push_back({s.entry.value_start, s.entry.value_end, toml_basic_string(*command)});
      command_present = true;
      if (s.table_depth < 2 && first_dotted == nullptr) first_dotted = &s;
      continue;
    }
    splices.push_back({is_header ? s.line_start : s.line_start, end, ""});
  }
  if (!command) {
    // Nothing in the text defines the entry, which callers see as no edit.
    if (splices.empty()) return std::nullopt;
    return apply(text, std::move(splices));
  }
  // The command still needs a line. It goes where existing parts of the entry already stand, since
  // a second definition of the same table would be invalid TOML.
  if (!command_present) {
    const std::string line = fmt::format("{} = {}", kCommandKey, toml_basic_string(*command));
    if (header != nullptr) {
      // A header on the last line may lack a line ending; one is then put in front so the command
      // does not run on behind the bracket.
      const bool ends_line = header->line_end > 0 && text[header->line_end - 1] == '\n';
      // Directly below the header, the line comes before any sub-table and so belongs to the entry
      // itself.
      splices.push_back({header->line_end, header->line_end, (ends_line ? "" : std::string(eol)) + line + std::string(eol)});
    } else if (first_dotted != nullptr) {
      const std::size_t key_start = first_dotted->entry.start;
      // The new line copies the indent of the dotted line it is put above. Above "lumovessa.env.K
      // = ..." under [mcp_servers] it reads "lumovessa.command = ...".
      const std::string indent(text.substr(first_dotted->line_start, key_start - first_dotted->line_start));
      std::vector<std::string> key = target;
      key.emplace_back(kCommandKey);
      splices.push_back({first_dotted->line_start, first_dotted->line_start,
                         fmt::format("{}{} = {}{}", indent, joined_key(key, first_dotted->table_depth),
                                     toml_basic_string(*command), eol)});
    } else if (first_sub_header != nullptr) {
      // Only a sub-table such as [mcp_servers.lumovessa.env] exists, so the entry's own header and
      // command are put before it.
      splices.push_back({first_sub_header->line_start, first_sub_header->line_start,
                         fmt::format("[{}.{}]{}{}{}", kServersTable, kServerName, eol, line, eol)});
    } else {
      // A new table goes at the end, after a blank line.
      std::string tail;
      // "a = 1" without a line ending gets two, "a = 1" with one gets one more, and text that
      // already ends in a blank line gets none. Empty text starts with the header.
      if (!text.empty() && !text.ends_with('\n')) tail += eol;
      if (!text.empty() && !text.ends_with(std::string(eol) + std::string(eol))) tail += eol;
      tail += fmt::format("[{}.{}]{}{}{}", kServersTable, kServerName, eol, line, eol);
      splices.push_back({text.size(), text.size(), tail});
    }
  }
  return apply(text, std::move(splices));
}

// The tree the edited text must parse to.
bool same_settings(const toml::table& expected, const toml::table& actual) {
  if (expected == actual) return true;
  // A mcp_servers table left empty and given by no header of its own
  // disappears from the text.
  const toml::table* servers = expected[kServersTable].as_table();
  // If [mcp_servers.lumovessa] was the only mention, removing it leaves no mcp_servers in the text
  // while the expected tree holds an empty table. With a [mcp_servers] header of its own the empty
  // table survives and the first comparison succeeds.
  if (servers == nullptr || !servers->empty() || actual.contains(kServersTable)) return false;
  toml::table without = expected;
  without.erase(kServersTable);
  return without == actual;
}

std::expected<std::optional<std::string>, std::string> checked_edit(std::string_view text, const toml::table& expected,
                                                                    std::optional<std::string_view> command,
                                                                    bool keep_env, std::string_view path_text) {
  // Text that parses as TOML can still be refused by the scanner; without its positions no edit is
  // tried.
  auto statements = scan_toml(text);
  if (!statements) return std::unexpected(cannot_edit(path_text));
  auto edited = edit_text(text, *statements, command, keep_env);
  if (!edited) return std::optional<std::string>();
  auto reparsed = parse(*edited);
  // The splices rest on positions alone. Comparing the parsed result with the expected tree
  // ensures that an edit which touched another setting, or broke the syntax, ends as an error and
  // is never handed on for writing.
  if (!reparsed || !same_settings(expected, *reparsed)) return std::unexpected(cannot_edit(path_text));
  return edited;
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  // JSON's string escapes are all TOML escapes too; TOML alone also forbids
  // a raw DEL, which JSON leaves as it is.
  std::string json;
  json::append_json_string(json, text);
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    // In UTF-8 this byte occurs only as the character itself, since the bytes of longer characters
    // are all 0x80 or above; testing single bytes is therefore enough.
    if (c == '\x7F') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

std::string toml_preview(std::string_view command) {
  return fmt::format("[{}.{}]\n{} = {}\n", kServersTable, kServerName, kCommandKey, toml_basic_string(command));
}

std::expected<void, std::string> check_client_toml(std::string_view text, std::string_view path_text) {
  auto parsed = parse(text);
  if (!parsed) {
    return std::unexpected(fmt::format("{} is not valid TOML ({}); fix it, then try again", path_text, parsed.error()));
  }
  return {};
}

std::expected<std::string, std::string> read_client_toml(const fs::path& path) {
  auto text = read_config_text(path);
  if (!text) return std::unexpected(std::move(text).error());
  // A missing file becomes empty text, which is valid TOML, so registering can start from nothing
  // and unregistering finds nothing to do.
  if (!*text) return std::string();
  if (auto checked = check_client_toml(**text, shell::path_text(path)); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  // The text is returned and not the tree, because the edits work on its bytes.
  return std::move(**text);
}

// Text that does not parse, or an entry that is no table, reads as not registered. A table whose
// command is missing or not a string reads as registered without a command.
TomlRegistration toml_registration(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return {};
  const toml::table* servers = (*tree)[kServersTable].as_table();
  if (servers == nullptr) return {};
  const toml::table* entry = (*servers)[kServerName].as_table();
  if (entry == nullptr) return {};
  TomlRegistration found{true, std::nullopt};
  if (const auto* command = (*entry)[kCommandKey].as_string()) found.command = command->get();
  return found;
}

std::expected<std::optional<std::string>, std::string> toml_with_server(std::string_view text, std::string_view command,
                                                                        std::string_view path_text) {
  auto tree = parse(text);
  if (!tree) return std::unexpected(fmt::format("{} is not valid TOML ({}); fix it, then try again", path_text, tree.error()));
  toml::node* servers_node = tree->get(kServersTable);
  // A value of another kind, such as an array, is reported because the entry cannot be added
  // without replacing it.
  if (servers_node != nullptr && !servers_node->is_table()) {
    return std::unexpected(fmt::format("`{}` in {} is not a table", kServersTable, path_text));
  }
  toml::table expected = *tree;
  // Makes sure the reference taken next has a table to point to.
  if (servers_node == nullptr) expected.insert(kServersTable, toml::table{});
  toml::table& servers = *expected[kServersTable].as_table();
  // Null both when the entry is absent and when it is some other value; the latter is replaced as
  // a whole.
  const toml::table* old = servers[kServerName].as_table();
  if (old != nullptr) {
    const auto* old_command = (*old)[kCommandKey].as_string();
    // The entry written here holds only command and env, so one with a further key counts as
    // different even if its command already matches.
    const bool only_known_keys = std::all_of(old->begin(), old->end(), [](const auto& member) {
      return member.first.str() == kCommandKey || member.first.str() == kEnvKey;
    });
    if (old_command != nullptr && old_command->get() == command && only_known_keys) return std::optional<std::string>();
  }
  toml::table entry;
  entry.insert(kCommandKey, std::string(command));
  if (old != nullptr) {
    // env is copied while the old table still exists; insert_or_assign below replaces that table.
    if (const toml::node* env = old->get(kEnvKey)) entry.insert(kEnvKey, *env);
  }
  const bool old_is_table = old != nullptr;
  servers.insert_or_assign(kServerName, std::move(entry));
  auto edited = checked_edit(text, expected, command, old_is_table, path_text);
  if (!edited) return edited;
  // The tree did change, so an edit that found nothing to do contradicts it and becomes an error,
  // unlike in toml_without_server.
  if (!*edited) return std::unexpected(cannot_edit(path_text));
  return edited;
}

std::expected<std::optional<std::string>, std::string> toml_without_server(std::string_view text,
                                                                           std::string_view path_text) {
  auto tree = parse(text);
  if (!tree) return std::unexpected(fmt::format("{} is not valid TOML ({}); fix it, then try again", path_text, tree.error()));
  toml::table expected = *tree;
  toml::table* servers = expected[kServersTable].as_table();
  // An entry of any kind counts here, not just a table, so a stray "lumovessa = 1" is removed as
  // well.
  if (servers == nullptr || !servers->contains(kServerName)) return std::optional<std::string>();
  servers->erase(kServerName);
  // No command and no kept env: all parts of the entry go, env included.
  return checked_edit(text, expected, std::nullopt, false, path_text);
}

EditOutcome register_in_toml(const fs::path& path, std::string_view command) {
  auto text = read_client_toml(path);
  if (!text) return edit_failed(std::move(text).error());
  auto edited = toml_with_server(*text, command, shell::path_text(path));
  if (!edited) return edit_failed(std::move(edited).error());
  // Returning before the write leaves an up-to-date file and its backup untouched.
  if (!*edited) return EditResult::Unchanged;
  if (auto written = write_config_with_backup(path, **edited); !written) return edit_failed(std::move(written).error());
  return EditResult::Changed;
}

EditOutcome unregister_from_toml(const fs::path& path) {
  auto text = read_client_toml(path);
  if (!text) return edit_failed(std::move(text).error());
  auto edited = toml_without_server(*text, shell::path_text(path));
  if (!edited) return edit_failed(std::move(edited).error());
  // Also the outcome for a missing file, so unregistering does not create one.
  if (!*edited) return EditResult::Unchanged;
  if (auto written = write_config_with_backup(path, **edited); !written) return edit_failed(std::move(written).error());
  return EditResult::Changed;
}

}  // namespace lv::ai_clients
