// The catalog part of the volume checker: directory records against their threads,
// valences, unique IDs, records inside existing directories, and the master block's
// counts and next ID.
#include <algorithm>
#include <string>

#include "btree/check_parts.h"
#include "btree/mac_order.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

// The names the model refers to, length byte first, one after the other. A name is kept
// as its offset and its stored size; the size can be below what the length byte says (a
// thread's name is cut to the longest a name can be).
struct NamePool {
  std::vector<std::uint8_t> bytes;
  std::uint32_t add(const std::uint8_t* p, std::size_t size) {
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.insert(bytes.end(), p, p + size);
    return at;
  }
};

struct NameRef {
  std::uint32_t offset = 0;
  std::uint8_t size = 0;  // bytes stored, the length byte included
};

// A directory or file, by its ID; `inside` counts the records that name it as their parent.
struct Entry {
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
  std::uint32_t inside = 0;
  NameRef name;
  std::uint16_t valence = 0;
  bool is_dir = false;
};

// A directory thread, by the ID of its directory.
struct Thread {
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
  NameRef name;
};

struct CatalogModel {
  NamePool names;
  std::vector<Entry> by_id;                   // directories and files, sorted by ID at the end
  std::vector<Thread> threads;                // directory threads, sorted by ID at the end
  std::vector<std::uint32_t> file_threads;    // file IDs that have a file thread
  std::vector<std::uint32_t> extra_parents;   // parents of the records whose ID was taken
  std::vector<std::uint32_t> twice;           // IDs more than one record holds, sorted
  std::vector<std::uint32_t> twice_seen;      // of those, the ones met so far, sorted
  std::uint32_t highest_id = 0;
  std::uint32_t root_files = 0, root_dirs = 0, files = 0, dirs = 0;
};

std::string name_of(const NamePool& pool, NameRef n) { return quoted_name(pool.bytes.data() + n.offset, n.size); }

bool same_name(const NamePool& pool, NameRef a, NameRef b) {
  const std::uint8_t* pa = pool.bytes.data() + a.offset;
  const std::uint8_t* pb = pool.bytes.data() + b.offset;
  // A length byte above what was kept (longer than any name) matches no name.
  if (pa[0] + std::size_t{1} > a.size || pb[0] + std::size_t{1} > b.size) return false;
  return mac_compare_names(pa + 1, pa[0], pb + 1, pb[0]) == 0;
}

// The ID of a directory or file record, or false for any other record.
bool entry_id(const LeafView& r, std::uint32_t& id, bool& is_dir) {
  const std::uint8_t type = r.data.empty() ? 0 : r.data[0];
  is_dir = type == kRecDirectory && r.data.size() >= kDirRecordSize;
  const bool is_file = type == kRecFile && r.data.size() >= kFileRecordSize;
  if (!is_dir && !is_file) return false;
  id = be32(r.data.data() + (is_dir ? dirrec::kDirId : filerec::kFileId));
  return true;
}

// Finds the IDs that more than one directory or file record holds.
void find_repeated_ids(VolumeState& vs, const TreeScan& catalog, CatalogModel& m) {
  std::vector<std::uint32_t> ids;
  visit_leaf_records(vs, kTreeCatalog, catalog, [&ids](const LeafView& r) {
    std::uint32_t id = 0;
    bool is_dir = false;
    if (entry_id(r, id, is_dir)) ids.push_back(id);
  });
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i] == ids[i - 1] && (m.twice.empty() || m.twice.back() != ids[i])) m.twice.push_back(ids[i]);
}

// True the first time an ID is met; later records with it are reported and left out.
bool first_with_id(CatalogModel& m, std::uint32_t id) {
  if (!std::binary_search(m.twice.begin(), m.twice.end(), id)) return true;
  auto at = std::lower_bound(m.twice_seen.begin(), m.twice_seen.end(), id);
  if (at != m.twice_seen.end() && *at == id) return false;
  m.twice_seen.insert(at, id);
  return true;
}

// Adds one leaf record to the model; the tree walk has checked its key and data size.
void add_record(const LeafView& r, CatalogModel& m, CheckReport& report) {
  const std::span<const std::uint8_t> key = r.key;
  const std::uint32_t parent = be32(key.data() + 2);
  const std::uint8_t* name = key.data() + 6;
  const std::uint8_t type = r.data.empty() ? 0 : r.data[0];
  if (type == kRecDirThread && r.data.size() >= kThreadRecordSize) {
    if (name[0] != 0) report.add("catalog: thread of directory %u has a name", parent);
    const std::uint8_t* d = r.data.data();
    const std::size_t length = std::min<std::size_t>(d[threadrec::kName], kMaxNameLength);
    const NameRef ref{m.names.add(d + threadrec::kName, 1 + length), static_cast<std::uint8_t>(1 + length)};
    m.threads.push_back(Thread{parent, be32(d + threadrec::kParentId), ref});
    return;
  }
  if (type == kRecFileThread) {
    m.file_threads.push_back(parent);
    return;
  }
  std::uint32_t id = 0;
  bool is_dir = false;
  if (!entry_id(r, id, is_dir)) return;
  const NameRef ref{m.names.add(name, std::size_t{1} + name[0]), static_cast<std::uint8_t>(1 + name[0])};
  if (name[0] == 0) report.add("catalog: %s %u has an empty name", is_dir ? "directory" : "file", id);
  if (id < kFirstUserId && id != kRootDirId) report.add("catalog: %s %s has the reserved ID %u",
                                                       is_dir ? "directory" : "file", name_of(m.names, ref).c_str(), id);
  if (first_with_id(m, id)) {
    m.by_id.push_back(Entry{id, parent, 0, ref, is_dir ? be16(r.data.data() + dirrec::kValence) : std::uint16_t{0}, is_dir});
  } else {
    report.add("catalog: ID %u used twice", id);
    m.extra_parents.push_back(parent);
  }
  if (id > m.highest_id) m.highest_id = id;
  if (is_dir) {
    ++m.dirs;
    if (parent == kRootDirId) ++m.root_dirs;
  } else {
    ++m.files;
    if (parent == kRootDirId) ++m.root_files;
  }
}

const Entry* find_entry(const CatalogModel& m, std::uint32_t id) {
  auto at = std::lower_bound(m.by_id.begin(), m.by_id.end(), id, [](const Entry& e, std::uint32_t v) { return e.id < v; });
  return at != m.by_id.end() && at->id == id ? &*at : nullptr;
}

const Thread* find_thread(const CatalogModel& m, std::uint32_t id) {
  auto at = std::lower_bound(m.threads.begin(), m.threads.end(), id, [](const Thread& t, std::uint32_t v) { return t.id < v; });
  return at != m.threads.end() && at->id == id ? &*at : nullptr;
}

// Sorts the model by ID, keeps the last thread of a directory, and counts what each
// directory holds.
void index_model(CatalogModel& m) {
  std::sort(m.by_id.begin(), m.by_id.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  std::stable_sort(m.threads.begin(), m.threads.end(), [](const Thread& a, const Thread& b) { return a.id < b.id; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m.threads.size(); ++i) {
    if (i + 1 < m.threads.size() && m.threads[i + 1].id == m.threads[i].id) continue;
    m.threads[kept++] = m.threads[i];
  }
  m.threads.resize(kept);
  auto count_in = [&m](std::uint32_t parent) {
    auto at = std::lower_bound(m.by_id.begin(), m.by_id.end(), parent, [](const Entry& e, std::uint32_t v) { return e.id < v; });
    if (at != m.by_id.end() && at->id == parent) ++at->inside;
  };
  for (std::size_t i = 0; i < m.by_id.size(); ++i) count_in(m.by_id[i].parent);
  for (std::uint32_t parent : m.extra_parents) count_in(parent);
}

void check_directories(const CatalogModel& m, CheckReport& report) {
  const Entry* root = find_entry(m, kRootDirId);
  if (root == nullptr || !root->is_dir || root->parent != kRootParentId)
    report.add("catalog: no root directory (ID 2 under parent 1)");
  for (const Entry& e : m.by_id) {
    const std::uint32_t id = e.id;
    if (e.parent == kRootParentId && id != kRootDirId)
      report.add("catalog: %s beside the root directory", name_of(m.names, e.name).c_str());
    if (e.parent != kRootParentId) {
      const Entry* p = find_entry(m, e.parent);
      if (p == nullptr || !p->is_dir)
        report.add("catalog: %s %u in missing directory %u", e.is_dir ? "directory" : "file", id, e.parent);
    }
    if (!e.is_dir) continue;
    if (e.valence != e.inside) report.add("catalog: directory %u has valence %u, holds %u", id, e.valence, e.inside);
    const Thread* t = find_thread(m, id);
    if (t == nullptr) {
      report.add("catalog: directory %u has no thread", id);
    } else if (t->parent != e.parent || !same_name(m.names, t->name, e.name)) {
      report.add("catalog: thread of directory %u names %u:%s, the directory is %u:%s", id, t->parent,
                 name_of(m.names, t->name).c_str(), e.parent, name_of(m.names, e.name).c_str());
    }
  }
  for (const Thread& t : m.threads) {
    const Entry* e = find_entry(m, t.id);
    if (e == nullptr || !e->is_dir) report.add("catalog: thread %u has no directory", t.id);
  }
  for (std::uint32_t id : m.file_threads) {
    const Entry* e = find_entry(m, id);
    if (e == nullptr || e->is_dir) report.add("catalog: file thread %u has no file", id);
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

void check_catalog(VolumeState& vs, const TreeScan& catalog, CheckReport& report, CheckCounts& counts) {
  CatalogModel m;
  find_repeated_ids(vs, catalog, m);
  visit_leaf_records(vs, kTreeCatalog, catalog, [&m, &report](const LeafView& r) { add_record(r, m, report); });
  index_model(m);
  check_directories(m, report);
  check_master_counts(vs, m, report);
  counts.files = m.files;
  counts.directories = m.dirs;
}

}  // namespace ferry
