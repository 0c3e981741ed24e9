// The disk services the sector device stands on: the functions of the PC BIOS disk
// interrupt, one virtual call each, addressed by drive number and cylinder/head/sector.
// Back ends: disk images or raw devices from a drive map (image_disk.h), and a scripted
// fake for tests (tests/support/scripted_disk.h).
#pragma once

#include <cstdint>

namespace ferry {

// What a BIOS call hands back: the carry flag (set = failure) and the status byte (AH).
struct BiosResult {
  bool carry = false;
  std::uint8_t status = 0;
  bool ok() const { return !carry; }
};

inline constexpr std::uint8_t kBiosStatusOk = 0x00;
inline constexpr std::uint8_t kBiosStatusBadCommand = 0x01;
inline constexpr std::uint8_t kBiosStatusSectorNotFound = 0x04;
inline constexpr std::uint8_t kBiosStatusWriteProtected = 0x03;
inline constexpr std::uint8_t kBiosStatusMediaChanged = 0x06;
inline constexpr std::uint8_t kBiosStatusTimeout = 0x80;  // no medium / drive not ready
inline constexpr std::uint8_t kBiosStatusReadError = 0x10;

// A position as the BIOS takes it. sector counts from 1.
struct ChsAddress {
  std::uint32_t cylinder = 0;
  std::uint16_t head = 0;
  std::uint16_t sector = 1;
};

// Answer of "get drive parameters": BL, CL & 0x3F, DH, and the highest cylinder.
struct BiosDriveParams {
  std::uint8_t drive_type = 0;       // low 4 bits meaningful; 4 = 1.44 MB diskette drive
  std::uint8_t sectors_per_track = 0;
  std::uint8_t max_head = 0;         // heads - 1
  std::uint32_t max_cylinder = 0;
};

// The diskette parameter table that "set media type" points the vector at; the format
// operation copies it, changes the format gap and fill byte, and restores the vector after.
struct DisketteParamTable {
  std::uint8_t bytes[11] = {};
};
inline constexpr int kDptFormatGap = 7;
inline constexpr int kDptFillByte = 8;

// A 4-byte address field of format track: cylinder, head, sector, size code (2 = 512).
struct AddressField {
  std::uint8_t cylinder = 0, head = 0, sector = 0, size_code = 2;
};

class DiskServices {
 public:
  virtual ~DiskServices() = default;
  virtual BiosResult reset(std::uint16_t drive) = 0;                              // 00h
  virtual BiosResult read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                          std::uint8_t* buffer) = 0;                              // 02h
  virtual BiosResult write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                           const std::uint8_t* buffer) = 0;                       // 03h
  virtual BiosResult verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) = 0;  // 04h
  virtual BiosResult format_track(std::uint16_t drive, std::uint32_t cylinder, std::uint16_t head,
                                  std::uint8_t sectors, const AddressField* fields) = 0;  // 05h
  virtual BiosResult get_params(std::uint16_t drive, BiosDriveParams& out) = 0;   // 08h
  virtual BiosResult media_change(std::uint16_t drive) = 0;                        // 16h
  virtual BiosResult set_media(std::uint16_t drive, std::uint32_t max_cylinder,
                               std::uint8_t sectors_per_track,
                               DisketteParamTable** table) = 0;                    // 18h
  // Interrupt vector 1Eh, the diskette parameter table in use.
  virtual DisketteParamTable* parameter_vector() = 0;
  virtual void set_parameter_vector(DisketteParamTable* table) = 0;
  // The sectors the medium in `drive` holds, where the back end knows it exactly (an
  // image's length, a device's size); 0 when it cannot tell or there is no medium.
  virtual std::uint32_t medium_sectors(std::uint16_t /*drive*/) { return 0; }
  // The most sectors one read or write of hard-disk drive `drive` may move; 0 for the
  // 128 of a BIOS call. A back end without that limit (a file) takes longer runs.
  virtual std::uint32_t longest_run(std::uint16_t /*drive*/) { return 0; }
  // Brackets writes that belong together (one write-back of a volume's changed blocks,
  // the data of one fork), on: true before the first, false after the last. Brackets may
  // nest: the group ends with the outermost. A back end that looks at its medium before
  // every write may look before the first write of the group only.
  virtual void writes_together(bool /*on*/) {}
  // Whether the medium in `drive` refuses writes, where the back end knows without a
  // write (an image file opened for reading only): 1 it refuses them, 0 it takes them,
  // -1 only a write can tell.
  virtual int write_protection(std::uint16_t /*drive*/) { return -1; }
};

// The writes made during its life as one group of `disk` (writes_together), for a run
// of writes within one command; null writes alone.
class WriteGroup {
 public:
  explicit WriteGroup(DiskServices* disk) : disk_(disk) {
    if (disk_ != nullptr) disk_->writes_together(true);
  }
  ~WriteGroup() {
    if (disk_ != nullptr) disk_->writes_together(false);
  }
  WriteGroup(const WriteGroup&) = delete;
  WriteGroup& operator=(const WriteGroup&) = delete;

 private:
  DiskServices* disk_;
};

}  // namespace ferry
