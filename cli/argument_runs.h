// A verb's long list of host paths, read where the command line keeps them (argv, which
// lives as long as the process) rather than as a string of CLI11's for each: before
// CLI11 parses, each run of the verb's plain words (its positional arguments, such as a
// shell's expansion of many20k/*) is handed to it as one stand-in word, which the verb's
// callback turns back into the run. CLI11 still parses every option and reports every
// error; only the number of positional words it sees is smaller.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ferry {

// The positional arguments of a verb, in their order, each a C string that lives as
// long as the process (argv's own, or CLI11's result for a word it was given itself).
class HostPaths {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* operator[](std::size_t at) const;

  // Adds `count` words from `run` (argv's), or one word `word`.
  void add_run(const char* const* run, std::size_t count);
  void add_word(const char* word);

 private:
  struct Piece {
    std::size_t first = 0;              // the list's index of its first word
    const char* const* run = nullptr;   // argv's words, or null for `word`
    const char* word = nullptr;
  };
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

class ArgumentRuns {
 public:
  // The words of argv (without argv[0]) as CLI11's App::parse(std::vector&&) takes them,
  // last first, with each run of `verb`'s plain positional words folded into one
  // stand-in. `app` holds every option of ferry and its verbs already. A command line
  // whose shape is not plainly "options IMAGE verb ..." is handed over whole.
  std::vector<std::string> fold(const CLI::App& app, const std::string& verb, int argc,
                                char** argv);

  // The verb's positional results as CLI11 gave them, every stand-in replaced by its
  // run. `results` must live as long as the list.
  HostPaths expand(const std::vector<std::string>& results) const;

 private:
  struct Run {
    char** first = nullptr;
    std::size_t count = 0;
  };
  std::vector<Run> runs_;
};

}  // namespace ferry
