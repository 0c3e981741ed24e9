// The in-memory model of a volume's tree and the listing parsers of the random tests.
#include "support/tree_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace ferry::test::model {

// A UTF-8 name made of ASCII and the glyphs of kAccented, in Mac Roman.
std::string to_mac_roman(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    bool found = false;
    for (const Glyph& g : kAccented) {
      if (utf8.compare(i, 2, g.utf8) == 0) {
        out += static_cast<char>(g.mac);
        i += 2;
        found = true;
        break;
      }
    }
    if (!found) {
      ADD_FAILURE() << "no Mac Roman glyph in the test's table at byte " << i << " of " << utf8;
      return out;
    }
  }
  return out;
}

// The UTF-8 name of at most `max` Mac Roman characters that a longer one is cut to.
std::string truncate_mac(const std::string& utf8, std::size_t max) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size() && count < max; ++count) {
    const std::size_t n = static_cast<unsigned char>(utf8[i]) < 0x80 ? 1 : 2;
    out += utf8.substr(i, n);
    i += n;
  }
  return out;
}

// The key two names share when HFS takes them for the same name: ASCII and the accented
// letters of the table compared without case.
std::string fold(const std::string& utf8) {
  std::string mac = to_mac_roman(utf8);
  for (char& ch : mac) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c - 'A' + 'a');
    for (std::size_t k = 1; k < std::size(kAccented); k += 2)
      if (c == kAccented[k].mac) ch = static_cast<char>(kAccented[k - 1].mac);
  }
  return mac;
}


ModelFile named_file(const std::string& name) {
  ModelFile f;
  f.name = name;
  return f;
}



std::string ferry_path(const Path& dir, const std::string& leaf) {
  std::string out;
  for (const std::string& d : dir) out += (out.empty() ? "" : ":") + d;
  if (!leaf.empty()) out += (out.empty() ? "" : ":") + leaf;
  return out;
}


void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.kind << ' ' << e.a << ' ' << e.b << " \"" << e.name << '"';
}

std::string describe(const std::vector<Entry>& v) {
  std::ostringstream s;
  for (const Entry& e : v) s << e.kind << ' ' << e.a << ' ' << e.b << " \"" << e.name << "\"\n";
  return s.str();
}

// What a directory of the model should list: the valence of a directory; data, resource
// for a file (resource first with `rsrc_first`, as hls prints). `mac_names` gives names
// in Mac Roman.
std::vector<Entry> expected_entries(const ModelDir& d, bool mac_names, bool rsrc_first) {
  std::vector<Entry> out;
  for (const auto& [k, f] : d.files) {
    const std::string n = mac_names ? to_mac_roman(f.name) : f.name;
    out.push_back(rsrc_first ? Entry{'f', f.rsrc.size(), f.data.size(), n}
                             : Entry{'f', f.data.size(), f.rsrc.size(), n});
  }
  for (const auto& [k, sub] : d.dirs)
    out.push_back({'d', sub.valence(), 0,
                   mac_names ? to_mac_roman(sub.name) : sub.name});
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ferry ls output (stdout only) as entries; nullopt for a line of another shape.
std::optional<std::vector<Entry>> parse_ferry_ls(const std::string& text) {
  std::vector<Entry> out;
  for (const std::string& line : split_lines(text)) {
    std::istringstream in(line);
    std::string kind, a, b, name;
    if (!std::getline(in, kind, '\t') || !std::getline(in, a, '\t') ||
        !std::getline(in, b, '\t') || !std::getline(in, name))
      return std::nullopt;
    if (kind != "d" && kind != "f") return std::nullopt;
    out.push_back({kind[0], std::stoull(a), std::stoull(b), name});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// hls -laR output: for each directory (":A:B:" headers, Mac Roman) its entries, the
// resource fork first for files as hls prints them, the item count for directories.
std::optional<std::map<std::string, std::vector<Entry>>> parse_hls(const std::string& text) {
  std::map<std::string, std::vector<Entry>> out;
  std::string dir;  // "" for the root, else ":A:B:"
  out[dir];
  for (const std::string& line : split_lines(text)) {
    if (line.empty()) continue;
    if (line.front() == ':' && line.back() == ':') {
      dir = line;
      out[dir];
      continue;
    }
    // Fields up to the date (three fields), then one space, then the name.
    const bool file = line[0] == 'f' || line[0] == 'F';
    if (!file && line[0] != 'd') return std::nullopt;
    const int fields = file ? 7 : 6;  // f T/C rsrc data Mon DD time | d N items Mon DD time
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    for (int i = 0; i < fields; ++i) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && line[pos] != ' ') ++pos;
      if (start == pos) return std::nullopt;
      tokens.push_back(line.substr(start, pos - start));
    }
    if (pos >= line.size()) return std::nullopt;
    const std::string name = line.substr(pos + 1);
    if (file)
      out[dir].push_back({'f', std::stoull(tokens[2]), std::stoull(tokens[3]), name});
    else
      out[dir].push_back({'d', std::stoull(tokens[1]), 0, name});
  }
  for (auto& [k, v] : out) std::sort(v.begin(), v.end());
  return out;
}

ModelDir* find_dir(ModelDir& root, const Path& path) {
  ModelDir* d = &root;
  for (const std::string& name : path) {
    auto it = d->dirs.find(fold(name));
    if (it == d->dirs.end()) return nullptr;
    d = &it->second;
  }
  return d;
}

ModelDir& make_dirs(ModelDir& root, const Path& path) {
  ModelDir* d = &root;
  for (const std::string& name : path) {
    ModelDir& sub = d->dirs[fold(name)];
    sub.name = name;
    d = &sub;
  }
  return *d;
}

namespace {

void collect_dirs(ModelDir& d, Path& at, std::vector<std::pair<Path, ModelDir*>>& out) {
  out.push_back({at, &d});
  for (auto& [k, sub] : d.dirs) {
    at.push_back(sub.name);
    collect_dirs(sub, at, out);
    at.pop_back();
  }
}

}  // namespace

std::vector<std::pair<Path, ModelDir*>> all_dirs(ModelDir& root) {
  std::vector<std::pair<Path, ModelDir*>> out;
  Path at;
  collect_dirs(root, at, out);
  return out;
}

}  // namespace ferry::test::model
