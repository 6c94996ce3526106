/*
 * Evaluates parameters that may refer to one another in any order, giving each distinct name
 * either a value or an error. evaluate_parameters first fills the definition table, then walks the
 * dependencies depth first with an explicit stack: enter opens a name, finish computes it once its
 * dependencies are settled. Both share the ParameterResolution tables, whose states keep a name
 * from being worked out twice and expose cycles. The rest checks names and converts parameters
 * from and to JSON.
 */
#include "core/part/values/parameters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/part/values/expr_json.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/json/record.hpp"

namespace lv::part {
namespace {


using State = ParameterResolution::State;

// One parameter whose dependencies are being resolved.
struct Frame {
  std::string name;
  std::vector<std::string> uses;
  // Index in `uses` of the next dependency to visit, so the walk resumes where it left off.
  std::size_t next = 0;
};

// The entry steps of the resolution of `name`: returns a frame when the name
// must have its dependencies resolved, nothing when it is already settled.
std::optional<Frame> enter(const std::string& name, ParameterResolution& t,
                           const std::vector<Frame>& stack) {
  const auto state = t.states.find(name);
  if (state != t.states.end()) {
    if (state->second == State::Finished) return std::nullopt;
    // In progress: the name closes a cycle through the names above it.
    const auto first = std::find_if(stack.begin(), stack.end(),
                                    [&](const Frame& f) { return f.name == name; });
    // An InProgress name is on the stack, so `first` is valid. With a using b, b using c and c
    // using b, the path is "b -> c -> b"; b and c get the cycle error, while a later reports that
    // it depends on an invalid parameter. try_emplace keeps an earlier message for a name on two
    // cycles.
    std::string path;
    for (auto it = first; it != stack.end(); ++it) {
      path += it->name;
      path += " -> ";
    }
    path += name;
    const std::string message = "cycle: " + path;
    for (auto it = first; it != stack.end(); ++it) t.scope.errors.try_emplace(it->name, message);
    return std::nullopt;
  }
  // Tested before the definition, because a repeated name still has its first definition in the
  // table and would otherwise get a value.
  if (t.scope.errors.contains(name)) {  // a repeated name
    t.states[name] = State::Finished;
    return std::nullopt;
  }
  const auto def = t.definitions.find(name);
  if (def == t.definitions.end()) return std::nullopt;  // not a parameter
  if (const auto* syntax = std::get_if<std::string>(&def->second)) {
    t.scope.errors[name] = *syntax;
    t.states[name] = State::Finished;
    return std::nullopt;
  }
  // The stack holds the names above this one. With a limit of 3, a -> b -> c fills it and d is
  // refused, after which c, b and a fail as its dependents.
  if (stack.size() >= kMaxParameterDepth) {
    t.scope.errors[name] =
        fmt::format("parameter chain is too deep (more than {} levels)", kMaxParameterDepth);
    t.states[name] = State::Finished;
    return std::nullopt;
  }
  t.states[name] = State::InProgress;
  return Frame{name, collect_expr_names(std::get<ExprTree>(def->second)), 0};
}

// The closing steps, once every dependency of the frame's name is resolved.
void finish(const Frame& frame, ParameterResolution& t) {
  // The first invalid dependency in `uses` order names the error. A name on a cycle keeps the
  // message enter gave it.
  t.states[frame.name] = State::Finished;
  if (t.scope.errors.contains(frame.name)) return;  // lies on a cycle
  for (const auto& used : frame.uses) {
    if (t.scope.errors.contains(used)) {
      t.scope.errors[frame.name] = fmt::format("depends on invalid parameter '{}'", used);
      return;
    }
  }
  // enter opened this frame from an ExprTree definition, so neither `at` nor `get` can fail here.
  const auto& tree = std::get<ExprTree>(t.definitions.at(frame.name));
  auto value = eval_expr(tree, [&](std::string_view n) -> std::optional<double> {
    const auto it = t.scope.values.find(std::string(n));
    if (it == t.scope.values.end()) return std::nullopt;
    return it->second;
  });
  if (value) {
    t.scope.values[frame.name] = *value;
  } else {
    t.scope.errors[frame.name] = value.error();
  }
}

}  // namespace

bool is_valid_parameter_name(std::string_view name) {
  if (name.empty()) return false;
  if (!core::is_ascii_letter(name[0]) && name[0] != '_') return false;
  // Starts at the second character, where digits are allowed as well: "_w2" passes, "2w" does not.
  return std::all_of(name.begin() + 1, name.end(),
                     [](char c) { return core::is_ascii_letter(c) || core::is_ascii_digit(c) || c == '_'; });
}

std::optional<std::string> check_parameter_names(const std::vector<Parameter>& parameters) {
  std::set<std::string_view> seen;
  for (const auto& p : parameters) {
    if (!is_valid_parameter_name(p.name) || is_reserved_expr_name(p.name)) {
      return fmt::format("invalid parameter name '{}'", p.name);
    }
    if (!seen.insert(p.name).second) return fmt::format("duplicate parameter '{}'", p.name);
  }
  return std::nullopt;
}

// For a = b + 1 and b = 2, a is pushed, then b; b finishes as 2 and is popped, then a finishes as
// 3.
void resolve_parameter_order(const std::string& name, ParameterResolution& tables) {
  std::vector<Frame> stack;
  if (auto frame = enter(name, tables, stack)) stack.push_back(std::move(*frame));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.uses.size()) {
      // `next` advances before the dependency is entered, so it is not visited again on return.
      // Pushing may reallocate the stack and invalidate `top`, hence the `continue` that fetches
      // it anew.
      const std::string used = top.uses[top.next++];
      if (!tables.definitions.contains(used)) continue;
      if (auto frame = enter(used, tables, stack)) stack.push_back(std::move(*frame));
      continue;
    }
    const Frame done = std::move(top);
    stack.pop_back();
    finish(done, tables);
  }
}

ParameterScope evaluate_parameters(const std::vector<Parameter>& parameters) {
  ParameterResolution tables;
  std::set<std::string_view> seen;
  for (const auto& p : parameters) {
    if (!seen.insert(p.name).second) {
      tables.scope.errors[p.name] = "duplicate parameter name";
      continue;
    }
    if (const auto number = p.value.number()) {
      // No finiteness test here: evaluation refuses a number that is not finite.
      tables.definitions.emplace(p.name, ExprTree{ExprNumber{*number}});
      continue;
    }
    const std::string& text = *p.value.text();
    auto tree = tokenize_expr(text);
    if (tree) {
      tables.definitions.emplace(p.name, std::move(*tree));
    } else {
      // The string alternative of a definition marks a syntax error; enter moves it to the errors
      // when the name is reached.
      tables.definitions.emplace(p.name,
                                 fmt::format("syntax error in \"{}\": {}", text, tree.error()));
    }
  }
  // Runs after the table is complete, so a parameter may use one listed later. Names already
  // settled as dependencies return at once.
  for (const auto& p : parameters) resolve_parameter_order(p.name, tables);
  return std::move(tables.scope);
}

// Names are not validated here; check_parameter_names does that on the whole list.
std::expected<Parameter, json::JsonError> read_parameter(const json::JsonValue& v) {
  static const json::RecordSpec spec{
      .name = "Parameter",
      .members = {{"name"}, {"value"}, {"unit"}, {"min"}, {"max"}, {"description"}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  json::RecordReader r(v, spec);
  Parameter p;
  p.name = r.field<std::string>("name");
  p.value = r.field_with<Expr>("value", read_expr);
  p.unit = r.optional<std::string>("unit");
  p.min = r.optional<double>("min");
  p.max = r.optional<double>("max");
  p.description = r.optional<std::string>("description");
  return r.finish(std::move(p));
}

std::expected<std::vector<Parameter>, json::JsonError> read_parameters(const json::JsonValue& v) {
  return json::read_sequence<Parameter>(v, read_parameter);
}

// Absent optional members are left out, not written as null. parameter_to_value follows the same
// rule and key order, so a new member belongs in both and in read_parameter.
void write_parameter(json::JsonWriter& w, const Parameter& p) {
  w.begin_object();
  w.member("name", std::string_view(p.name));
  write_expr(w.key("value"), p.value);
  if (p.unit) w.member("unit", std::string_view(*p.unit));
  if (p.min) w.key("min").float_number(*p.min);
  if (p.max) w.key("max").float_number(*p.max);
  if (p.description) w.member("description", std::string_view(*p.description));
  w.end_object();
}

json::JsonValue parameter_to_value(const Parameter& p) {
  json::JsonObject o;
  o.insert("name", json::JsonValue(p.name));
  o.insert("value", expr_to_value(p.value));
  if (p.unit) o.insert("unit", json::JsonValue(*p.unit));
  if (p.min) o.insert("min", json::plain_number(*p.min));
  if (p.max) o.insert("max", json::plain_number(*p.max));
  if (p.description) o.insert("description", json::JsonValue(*p.description));
  return json::JsonValue(std::move(o));
}

}  // namespace lv::part
