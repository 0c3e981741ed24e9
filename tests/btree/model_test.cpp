// Seeded random runs of catalog and extents changes on volumes made by hfsutils, held
// against an in-memory model after every step: the catalog until it is three levels deep
// and has grown its file, the extents tree with fragmented forks until the same. After
// each run the volume is written back and hfsutils must list and copy exactly the model.
//
// A failure names its seed and step; FERRY_MODEL_SEED=n runs that seed alone.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "btree/bitmap.h"
#include "btree/check.h"
#include "btree/delete.h"
#include "btree/insert.h"
#include "btree/mac_order.h"
#include "btree/node_alloc.h"
#include "tree_test_util.h"
#include "volume/hfs_names.h"


namespace ferry {
namespace {

using test::Bytes;

// A small, portable generator, so that a seed means the same run everywhere.
class Random {
 public:
  // The + 1 gives seed 0 the state 1; a zero state would stay zero through every shift and xor in
  // next(), and each draw would then be 0.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // One 64-bit xorshift step; the result is bits 16 to 47 of the new state. Every random choice of
  // a run comes from here, so adding, dropping or reordering a single draw changes everything that
  // follows for a given seed.
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  // n must not be zero. Callers pass container sizes, so they have to make sure the container
  // holds something first.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  // chance(100) is always true and chance(0) never, but both still use up a draw.
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// The variable replaces the whole default list, and both suites below call this, so one value runs
// the catalog test and the extents test with the same seed. Text that is not a number reads as
// seed 0.
std::vector<std::uint64_t> seeds(std::vector<std::uint64_t> defaults) {
  if (const char* s = std::getenv("FERRY_MODEL_SEED")) return {std::strtoull(s, nullptr, 10)};
  return defaults;
}

// Catalog keys in the catalog's own order.
struct CatKey {
  std::uint32_t parent = 0;
  std::string name;
};
// Names are compared as the catalog compares them, so two keys under one parent that differ only
// in letter case are the same key to a map using this order.
struct CatKeyLess {
  bool operator()(const CatKey& a, const CatKey& b) const {
    if (a.parent != b.parent) return a.parent < b.parent;
    return mac_compare_names(reinterpret_cast<const std::uint8_t*>(a.name.data()), a.name.size(),
                             reinterpret_cast<const std::uint8_t*>(b.name.data()), b.name.size()) < 0;
  }
};

// A name of 1 to 31 characters: letters of both cases, digits, punctuation, spaces and
// accented Mac Roman letters; never a colon.
std::string random_name(Random& rnd) {
  static const std::string chars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.!#~()[]"
      "\x80\x83\x85\x8A\x8E\x96\x9A\xA7\xAE\xBF";
  // below() gives 0 to kMaxNameLength - 1, so the length is never zero. The empty name is left to
  // thread records.
  std::string s(1 + rnd.below(kMaxNameLength), 'a');
  for (char& c : s) c = chars[rnd.below(static_cast<std::uint32_t>(chars.size()))];
  return s;
}

// The length goes into one byte, followed by the characters without a terminator, so s may hold at
// most 255 characters.
Bytes pstr(const std::string& s) {
  Bytes p(s.size() + 1);
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p.data() + 1, s.data(), s.size());
  return p;
}

// The engine's volume bookkeeping that the file operations would do around the tree
// changes: valences and the master block's counts.
class Bookkeeping {
 public:
  explicit Bookkeeping(VolumeState& vs) : vs_(vs) {}

  ::testing::AssertionResult adjust(std::uint32_t dir, bool is_dir, int delta) {
    std::uint8_t* m = vs_.mdb.data();
    const std::size_t total = is_dir ? mdb::kDirCount : mdb::kFileCount;
    // A delta of -1 works through unsigned wraparound: 5 + 0xFFFFFFFF is 4 in 32 bits. The 16-bit
    // counts below rely on the same thing through their casts.
    put_be32(m + total, be32(m + total) + delta);
    // Entries directly in the root are counted a second time, in 16-bit fields of their own;
    // deeper entries change only the volume totals.
    if (dir == kRootDirId) {
      const std::size_t root = is_dir ? mdb::kRootDirCount : mdb::kRootFileCount;
      put_be16(m + root, static_cast<std::uint16_t>(be16(m + root) + delta));
    }
    // Only the directory's ID is known here, while its record is keyed by parent and name. The
    // thread record supplies that key, so the directory must still have both records in the tree
    // when this runs.
    CatKey key;
    if (!thread_of(dir, key)) return ::testing::AssertionFailure() << "no thread for " << dir;
    const bool ok = test::edit_catalog_record(vs_, key.parent, key.name, kRecDirectory, [&](std::uint8_t* d) {
      put_be16(d + dirrec::kValence, static_cast<std::uint16_t>(be16(d + dirrec::kValence) + delta));
    });
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no record for " << dir;
  }

  // IDs only ever go up and are not given back after a delete, so an ID in the model stands for
  // one file or directory during the whole run.
  std::uint32_t take_id() {
    const std::uint32_t id = be32(vs_.mdb.data() + mdb::kNextId);
    put_be32(vs_.mdb.data() + mdb::kNextId, id + 1);
    return id;
  }

 private:
  // The edit call is used just to read: the callback copies out the parent and the length-prefixed
  // name and changes nothing. If no record matches, the callback never sets found.
  bool thread_of(std::uint32_t dir, CatKey& key) {
    bool found = false;
    test::edit_catalog_record(vs_, dir, "", kRecDirThread, [&](std::uint8_t* d) {
      key.parent = be32(d + threadrec::kParentId);
      key.name.assign(reinterpret_cast<const char*>(d + threadrec::kName + 1), d[threadrec::kName]);
      found = true;
    });
    return found;
  }
  VolumeState& vs_;
};

// What hls -R prints for a volume: per directory path, its entries "id name" (a
// directory's name followed by ':').
using Listing = std::map<std::string, std::set<std::string>>;

// Turns a line such as "   17 My file" into "17 My file" under the latest heading. Headings start
// and end with a colon, and ":" alone is the root; entries before the first heading count as the
// root's too. A directory without entries gets no key, which is also how CatalogModel::listing
// leaves it out.
Listing parse_hls(const std::string& out) {
  Listing listing;
  std::string dir = ":";
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == ':' && line.back() == ':') {
      dir = line;
      continue;
    }
    const std::size_t digits = line.find_first_not_of(' ');
    const std::size_t space = line.find(' ', digits);
    if (digits == std::string::npos || space == std::string::npos) continue;
    // Just the one space after the ID is dropped; any further spaces belong to the name, since
    // random names may begin with a space.
    listing[dir].insert(line.substr(digits, space - digits) + " " + line.substr(space + 1));
  }
  return listing;
}

// ---------------------------------------------------------------------------------------
// The catalog model: directories and empty files in a tree of directories.

class CatalogModel {
 public:
  CatalogModel(VolumeState& vs, Random& rnd) : vs_(vs), rnd_(rnd), books_(vs) {
    // The root's own record is keyed by the volume name under kRootParentId. The root goes into
    // dirs_ but not into entries_, so it can be chosen as a parent but never for deletion.
    root_key_ = CatKey{kRootParentId, volume_name()};
    dirs_[kRootDirId] = Dir{root_key_, 0};
  }

  // One random change: mostly inserts when `grow`, mostly deletes otherwise.
  ::testing::AssertionResult step(int insert_percent) {
    // With no entries an insert is forced, because remove_random needs something to pick from.
    if (entries_.empty() || rnd_.chance(static_cast<std::uint32_t>(insert_percent)))
      return rnd_.chance(75) ? add_file() : add_dir();
    return remove_random();
  }

  // The catalog's leaf records against the model, in order.
  ::testing::AssertionResult matches() {
    // Maps each key to its record type and one number: the record's own ID for files and
    // directories, the parent's ID for threads. A file accounts for one leaf record and a
    // directory for two, plus two for the root, so three files and one directory make 3 + 2 + 2 =
    // 7.
    std::map<CatKey, std::pair<std::uint8_t, std::uint32_t>, CatKeyLess> expect;
    expect[root_key_] = {kRecDirectory, kRootDirId};
    expect[CatKey{kRootDirId, ""}] = {kRecDirThread, kRootParentId};
    for (const auto& [key, e] : entries_) {
      expect[key] = {e.dir ? kRecDirectory : kRecFile, e.id};
      if (e.dir) expect[CatKey{e.id, ""}] = {kRecDirThread, key.parent};
    }
    std::vector<Bytes> recs;
    if (!test::leaf_records(vs_, kTreeCatalog, recs)) return ::testing::AssertionFailure() << "leaf walk failed";
    // Equal counts are settled first, so that the iterator below cannot run past the end of
    // expect.
    if (recs.size() != expect.size())
      return ::testing::AssertionFailure() << recs.size() << " leaf records, model has " << expect.size();
    auto it = expect.begin();
    for (const Bytes& r : recs) {
      // In a leaf record byte 0 is the key length, bytes 2 to 5 are the parent ID, byte 6 is the
      // name length and the name starts at byte 7.
      const CatKey key{be32(r.data() + 2), std::string(r.begin() + 7, r.begin() + 7 + r[6])};
      // The key length leaves out its own byte, and the data starts at an even offset. A length of
      // 9 fills bytes 0 to 9 and gives (9 + 2) & ~1 = 10; a length of 10 ends at byte 10 and gives
      // 12, skipping one pad byte.
      const Bytes data(r.begin() + ((r[0] + 2) & ~1), r.end());
      std::uint32_t id = 0;
      if (data[0] == kRecDirectory) id = be32(data.data() + dirrec::kDirId);
      if (data[0] == kRecFile) id = be32(data.data() + filerec::kFileId);
      if (data[0] == kRecDirThread) id = be32(data.data() + threadrec::kParentId);
      // Walking both sequences together checks the leaf order as well as the contents. Neither key
      // being less means equal in catalog order, so a change of letter case in a stored name
      // passes here and shows only in the hls comparison.
      if (CatKeyLess{}(key, it->first) || CatKeyLess{}(it->first, key) || data[0] != it->second.first ||
          id != it->second.second)
        return ::testing::AssertionFailure() << "leaf record " << key.parent << ":" << key.name
                                             << " where the model has " << it->first.parent << ":" << it->first.name;
      ++it;
    }
    // The tree header keeps a leaf record count of its own, which every insert and delete has to
    // keep in step with the leaves.
    test::HeaderView h;
    test::read_header(vs_, kTreeCatalog, h);
    if (h.leaf_records != recs.size()) return ::testing::AssertionFailure() << "header leaf count " << h.leaf_records;
    return ::testing::AssertionSuccess();
  }

  // The model as hls -1 -a -i -N -R -U -F lists it.
  Listing listing() const {
    Listing out;
    for (const auto& [key, e] : entries_)
      out[path_of(key.parent)].insert(std::to_string(e.id) + " " + key.name + (e.dir ? ":" : ""));
    return out;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    bool dir;
    std::uint32_t id;
  };
  // The key lets path_of climb to the parent; the valence tells remove_random whether the
  // directory is empty.
  struct Dir {
    CatKey key;
    std::uint32_t valence;
  };

  std::string volume_name() const {
    char name[32];
    pstr_to_cstr(vs_.mdb.data() + mdb::kVolumeName, name, 28);
    return name;
  }
  // Climbs to the root and builds the path on the way back: B inside A inside the root gives
  // ":A:B:", the form of the headings in the hls output. Every ancestor must still be in dirs_,
  // which holds because only empty directories are deleted.
  std::string path_of(std::uint32_t dir) const {
    if (dir == kRootDirId) return ":";
    const CatKey& k = dirs_.at(dir).key;
    return path_of(k.parent) + k.name + ":";
  }
  // The map is ordered by ID, so the same draw picks the same directory in every run of a seed.
  std::uint32_t random_dir() {
    auto it = dirs_.begin();
    std::advance(it, rnd_.below(static_cast<std::uint32_t>(dirs_.size())));
    return it->first;
  }
  // A name not yet in `dir` (under the catalog's equality).
  CatKey fresh_key(std::uint32_t dir) {
    for (;;) {
      CatKey k{dir, random_name(rnd_)};
      // The lookup uses CatKeyLess, so a name that differs only in case from one already in the
      // directory is drawn again.
      if (!entries_.count(k)) return k;
    }
  }

  ::testing::AssertionResult add_file() {
    const CatKey key = fresh_key(random_dir());
    const std::uint32_t id = books_.take_id();
    Bytes data = test::cat_data(kRecFile);
    put_be32(data.data() + filerec::kFileId, id);
    const Bytes k = test::cat_key(key.parent, key.name);
    // The model changes only after the tree has accepted the record. The valence then goes up
    // twice, once in the model and once on the volume through adjust.
    if (cat_insert(vs_, 1, k.data(), data.data()) != 0)
      return ::testing::AssertionFailure() << "inserting file " << key.name;
    entries_[key] = Entry{false, id};
    ++dirs_[key.parent].valence;
    return books_.adjust(key.parent, false, 1);
  }

  ::testing::AssertionResult add_dir() {
    const CatKey key = fresh_key(random_dir());
    const std::uint32_t id = books_.take_id();
    Bytes data = test::cat_data(kRecDirectory);
    put_be32(data.data() + dirrec::kDirId, id);
    // The thread record holds the parent's ID and the directory's name, and is stored under the
    // new directory's own ID with an empty name. Bookkeeping::thread_of depends on it as soon as
    // something is added inside.
    Bytes thread = test::cat_data(kRecDirThread);
    put_be32(thread.data() + threadrec::kParentId, key.parent);
    const Bytes name = pstr(key.name);
    std::memcpy(thread.data() + threadrec::kName, name.data(), name.size());
    const Bytes k = test::cat_key(key.parent, key.name);
    const Bytes tk = test::cat_key(id, "");
    if (cat_insert(vs_, 1, k.data(), data.data()) != 0 || cat_insert(vs_, 1, tk.data(), thread.data()) != 0)
      return ::testing::AssertionFailure() << "inserting directory " << key.name;
    entries_[key] = Entry{true, id};
    dirs_[id] = Dir{key, 0};
    ++dirs_[key.parent].valence;
    return books_.adjust(key.parent, true, 1);
  }

  // Deletes a random file, or a random directory that is empty.
  ::testing::AssertionResult remove_random() {
    auto it = entries_.begin();
    std::advance(it, rnd_.below(static_cast<std::uint32_t>(entries_.size())));
    // Moves on from the random start, wrapping at the end, until it meets a file or an empty
    // directory. A tree with any entries has at least one, so the limit on tries only guards
    // against looping forever.
    for (std::size_t tries = 0; it->second.dir && dirs_[it->second.id].valence != 0; ++tries) {
      if (tries > entries_.size()) return ::testing::AssertionSuccess();
      if (++it == entries_.end()) it = entries_.begin();
    }
    // Copies are needed because the entry is erased before its key and kind are used for the last
    // time.
    const CatKey key = it->first;
    const Entry e = it->second;
    // A directory takes two deletes, one for its thread and one for its record. It has no children
    // at this point, so nothing in the tree still uses its ID as a parent.
    if (e.dir) {
      if (cat_delete(vs_, 1, e.id, "", kRecDirThread) != 0 ||
          cat_delete(vs_, 1, key.parent, key.name.c_str(), kRecDirectory) != 0)
        return ::testing::AssertionFailure() << "deleting directory " << key.name;
      dirs_.erase(e.id);
    } else if (cat_delete(vs_, 1, key.parent, key.name.c_str(), kRecFile) != 0) {
      return ::testing::AssertionFailure() << "deleting file " << key.name;
    }
    entries_.erase(key);
    --dirs_[key.parent].valence;
    return books_.adjust(key.parent, e.dir, -1);
  }

  VolumeState& vs_;
  Random& rnd_;
  Bookkeeping books_;
  CatKey root_key_;
  std::map<CatKey, Entry, CatKeyLess> entries_;
  std::map<std::uint32_t, Dir> dirs_;
};

// ---------------------------------------------------------------------------------------
// The extents model: files in the root whose two forks grow by short runs taken in
// turn, so that they interleave, and are released again.

class ForkModel {
 public:
  ForkModel(VolumeState& vs, Random& rnd) : vs_(vs), rnd_(rnd), books_(vs) {}

  ::testing::AssertionResult add_file() {
    // The counter never goes back, so a replacement file gets a fresh name. These plain names also
    // go into the hcopy script unquoted.
    const std::string name = "f" + std::to_string(next_name_++);
    const std::uint32_t id = books_.take_id();
    Bytes data = test::cat_data(kRecFile);
    put_be32(data.data() + filerec::kFileId, id);
    const Bytes k = test::cat_key(kRootDirId, name);
    if (cat_insert(vs_, 1, k.data(), data.data()) != 0) return ::testing::AssertionFailure() << "inserting " << name;
    files_[name] = File{id, {}, {}};
    return books_.adjust(kRootDirId, false, 1);
  }

  // Appends a run to a random fork, or releases one, or deletes a whole file.
  ::testing::AssertionResult step(int grow_percent) {
    // files_ must not be empty, so add_file has to come first. After that the number of files
    // stays constant, since replace_file adds one for each it deletes.
    auto it = files_.begin();
    std::advance(it, rnd_.below(static_cast<std::uint32_t>(files_.size())));
    const int data_fork = static_cast<int>(rnd_.below(2));
    grow_percent_ = grow_percent;
    if (rnd_.chance(static_cast<std::uint32_t>(grow_percent))) return append(it->first, data_fork);
    // This is drawn only when the step does not grow: at 60 percent growth about 34 percent of
    // steps release a fork and 6 percent replace a file; at 20 percent it is 68 and 12.
    if (rnd_.chance(85)) return release(it->first, data_fork);
    return replace_file(it->first);
  }

  // Every fork's extents, in its record and its overflow records, against the model,
  // and no overflow record that belongs to no fork.
  ::testing::AssertionResult matches() {
    std::vector<Bytes> recs;
    if (!test::leaf_records(vs_, kTreeExtents, recs)) return ::testing::AssertionFailure() << "extents leaf walk";
    // Groups the overflow records by file ID and fork type. Leaf order is kept within a group, so
    // a fork's records come up in the order of their starting blocks.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<Bytes>> overflow;
    for (const Bytes& r : recs) overflow[{be32(r.data() + 2), r[1]}].push_back(r);
    std::size_t claimed = 0;
    for (const auto& [name, f] : files_) {
      for (int data_fork : {1, 0}) {
        const std::uint8_t fork = data_fork ? kForkData : kForkResource;
        Bytes file;
        test::edit_catalog_record(vs_, kRootDirId, name, kRecFile,
                                  [&](std::uint8_t* d) { file.assign(d, d + kFileRecordSize); });
        if (file.empty()) return ::testing::AssertionFailure() << "no record for " << name;
        std::vector<std::uint32_t> blocks;
        expand(file.data() + (data_fork ? filerec::kDataExtents : filerec::kRsrcExtents), blocks);
        for (const Bytes& r : overflow[{f.id, fork}]) {
          // An overflow record is keyed by the fork block at which it starts, which must equal the
          // number of blocks gathered so far. When the file record holds three extents of one
          // block each, the first overflow record must be keyed 3.
          if (be16(r.data() + 6) != blocks.size())
            return ::testing::AssertionFailure() << name << " overflow record keyed " << be16(r.data() + 6)
                                                 << " after " << blocks.size() << " blocks";
          expand(r.data() + kExtentsKeySize, blocks);
          ++claimed;
        }
        const auto& want = data_fork ? f.data : f.rsrc;
        // The block lists are compared in fork order, so two swapped blocks fail even when the
        // counts agree.
        if (blocks != want)
          return ::testing::AssertionFailure() << name << (data_fork ? " data" : " resource") << " fork has "
                                               << blocks.size() << " blocks, model " << want.size();
        const std::uint32_t physical = be32(file.data() + (data_fork ? filerec::kDataPhysical : filerec::kRsrcPhysical));
        if (physical != want.size() * vs_.block_size) return ::testing::AssertionFailure() << name << " physical length";
      }
    }
    // Each fork has its own ID and type, so no record is claimed twice; whatever is left over
    // belongs to a deleted file or a released fork.
    if (claimed != recs.size()) return ::testing::AssertionFailure() << recs.size() - claimed << " stray overflow records";
    return ::testing::AssertionSuccess();
  }

  // Fills every block of every fork with bytes naming the file, fork and block, in the
  // image file itself (after a flush), and says what each fork must then read as.
  bool fill_image(const std::string& image, std::map<std::string, std::pair<Bytes, Bytes>>& contents) {
    Bytes img = test::read_file(image);
    const std::uint32_t first_sector = be16(vs_.mdb.data() + mdb::kFirstBlockSector);
    for (const auto& [name, f] : files_) {
      // Files with empty forks get an entry too, so they are also copied and compared. The bytes
      // are appended, so contents must come in empty.
      auto& [data, rsrc] = contents[name];
      for (int data_fork : {1, 0}) {
        Bytes& out = data_fork ? data : rsrc;
        const auto& blocks = data_fork ? f.data : f.rsrc;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          // Block numbers count from the first allocation block, not from the start of the image.
          // With 512-byte sectors, a first sector of 5 and two sectors per block, block 10 begins
          // at (5 + 20) * 512 = 12800.
          const std::size_t at = (first_sector + std::size_t{blocks[i]} * vs_.sectors_per_block) * kSectorSize;
          if (at + vs_.block_size > img.size()) return false;
          for (std::size_t j = 0; j < vs_.block_size; ++j) {
            // The value depends on the file, the fork and the block's place in the fork, so a
            // block read from the wrong place shows up. For ID 20, block 1, byte 0, the data fork
            // gets 140 + 131 + 13 = 284, kept as 28, and the resource fork gets 153.
            const auto v = static_cast<std::uint8_t>((f.id * 7 + data_fork * 131 + i * 13 + j) & 0xFF);
            img[at + j] = v;
            out.push_back(v);
          }
        }
      }
    }
    return test::write_file(image, img);
  }

 private:
  struct File {
    std::uint32_t id;
    std::vector<std::uint32_t> data, rsrc;  // allocation blocks in fork order
  };

  // A record is three pairs of first block and count, 16 bits each. Pairs (10, 2), (20, 1), (0, 0)
  // append 10, 11, 20; an unused pair has count 0 and adds nothing.
  static void expand(const std::uint8_t* rec, std::vector<std::uint32_t>& blocks) {
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t first = be16(rec + 4 * i), count = be16(rec + 4 * i + 2);
      for (std::uint32_t b = 0; b < count; ++b) blocks.push_back(first + b);
    }
  }

  ::testing::AssertionResult append(const std::string& name, int data_fork) {
    File& f = files_[name];
    auto& blocks = data_fork ? f.data : f.rsrc;
    const std::uint32_t count = grow_percent_ >= 100 ? 1 : 1 + rnd_.below(3);
    std::uint32_t first = 0;
    // Finding no run counts as a successful step that changes nothing, on the volume or in the
    // model.
    if (alloc_find_run(vs_, count, first) != 0) return ::testing::AssertionSuccess();  // volume full
    // The run is marked before fork_add_extent is called, because a new overflow record can make
    // the extents tree take blocks for itself, and it must not be given these.
    if (alloc_mark_run(vs_, first, count, 1) != 0) return ::testing::AssertionFailure() << "marking a run";
    const std::size_t ext_at = data_fork ? filerec::kDataExtents : filerec::kRsrcExtents;
    const std::size_t len_at = data_fork ? filerec::kDataLogical : filerec::kRsrcLogical;
    const std::uint8_t fork = data_fork ? kForkData : kForkResource;
    int result = -1;
    const bool found = test::edit_catalog_record(vs_, kRootDirId, name, kRecFile, [&](std::uint8_t* d) {
      std::uint8_t rec[kExtentRecordSize];
      // fork_add_extent works on a copy of the extents, which goes back into the file record only
      // on success. The size of blocks, not yet extended, is the place in the fork where the new
      // run starts.
      std::memcpy(rec, d + ext_at, sizeof rec);
      result = fork_add_extent(vs_, fork, f.id, static_cast<std::uint32_t>(blocks.size()), first, count, rec);
      if (result != 0) return;
      const std::uint32_t bytes = static_cast<std::uint32_t>(blocks.size() + count) * vs_.block_size;
      std::memcpy(d + ext_at, rec, sizeof rec);
      // The physical length follows the logical one by four bytes. Both are set to whole blocks,
      // so hcopy later reads every allocated block to its last byte.
      put_be32(d + len_at, bytes);
      put_be32(d + len_at + 4, bytes);
    });
    if (!found || result != 0) return ::testing::AssertionFailure() << "appending to " << name;
    for (std::uint32_t b = 0; b < count; ++b) blocks.push_back(first + b);
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult release(const std::string& name, int data_fork) {
    auto& blocks = data_fork ? files_[name].data : files_[name].rsrc;
    const Bytes p = pstr(name);
    // fork_release is expected to return 1 when the fork had blocks to free and 0 when it was
    // already empty.
    const int want = blocks.empty() ? 0 : 1;
    if (fork_release(vs_, kRootDirId, p.data(), data_fork) != want)
      return ::testing::AssertionFailure() << "releasing " << name;
    blocks.clear();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult replace_file(const std::string& name) {
    // Both forks are released while the file record still exists, since that record holds their
    // first extents.
    if (auto r = release(name, 1); !r) return r;
    if (auto r = release(name, 0); !r) return r;
    if (cat_delete(vs_, 1, kRootDirId, name.c_str(), kRecFile) != 0)
      return ::testing::AssertionFailure() << "deleting " << name;
    // name refers to the key inside this very map entry, so it must not be used after the erase.
    files_.erase(name);
    if (auto r = books_.adjust(kRootDirId, false, -1); !r) return r;
    return add_file();
  }

  VolumeState& vs_;
  Random& rnd_;
  Bookkeeping books_;
  std::map<std::string, File> files_;
  int next_name_ = 0;
  int grow_percent_ = 0;  // of the step under way; pure growth takes single blocks
};

// ---------------------------------------------------------------------------------------

class ModelTest : public test::FreshVolumeTest, public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  ::testing::AssertionResult volume_clean() {
    std::vector<std::string> problems;
    // A nonzero return fails the step even when no problem was listed.
    if (volume_check(vs(), problems) != 0 || !problems.empty()) {
      auto failure = ::testing::AssertionFailure();
      for (const std::string& p : problems) failure << p << "\n";
      return failure;
    }
    return ::testing::AssertionSuccess();
  }

  test::HeaderView grown_header(int code, std::uint32_t& size) {
    size = be32(vs().mdb.data() + (code == kTreeCatalog ? mdb::kCatalogSize : mdb::kExtentsSize));
    return header(code);
  }

  // With every block of every fork filled with its own bytes, hcopy reads each fork
  // back whole through its extents, overflow records included.
  void hfsutils_reads_every_fork(ForkModel& model) {
    std::map<std::string, std::pair<Bytes, Bytes>> contents;
    ASSERT_TRUE(model.fill_image(volume_->image(), contents));
    test::TempDir out;
    std::string script;
    // The copies are chained with &&, so the first one to fail stops the script and fails the
    // whole run; the final "true" closes the chain.
    for (const auto& [name, forks] : contents)
      script += "hcopy -m :" + name + " " + test::shell_quote(out.file(name + ".bin")) + " && ";
    const auto r = test::run_hfs_on(volume_->image(), script + "true");
    ASSERT_TRUE(r.ok()) << r.output;
    for (const auto& [name, forks] : contents) {
      SCOPED_TRACE(name);
      const Bytes bin = test::read_file(out.file(name + ".bin"));
      ASSERT_GE(bin.size(), 128u);
      // hcopy -m writes MacBinary: a 128-byte header with the data fork's length at offset 83 and
      // the resource fork's at 87, then the two forks.
      const std::uint32_t dlen = be32(bin.data() + 83), rlen = be32(bin.data() + 87);
      // The data fork is padded to a multiple of 128. For 1000 bytes that is 1127 / 128 * 128 =
      // 1024, which puts the resource fork at 1152.
      const std::size_t rsrc_at = 128 + (std::size_t{dlen} + 127) / 128 * 128;
      ASSERT_GE(bin.size(), rsrc_at + rlen);
      EXPECT_TRUE(Bytes(bin.begin() + 128, bin.begin() + 128 + dlen) == forks.first);
      EXPECT_TRUE(Bytes(bin.begin() + rsrc_at, bin.begin() + rsrc_at + rlen) == forks.second);
    }
  }

  Listing hls_listing() {
    const auto r = test::run_hfs_on(volume_->image(), "hls -1 -a -i -N -R -U -F");
    // EXPECT is used because ASSERT can only return from a function that returns void.
    EXPECT_TRUE(r.ok()) << r.output;
    return parse_hls(r.output);
  }
};

// Entries the catalog run grows to before it churns.
constexpr std::size_t kCatalogEntries = 500;

using CatalogModelTest = ModelTest;
using ExtentsModelTest = ModelTest;

TEST_P(CatalogModelTest, InsertsAndDeletesKeepTheCatalogLikeTheModel) {
  const std::uint64_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Random rnd(seed);
  CatalogModel model(vs(), rnd);
  std::uint32_t initial_size = 0;
  grown_header(kTreeCatalog, initial_size);
  int max_depth = 0;
  bool grown = false;
  // Grow to three levels, a larger file and a few hundred entries; then churn; then
  // mostly delete, so that nodes empty on every level.
  int step = 0;
  for (int phase = 0; phase < 3; ++phase) {
    const int insert_percent = phase == 0 ? 80 : phase == 1 ? 50 : 20;
    const int steps = phase == 0 ? 5000 : 1200;
    for (int i = 0; i < steps; ++i, ++step) {
      ASSERT_TRUE(model.step(insert_percent)) << "step " << step;
      ASSERT_TRUE(model.matches()) << "step " << step;
      ASSERT_TRUE(volume_clean()) << "step " << step;
      std::uint32_t size = 0;
      // The greatest depth is remembered, since the later phases may shrink the tree again.
      max_depth = std::max<int>(max_depth, grown_header(kTreeCatalog, size).depth);
      grown = grown || size > initial_size;
      // The first phase ends as soon as depth, file growth and entry count are all reached. If
      // 5000 steps do not get there, the checks after the loop report a missing depth or growth.
      if (phase == 0 && max_depth >= 3 && grown && model.size() >= kCatalogEntries) break;
    }
    // Written back, the volume lists as the model for hfsutils and for a new mount.
    ASSERT_EQ(volume_->flush(), 0);
    // This compares exact names, letter case included, and full paths, which matches() does not
    // do.
    EXPECT_EQ(hls_listing(), model.listing()) << "phase " << phase;
    ASSERT_EQ(volume_->reload(), 0);
    ASSERT_TRUE(model.matches()) << "phase " << phase;
  }
  EXPECT_GE(max_depth, 3);
  EXPECT_TRUE(grown);
}

TEST_P(ExtentsModelTest, FragmentedForksKeepTheExtentsTreeLikeTheModel) {
  const std::uint64_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Random rnd(seed);
  ForkModel model(vs(), rnd);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(model.add_file());
  std::uint32_t initial_size = 0;
  grown_header(kTreeExtents, initial_size);
  int max_depth = 0;
  bool grown = false;
  int step = 0;
  for (int phase = 0; phase < 3; ++phase) {
    // Single blocks at first, so that the volume holds enough records for three
    // levels; then runs of up to three blocks, released again.
    const int grow_percent = phase == 0 ? 100 : phase == 1 ? 60 : 20;
    const int steps = phase == 0 ? 6000 : 600;
    for (int i = 0; i < steps; ++i, ++step) {
      ASSERT_TRUE(model.step(grow_percent)) << "step " << step;
      ASSERT_TRUE(model.matches()) << "step " << step;
      ASSERT_TRUE(volume_clean()) << "step " << step;
      std::uint32_t size = 0;
      max_depth = std::max<int>(max_depth, grown_header(kTreeExtents, size).depth);
      grown = grown || size > initial_size;
      if (phase == 0 && max_depth >= 3 && grown) break;
    }
    SCOPED_TRACE("phase " + std::to_string(phase));
    // The order matters: the flush brings the image up to date, the fork check then writes its
    // patterns straight into the image file, and the reload mounts the result.
    ASSERT_EQ(volume_->flush(), 0);
    hfsutils_reads_every_fork(model);
    ASSERT_EQ(volume_->reload(), 0);
    ASSERT_TRUE(model.matches());
  }
  EXPECT_GE(max_depth, 3);
  EXPECT_TRUE(grown);
}

// Puts the seed into the test's name, for example "seed11", so a failing run can be told from its
// name alone.
std::string seed_name(const ::testing::TestParamInfo<std::uint64_t>& info) {
  return "seed" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CatalogModelTest, ::testing::ValuesIn(seeds({1, 2, 3})), seed_name);
INSTANTIATE_TEST_SUITE_P(Seeds, ExtentsModelTest, ::testing::ValuesIn(seeds({11, 12})), seed_name);

}  // namespace
}  // namespace ferry
