#pragma once
// A scanner of TOML text that tells where each statement lies: table
// headers and key/value pairs with their full key paths, and the entries of
// inline tables. It knows strings (multi-line ones too), arrays and
// comments, so that nothing inside them is taken for a statement. It is
// meant for text a TOML parser has accepted; anything else it refuses.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::ai_clients {

struct TomlInlineTable;

// One key/value pair: at the document level, or inside an inline table.
struct TomlEntry {
  std::vector<std::string> key;  // the dotted key as written, decoded
  std::size_t start = 0;         // the key's first byte
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::shared_ptr<TomlInlineTable> table;  // when the value is an inline table
};

struct TomlInlineTable {
  std::size_t open = 0;   // the "{"
  std::size_t close = 0;  // the "}"
  std::vector<TomlEntry> entries;
};

enum class TomlStatementKind { Table, ArrayTable, KeyValue };

struct TomlStatement {
  TomlStatementKind kind = TomlStatementKind::KeyValue;
  // Absolute: the header's key, or the enclosing table's key and the entry's.
  std::vector<std::string> path;
  // Key/value pairs: how many leading parts of `path` the enclosing header gave.
  std::size_t table_depth = 0;
  std::size_t line_start = 0;  // the start of the statement's first line
  std::size_t line_end = 0;    // after its line feed, or the end of the text
  TomlEntry entry;             // key/value pairs only
};

std::expected<std::vector<TomlStatement>, std::string> scan_toml(std::string_view text);

}  // namespace lv::ai_clients
