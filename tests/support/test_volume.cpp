// Volumes for tests: a scripted disk behind a VolumeState, listing through the command
// interface, hls's view of an image, MacBinary files and image field access.
#include "support/test_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/command.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry::test {

std::string describe(const std::vector<ListedEntry>& entries) {
  std::ostringstream out;
  for (const ListedEntry& e : entries)
    out << (e.directory ? "d " : "f ") << e.size1 << " " << e.size2 << " [" << e.name << "]\n";
  return out.str();
}

TestVolume::TestVolume(std::vector<std::uint8_t> image, std::uint16_t drive) {
  disk.insert(drive, std::move(image));
  report.sink = &sink;
  vs.disk = &disk;
  vs.report = &report;
  vs.drive = drive;
}

std::int16_t TestVolume::command(char letter, Call& c) {
  return volume_command(vs, letter, &c.mode, &c.id, c.name, &c.value1, c.source_path.c_str(),
                        &c.value2, c.target_name.c_str(), &c.mounted, c.index);
}

std::int16_t TestVolume::command(char letter) {
  Call c;
  return command(letter, c);
}

std::int16_t TestVolume::enter(const std::string& name) {
  Call d;
  if (const std::int16_t r = command('d', d); r < 0) return r;
  Call c;
  c.id = static_cast<std::uint32_t>(d.value1);
  std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
  return command('c', c);
}

std::optional<std::vector<ListedEntry>> TestVolume::list(int* failure) {
  std::vector<ListedEntry> out;
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    Call c;
    c.index = i;
    const std::int16_t r = command('l', c);
    if (r == 0) break;
    if (r < 0) {
      if (failure) *failure = r;
      return std::nullopt;
    }
    out.push_back(ListedEntry{c.mode == 1, static_cast<std::uint32_t>(c.value1),
                              static_cast<std::uint32_t>(c.value2), c.name});
  }
  return out;
}

namespace {

// Skips `n` blank-separated words from `pos`, then the one blank before the name.
std::size_t skip_words(const std::string& line, std::size_t pos, int n) {
  for (int w = 0; w < n; ++w) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
  }
  return pos < line.size() ? pos + 1 : pos;
}

// One line of hls -l: "d          3 items      Aug 10  2022 Name" or
// "f  TYPE/CREA      rsrc      data Aug 10  2022 Name" (type and creator are 9 bytes).
std::optional<ListedEntry> parse_hls_line(const std::string& line) {
  ListedEntry e;
  if (line.size() < 3) return std::nullopt;
  if (line[0] == 'd') {
    unsigned count = 0;
    int used = 0;
    if (std::sscanf(line.c_str() + 2, " %u %*s%n", &count, &used) < 1) return std::nullopt;
    e.directory = true;
    e.size1 = count;
    e.name = line.substr(skip_words(line, 2 + static_cast<std::size_t>(used), 3));
    return e;
  }
  if ((line[0] == 'f' || line[0] == 'F') && line.size() > 12) {
    unsigned long rsrc = 0, data = 0;
    int used = 0;
    if (std::sscanf(line.c_str() + 12, " %lu %lu%n", &rsrc, &data, &used) < 2) return std::nullopt;
    e.size1 = static_cast<std::uint32_t>(data);
    e.size2 = static_cast<std::uint32_t>(rsrc);
    e.name = line.substr(skip_words(line, 12 + static_cast<std::size_t>(used), 3));
    return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ListedEntry>> hls_entries(const std::string& image,
                                                    const std::string& path, int partition) {
  std::string cmd = "hls -laUN";
  if (!path.empty()) cmd += " " + shell_quote(":" + path + ":");
  CommandResult r = run_hfs_on(image, cmd, partition);
  if (!r.ok()) return std::nullopt;
  std::vector<ListedEntry> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto e = parse_hls_line(line);
    if (!e) return std::nullopt;
    out.push_back(*e);
  }
  return out;
}

std::vector<std::uint8_t> hfs_image(const std::string& path, std::uint32_t sectors,
                                    const std::string& name, const std::string& commands,
                                    std::string* error) {
  if (!make_hfs_image(path, sectors, name, error)) return {};
  if (!commands.empty()) {
    CommandResult r = run_hfs_on(path, commands);
    if (!r.ok()) {
      if (error) *error = r.output;
      return {};
    }
  }
  return read_file(path);
}

std::vector<std::uint8_t> cartridge_with_volume(const std::vector<std::uint8_t>& volume,
                                                std::uint32_t hfs_sectors,
                                                std::uint32_t medium_sectors) {
  const std::size_t start = std::size_t{kMappedVolumeStart} * kSectorSize;
  const std::size_t end = std::size_t{medium_sectors} * kSectorSize;
  std::vector<std::uint8_t> image(end, 0);
  std::vector<PartitionEntry> map = {{"Apple_partition_map", 1, kMappedVolumeStart - 1},
                                     {"Apple_HFS", kMappedVolumeStart, hfs_sectors}};
  const std::uint32_t neighbour = kMappedVolumeStart + hfs_sectors;
  if (neighbour < medium_sectors) map.push_back({"Apple_Free", neighbour, medium_sectors - neighbour});
  write_partition_map(image, map);
  if (end > start)
    std::copy_n(volume.begin(), std::min(volume.size(), end - start), image.begin() + static_cast<std::ptrdiff_t>(start));
  for (std::size_t i = std::size_t{neighbour} * kSectorSize; i < end; ++i)
    image[i] = neighbour_byte(i - std::size_t{neighbour} * kSectorSize);
  return image;
}

const std::string& small_file() {
  static const std::string path = [] {
    const std::string p = process_temp_dir() + "/small-file";
    write_file(p, std::string("small file\n"));
    return p;
  }();
  return path;
}

std::vector<std::string> leaf_order(const std::vector<std::uint8_t>& image, std::uint32_t dir_id,
                                    std::uint32_t start) {
  std::vector<std::string> names;
  const ImageLayout l = image_layout(image, start);
  const std::uint8_t* m = image.data() + (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  // Catalog node n through the three extents of the master block (enough for tests).
  auto node = [&](std::uint32_t n) -> const std::uint8_t* {
    std::uint32_t rest = n;
    const std::uint32_t per_block = l.block_size / kNodeSize;
    for (int d = 0; d < 3; ++d) {
      const std::uint32_t first = be16(m + mdb::kCatalogExtents + 4 * d);
      const std::uint32_t count = be16(m + mdb::kCatalogExtents + 4 * d + 2);
      if (rest < count * per_block) {
        const std::size_t at = block_offset(l, first) + std::size_t{rest} * kNodeSize;
        return at + kNodeSize <= image.size() ? image.data() + at : nullptr;
      }
      rest -= count * per_block;
    }
    return nullptr;
  };
  const std::uint8_t* header = node(0);
  if (!header) return names;
  std::uint32_t n = be32(header + header::kFirstLeaf);
  for (int guard = 0; n != 0 && guard < 100000; ++guard) {
    const std::uint8_t* nd = node(n);
    if (!nd) break;
    for (int i = 0; i < be16(nd + node::kRecordCount); ++i) {
      const std::uint8_t* key = nd + be16(nd + 510 - 2 * i);
      if (be32(key + 2) == dir_id && key[6] > 0)
        names.emplace_back(reinterpret_cast<const char*>(key + 7), key[6]);
    }
    n = be32(nd + node::kForwardLink);
  }
  return names;
}

std::vector<ListedEntry> sorted(std::vector<ListedEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

ImageLayout image_layout(const std::vector<std::uint8_t>& image, std::uint32_t start) {
  ImageLayout l;
  l.start = start;
  const std::size_t mdb_at = (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  if (image.size() < mdb_at + kSectorSize) return l;
  const std::uint8_t* m = image.data() + mdb_at;
  l.block_size = be32(m + mdb::kBlockSize);
  l.first_block = be16(m + mdb::kFirstBlockSector);
  l.total_blocks = be16(m + mdb::kTotalBlocks);
  l.free_blocks = be16(m + mdb::kFreeBlocks);
  return l;
}

std::size_t block_offset(const ImageLayout& l, std::uint32_t b) {
  return (std::size_t{l.start} + l.first_block) * kSectorSize + std::size_t{b} * l.block_size;
}

}  // namespace ferry::test
