// Opening the image for ferry's verbs, calling the command interface, reporting its
// failures, and Mac names and paths as the command line types them.
#include "cli/cli_context.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/console_report.h"
#include "cli/name_escapes.h"
#include "engine/command.h"
#include "engine/drives.h"
#include "engine/names.h"
#include "volume/disk_io.h"
#include "volume/flush.h"
#include "volume/result_codes.h"

namespace ferry {

CliContext::CliContext()
    : disk_(std::make_unique<ImageDisk>()),
      sink_(std::make_unique<ConsoleSink>()),
      host_(std::make_unique<HostFs>()) {
  // The image is looked at once per verb (its batch), not per command or transfer; a file
  // replaced under its name meanwhile makes the verb's sync fail (ImageDisk::sync).
  disk_->look_on_request(true);
  report_.sink = sink_.get();
  // A DiskCopy image whose checksum does not match is a warning on standard error.
  disk_->set_report(&report_);
  vs_.disk = disk_.get();
  vs_.report = &report_;
  vs_.host = host_.get();
}

CliContext::~CliContext() {
  // A verb that stopped early still leaves what it did on the disk.
  volume_batch_end(vs_);
  disk_->sync();
}

int CliContext::open(OpenMode mode) {
  struct stat st {};
  if (::stat(options.image.c_str(), &st) != 0)
    return fail(options.image + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(options.image + ": is a folder, not a disk image");
  if (int status = lock_image(options.image, mode)) return status;

  disk_->map_drive(kFirstCartridgeDrive, options.image,
                   mode == OpenMode::read_only ? ImageAccess::read_only : ImageAccess::read_write);
  // A raw device reports its size through the drive; a file through its length.
  const std::uint32_t sectors = disk_->sector_count(kFirstCartridgeDrive);
  if (sectors == ImageDisk::kDisketteSectors) {
    disk_->unmap_drive(kFirstCartridgeDrive);
    disk_->map_drive(kDriveA, options.image,
                     mode == OpenMode::read_only ? ImageAccess::read_only : ImageAccess::read_write);
    vs_.drive = kDriveA;
  } else {
    vs_.drive = kFirstCartridgeDrive;
  }
  vs_.partition_number = 1;
  vs_.remount_needed = 1;
  // The verb's changing commands are one batch: written back together when it syncs
  // or ends, or part way when the cache gets crowded.
  volume_batch_begin(vs_);
  if (disk_get_params(vs_, vs_.drive) < 0) return report_failure('i', ERR_DISK);

  if (options.partition != 1) {
    CommandArgs a;
    const std::int16_t r = command('A', a);
    if (r < 0) return report_failure('A', r);
    if (r == 0)
      return fail(options.image + " has no HFS partition " + std::to_string(options.partition));
  }

  CommandArgs f;
  const std::int16_t r = command('f', f);
  if (r < 0) {
    // What the error report says depends on whether a medium was there at all.
    vs_.marks.no_disk = !is_cartridge_drive(vs_.drive) && disk_change_line(vs_) < 0;
    vs_.marks.mac_volume = false;
    return report_failure('f', r);
  }
  vs_.marks.no_disk = false;
  vs_.marks.mac_volume = true;
  return kExitOk;
}

int CliContext::open_volume(OpenMode mode) {
  engine::OpenOptions open;
  open.access = mode == OpenMode::read_only ? engine::Access::read_only : engine::Access::read_write;
  open.partition = options.partition;
  open.wait = options.wait;
  open.on_message = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  };
  // The verb's changing operations (and what the mount writes) are one batch: written
  // back together when it syncs or ends, or part way when the cache gets crowded.
  open.batch = true;
  auto volume = engine::Volume::open(options.image, open);
  if (!volume) return report(volume.error());
  mac_ = std::move(*volume);
  return kExitOk;
}

int CliContext::report(const engine::Error& e, const std::string& subject) {
  if (e.fault == engine::Fault::replaced) return kExitFailure;
  if (e.fault == engine::Fault::busy)
    return fail(e.message + "; nothing was done (--wait waits until it is free)");
  if (e.code != 0) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return kExitFailure;
  }
  return fail(subject.empty() ? e.message : subject + ": " + e.message);
}

int CliContext::lock_image(const std::string& path, OpenMode mode) {
  const LockKind kind = mode == OpenMode::read_only ? LockKind::shared : LockKind::exclusive;
  switch (lock_.acquire(path, kind, options.wait)) {
    case LockResult::held:
      disk_->begin_batch();
      return kExitOk;
    case LockResult::busy:
      return fail(image_in_use_text(path) + "; nothing was done (--wait waits until it is free)");
    case LockResult::unavailable:
      break;
  }
  return fail(path + ": " + std::strerror(lock_.error()));
}

int CliContext::close() {
  if (mac_) {
    // Everything the batch changed so far goes to the disk; the batch goes on.
    const engine::Status committed = mac_->commit();
    const engine::Status begun = mac_->begin();
    if (!committed || !begun) return fail(options.image + ": the changes could not be written");
    return kExitOk;
  }
  // Everything the batch changed so far goes to the disk; the batch goes on.
  const bool open = vs_.batch.open;
  const int flushed = volume_batch_end(vs_);
  if (open) volume_batch_begin(vs_);
  const int synced = disk_->sync();
  if (flushed != 0 || synced != 0) return fail(options.image + ": the changes could not be written");
  return kExitOk;
}

std::int16_t CliContext::command(char letter, CommandArgs& a) {
  if (letter == 'A' || letter == 'a') a.index = options.partition;
  return volume_command(vs_, letter, &a.mode, &a.id, a.name, &a.value1, a.source_path.c_str(),
                        &a.value2, a.target_name.c_str(), &a.mounted, a.index);
}

int CliContext::report_failure(char letter, int code) {
  // An image replaced under the run has said so; what failed after it says nothing more.
  if (disk_->replaced(vs_.drive)) return kExitFailure;
  // Codes the error report has no message for still end with a line that says so.
  if (error_report_text(vs_, letter, code).empty()) {
    std::fprintf(stderr, "ferry: the operation failed (code %d)\n", code);
  } else {
    error_report(vs_, letter, code);
  }
  return kExitFailure;
}

int CliContext::fail(const std::string& text, int status) {
  std::fprintf(stderr, "ferry: %s\n", text.c_str());
  return status;
}

std::optional<std::string> CliContext::to_mac(const std::string& typed) {
  if (options.raw_names) return typed;
  auto mac = engine::utf8_to_mac(typed);
  if (!mac) fail("\"" + typed + "\" holds characters that a Mac name cannot hold", kExitUsage);
  return mac;
}

std::optional<std::string> CliContext::to_mac_name(const std::string& typed) {
  std::optional<std::string> mac = to_mac(typed);
  if (mac && refuse_unstorable_name(*mac, typed) != kExitOk) return std::nullopt;
  return mac;
}

int CliContext::refuse_unstorable_name(const std::string& mac, const std::string& typed) {
  switch (engine::name_fault(mac)) {
    case engine::NameFault::none: return kExitOk;
    case engine::NameFault::too_long:
      return fail("\"" + typed + "\" is longer than the 31 characters a Mac name can hold; "
                  "nothing was changed", kExitUsage);
    case engine::NameFault::nul:
      return fail("\"" + shown(mac) + "\" holds a NUL character, which a Mac name cannot hold; "
                  "nothing was changed", kExitUsage);
  }
  return kExitUsage;
}

std::string CliContext::from_mac(const std::string& mac) const {
  return options.raw_names ? mac : engine::mac_to_utf8(mac);
}

std::string CliContext::shown(const std::string& mac) const {
  return options.raw_names ? mac : escape_name(from_mac(mac));
}

std::optional<std::vector<std::string>> CliContext::split_path(const std::string& typed) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= typed.size()) {
    std::size_t to = typed.find(':', from);
    if (to == std::string::npos) to = typed.size();
    if (to > from) {
      const std::string part = typed.substr(from, to - from);
      auto mac = to_mac_name(options.raw_names ? part : unescape_name(part));
      if (!mac) return std::nullopt;
      names.push_back(*mac);
    }
    from = to + 1;
  }
  return names;
}

int CliContext::change_to(const std::vector<std::string>& names) {
  if (mac_) {
    const engine::Result<std::uint32_t> id = mac_->change_directory(names);
    return id ? kExitOk : report(id.error());
  }
  CommandArgs t;
  std::int16_t r = command('t', t);
  if (r < 0) return report_failure('t', r);
  for (const std::string& name : names) {
    CommandArgs c;
    c.id = current_directory_id();
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    if (name.size() >= sizeof c.name) return report_failure('c', ERR_CHDIR);
    r = command('c', c);
    if (r < 0) return report_failure('c', r);
  }
  return kExitOk;
}

std::uint32_t CliContext::current_directory_id() {
  if (mac_) {
    const engine::Result<std::uint32_t> id = mac_->working_directory();
    return id ? *id : 0;
  }
  CommandArgs d;
  return command('d', d) < 0 ? 0 : static_cast<std::uint32_t>(d.value1);
}

}  // namespace ferry
