// Runs of a verb's positional words kept in argv while CLI11 parses the rest.
#include "cli/argument_runs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace ferry {

namespace {

// A stand-in begins with a NUL, which no word of argv holds; its run's number follows.
constexpr char kStandIn = '\0';

// A word CLI11 takes as a positional argument inside a verb whatever its text: not
// empty, no leading '-' (no option), not the "++" that ends a subcommand. (Inside a verb
// no word names a subcommand: ferry takes one verb.)
bool plain(const char* word) {
  return word[0] != '\0' && word[0] != '-' && std::string_view(word) != "++";
}

// How many words after it option `op` takes as CLI11 reads it (a value given with it,
// "--to=Dir", counts as one), or -1 when that depends on the words after it (an option
// of more values than its least).
int words_taken(const CLI::Option& op, bool value_given) {
  const int least = std::min(op.get_type_size_min(), op.get_items_expected_min());
  const int most = op.get_items_expected_max();
  if (most == 0) return 0;  // a flag
  if (op.get_allow_extra_args() || most > least) return -1;
  return std::max(0, least - (value_given ? 1 : 0));
}

// The option `name` ("--to", "-r") as the verb `sub` finds it: its own, else (the verb
// falling through to them) ferry's own.
const CLI::Option* find_option(const CLI::App& app, const CLI::App& sub, const std::string& name) {
  if (const CLI::Option* op = sub.get_option_no_throw(name)) return op;
  return sub.get_fallthrough() ? app.get_option_no_throw(name) : nullptr;
}

}  // namespace

const char* HostPaths::operator[](std::size_t at) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                      [](std::size_t i, const Piece& p) { return i < p.first; });
  const Piece& piece = *(after - 1);
  return piece.run != nullptr ? piece.run[at - piece.first] : piece.word;
}

void HostPaths::add_run(const char* const* run, std::size_t count) {
  if (count == 0) return;
  pieces_.push_back({size_, run, nullptr});
  size_ += count;
}

void HostPaths::add_word(const char* word) {
  pieces_.push_back({size_, nullptr, word});
  ++size_;
}

std::vector<std::string> ArgumentRuns::fold(const CLI::App& app, const std::string& verb,
                                            int argc, char** argv) {
  runs_.clear();
  std::vector<std::string> words;
  const CLI::App* sub = nullptr;
  for (const CLI::App* s : app.get_subcommands({}))
    if (s->get_name() == verb) sub = s;
  int i = 1;
  // Before the verb: ferry's long options (with their values) and IMAGE, then the verb.
  // Anything else is left to CLI11 whole.
  bool image = false;
  bool in_verb = false;
  while (sub != nullptr && i < argc) {
    if (plain(argv[i])) {
      if (!image) {
        image = true;
        words.emplace_back(argv[i++]);
        continue;
      }
      if (argv[i] == verb) {
        words.emplace_back(argv[i++]);
        in_verb = true;
      }
      break;
    }
    std::string name;
    std::string value;
    if (!CLI::detail::split_long(argv[i], name, value)) break;
    const CLI::Option* op = app.get_option_no_throw("--" + name);
    if (op == nullptr) break;
    const int taken = words_taken(*op, !value.empty());
    if (taken < 0 || i + taken >= argc) break;
    for (int k = 0; k <= taken; ++k) words.emplace_back(argv[i++]);
  }
  // The verb's words: each run of plain ones becomes a stand-in. The verb's positional
  // list takes every positional word while CLI11 is inside the verb, which it leaves at
  // "++", or at "--" once a positional word came ("--" before any makes every word after
  // it positional).
  bool positional_only = false;
  std::size_t positionals = 0;
  while (in_verb && i < argc) {
    if (positional_only || plain(argv[i])) {
      int end = i;
      while (end < argc && (positional_only || plain(argv[end]))) ++end;
      words.push_back(std::string(1, kStandIn) + std::to_string(runs_.size()));
      runs_.push_back({argv + i, static_cast<std::size_t>(end - i)});
      positionals += static_cast<std::size_t>(end - i);
      i = end;
      continue;
    }
    const std::string_view word = argv[i];
    if (word == "--") {
      if (positionals > 0) break;
      words.emplace_back(argv[i++]);
      positional_only = true;
      continue;
    }
    if (word == "++") break;
    // An option, or a word of a leading '-' that CLI11 takes as positional ("-", "-5").
    // A short flag's rest is read again as a word of its own ("-rv": -r, then -v).
    int taken = 0;
    bool leaves = false;
    std::string current(word);
    for (;;) {
      std::string name;
      std::string rest;
      if (CLI::detail::split_long(current, name, rest)) {
        const CLI::Option* op = find_option(app, *sub, "--" + name);
        taken = op != nullptr ? words_taken(*op, !rest.empty()) : 0;
        break;
      }
      if (!CLI::detail::split_short(current, name, rest) ||
          (name[0] >= '0' && name[0] <= '9' && sub->get_option_no_throw("-" + name) == nullptr)) {
        ++positionals;
        break;
      }
      const CLI::Option* op = find_option(app, *sub, "-" + name);
      if (op == nullptr) break;  // CLI11 reports it
      taken = words_taken(*op, !rest.empty());
      if (taken != 0 || rest.empty() || op->get_items_expected_max() != 0) break;
      current = "-" + rest;
      if (current == "--") {
        leaves = positionals > 0;
        positional_only = !leaves;
        break;
      }
    }
    if (leaves || taken < 0 || i + taken >= argc) break;
    for (int k = 0; k <= taken; ++k) words.emplace_back(argv[i++]);
  }
  for (; i < argc; ++i) words.emplace_back(argv[i]);
  std::reverse(words.begin(), words.end());
  return words;
}

HostPaths ArgumentRuns::expand(const std::vector<std::string>& results) const {
  HostPaths paths;
  for (const std::string& result : results) {
    if (!result.empty() && result[0] == kStandIn) {
      const std::size_t run = std::strtoul(result.c_str() + 1, nullptr, 10);
      if (run < runs_.size()) {
        paths.add_run(runs_[run].first, runs_[run].count);
        continue;
      }
    }
    paths.add_word(result.c_str());
  }
  return paths;
}

}  // namespace ferry
