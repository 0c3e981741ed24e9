// The volume checker's entry: runs the tree, catalog and space checks in turn and keeps
// the problem list.
#include "btree/check.h"

#include <cstdio>

#include "btree/check_parts.h"
#include "volume/hfs_format.h"

namespace ferry {

// Counts the problem before testing the limit, so the total includes problems that get no line.
// Text past 255 characters is cut off.
void CheckReport::add(const char* format, ...) {
  ++counts_.problems;
  if (lines_.size() >= limit_) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  lines_.emplace_back(line);
}

const char* tree_name(int code) { return code == kTreeExtents ? "extents" : "catalog"; }

// `room` is how many bytes may be read at `pstr`, length byte included. Control bytes become hex,
// so 0x0D prints as \x0D; bytes from 0x80 up pass through unchanged.
std::string quoted_name(const std::uint8_t* pstr, std::size_t room) {
  std::size_t n = room > 0 ? pstr[0] : 0;
  // A length byte of 9 with room 5 gives n = 4, which keeps the loop inside the buffer.
  if (n + 1 > room) n = room > 0 ? room - 1 : 0;
  std::string out = "\"";
  for (std::size_t i = 1; i <= n; ++i) {
    const unsigned char c = pstr[i];
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int volume_check(VolumeState& vs, std::vector<std::string>& problems, CheckCounts& counts) {
  counts = CheckCounts{};
  for (const BlockCache& c : vs.caches)
    if (c.lists.empty()) return -1;
  // check_fork divides by block_size, so zero must stop here.
  if (vs.block_size == 0 || vs.sectors_per_block == 0) return -1;

  // The caller's list may already hold lines; only those added after this point count as listed.
  const std::size_t first_line = problems.size();
  CheckReport report(problems, counts);
  TreeScan extents, catalog;
  // The extents tree is small and its records are looked up by key; the catalog's are
  // read again from the tree when needed.
  extents.keep_records = true;
  check_container(vs, report);
  // Both walks come before check_space, which takes overflow extents from extents.leaves and
  // compares the bitmap only when both trees were readable.
  check_tree(vs, kTreeExtents, report, extents);
  check_tree(vs, kTreeCatalog, report, catalog);
  if (catalog.readable) check_catalog(vs, catalog, report, counts);
  check_space(vs, catalog, extents, report, counts);

  const std::size_t listed = problems.size() - first_line;
  // With 503 problems, 500 are listed and this line reports 3 more.
  if (counts.problems > listed) {
    problems.push_back(std::to_string(counts.problems - listed) + " more problems not listed");
  }
  return counts.problems == 0 ? 0 : 1;
}

int volume_check(VolumeState& vs, std::vector<std::string>& problems) {
  CheckCounts counts;
  return volume_check(vs, problems, counts);
}

std::vector<std::string> volume_check(VolumeState& vs) {
  std::vector<std::string> problems;
  if (volume_check(vs, problems) < 0) problems.emplace_back("volume: not mounted, nothing checked");
  return problems;
}

}  // namespace ferry
