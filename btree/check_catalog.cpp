// The catalog part of the volume checker: directory records against their threads,
// valences, unique IDs, records inside existing directories, and the master block's
// counts and next ID.
#include <algorithm>
#include <map>
#include <string>

#include "btree/check_parts.h"
#include "btree/mac_order.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::uint32_t parent = 0;
  const std::uint8_t* name = nullptr;  // length-prefixed, in its record's key (TreeScan)
  bool is_dir = false;
  std::uint16_t valence = 0;
};

struct Thread {
  Bytes name;  // length-prefixed
  std::uint32_t parent = 0;
};

struct CatalogModel {
  std::map<std::uint32_t, Entry> by_id;          // directories and files by their ID
  std::map<std::uint32_t, Thread> threads;       // directory threads by directory ID
  std::vector<std::uint32_t> file_threads;       // file IDs that have a file thread
  std::map<std::uint32_t, std::uint32_t> held;   // entries directly inside, by directory ID
  std::uint32_t highest_id = 0;
  std::uint32_t root_files = 0, root_dirs = 0, files = 0, dirs = 0;
};

std::string name_of(const Bytes& pname) { return quoted_name(pname.data(), pname.size()); }
std::string name_of(const std::uint8_t* pname) { return quoted_name(pname, std::size_t{1} + pname[0]); }

bool same_name(const Bytes& a, const std::uint8_t* b) {
  return mac_compare_names(a.data() + 1, a[0], b + 1, b[0]) == 0;
}

// Adds one leaf record to the model; the tree walk has checked its key and data size.
void add_record(const LeafRecord& r, CatalogModel& m, CheckReport& report) {
  const std::span<const std::uint8_t> key = r.key();
  const std::uint32_t parent = be32(key.data() + 2);
  const Bytes name(key.begin() + 6, key.begin() + 7 + key[6]);
  const std::uint8_t type = r.data().empty() ? 0 : r.data()[0];
  if (type == kRecDirThread && r.data().size() >= kThreadRecordSize) {
    if (name[0] != 0) report.add("catalog: thread of directory %u has a name", parent);
    const std::uint8_t* d = r.data().data();
    const std::size_t length = std::min<std::size_t>(d[threadrec::kName], kMaxNameLength);
    m.threads[parent] = Thread{Bytes(d + threadrec::kName, d + threadrec::kName + 1 + length),
                               be32(d + threadrec::kParentId)};
    return;
  }
  if (type == kRecFileThread) {
    m.file_threads.push_back(parent);
    return;
  }
  const bool is_dir = type == kRecDirectory && r.data().size() >= kDirRecordSize;
  const bool is_file = type == kRecFile && r.data().size() >= kFileRecordSize;
  if (!is_dir && !is_file) return;
  const std::uint32_t id = be32(r.data().data() + (is_dir ? dirrec::kDirId : filerec::kFileId));
  if (name[0] == 0) report.add("catalog: %s %u has an empty name", is_dir ? "directory" : "file", id);
  if (id < kFirstUserId && id != kRootDirId) report.add("catalog: %s %s has the reserved ID %u",
                                                       is_dir ? "directory" : "file", name_of(name).c_str(), id);
  if (!m.by_id.emplace(id, Entry{parent, key.data() + 6, is_dir, is_dir ? be16(r.data().data() + dirrec::kValence) : std::uint16_t{0}}).second)
    report.add("catalog: ID %u used twice", id);
  if (id > m.highest_id) m.highest_id = id;
  ++m.held[parent];
  if (is_dir) {
    ++m.dirs;
    if (parent == kRootDirId) ++m.root_dirs;
  } else {
    ++m.files;
    if (parent == kRootDirId) ++m.root_files;
  }
}

void check_directories(const CatalogModel& m, CheckReport& report) {
  auto root = m.by_id.find(kRootDirId);
  if (root == m.by_id.end() || !root->second.is_dir || root->second.parent != kRootParentId)
    report.add("catalog: no root directory (ID 2 under parent 1)");
  for (const auto& [id, e] : m.by_id) {
    if (e.parent == kRootParentId && id != kRootDirId)
      report.add("catalog: %s beside the root directory", name_of(e.name).c_str());
    if (e.parent != kRootParentId) {
      auto p = m.by_id.find(e.parent);
      if (p == m.by_id.end() || !p->second.is_dir)
        report.add("catalog: %s %u in missing directory %u", e.is_dir ? "directory" : "file", id, e.parent);
    }
    if (!e.is_dir) continue;
    auto held = m.held.find(id);
    const std::uint32_t inside = held == m.held.end() ? 0 : held->second;
    if (e.valence != inside) report.add("catalog: directory %u has valence %u, holds %u", id, e.valence, inside);
    auto t = m.threads.find(id);
    if (t == m.threads.end()) {
      report.add("catalog: directory %u has no thread", id);
    } else if (t->second.parent != e.parent || !same_name(t->second.name, e.name)) {
      report.add("catalog: thread of directory %u names %u:%s, the directory is %u:%s", id, t->second.parent,
                 name_of(t->second.name).c_str(), e.parent, name_of(e.name).c_str());
    }
  }
  for (const auto& [id, t] : m.threads) {
    auto e = m.by_id.find(id);
    if (e == m.by_id.end() || !e->second.is_dir) report.add("catalog: thread %u has no directory", id);
  }
  for (std::uint32_t id : m.file_threads) {
    auto e = m.by_id.find(id);
    if (e == m.by_id.end() || e->second.is_dir) report.add("catalog: file thread %u has no file", id);
  }
}

void check_master_counts(const VolumeState& vs, const CatalogModel& m, CheckReport& report) {
  const std::uint8_t* mdb = vs.mdb.data();
  struct Count {
    const char* what;
    std::uint32_t recorded;
    std::uint32_t found;
  };
  const Count counts[] = {
      {"files in the root", be16(mdb + mdb::kRootFileCount), m.root_files},
      {"directories in the root", be16(mdb + mdb::kRootDirCount), m.root_dirs},
      {"files", be32(mdb + mdb::kFileCount), m.files},
      // The volume's directory count leaves out the root.
      {"directories", be32(mdb + mdb::kDirCount), m.dirs > 0 ? m.dirs - 1 : 0},
  };
  for (const Count& c : counts)
    if (c.recorded != c.found) report.add("master block: %u %s, the catalog has %u", c.recorded, c.what, c.found);
  const std::uint32_t next = be32(mdb + mdb::kNextId);
  if (next <= m.highest_id) report.add("master block: next ID %u, ID %u is in use", next, m.highest_id);
}

}  // namespace

void check_catalog(const VolumeState& vs, const TreeScan& catalog, CheckReport& report, CheckCounts& counts) {
  CatalogModel m;
  for (const LeafRecord& r : catalog.leaves) add_record(r, m, report);
  check_directories(m, report);
  check_master_counts(vs, m, report);
  counts.files = m.files;
  counts.directories = m.dirs;
}

}  // namespace ferry
