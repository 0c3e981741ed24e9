// Writing one fork of a Mac file in the current directory: the catalog record created or
// reused, the bytes collected in a buffer of one clump, every full buffer given free
// allocation blocks (one run when the volume has one, else as many holes as it takes).
// Runs that follow each other on the disk reach it in one transfer of up to
// kStagingBytes. The runs become the fork's extents (in the catalog record, then in
// overflow records) only once every byte is on the disk: an existing fork is released
// then and not before, and a copy that fails gives its runs back. Also the setting of a
// file's Finder type and creator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/catalog_record.h"
#include "volume/volume_state.h"

namespace ferry {

// Most bytes of adjacent runs held back for one transfer.
inline constexpr std::uint32_t kStagingBytes = 512 * 1024;

inline constexpr char kNewFileType[] = "TEXT";
inline constexpr char kNewFileCreator[] = "fery";

class ForkWriter {
 public:
  explicit ForkWriter(VolumeState& vs) : vs_(vs) {}
  ~ForkWriter();

  // Opens fork `data_fork` (nonzero data, zero resource) of the Mac file `name` (an HFS
  // name already legalised) in the current directory. A new file is entered into the
  // catalog at once, empty, with type "TEXT" and creator 'fery'; an existing file is left
  // as it is until finish. Returns 0, or -5 (write-protected, no free allocation block,
  // a directory of that name, catalog failure, no memory).
  int open(const char* name, int data_fork);
  // Takes n bytes. Returns the count taken (less than n when the volume ran out of room:
  // a buffer that fills when fewer blocks than it needs are free is not written, and its
  // bytes are not taken), or -1 after a failed write or allocation (later appends fail
  // too). Every free block is used: the last buffer may take the volume's last blocks.
  std::int64_t append(const std::uint8_t* bytes, std::size_t n);
  // Where the next bytes of the fork go, for a source that reads them there itself:
  // `n` gets the room from there (at least the rest of the buffer being filled), and
  // an append of bytes read into it, in order from its start, takes them without a
  // copy. Bytes read there but not yet appended stay intact across appends. null (n 0)
  // when the writer takes nothing more.
  std::uint8_t* room(std::size_t& n);
  // Writes the last partial buffer and what is held back; when every byte reached the
  // disk, the fork takes the new runs: the old fork of an existing file is released only
  // then, and the catalog record is stored. Returns 0, or -1 when a write, an append
  // before, the overflow records of the new runs (the extents tree has no room for them)
  // or the record failed: then nothing of the copy remains (as abandon); also -1, with
  // the new fork in place, when the old fork's release failed part way.
  int finish();
  // Writes the last partial buffer and what is held back without making the runs the
  // fork's yet, so that two forks can be written whole before either replaces the one
  // it is for; finish then only commits. Returns 0, or -1 (then as abandon).
  int complete();
  // Gives the copy up: the runs written are freed, a file the open created leaves the
  // catalog, an existing file keeps the fork it had.
  void abandon();

  bool is_open() const { return buffer_ != nullptr; }
  std::uint32_t buffer_size() const { return buffer_size_; }

 private:
  // A run of allocation blocks written for the new fork, in fork order.
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  // Gives `bytes` of the buffer being filled free blocks, marked in use and kept for the
  // commit. Returns 0, 1 when fewer blocks than they need are free (nothing taken), or
  // -1 after a failed allocation or write (the runs taken are freed by the abandon).
  int write_run(std::uint32_t bytes);
  // Moves the blocks of the buffer being filled that have no run yet to the front, once
  // the held-back runs before them have been written.
  int write_staged_before(std::uint32_t unplaced_blocks);
  // Writes the runs held back, run by run after a failed long transfer. Returns 0, or -1.
  int write_staged();
  // The drive sector of allocation block `block`.
  std::uint64_t first_sector(std::uint32_t block) const;
  int store_record();
  // Points the file's record at the new runs: their overflow records go in first, then
  // the record is stored, and only then does the old fork go. 0; -1 (the new runs are
  // not the fork's, the old fork is kept); or 1 when the record holds the new fork but
  // the old fork could not all be given back.
  int commit();
  // Makes sure the extents tree has free nodes for `overflow_records` new records
  // (growing it as far as it must). Returns 0, or -1 when it cannot have them.
  int reserve_overflow_nodes(std::size_t overflow_records);
  // Deletes the overflow records a failed commit made for the new runs of file_id: those
  // keyed by one of `starts`.
  void drop_overflow(std::uint32_t file_id, const std::vector<std::uint32_t>& starts);
  // Frees the new runs and takes a file the open created out of the catalog again.
  void discard();
  // Closes the writer after finish or abandon.
  void close();

  VolumeState& vs_;
  std::uint32_t parent_ = 0;
  char name_[32] = {};
  CatalogRecord record_;
  std::uint8_t fork_type_ = 0;
  std::uint32_t position_ = 0;
  // The held-back runs, then the buffer being filled, at buffer_ + staged_bytes_.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t buffer_size_ = 0;
  std::uint32_t staging_capacity_ = 0;  // whole buffers that buffer_ holds, in bytes
  std::uint32_t staged_bytes_ = 0;      // of whole blocks, held back
  std::uint32_t staged_first_ = 0;      // allocation block where they go
  // The runs held back, in disk order: blocks, and the fork's bytes in them.
  struct StagedRun {
    std::uint32_t blocks = 0;
    std::uint32_t bytes = 0;
  };
  std::vector<StagedRun> staged_;
  std::uint32_t durable_ = 0;           // fork bytes that reached the disk
  std::vector<Run> runs_;               // the new fork's runs, marked in use
  bool created_ = false;                // the open entered the file into the catalog
  bool written_ = false;                // complete wrote every byte; the commit is to come
  bool error_ = true;
  bool full_ = true;
};

// Finder type and creator of file `name` in directory dir_id (the current directory):
// from the two strings (4 bytes of each) when finder_file is null, else from the first
// 8 bytes of the DOS file finder_file (a full DOS path). A file of that name that does
// not exist is created empty with them; a protected desktop file is left unchanged.
// Returns 0, or -12.
std::int16_t set_finder_info(VolumeState& vs, std::uint32_t dir_id, const char* name,
                             const char* finder_file, const char* type, const char* creator);

// Builds the record of a new empty file: type and creator from `finder` (8 bytes), the
// volume's next catalog node ID (then advanced), creation and modification date now.
// Returns 0, or -1 when no ID could be taken.
int new_file_record(VolumeState& vs, const std::uint8_t* finder, std::uint8_t* record);

// Enters a new file record into the catalog under (parent, name) and counts it: the
// parent's valence, the volume's file count, the root's. Returns 0, or -1.
int enter_new_file(VolumeState& vs, std::uint32_t parent, const char* name,
                   const std::uint8_t* record);

}  // namespace ferry
