// Disk services over bytes held in memory, for the fuzz target: one drive whose medium
// is `sectors` sectors long, of which the given bytes are the beginning and the rest
// reads as zeros. 18 sectors per track and 2 heads, as the image back end.
#pragma once

#include <cstdint>
#include <vector>

#include "volume/disk_services.h"

namespace ferry {

class MemoryDisk : public DiskServices {
 public:
  MemoryDisk(std::uint16_t drive, const std::uint8_t* data, std::size_t size, std::uint32_t sectors,
             bool write_protected);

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

 private:
  // The first sector of a transfer, or false when it does not lie on the medium.
  bool locate(std::uint16_t drive, ChsAddress at, std::uint32_t count, std::uint64_t& first) const;

  std::uint16_t drive_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t sectors_;
  bool write_protected_;
  DisketteParamTable table_;
  DisketteParamTable* vector_ = &table_;
};

}  // namespace ferry
