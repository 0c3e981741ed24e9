// Facts of the HFS on-disk format that more than one layer uses: sizes, fixed IDs,
// master directory block offsets, catalog record layouts, node descriptor fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kNodeSize = 512;          // a B-tree node is one sector
inline constexpr std::uint32_t kMasterBlockSector = 2; // volume-relative
inline constexpr std::uint16_t kSignatureHfs = 0x4244;  // "BD"
inline constexpr std::uint16_t kSignatureMfs = 0xD2D7;
inline constexpr std::uint32_t kMacEpochOffset = 2082844800u;  // 1904-01-01 to 1970-01-01 in seconds

// Catalog node IDs with a fixed meaning.
inline constexpr std::uint32_t kRootParentId = 1;
inline constexpr std::uint32_t kRootDirId = 2;
inline constexpr std::uint32_t kExtentsFileId = 3;
inline constexpr std::uint32_t kCatalogFileId = 4;
inline constexpr std::uint32_t kFirstUserId = 16;

// Tree codes: what a cached block is.
inline constexpr int kTreeExtents = 0;
inline constexpr int kTreeCatalog = 1;
inline constexpr int kTreeBitmap = 2;

// Master directory block field offsets.
namespace mdb {
inline constexpr std::size_t kSignature = 0x00;
inline constexpr std::size_t kCreateDate = 0x02;
inline constexpr std::size_t kModifyDate = 0x06;
inline constexpr std::size_t kAttributes = 0x0A;
inline constexpr std::size_t kRootFileCount = 0x0C;
inline constexpr std::size_t kBitmapStart = 0x0E;
inline constexpr std::size_t kAllocPtr = 0x10;
inline constexpr std::size_t kTotalBlocks = 0x12;
inline constexpr std::size_t kBlockSize = 0x14;
inline constexpr std::size_t kClumpSize = 0x18;
inline constexpr std::size_t kFirstBlockSector = 0x1C;
inline constexpr std::size_t kNextId = 0x1E;
inline constexpr std::size_t kFreeBlocks = 0x22;
inline constexpr std::size_t kVolumeName = 0x24;  // 28 bytes, length-prefixed, at most 27
inline constexpr std::size_t kBackupDate = 0x40;
inline constexpr std::size_t kWriteCount = 0x46;
inline constexpr std::size_t kExtentsClump = 0x4A;
inline constexpr std::size_t kCatalogClump = 0x4E;
inline constexpr std::size_t kRootDirCount = 0x52;
inline constexpr std::size_t kFileCount = 0x54;
inline constexpr std::size_t kDirCount = 0x58;
inline constexpr std::size_t kFinderInfo = 0x5C;  // 32 bytes
inline constexpr std::size_t kExtentsSize = 0x82;
inline constexpr std::size_t kExtentsExtents = 0x86;  // 12 bytes
inline constexpr std::size_t kCatalogSize = 0x92;
inline constexpr std::size_t kCatalogExtents = 0x96;  // 12 bytes
inline constexpr std::size_t kVolumeNameMax = 27;
}  // namespace mdb

inline constexpr std::size_t kExtentDescriptorSize = 4;
inline constexpr std::size_t kExtentRecordSize = 12;  // three descriptors
// The fork type byte of an extents key (not a copy's ForkSelector).
inline constexpr std::uint8_t kForkData = 0x00;
inline constexpr std::uint8_t kForkResource = 0xFF;

// Catalog record types (first data byte) and data sizes.
inline constexpr std::uint8_t kRecDirectory = 1;
inline constexpr std::uint8_t kRecFile = 2;
inline constexpr std::uint8_t kRecDirThread = 3;
inline constexpr std::uint8_t kRecFileThread = 4;
inline constexpr std::size_t kDirRecordSize = 70;
inline constexpr std::size_t kFileRecordSize = 102;
inline constexpr std::size_t kThreadRecordSize = 46;
// The data size of a catalog record of type `type`; 0 for a type the catalog does not have.
constexpr std::size_t catalog_record_size(std::uint8_t type) {
  switch (type) {
    case kRecDirectory: return kDirRecordSize;
    case kRecFile: return kFileRecordSize;
    case kRecDirThread:
    case kRecFileThread: return kThreadRecordSize;
    default: return 0;
  }
}
inline constexpr std::size_t kMaxNameLength = 31;
inline constexpr std::size_t kCatalogKeyBuffer = 38;   // key length byte + 37
inline constexpr std::size_t kRecordBuffer = 102;

// Directory record offsets.
namespace dirrec {
inline constexpr std::size_t kFlags = 2;
inline constexpr std::size_t kValence = 4;
inline constexpr std::size_t kDirId = 6;
inline constexpr std::size_t kCreateDate = 10;
inline constexpr std::size_t kModifyDate = 14;
inline constexpr std::size_t kBackupDate = 18;
inline constexpr std::size_t kFinderInfo = 22;
}  // namespace dirrec

// File record offsets.
namespace filerec {
inline constexpr std::size_t kFlags = 2;
inline constexpr std::size_t kFileTypeByte = 3;
inline constexpr std::size_t kFinderInfo = 4;  // type 4, creator 4, flags 2, location 4, folder 2
inline constexpr std::size_t kType = 4;
inline constexpr std::size_t kCreator = 8;
inline constexpr std::size_t kFinderFlags = 12;
inline constexpr std::size_t kFileId = 20;
inline constexpr std::size_t kDataStartBlock = 24;
inline constexpr std::size_t kDataLogical = 26;
inline constexpr std::size_t kDataPhysical = 30;
inline constexpr std::size_t kRsrcStartBlock = 34;
inline constexpr std::size_t kRsrcLogical = 36;
inline constexpr std::size_t kRsrcPhysical = 40;
inline constexpr std::size_t kCreateDate = 44;
inline constexpr std::size_t kModifyDate = 48;
inline constexpr std::size_t kBackupDate = 52;
inline constexpr std::size_t kExtFinderInfo = 56;
inline constexpr std::size_t kClumpSize = 72;
inline constexpr std::size_t kDataExtents = 74;
inline constexpr std::size_t kRsrcExtents = 86;
}  // namespace filerec

// Thread record offsets.
namespace threadrec {
inline constexpr std::size_t kParentId = 10;
inline constexpr std::size_t kName = 14;
}  // namespace threadrec

// Finder flags of a file's (or a directory's) Finder information.
inline constexpr std::uint16_t kFinderFlagAlias = 0x8000;
inline constexpr std::uint16_t kFinderFlagInvisible = 0x4000;
inline constexpr std::uint16_t kFinderFlagBundle = 0x2000;
inline constexpr std::uint16_t kFinderFlagSystem = 0x1000;
inline constexpr std::uint16_t kFinderFlagStationery = 0x0800;
inline constexpr std::uint16_t kFinderFlagCustomIcon = 0x0400;
inline constexpr std::uint16_t kFinderFlagInited = 0x0100;  // placed by the Finder
inline constexpr std::uint16_t kFinderFlagOnDesk = 0x0001;

// Node descriptor and header record.
namespace node {
inline constexpr std::size_t kForwardLink = 0;
inline constexpr std::size_t kBackwardLink = 4;
inline constexpr std::size_t kKind = 8;
inline constexpr std::size_t kHeight = 9;
inline constexpr std::size_t kRecordCount = 10;
inline constexpr std::size_t kDescriptorSize = 14;
inline constexpr std::uint8_t kKindIndex = 0x00;
inline constexpr std::uint8_t kKindLeaf = 0xFF;
inline constexpr std::uint8_t kKindHeader = 0x01;
inline constexpr std::uint8_t kKindMap = 0x02;
}  // namespace node

namespace header {
inline constexpr std::size_t kDepth = 14;
inline constexpr std::size_t kRoot = 16;
inline constexpr std::size_t kLeafRecords = 20;
inline constexpr std::size_t kFirstLeaf = 24;
inline constexpr std::size_t kLastLeaf = 28;
inline constexpr std::size_t kNodeSize = 32;
inline constexpr std::size_t kMaxKeyLength = 34;
inline constexpr std::size_t kTotalNodes = 36;
inline constexpr std::size_t kFreeNodes = 40;
}  // namespace header

inline constexpr std::size_t kCatalogIndexRecordSize = 42;  // key length 37, child at 38
inline constexpr std::uint8_t kCatalogIndexKeyLength = 0x25;
inline constexpr std::size_t kExtentsKeySize = 8;            // key length 7
inline constexpr std::size_t kExtentsLeafRecordSize = 20;
inline constexpr std::size_t kExtentsIndexRecordSize = 12;

// Apple partition map.
namespace apm {
inline constexpr std::uint16_t kSignatureMap = 0x504D;     // "PM"
inline constexpr std::uint16_t kSignatureOldMap = 0x5453;  // "TS"
inline constexpr std::uint16_t kSignatureDriver = 0x4552;  // "ER"
inline constexpr std::size_t kMapEntries = 4;
inline constexpr std::size_t kStart = 8;
inline constexpr std::size_t kSize = 12;
inline constexpr std::size_t kName = 16;
inline constexpr std::size_t kType = 48;
inline constexpr std::size_t kFieldLength = 32;
}  // namespace apm

}  // namespace ferry
