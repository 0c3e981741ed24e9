// The parts of the volume checker and what they hand each other: the problem list, the
// leaf records a tree walk collected, and the three checks (trees, catalog, space).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "btree/check.h"
#include "btree/search.h"
#include "volume/volume_state.h"

namespace ferry {

// The problem list being filled: lines up to the limit, then only counted.
class CheckReport {
 public:
  CheckReport(std::vector<std::string>& lines, CheckCounts& counts)
      : lines_(lines), counts_(counts), limit_(lines.size() + kCheckProblemLimit) {}
  // Adds one problem, formatted as printf does.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::uint32_t found() const { return counts_.problems; }

 private:
  std::vector<std::string>& lines_;
  CheckCounts& counts_;
  std::size_t limit_;
};

// A leaf record copied out of its node: its key (length byte first) and its data, one
// after the other in one allocation.
struct LeafRecord {
  std::vector<std::uint8_t> bytes;
  std::uint16_t key_size = 0;
  std::uint32_t node = 0;
  int index = 0;
  std::span<const std::uint8_t> key() const { return {bytes.data(), key_size}; }
  std::span<const std::uint8_t> data() const {
    return {bytes.data() + key_size, bytes.size() - key_size};
  }
};

// A leaf record seen in place, in a node read back for it.
struct LeafView {
  std::span<const std::uint8_t> key;   // length byte first
  std::span<const std::uint8_t> data;
};

// A leaf node the walk met and how many of its records, from the first, were well formed.
struct LeafNode {
  std::uint32_t node = 0;
  std::uint16_t records = 0;
};

// What the walk of one tree found.
struct TreeScan {
  bool keep_records = false;         // copy every leaf record into `leaves` (a small tree)
  bool readable = false;             // the header could be read; otherwise nothing else is set
  TreeHeader header;
  std::vector<LeafRecord> leaves;    // with keep_records: every leaf record, in leaf order
  std::vector<LeafNode> leaf_nodes;  // the leaves met, in leaf order
};

// Reads the walked leaves of tree `code` again, one node at a time, and hands each of their
// well-formed records to `visit`, in leaf order. The views last only for the call.
void visit_leaf_records(VolumeState& vs, int code, const TreeScan& scan,
                        const std::function<void(const LeafView&)>& visit);

// "extents" or "catalog", for messages.
const char* tree_name(int code);

// Checks tree `code`: header, node map, every node reachable from the root (kind, height,
// records, key order, index keys, sibling links), and the map against the nodes reached.
void check_tree(VolumeState& vs, int code, CheckReport& report, TreeScan& scan);

// Checks the catalog's records against each other and the master block: threads and
// directories, valences, unique IDs, the file and directory counts, the next ID.
void check_catalog(VolumeState& vs, const TreeScan& catalog, CheckReport& report,
                   CheckCounts& counts);

// Checks that the volume the master block describes fits its container (the partition,
// or the disk): one problem when it claims more sectors than are there.
void check_container(const VolumeState& vs, CheckReport& report);

// Checks where the tree files and the forks lie: runs inside the volume, no block used
// twice, lengths against extents, overflow records present and owned, and the bitmap
// and free count against the blocks in use.
void check_space(VolumeState& vs, const TreeScan& catalog, const TreeScan& extents,
                 CheckReport& report, CheckCounts& counts);

// A name of the catalog as text for a message, quoted.
std::string quoted_name(const std::uint8_t* pstr, std::size_t room);

}  // namespace ferry
