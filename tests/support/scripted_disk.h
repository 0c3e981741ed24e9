// A scriptable fake of the disk services: an in-memory medium per drive, a record of
// every call, and faults on cue.
//
//   ScriptedDisk disk;
//   disk.insert(0, image_bytes);          // drive A: holds these bytes
//   vs.disk = &disk;
//   ... run the code under test ...
//   EXPECT_EQ(disk.calls(DiskService::read).size(), 2u);
//   disk.fail_sector(0, 2, 3);           // the next 3 transfers touching sector 2 fail
//   disk.fail_call(DiskService::write, 1);  // the next write call fails
//
// Every drive has 18 sectors per track and 2 heads unless set_geometry says otherwise
// (the same as the image back end), drive type 4 below 0x80 and 0 from 0x80 up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "volume/disk_services.h"

namespace ferry {

enum class DiskService { reset, read, write, verify, format_track, get_params, media_change, set_media };

const char* service_name(DiskService s);

// One call as the fake received it. `sector` is the absolute sector of `at` under the
// drive's geometry (0 for calls without an address).
struct DiskCall {
  DiskService service = DiskService::reset;
  std::uint16_t drive = 0;
  ChsAddress at;
  std::uint32_t count = 0;
  std::uint32_t sector = 0;
  BiosResult result;
  // The group of writes (writes_together) the call came in: the outermost brackets
  // counted from 1, 0 outside any.
  int group = 0;
};

// What the change line answers.
enum class ChangeLine { unchanged, changed, not_ready };

class ScriptedDisk : public DiskServices {
 public:
  struct Geometry {
    std::uint8_t drive_type = 4;
    std::uint16_t sectors_per_track = 18;
    std::uint16_t heads = 2;
  };

  ScriptedDisk();

  // Puts a medium into `drive` holding `bytes` (padded with zeros to whole sectors), or
  // `sectors` zeroed sectors. Inserting into a drive that held a medium before raises the
  // change line once.
  void insert(std::uint16_t drive, std::vector<std::uint8_t> bytes);
  void insert_blank(std::uint16_t drive, std::uint32_t sectors);
  // Takes the medium out: the drive stays, reads answer "not ready" (0x80).
  void eject(std::uint16_t drive);
  // Adds an empty drive (get_params answers; no medium).
  void add_drive(std::uint16_t drive);
  bool has_medium(std::uint16_t drive) const;

  void set_write_protected(std::uint16_t drive, bool on);
  void set_geometry(std::uint16_t drive, Geometry g);
  // A drive whose parameter query reports a 2.88 MB drive (type 6, 36 sectors).
  void set_params_answer(std::uint16_t drive, BiosDriveParams p);

  // The medium's bytes, for setting up and for checking what was written.
  std::vector<std::uint8_t>& bytes(std::uint16_t drive);
  std::span<std::uint8_t> sector(std::uint16_t drive, std::uint32_t n);
  std::uint32_t sector_count(std::uint16_t drive) const;
  std::uint32_t medium_sectors(std::uint16_t drive) override { return sector_count(drive); }

  // The calls so far, all or of one service; clear_calls starts the record afresh.
  const std::vector<DiskCall>& calls() const { return calls_; }
  std::vector<DiskCall> calls(DiskService s) const;
  std::size_t count(DiskService s) const;
  void clear_calls() { calls_.clear(); }
  std::string describe_calls() const;  // one line per call, for failure messages
  // Called with every write that reaches the bytes: drive, first sector, count, data.
  std::function<void(std::uint16_t, std::uint32_t, std::uint32_t, const std::uint8_t*)> on_write;

  // The k-th next call of service s (1 = the next one) fails with `status`; `times`
  // consecutive calls from there fail.
  void fail_call(DiskService s, int k, int times = 1, std::uint8_t status = kBiosStatusReadError);
  // Reads (and/or writes) touching absolute sector n of `drive` fail `times` times
  // (-1: always) with `status`, transferring nothing.
  enum class Access { read, write, both };
  void fail_sector(std::uint16_t drive, std::uint32_t n, int times = -1,
                   Access which = Access::read, std::uint8_t status = kBiosStatusReadError);
  void clear_faults();
  // The next answers of the change line of `drive`, before its own medium tracking.
  void script_change_line(std::uint16_t drive, std::initializer_list<ChangeLine> answers);

  BiosResult reset(std::uint16_t drive) override;
  BiosResult read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                  std::uint8_t* buffer) override;
  BiosResult write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                   const std::uint8_t* buffer) override;
  BiosResult verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) override;
  BiosResult format_track(std::uint16_t drive, std::uint32_t cylinder, std::uint16_t head,
                          std::uint8_t sectors, const AddressField* fields) override;
  BiosResult get_params(std::uint16_t drive, BiosDriveParams& out) override;
  BiosResult media_change(std::uint16_t drive) override;
  BiosResult set_media(std::uint16_t drive, std::uint32_t max_cylinder,
                       std::uint8_t sectors_per_track, DisketteParamTable** table) override;
  DisketteParamTable* parameter_vector() override { return vector_; }
  void set_parameter_vector(DisketteParamTable* table) override { vector_ = table; }
  // Brackets nest; the calls within the outermost carry its number (DiskCall::group).
  void writes_together(bool on) override;
  // The longest run of a hard-disk drive the fake says it takes (0: the BIOS's).
  void set_longest_run(std::uint32_t sectors) { longest_run_ = sectors; }
  std::uint32_t longest_run(std::uint16_t /*drive*/) override { return longest_run_; }

  // The table set_media hands out.
  DisketteParamTable media_table;
  // Tracks formatted so far, as (cylinder, head) in call order.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> formatted_tracks;

 private:
  struct Drive {
    Geometry geometry;
    bool present = false;
    bool ever_present = false;
    bool write_protected = false;
    bool change_pending = false;
    bool has_params_answer = false;
    BiosDriveParams params_answer;
    std::vector<std::uint8_t> bytes;
    std::deque<ChangeLine> change_script;
  };
  struct CallFault {
    DiskService service;
    int skip;    // calls of the service to let pass first
    int times;   // calls to fail from there
    std::uint8_t status;
  };
  struct SectorFault {
    std::uint16_t drive;
    std::uint32_t sector;
    int times;
    Access which;
    std::uint8_t status;
  };

  Drive& drive_at(std::uint16_t drive);
  BiosResult record(DiskService s, std::uint16_t drive, ChsAddress at, std::uint32_t count,
                    std::uint32_t sector, BiosResult r);
  bool call_fault(DiskService s, std::uint8_t& status);
  bool sector_fault(std::uint16_t drive, std::uint32_t first, std::uint32_t count, bool reading,
                    std::uint8_t& status);
  // The absolute sector of `at`, or false when it is not a valid address on the medium.
  bool locate(const Drive& d, ChsAddress at, std::uint32_t count, std::uint32_t& sector) const;
  std::uint32_t sector_number(const Drive& d, ChsAddress at) const;

  std::map<std::uint16_t, Drive> drives_;
  std::vector<DiskCall> calls_;
  std::vector<CallFault> call_faults_;
  std::vector<SectorFault> sector_faults_;
  DisketteParamTable* vector_ = nullptr;
  DisketteParamTable initial_vector_;
  std::uint32_t longest_run_ = 0;
  int group_depth_ = 0;
  int groups_ = 0;  // outermost brackets opened so far
};

}  // namespace ferry
