// A model of a Mac volume's tree kept in memory, for tests that run random operations on a
// volume and compare it after each step: files with both forks, type and creator under
// directories keyed by the name as HFS compares it (ASCII and a table of accented letters,
// case folded), the listings the model expects, and parsers of what ferry ls and
// hfsutils' hls -laR list, to compare with.
//
//   model::ModelDir root;
//   model::make_dirs(root, {"Docs"}).files.emplace(model::fold("Caf\xC3\xA9"), file);
//   EXPECT_EQ(*model::parse_ferry_ls(out), model::expected_entries(*dir, false, false));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ferry::test::model {

// ---- names ----------------------------------------------------------------------

// The characters names are made of: UTF-8 as typed, and the Mac Roman byte it becomes.
struct Glyph {
  const char* utf8;
  std::uint8_t mac;
};

// Accented letters in both cases, so that names differing only in case show up beyond
// ASCII as well.
inline constexpr Glyph kAccented[] = {
    {"\xC3\xA9", 0x8E}, {"\xC3\x89", 0x83},  // e acute
    {"\xC3\xBC", 0x9F}, {"\xC3\x9C", 0x86},  // u diaeresis
    {"\xC3\xB1", 0x96}, {"\xC3\x91", 0x84},  // n tilde
    {"\xC3\xA7", 0x8D}, {"\xC3\x87", 0x82},  // c cedilla
    {"\xC3\xA5", 0x8C}, {"\xC3\x85", 0x81},  // a ring
    {"\xC3\xB8", 0xBF}, {"\xC3\x98", 0xAF},  // o slash
};

// A UTF-8 name made of ASCII and the glyphs above, in Mac Roman (a failure for any other).
std::string to_mac_roman(const std::string& utf8);
// The UTF-8 name of at most `max` Mac Roman characters that a longer one is cut to.
std::string truncate_mac(const std::string& utf8, std::size_t max);
// The key two names share when HFS takes them for the same name: ASCII and the accented
// letters of the table compared without case.
std::string fold(const std::string& utf8);

// ---- the model ------------------------------------------------------------------

struct ModelFile {
  std::string name;  // UTF-8, as ferry shows it
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> rsrc;
  std::string type = "TEXT";
  std::string creator = "fery";
};

ModelFile named_file(const std::string& name);

struct ModelDir {
  std::string name;
  std::map<std::string, ModelFile> files;  // by fold(name)
  std::map<std::string, ModelDir> dirs;
  std::size_t valence() const { return files.size() + dirs.size(); }
  bool has(const std::string& name) const {
    const std::string k = fold(name);
    return files.count(k) != 0 || dirs.count(k) != 0;
  }
};

using Path = std::vector<std::string>;  // directory names from the root

// The directory at `path` below `root`; nullptr when one on the way is missing.
ModelDir* find_dir(ModelDir& root, const Path& path);
// The directory at `path`, made (with the names given) where missing.
ModelDir& make_dirs(ModelDir& root, const Path& path);
// Every directory of the tree with its path, the root first.
std::vector<std::pair<Path, ModelDir*>> all_dirs(ModelDir& root);

// The path as ferry takes it: names joined by ':', `leaf` last.
std::string ferry_path(const Path& dir, const std::string& leaf = "");

// ---- listings -------------------------------------------------------------------

// One listed entry: "d"/"f", the two numbers and the name (UTF-8 for ferry's listing,
// converted from Mac Roman for hfsutils').
struct Entry {
  char kind;
  std::uint64_t a;
  std::uint64_t b;
  std::string name;
  bool operator<(const Entry& o) const { return name < o.name; }
  bool operator==(const Entry& o) const = default;
};
void PrintTo(const Entry& e, std::ostream* os);
std::string describe(const std::vector<Entry>& v);

// What a directory of the model should list: the valence of a directory; data, resource
// for a file (resource first with `rsrc_first`, as hls prints). `mac_names` gives names
// in Mac Roman. Sorted by name.
std::vector<Entry> expected_entries(const ModelDir& d, bool mac_names, bool rsrc_first);

std::vector<std::string> split_lines(const std::string& text);
// ferry ls output (stdout only) as entries, sorted; nullopt for a line of another shape.
std::optional<std::vector<Entry>> parse_ferry_ls(const std::string& text);
// hls -laR output: for each directory ("" for the root, else ":A:B:" as hls heads it, Mac
// Roman) its entries sorted, the resource fork first for files, the item count for
// directories; nullopt for a line of another shape.
std::optional<std::map<std::string, std::vector<Entry>>> parse_hls(const std::string& text);

}  // namespace ferry::test::model
