// The scripted fake of the disk services: memory media, a call record, faults on cue.
#include "support/scripted_disk.h"

#include <algorithm>
#include <sstream>

namespace ferry {

namespace {

// Answers disk service calls from byte vectors kept per drive, so no hardware is involved. A
// service turns away an unknown drive first, then applies as many of these checks as fit it, in
// order: a scripted call fault, the medium's presence, write protection, the address, a scripted
// sector fault. Every outcome, failures included, passes through record, so the call list shows
// what was asked as well as what worked. Tests and services share the one drive map, and fault
// counters are used up by the calls that meet them.
constexpr std::size_t kSector = 512;
constexpr std::uint32_t kDisketteSectors = 2880;
constexpr std::uint16_t kFirstHardDisk = 0x80;
constexpr std::uint8_t kDefaultTable[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                            0xFF, 0x6C, 0xF6, 0x0F, 0x08};

BiosResult fail(std::uint8_t status) { return BiosResult{true, status}; }
BiosResult success() { return BiosResult{false, kBiosStatusOk}; }

}  // namespace

const char* service_name(DiskService s) {
  switch (s) {
    case DiskService::reset: return "reset";
    case DiskService::read: return "read";
    case DiskService::write: return "write";
    case DiskService::verify: return "verify";
    case DiskService::format_track: return "format_track";
    case DiskService::get_params: return "get_params";
    case DiskService::media_change: return "media_change";
    case DiskService::set_media: return "set_media";
  }
  // Having no default label lets the compiler warn when a new service has no name; this line
  // serves values outside the enumerators.
  return "?";
}

ScriptedDisk::ScriptedDisk() {
  // Both tables start equal but stay separate objects: set_media hands out media_table, while
  // vector_ points at initial_vector_ until set_parameter_vector changes it.
  for (int i = 0; i < 11; ++i) media_table.bytes[i] = initial_vector_.bytes[i] = kDefaultTable[i];
  vector_ = &initial_vector_;
}

// Creates the drive on first use, so every setup call also adds its drive. The services must
// therefore look in drives_ first, or asking about an unknown drive would bring it into being.
ScriptedDisk::Drive& ScriptedDisk::drive_at(std::uint16_t drive) {
  auto it = drives_.find(drive);
  if (it != drives_.end()) return it->second;
  Drive& d = drives_[drive];
  d.geometry.drive_type = drive < kFirstHardDisk ? 4 : 0;
  return d;
}

// --- setting up ---------------------------------------------------------------------

void ScriptedDisk::insert(std::uint16_t drive, std::vector<std::uint8_t> bytes) {
  Drive& d = drive_at(drive);
  // Rounds up to whole sectors: 700 bytes become (1 + 1) * 512 = 1024. An exact multiple,
  // including an empty vector, is left alone.
  if (bytes.size() % kSector != 0) bytes.resize((bytes.size() / kSector + 1) * kSector, 0);
  // Must come before ever_present is set below, or the first medium of a drive would already count
  // as a change.
  if (d.ever_present) d.change_pending = true;
  d.bytes = std::move(bytes);
  d.present = true;
  d.ever_present = true;
}

void ScriptedDisk::insert_blank(std::uint16_t drive, std::uint32_t sectors) {
  // Widened before multiplying: in 32 bits, 8388608 sectors times 512 would wrap to 0.
  insert(drive, std::vector<std::uint8_t>(std::size_t{sectors} * kSector, 0));
}

// The bytes are kept, so bytes and sector can still show what was written before the eject; only
// the present flag stops the services.
void ScriptedDisk::eject(std::uint16_t drive) {
  Drive& d = drive_at(drive);
  if (d.present) d.change_pending = true;
  d.present = false;
}

void ScriptedDisk::add_drive(std::uint16_t drive) { drive_at(drive); }

bool ScriptedDisk::has_medium(std::uint16_t drive) const {
  // Uses find rather than drive_at, so that asking does not create the drive.
  auto it = drives_.find(drive);
  return it != drives_.end() && it->second.present;
}

void ScriptedDisk::set_write_protected(std::uint16_t drive, bool on) {
  drive_at(drive).write_protected = on;
}

void ScriptedDisk::set_geometry(std::uint16_t drive, Geometry g) { drive_at(drive).geometry = g; }

// Replaces only what get_params reports. Transfers and formatting go on using the drive's
// geometry, so the two may differ on purpose.
void ScriptedDisk::set_params_answer(std::uint16_t drive, BiosDriveParams p) {
  Drive& d = drive_at(drive);
  d.has_params_answer = true;
  d.params_answer = p;
}

std::vector<std::uint8_t>& ScriptedDisk::bytes(std::uint16_t drive) { return drive_at(drive).bytes; }

std::span<std::uint8_t> ScriptedDisk::sector(std::uint16_t drive, std::uint32_t n) {
  std::vector<std::uint8_t>& b = drive_at(drive).bytes;
  // On a medium of 1024 bytes, n = 1 ends exactly at 1024 and is accepted, while n = 2 gives an
  // empty span. The span points into the vector, so an insert, or a format_track that grows the
  // medium, invalidates it.
  if ((std::size_t{n} + 1) * kSector > b.size()) return {};
  return std::span<std::uint8_t>(b.data() + std::size_t{n} * kSector, kSector);
}

std::uint32_t ScriptedDisk::sector_count(std::uint16_t drive) const {
  auto it = drives_.find(drive);
  if (it == drives_.end() || !it->second.present) return 0;
  return static_cast<std::uint32_t>(it->second.bytes.size() / kSector);
}

// --- the record and the faults ------------------------------------------------------

std::vector<DiskCall> ScriptedDisk::calls(DiskService s) const {
  std::vector<DiskCall> out;
  for (const DiskCall& c : calls_)
    if (c.service == s) out.push_back(c);
  return out;
}

std::size_t ScriptedDisk::count(DiskService s) const {
  std::size_t n = 0;
  for (const DiskCall& c : calls_) n += c.service == s;
  return n;
}

std::string ScriptedDisk::describe_calls() const {
  std::ostringstream out;
  for (const DiskCall& c : calls_) {
    out << service_name(c.service) << " drive " << std::hex << c.drive << std::dec << " chs "
        << c.at.cylinder << "/" << c.at.head << "/" << c.at.sector << " sector " << c.sector
        << " count " << c.count << (c.result.carry ? " failed" : " ok") << "\n";
  }
  return out.str();
}

void ScriptedDisk::fail_call(DiskService s, int k, int times, std::uint8_t status) {
  // Stores the calls to let pass: k = 1 gives 0 and k = 3 gives 2, and a k below 1 counts as 1. A
  // negative times never runs out, because call_fault only lowers positive counts.
  call_faults_.push_back(CallFault{s, k > 1 ? k - 1 : 0, times, status});
}

void ScriptedDisk::fail_sector(std::uint16_t drive, std::uint32_t n, int times, Access which,
                               std::uint8_t status) {
  sector_faults_.push_back(SectorFault{drive, n, times, which, status});
}

void ScriptedDisk::clear_faults() {
  call_faults_.clear();
  sector_faults_.clear();
  // Scripted change-line answers go too, but a pending media change and write protection are state
  // of the drive and remain.
  for (auto& [n, d] : drives_) d.change_script.clear();
}

void ScriptedDisk::script_change_line(std::uint16_t drive, std::initializer_list<ChangeLine> answers) {
  Drive& d = drive_at(drive);
  for (ChangeLine a : answers) d.change_script.push_back(a);
}

BiosResult ScriptedDisk::record(DiskService s, std::uint16_t drive, ChsAddress at,
                                std::uint32_t count, std::uint32_t sector, BiosResult r) {
  // Each call keeps the group number current at that moment, so later brackets do not alter
  // earlier entries.
  calls_.push_back(DiskCall{s, drive, at, count, sector, r, group_depth_ > 0 ? groups_ : 0});
  return r;
}

void ScriptedDisk::writes_together(bool on) {
  // Only the step from depth 0 opens a new group: on, on, off, off, on gives group 1 for the
  // nested pair and group 2 for the last. An off without a matching on is ignored.
  if (on && group_depth_++ == 0) ++groups_;
  if (!on && group_depth_ > 0) --group_depth_;
}

// Looks at every fault instead of stopping at the first hit, so that each one counts this call.
// With faults on the 1st and 3rd read, the first read fails and also lowers the other's skip from
// 2 to 1; stopping early would move that failure to the 4th read. If several hit at once, all are
// used up and the earliest scripted gives the status.
bool ScriptedDisk::call_fault(DiskService s, std::uint8_t& status) {
  bool failed = false;
  for (CallFault& f : call_faults_) {
    if (f.service != s || f.times == 0) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    if (!failed) status = f.status;
    failed = true;
  }
  return failed;
}

bool ScriptedDisk::sector_fault(std::uint16_t drive, std::uint32_t first, std::uint32_t count,
                                bool reading, std::uint8_t& status) {
  for (SectorFault& f : sector_faults_) {
    // Tests sector < first before subtracting, since the unsigned difference would wrap. For first
    // 10 and count 3, sector 12 gives 2 and hits, and 13 gives 3 and misses.
    if (f.drive != drive || f.times == 0 || f.sector < first || f.sector - first >= count) continue;
    if (f.which == Access::read && !reading) continue;
    if (f.which == Access::write && reading) continue;
    if (f.times > 0) --f.times;
    status = f.status;
    // Stops at the first match, so a second fault on the same sectors keeps its count for a later
    // transfer.
    return true;
  }
  return false;
}

// With 18 sectors and 2 heads, cylinder 1, head 0, sector 5 gives (1 * 2 + 0) * 18 + 5 - 1 = 40.
// It does not check the address against the geometry, which lets the services record a number even
// for calls they refuse.
std::uint32_t ScriptedDisk::sector_number(const Drive& d, ChsAddress at) const {
  std::uint64_t spt = d.geometry.sectors_per_track, heads = d.geometry.heads;
  if (at.sector < 1) return 0;
  std::uint64_t n = (std::uint64_t{at.cylinder} * heads + at.head) * spt + at.sector - 1;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

bool ScriptedDisk::locate(const Drive& d, ChsAddress at, std::uint32_t count,
                          std::uint32_t& sector) const {
  if (at.sector < 1 || at.sector > d.geometry.sectors_per_track || at.head >= d.geometry.heads)
    return false;
  sector = sector_number(d, at);
  // Only the start is held to the geometry, so a run may cross tracks but not the end: on 2880
  // sectors, sector 2879 with count 1 passes and with count 2 fails.
  return count > 0 && std::uint64_t{sector} + count <= d.bytes.size() / kSector;
}

// --- the services -------------------------------------------------------------------

BiosResult ScriptedDisk::reset(std::uint16_t drive) {
  std::uint8_t status = 0;
  BiosResult r = success();
  // An unknown drive is refused before call_fault is asked, here and in the other services, so it
  // uses up no scripted fault. A missing medium does not make a reset fail.
  if (drives_.count(drive) == 0) r = fail(kBiosStatusBadCommand);
  else if (call_fault(DiskService::reset, status)) r = fail(status);
  return record(DiskService::reset, drive, {}, 0, 0, r);
}

BiosResult ScriptedDisk::read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                              std::uint8_t* buffer) {
  if (drives_.count(drive) == 0)
    return record(DiskService::read, drive, at, count, 0, fail(kBiosStatusBadCommand));
  Drive& d = drive_at(drive);
  std::uint32_t first = sector_number(d, at);
  std::uint8_t status = 0;
  BiosResult r = success();
  // The order decides which faults are used up: a call fault counts even with no medium in the
  // drive, while a sector fault counts only for a transfer that would otherwise succeed. Any
  // failure leaves the buffer untouched.
  if (call_fault(DiskService::read, status)) r = fail(status);
  else if (!d.present) r = fail(kBiosStatusTimeout);
  else if (!locate(d, at, count, first) || buffer == nullptr) r = fail(kBiosStatusSectorNotFound);
  else if (sector_fault(drive, first, count, true, status)) r = fail(status);
  else std::copy_n(d.bytes.data() + std::size_t{first} * kSector, std::size_t{count} * kSector, buffer);
  return record(DiskService::read, drive, at, count, first, r);
}

BiosResult ScriptedDisk::write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                               const std::uint8_t* buffer) {
  if (drives_.count(drive) == 0)
    return record(DiskService::write, drive, at, count, 0, fail(kBiosStatusBadCommand));
  Drive& d = drive_at(drive);
  std::uint32_t first = sector_number(d, at);
  std::uint8_t status = 0;
  BiosResult r = success();
  // Write protection is tested before the address, so a protected medium gives that status even
  // for a sector it does not have.
  if (call_fault(DiskService::write, status)) r = fail(status);
  else if (!d.present) r = fail(kBiosStatusTimeout);
  else if (d.write_protected) r = fail(kBiosStatusWriteProtected);
  else if (!locate(d, at, count, first) || buffer == nullptr) r = fail(kBiosStatusSectorNotFound);
  else if (sector_fault(drive, first, count, false, status)) r = fail(status);
  else std::copy_n(buffer, std::size_t{count} * kSector, d.bytes.data() + std::size_t{first} * kSector);
  // Runs after the bytes have changed but before the call is recorded, so a hook that looks at
  // calls does not yet find this write.
  if (r.ok() && on_write) on_write(drive, first, count, buffer);
  return record(DiskService::write, drive, at, count, first, r);
}

BiosResult ScriptedDisk::verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) {
  if (drives_.count(drive) == 0)
    return record(DiskService::verify, drive, at, count, 0, fail(kBiosStatusBadCommand));
  Drive& d = drive_at(drive);
  std::uint32_t first = sector_number(d, at);
  std::uint8_t status = 0;
  BiosResult r = success();
  // Verify counts as reading for sector faults: those scripted for reads or for both hit it and
  // are used up by it, those for writes are not.
  if (call_fault(DiskService::verify, status)) r = fail(status);
  else if (!d.present) r = fail(kBiosStatusTimeout);
  else if (!locate(d, at, count, first)) r = fail(kBiosStatusSectorNotFound);
  else if (sector_fault(drive, first, count, true, status)) r = fail(status);
  return record(DiskService::verify, drive, at, count, first, r);
}

BiosResult ScriptedDisk::format_track(std::uint16_t drive, std::uint32_t cylinder,
                                      std::uint16_t head, std::uint8_t sectors,
                                      const AddressField* fields) {
  ChsAddress at{cylinder, head, 1};
  if (drives_.count(drive) == 0 || drive >= kFirstHardDisk)
    return record(DiskService::format_track, drive, at, sectors, 0, fail(kBiosStatusBadCommand));
  Drive& d = drive_at(drive);
  std::uint32_t track = sector_number(d, at);
  std::uint8_t status = 0;
  BiosResult r = success();
  // A short medium may grow by formatting up to 2880 sectors, a larger one only up to its present
  // size. With 18 sectors per track, the track at 2862 ends at 2880 and still fits.
  std::size_t limit = std::max<std::size_t>(d.bytes.size() / kSector, kDisketteSectors);
  if (call_fault(DiskService::format_track, status)) r = fail(status);
  else if (!d.present) r = fail(kBiosStatusTimeout);
  else if (d.write_protected) r = fail(kBiosStatusWriteProtected);
  else if (fields == nullptr || sectors == 0 || sectors > d.geometry.sectors_per_track ||
           head >= d.geometry.heads)
    r = fail(kBiosStatusBadCommand);
  else if (std::size_t{track} + d.geometry.sectors_per_track > limit)
    r = fail(kBiosStatusSectorNotFound);
  if (r.ok()) {
    // Taken from the table the parameter vector points at now, so a table installed through
    // set_parameter_vector takes effect here, while changes to media_table alone do not.
    std::uint8_t fill = vector_ != nullptr ? vector_->bytes[kDptFillByte] : 0xF6;
    std::size_t end = (std::size_t{track} + d.geometry.sectors_per_track) * kSector;
    // Grows by the whole track even if fewer sectors are formatted; those left out read as zeros.
    if (d.bytes.size() < end) d.bytes.resize(end, 0);
    for (std::uint8_t i = 0; i < sectors; ++i) {
      std::uint8_t s = fields[i].sector;
      // The fields may name sectors in any order. A number outside the track is passed over
      // without failing the call, and sectors not named keep their old bytes.
      if (s < 1 || s > d.geometry.sectors_per_track) continue;
      std::fill_n(d.bytes.data() + (std::size_t{track} + s - 1) * kSector, kSector, fill);
    }
    formatted_tracks.emplace_back(cylinder, head);
  }
  return record(DiskService::format_track, drive, at, sectors, track, r);
}

BiosResult ScriptedDisk::get_params(std::uint16_t drive, BiosDriveParams& out) {
  std::uint8_t status = 0;
  BiosResult r = success();
  if (drives_.count(drive) == 0) r = fail(kBiosStatusBadCommand);
  else if (call_fault(DiskService::get_params, status)) r = fail(status);
  if (r.ok()) {
    Drive& d = drive_at(drive);
    if (d.has_params_answer) {
      out = d.params_answer;
    } else {
      std::uint64_t per_cylinder = std::uint64_t{d.geometry.sectors_per_track} * d.geometry.heads;
      std::uint64_t sectors = d.bytes.size() / kSector;
      // Rounds up so that a partly filled cylinder counts: 20480 sectors at 36 per cylinder give
      // 569, reported as max_cylinder 568. A geometry with no sectors or heads gives 1 instead of
      // dividing by zero.
      std::uint64_t cylinders = per_cylinder ? (sectors + per_cylinder - 1) / per_cylinder : 1;
      if (drive < kFirstHardDisk && cylinders < 80) cylinders = 80;
      // A hard disk without bytes would give 0, and the subtraction below would then wrap.
      if (cylinders == 0) cylinders = 1;
      out.drive_type = d.geometry.drive_type;
      out.sectors_per_track = static_cast<std::uint8_t>(d.geometry.sectors_per_track);
      out.max_head = static_cast<std::uint8_t>(d.geometry.heads - 1);
      out.max_cylinder = static_cast<std::uint32_t>(cylinders - 1);
    }
  }
  return record(DiskService::get_params, drive, {}, 0, 0, r);
}

BiosResult ScriptedDisk::media_change(std::uint16_t drive) {
  BiosResult r = success();
  std::uint8_t status = 0;
  if (drives_.count(drive) == 0) return record(DiskService::media_change, drive, {}, 0, 0,
                                               fail(kBiosStatusBadCommand));
  Drive& d = drive_at(drive);
  if (call_fault(DiskService::media_change, status)) {
    r = fail(status);
  } else if (!d.change_script.empty()) {
    ChangeLine a = d.change_script.front();
    d.change_script.pop_front();
    if (a == ChangeLine::changed) r = fail(kBiosStatusMediaChanged);
    if (a == ChangeLine::not_ready) r = fail(kBiosStatusTimeout);
  } else if (!d.present) {
    r = fail(kBiosStatusTimeout);
  } else if (d.change_pending) {
    // Cleared as it is reported, so the next query succeeds unless the medium changes again.
    d.change_pending = false;
    r = fail(kBiosStatusMediaChanged);
  }
  return record(DiskService::media_change, drive, {}, 0, 0, r);
}

BiosResult ScriptedDisk::set_media(std::uint16_t drive, std::uint32_t max_cylinder,
                                   std::uint8_t sectors_per_track, DisketteParamTable** table) {
  // Carries the requested maximum cylinder and sectors per track into the record; they are not
  // compared with the drive's geometry.
  ChsAddress at{max_cylinder, 0, sectors_per_track};
  std::uint8_t status = 0;
  BiosResult r = success();
  if (drives_.count(drive) == 0 || drive >= kFirstHardDisk) r = fail(kBiosStatusBadCommand);
  else if (call_fault(DiskService::set_media, status)) r = fail(status);
  else if (!drive_at(drive).present) r = fail(kBiosStatusTimeout);
  // The caller receives a pointer to the fake's own table, valid as long as the fake lives, and
  // only on success. The parameter vector is not changed.
  if (r.ok() && table != nullptr) *table = &media_table;
  return record(DiskService::set_media, drive, at, 0, 0, r);
}

}  // namespace ferry
