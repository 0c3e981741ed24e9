// Forks of the Volume handle read at any offset and written in order, and the write-back
// of a batch part way (see volume.h).
#include <algorithm>
#include <vector>

#include "engine/key_lookup.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "files/fork_writer.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry::engine {

namespace {

// Bytes read and dropped at a time on the way to a later offset.
constexpr std::uint32_t kSkipChunk = 64 * 1024;

// A failed write of `wanted` bytes: no_room when the volume has not that much free.
Error write_error(State& s, std::uint64_t wanted, const std::string& name) {
  const std::uint64_t free_bytes =
      static_cast<std::uint64_t>(be16(s.vs.mdb.data() + mdb::kFreeBlocks)) * s.vs.block_size;
  // The test for 0 is needed for a `wanted` of 0, which is never more than what is free. A full
  // volume is thus reported as full whatever was asked for.
  if (free_bytes < wanted || free_bytes == 0)
    return error(Fault::no_room, "\"" + name + "\": the volume is full");
  return error(Fault::failed, "\"" + name + "\": the fork could not be written");
}

}  // namespace

// `position` is how far `reader` has come in the fork, and `generation` is the volume's count when
// it was opened. The State is held by reference and must outlive this object.
struct ForkReading::Impl {
  State& s;
  std::uint32_t dir_id = 0;
  std::string name;
  int data_fork = 1;
  std::unique_ptr<ferry::ForkReader> reader;
  std::uint64_t position = 0;
  std::uint64_t generation = 0;
};

ForkReading::ForkReading(std::unique_ptr<Impl> impl) : p_(std::move(impl)) {}
ForkReading::~ForkReading() = default;

Result<std::size_t> ForkReading::read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  Impl& p = *p_;
  // The reader only moves forward, so it is opened anew for the first read, for an offset behind
  // it and after the volume's generation has changed. After a read of bytes 0 to 99, offset 100
  // simply goes on, while offset 50 starts again and skips 50 bytes.
  if (!p.reader || offset < p.position || p.generation != p.s.vs.generation) {
    p.reader = std::make_unique<ferry::ForkReader>(p.s.vs);
    if (p.reader->open(p.dir_id, p.name.c_str(), p.data_fork) < 0) {
      // Dropped so that the next read tries to open the fork again.
      p.reader.reset();
      return error(Fault::not_found, "\"" + p.name + "\": the fork cannot be read");
    }
    p.position = 0;
    p.generation = p.s.vs.generation;
  }
  std::vector<std::uint8_t> skip;
  // Moves up to the offset by reading. From 0 to 100000 that takes a step of 65536 bytes and, if
  // that is read in full, one of 34464.
  while (p.position < offset) {
    skip.resize(kSkipChunk);
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(kSkipChunk, offset - p.position));
    const std::int32_t got = p.reader->read(skip.data(), step);
    if (got < 0) return error(Fault::failed, "\"" + p.name + "\": the fork cannot be read");
    // The fork ends before the offset. That is no error: the caller gets 0 bytes, as at the end of
    // the fork.
    if (got == 0) return std::size_t{0};
    p.position += static_cast<std::uint64_t>(got);
  }
  std::size_t done = 0;
  while (done < n) {
    // One call asks for at most kMaxTransferBuffer bytes, so a large read takes several rounds.
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(n - done, kMaxTransferBuffer));
    const std::int32_t got = p.reader->read(out + done, want);
    // Bytes of earlier rounds are in `out` already, but their number is lost with the error.
    // `position` has counted them and still matches the reader.
    if (got < 0) return error(Fault::failed, "\"" + p.name + "\": the fork cannot be read");
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    p.position += static_cast<std::uint64_t>(got);
  }
  return done;
}

Result<std::unique_ptr<ForkReading>> Volume::read_fork(const MacPath& path, Fork fork) {
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "only a data or resource fork is read at an offset");
  Run run(*s_);
  Result<Entry> entry = enter_and_find_by_key(*s_, path);
  if (!entry) return entry.error();
  if (entry->kind == Kind::directory)
    return error(Fault::is_directory, "\"" + entry->name + "\": a directory has no forks");
  // The reader starts out null and is opened by the first read, so a fork that cannot be opened
  // shows up there and not here.
  auto impl = std::unique_ptr<ForkReading::Impl>(
      new ForkReading::Impl{*s_, entry->parent, entry->name, fork == Fork::data ? 1 : 0, nullptr, 0, 0});
  return std::make_unique<ForkReading>(std::move(impl));
}

struct ForkWriting::Impl {
  State& s;
  std::string name;
  std::unique_ptr<ferry::ForkWriter> writer;
  bool full = false;
};

ForkWriting::ForkWriting(std::unique_ptr<Impl> impl) : p_(std::move(impl)) {}

// A fork that was never finished is abandoned. The test of p_ covers an object whose Impl was
// moved away.
ForkWriting::~ForkWriting() {
  if (p_ && p_->writer && p_->writer->is_open()) p_->writer->abandon();
}

// May take fewer bytes than offered when the volume fills up. If 600 of 1000 are taken, it returns
// 600 and sets `full`; offering the other 400 then gives no_room without asking the writer.
Result<std::size_t> ForkWriting::append(const std::uint8_t* bytes, std::size_t n) {
  Impl& p = *p_;
  if (!p.writer || !p.writer->is_open()) return error(Fault::usage, "the fork is written already");
  if (p.full && n > 0) return error(Fault::no_room, "\"" + p.name + "\": the volume is full");
  const std::int64_t took = p.writer->append(bytes, n);
  if (took < 0) return write_error(p.s, n, p.name);
  if (static_cast<std::size_t>(took) < n) p.full = true;
  if (took == 0 && n > 0) return error(Fault::no_room, "\"" + p.name + "\": the volume is full");
  return static_cast<std::size_t>(took);
}

Status ForkWriting::finish() {
  Impl& p = *p_;
  if (!p.writer || !p.writer->is_open()) return error(Fault::usage, "the fork is written already");
  Run run(p.s);
  // Asks for 1 byte, so the error is no_room only if no block at all is free.
  if (p.writer->finish() != 0) return run.finish(write_error(p.s, 1, p.name));
  return run.finish(Done{});
}

Result<std::unique_ptr<ForkWriting>> Volume::write_fork(const MacPath& path, Fork fork) {
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "only a data or resource fork is written in order");
  if (auto bad = refuse_write_protected(*s_)) return *bad;
  if (path.empty()) return error(Fault::usage, "the root is no file");
  if (auto bad = refuse_bad_name(path.back())) return *bad;
  Run run(*s_);
  // The parent directory is entered because the writer's open takes only a name. This also makes
  // sure that the parent exists.
  Result<std::uint32_t> dir = enter(*s_, MacPath(path.begin(), path.end() - 1));
  if (!dir) return dir.error();
  Result<Entry> there = find_by_key(*s_, *dir, path.back());
  std::string name = path.back();
  if (there) {
    if (there->kind == Kind::directory)
      return error(Fault::is_directory, "\"" + there->name + "\": the name is a directory's");
    if (there->locked) return error(Fault::locked, "\"" + there->name + "\": file is locked");
    // HFS compares names without regard to case, so a path ending in "readme" may find "ReadMe",
    // and the writer then goes on with that name.
    name = there->name;  // the catalog's spelling
  } else if (there.error().fault != Fault::not_found) {
    // Only not_found means that a new file may be made; after another failure it is unknown
    // whether the name is taken.
    return there.error();
  }
  auto impl = std::unique_ptr<ForkWriting::Impl>(new ForkWriting::Impl{*s_, name, nullptr, false});
  impl->writer = std::make_unique<ferry::ForkWriter>(s_->vs);
  if (impl->writer->open(name.c_str(), fork == Fork::data ? 1 : 0) != 0)
    return write_error(*s_, s_->vs.block_size, name);
  if (!there) directory_touch(s_->vs, *dir);  // a new entry
  // This Run is finished before the first append; ForkWriting::finish opens one of its own.
  Status done = run.finish(Done{});
  if (!done) return done.error();
  return std::make_unique<ForkWriting>(std::move(impl));
}

Status Volume::write_back() {
  // Outside an explicit batch there is nothing held back to write here.
  if (!s_->explicit_batch) return Done{};
  const int flushed = volume_batch_end(s_->vs);
  // Begun again at once, before the results are looked at, so the caller is still in a batch even
  // when an error is returned.
  volume_batch_begin(s_->vs);
  // Tested before `flushed`, so that a replaced image is reported as such and not as a plain write
  // failure.
  if (s_->disk->replaced(s_->vs.drive))
    return error(Fault::replaced, "The image " + s_->image + " was replaced or changed by another "
                 "program; nothing more was written.");
  if (flushed != 0) return error(Fault::failed, s_->image + ": the changes could not be written");
  return Done{};
}

}  // namespace ferry::engine
