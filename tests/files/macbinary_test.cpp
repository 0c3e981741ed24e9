// MacBinary headers read and written at the documented offsets, refusals of damaged and
// lying headers, and whole Mac files moved as MacBinary against hfsutils' hcopy -m.
#include "files/macbinary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "files/file_info.h"
#include "files/macbinary_transfer.h"
#include "support/test_volume.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

// Exercises the MacBinary codec alone on byte vectors, then the transfer functions on a test
// volume. The codec tests share one path: sample_header() supplies the fields, file_of() builds a
// whole file from them, a test edits bytes, reseal() renews the CRC where the edit has to get past
// it, and read() parses the result. The volume tests go through the fixture's import and export
// helpers and set the engine's results against those of hfsutils, so a mistake made alike in both
// directions still shows. The failure tests record the free blocks before an import and compare
// them afterwards.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The values are picked to expose mix-ups: multi-byte fields have differing bytes, so a swapped
// order shows, and both halves of finder_flags are nonzero because they are stored apart. Neither
// fork length is a multiple of 128, so both forks need padding.
MacBinaryHeader sample_header() {
  MacBinaryHeader h;
  h.name = "Read Me";
  h.type = {'T', 'E', 'X', 'T'};
  h.creator = {'t', 't', 'x', 't'};
  h.finder_flags = 0x2104;
  h.location_v = 0x0102;
  h.location_h = 0xFF03;
  h.folder = 0x0405;
  h.is_protected = true;
  h.data_length = 300;
  h.resource_length = 5;
  h.create_date = 0xA1B2C3D4;
  h.modify_date = 0xB1C2D3E4;
  return h;
}

// A whole MacBinary file of header `h` with forks of the header's lengths.
std::vector<std::uint8_t> file_of(const MacBinaryHeader& h) {
  auto head = macbinary_make_header(h);
  std::vector<std::uint8_t> f(head.begin(), head.end());
  // The resize appends both forks as zero bytes, each rounded up to 128. Tests that care about
  // fork contents copy them over these zeros; the CRC covers header bytes only and stays valid.
  f.resize(macbinary_resource_offset(h) + macbinary_padded(h.resource_length), 0);
  return f;
}

// Stores `v` big-endian, the header's byte order: put32(f, 83, 0x7FFFFFFF) sets bytes 83 to 86 to
// 7F FF FF FF. The four bytes must already exist in `b`, and the CRC is left stale until reseal()
// runs.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The CRC covers bytes 0 to 123 and is stored high byte first at 124, so this must come after the
// last edit in that range. `b` needs at least 126 bytes.
void reseal(std::vector<std::uint8_t>& b) {
  const std::uint16_t crc = macbinary_crc(std::span<const std::uint8_t>(b.data(), 124));
  b[124] = static_cast<std::uint8_t>(crc >> 8);
  b[125] = static_cast<std::uint8_t>(crc);
}

// Passes the vector's own size as the file length, which is what the fork lengths in the header
// are checked against.
MacBinaryError read(const std::vector<std::uint8_t>& f, MacBinaryHeader& out) {
  return macbinary_read_header(f, f.size(), out);
}

TEST(MacBinaryCodec, CrcIsXmodem) {
  // 0x31C3 is the standard check value of CRC-16/XMODEM for these nine digits. That variant starts
  // from zero, which is why empty input gives 0 below.
  EXPECT_EQ(macbinary_crc(bytes("123456789")), 0x31C3);
  EXPECT_EQ(macbinary_crc({}), 0);
}

TEST(MacBinaryCodec, HeaderFieldsLieAtTheirOffsets) {
  const auto b = macbinary_make_header(sample_header());
  struct Field {
    std::size_t at;
    std::vector<std::uint8_t> want;
  };
  // Literal bytes pin the layout independently of the reader; a round trip alone would not notice
  // two fields swapped in both directions. The lengths at 83 are 300 = 0x012C and 5. At 120 come a
  // two-byte secondary header length of zero and two version bytes of 129, the second being the
  // oldest version a reader needs.
  const std::vector<Field> fields = {
      {0, {0, 7, 'R', 'e', 'a', 'd', ' ', 'M', 'e'}},
      {65, bytes("TEXTttxt")},
      {73, {0x21, 0}},                 // Finder flags high byte, then a zero
      {75, {0x01, 0x02, 0xFF, 0x03}},  // vertical, horizontal
      {79, {0x04, 0x05, 0x01, 0}},     // folder, protected, zero
      {83, {0, 0, 0x01, 0x2C, 0, 0, 0, 5}},
      {91, {0xA1, 0xB2, 0xC3, 0xD4, 0xB1, 0xC2, 0xD3, 0xE4}},
      {101, {0x04}},  // Finder flags low byte
      {120, {0, 0, 129, 129}},
  };
  for (const Field& f : fields) {
    for (std::size_t i = 0; i < f.want.size(); ++i)
      EXPECT_EQ(b[f.at + i], f.want[i]) << "offset " << f.at + i;
  }
  const std::uint16_t crc = macbinary_crc(std::span<const std::uint8_t>(b.data(), 124));
  EXPECT_EQ(b[124], crc >> 8);
  EXPECT_EQ(b[125], crc & 0xFF);
}

TEST(MacBinaryCodec, WrittenHeaderReadsBack) {
  const MacBinaryHeader h = sample_header();
  const std::vector<std::uint8_t> f = file_of(h);
  // 300 data bytes pad to 384 and 5 resource bytes to 128, giving 640 with the header.
  EXPECT_EQ(f.size(), 128u + 384 + 128);
  MacBinaryHeader back;
  ASSERT_EQ(read(f, back), MacBinaryError::none);
  EXPECT_EQ(back.version, 2);
  EXPECT_EQ(back.name, h.name);
  EXPECT_EQ(back.type, h.type);
  EXPECT_EQ(back.creator, h.creator);
  EXPECT_EQ(back.finder_flags, h.finder_flags);
  EXPECT_EQ(back.location_v, h.location_v);
  EXPECT_EQ(back.location_h, h.location_h);
  EXPECT_EQ(back.folder, h.folder);
  EXPECT_TRUE(back.is_protected);
  EXPECT_EQ(back.data_length, h.data_length);
  EXPECT_EQ(back.resource_length, h.resource_length);
  EXPECT_EQ(back.create_date, h.create_date);
  EXPECT_EQ(back.modify_date, h.modify_date);
  EXPECT_EQ(macbinary_data_offset(back), 128u);
  EXPECT_EQ(macbinary_resource_offset(back), 512u);
}

TEST(MacBinaryCodec, TheTestWritersFilesRead) {
  // 129 is one byte over a block, so the data fork takes 256 bytes and the resource fork starts at
  // 384.
  const std::vector<std::uint8_t> f =
      macbinary_encode(MacFile{"Both", "APPL", "abcd", pattern_bytes(129), pattern_bytes(1)});
  MacBinaryHeader h;
  ASSERT_EQ(read(f, h), MacBinaryError::none);
  EXPECT_EQ(h.name, "Both");
  EXPECT_EQ(h.data_length, 129u);
  EXPECT_EQ(macbinary_resource_offset(h), 128u + 256);
}

TEST(MacBinaryCodec, MacBinaryOneHasNoCrcAndOnlyTheHighFlagsByte) {
  std::vector<std::uint8_t> f = file_of(sample_header());
  // Clearing this range wipes the version bytes at 122 and 123 and the stored CRC. The CRC is
  // deliberately not resealed: with no version bytes the header has to be accepted as version 1
  // without it.
  for (std::size_t i = 99; i < 128; ++i) f[i] = 0;
  f[101] = 0x55;  // not a field of MacBinary I
  // As a version 2 field this would mean a secondary header of 256 bytes. Together with byte 101
  // it proves that the reader ignores both: the flags come back as 0x2100, not 0x2155, and
  // secondary_length as 0.
  f[120] = 0x01;
  MacBinaryHeader h;
  ASSERT_EQ(read(f, h), MacBinaryError::none);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.finder_flags, 0x2100);
  EXPECT_EQ(h.secondary_length, 0);
  EXPECT_EQ(h.name, "Read Me");
}

TEST(MacBinaryCodec, ASecondaryHeaderIsSkippedInWholeBlocks) {
  MacBinaryHeader h = sample_header();
  std::vector<std::uint8_t> f = file_of(h);
  f[120] = 0;
  // Bytes 120 and 121 now say 10, a length that is not a whole block. It must be rounded up to
  // 128, which moves the data fork from 128 to 256 and the resource fork from 512 to 640.
  f[121] = 10;
  reseal(f);
  // Inserting after the reseal is fine because the CRC does not reach past byte 123. The filler
  // stands where the data fork was, so the forks keep their contents and only shift.
  f.insert(f.begin() + 128, 128, 0xEE);
  MacBinaryHeader back;
  ASSERT_EQ(read(f, back), MacBinaryError::none);
  EXPECT_EQ(macbinary_data_offset(back), 256u);
  EXPECT_EQ(macbinary_resource_offset(back), 256u + 384);
}

TEST(MacBinaryCodec, TheLastForkNeedNotBePadded) {
  MacBinaryHeader h = sample_header();
  std::vector<std::uint8_t> f = file_of(h);
  // The resource fork starts at 512 and needs only its 5 real bytes, so 517 bytes are enough.
  f.resize(512 + 5);
  MacBinaryHeader back;
  EXPECT_EQ(read(f, back), MacBinaryError::none);
  h.resource_length = 0;
  f = file_of(h);
  // With no resource fork the data fork is the last one and may end unpadded at 428, even though
  // the computed resource offset is still 512, beyond the end of the file.
  f.resize(128 + 300);
  EXPECT_EQ(read(f, back), MacBinaryError::none);
}

TEST(MacBinaryCodec, DamagedOrLyingHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    // Set for header edits that a check other than the CRC must catch; without a fresh CRC they
    // could be refused as bad_crc instead. It stays off where the CRC itself is under test or the
    // file is merely cut.
    bool reseal;
    MacBinaryError want;
  };
  // The base file has 640 bytes and needs at least 517. A resource length of 0xFFFFFFFF added to
  // offset 512 would wrap to 511 in 32 bits and seem to fit, so the sum has to be wider. Byte 120
  // set to 0xFF claims a secondary header of 65280 bytes. Byte 90 set to 4 shortens the resource
  // fork from 5 to 4, which still fits, so only the CRC can tell.
  const std::vector<Case> cases = {
      {"shorter than a header", [](auto& f) { f.resize(127); }, false, MacBinaryError::truncated},
      {"resource fork cut short", [](auto& f) { f.resize(512 + 4); }, false,
       MacBinaryError::truncated},
      {"data fork beyond the file", [](auto& f) { put32(f, 83, 0x7FFFFFFF); }, true,
       MacBinaryError::truncated},
      {"resource fork beyond the file", [](auto& f) { put32(f, 87, 0xFFFFFFFF); }, true,
       MacBinaryError::truncated},
      {"secondary header beyond the file", [](auto& f) { f[120] = 0xFF; }, true,
       MacBinaryError::truncated},
      {"forks written without padding", [](auto& f) { f.resize(128 + 300 + 5); }, false,
       MacBinaryError::truncated},
      {"old version byte", [](auto& f) { f[0] = 1; }, true, MacBinaryError::not_macbinary},
      {"byte 74 not zero", [](auto& f) { f[74] = 1; }, true, MacBinaryError::not_macbinary},
      {"byte 82 not zero", [](auto& f) { f[82] = 1; }, true, MacBinaryError::not_macbinary},
      {"empty name", [](auto& f) { f[1] = 0; }, true, MacBinaryError::bad_name},
      {"name of 64 bytes", [](auto& f) { f[1] = 64; }, true, MacBinaryError::bad_name},
      {"NUL in the name", [](auto& f) { f[3] = 0; }, true, MacBinaryError::bad_name},
      {"CRC off by one", [](auto& f) { f[125] ^= 1; }, false, MacBinaryError::bad_crc},
      {"a changed length under the CRC", [](auto& f) { f[90] = 4; }, false,
       MacBinaryError::bad_crc},
      {"needs a later reader", [](auto& f) { f[123] = 130; }, true, MacBinaryError::newer_version},
  };
  for (const Case& c : cases) {
    // A fresh file for each case keeps one case's damage out of the next.
    std::vector<std::uint8_t> f = file_of(sample_header());
    c.damage(f);
    if (c.reseal) reseal(f);
    MacBinaryHeader h;
    EXPECT_EQ(read(f, h), c.want) << c.what;
    EXPECT_FALSE(macbinary_error_text(c.want, "x.bin").empty());
  }
}

// Whole files through the engine, on a volume that hfsutils writes and reads.
class MacBinaryTransfer : public VolumeTest {
 protected:
  // The raw hcopy -m output for a Mac file.
  std::vector<std::uint8_t> hcopy_out(const std::string& mac_name) {
    const std::string out = scratch.file("hcopy-out.bin");
    // Removes the output of an earlier call, so a failed hcopy cannot pass off old bytes as its
    // result.
    std::remove(out.c_str());
    // The leading colon makes this a relative HFS path, in which a slash is an ordinary character;
    // "odd/name" therefore names one file.
    CommandResult r = hfs("hcopy -m " + shell_quote(":" + mac_name) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(out);
  }
  void hcopy_in(const std::vector<std::uint8_t>& file, const std::string& mac_name) {
    const std::string in = scratch.file("hcopy-in.bin");
    // ASSERT macros return from the enclosing function and so need a void one. hcopy_out returns
    // the bytes and has to use EXPECT instead.
    ASSERT_TRUE(write_file(in, file));
    CommandResult r = hfs("hcopy -m " + shell_quote(in) + " " + shell_quote(":" + mac_name));
    ASSERT_TRUE(r.ok()) << r.output;
  }
  std::int16_t export_file(const std::string& name, std::vector<std::uint8_t>& out) {
    out.clear();
    // The data arrives in pieces through the callback, which appends them in order. It always
    // returns true, so failures seen by export tests do not come from the receiving side.
    return macbinary_from_mac(vs, kRootDirId, name.c_str(),
                              [&](const std::uint8_t* p, std::size_t n) {
                                out.insert(out.end(), p, p + n);
                                return true;
                              });
  }
  // Imports `file` as `name`; the source fails for reads at or beyond `fail_at`.
  std::int16_t import_file(const std::vector<std::uint8_t>& file, const std::string& name,
                           std::uint64_t fail_at = UINT64_MAX) {
    MacBinaryHeader h;
    EXPECT_EQ(macbinary_read_header(file, file.size(), h), MacBinaryError::none);
    return macbinary_to_mac(vs, name.c_str(), h,
                            [&](std::uint64_t at, std::uint8_t* p, std::size_t n) -> std::int64_t {
                              // A read fails whole if its end passes `fail_at`, even when it
                              // starts before it. The default of UINT64_MAX leaves this off.
                              if (at + n > fail_at) return -1;
                              if (at >= file.size()) return 0;
                              // A read across the end of the file is shortened and reports the
                              // smaller count; one starting at or past the end gets 0.
                              n = std::min<std::size_t>(n, file.size() - at);
                              std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, p);
                              return static_cast<std::int64_t>(n);
                            });
  }
};

TEST_F(MacBinaryTransfer, OutputIsWhatHcopyWrites) {
  // The sizes cover a missing fork on either side, a fork of exactly one 128-byte block, one of a
  // single byte, and forks of many blocks.
  const std::vector<MacFile> files = {
      {"Both Forks", "APPL", "abcd", pattern_bytes(70000, 1), pattern_bytes(31920, 2)},
      {"no forks", "????", "????", {}, {}},
      {"rsrc only", "rsrc", "RSED", {}, pattern_bytes(128, 3)},
      {"odd/name", "TEXT", "ttxt", pattern_bytes(1, 4), {}},
  };
  for (const MacFile& f : files) {
    // hcopy puts the file on the volume and both exporters then read that same entry, so the
    // byte-for-byte comparison takes in the whole header as well as the forks.
    hcopy_in(macbinary_encode(f), f.name);
    std::vector<std::uint8_t> ours;
    ASSERT_EQ(export_file(f.name, ours), RESULT_OK) << f.name;
    EXPECT_EQ(ours, hcopy_out(f.name)) << f.name;
  }
  std::vector<std::uint8_t> none;
  EXPECT_EQ(export_file("missing", none), ERR_TRANSFER);
}

TEST_F(MacBinaryTransfer, InputKeepsForksFinderInformationAndDates) {
  MacBinaryHeader h = sample_header();
  h.name = "Imported";
  h.finder_flags = 0x210F;  // bundle, inited, a colour label, on the desk
  h.data_length = 9000;
  h.resource_length = 3000;
  // The lengths must be set before this call, since file_of() sizes the forks from them: 9000 pads
  // to 9088, so the resource fork goes to 128 + 9088 = 9216.
  std::vector<std::uint8_t> file = file_of(h);
  const std::vector<std::uint8_t> data = pattern_bytes(9000, 5), rsrc = pattern_bytes(3000, 6);
  std::copy(data.begin(), data.end(), file.begin() + 128);
  std::copy(rsrc.begin(), rsrc.end(),
            file.begin() + static_cast<std::ptrdiff_t>(macbinary_resource_offset(h)));
  ASSERT_EQ(import_file(file, "Imported"), RESULT_OK);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());

  MacFileInfo info;
  ASSERT_EQ(file_info_read(vs, kRootDirId, "Imported", info), 1);
  // 0x210F loses 0x0100 and 0x0001, leaving 0x200E; the bundle bit and the label bits 0x000E
  // survive.
  EXPECT_EQ(info.finder_flags, 0x200E);  // on the desk and inited are cleared
  EXPECT_EQ(info.location_v, h.location_v);
  EXPECT_EQ(info.location_h, h.location_h);
  EXPECT_EQ(info.folder, h.folder);
  EXPECT_TRUE(info.locked);
  EXPECT_EQ(info.create_date, h.create_date);
  EXPECT_EQ(info.modify_date, h.modify_date);

  // Reads the file back by a route other than export_file, so matching errors in import and export
  // cannot cancel out.
  std::optional<MacFile> back = hfs_macbinary("Imported");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, data);
  EXPECT_EQ(back->resource, rsrc);
  EXPECT_EQ(back->type, "TEXT");
  EXPECT_EQ(back->creator, "ttxt");
}

TEST_F(MacBinaryTransfer, AnExistingFileHasBothForksReplaced) {
  hcopy_in(macbinary_encode({"Same", "OLD ", "OLD ", pattern_bytes(20000), pattern_bytes(20000)}),
           "Same");
  // Taken while the old 20000-byte forks are still on the volume. The count must rise after the
  // import, because eight bytes of data and no resource fork replace them.
  const std::uint16_t free_before = free_blocks();
  const std::vector<std::uint8_t> small =
      macbinary_encode({"Same", "NEW ", "NEW ", bytes("new data"), {}});
  ASSERT_EQ(import_file(small, "Same"), RESULT_OK);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  EXPECT_GT(free_blocks(), free_before);
  std::optional<MacFile> back = hfs_macbinary("Same");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, bytes("new data"));
  // An empty fork in the input has to remove the old one, not leave it in place.
  EXPECT_TRUE(back->resource.empty());
  EXPECT_EQ(back->type, "NEW ");
}

TEST_F(MacBinaryTransfer, AFailedInputLeavesNoHalfFile) {
  // Each 40000-byte fork pads to 40064, so the resource fork starts at 40192. The source is made
  // to fail 9000 bytes into it, when the data fork has already been read.
  const std::vector<std::uint8_t> file =
      macbinary_encode({"Half", "TEXT", "ttxt", pattern_bytes(40000), pattern_bytes(40000)});
  const std::uint16_t free_before = free_blocks();
  const std::uint32_t files_before = mdb32(mdb::kFileCount);
  // The source fails in the middle of the resource fork.
  EXPECT_EQ(import_file(file, "Half", 128 + 40064 + 9000), ERR_TRANSFER);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(mdb32(mdb::kFileCount), files_before);
  MacFileInfo info;
  EXPECT_EQ(file_info_read(vs, kRootDirId, "Half", info), 0);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());

  // A data fork larger than the volume.
  MacBinaryHeader big;
  big.name = "Huge";
  big.data_length = 2 * 1024 * 1024;
  // Two megabytes of data with a matching length, so the header is valid and the source never
  // fails; the error has to come from running out of room on the volume.
  std::vector<std::uint8_t> huge = file_of(big);
  EXPECT_EQ(import_file(huge, "Huge"), ERR_TRANSFER);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(file_info_read(vs, kRootDirId, "Huge", info), 0);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(MacBinaryTransfer, AFailedInputKeepsTheFileItWasToReplace) {
  const MacFile old{"Kept", "APPL", "abcd", pattern_bytes(20000, 1), pattern_bytes(5000, 2)};
  hcopy_in(macbinary_encode(old), "Kept");
  const std::uint16_t free_before = free_blocks();
  const std::vector<std::uint8_t> file =
      macbinary_encode({"Kept", "TEXT", "ttxt", pattern_bytes(40000, 3), pattern_bytes(40000, 4)});
  // The source fails in the middle of the resource fork, after the new data fork was
  // written whole.
  EXPECT_EQ(import_file(file, "Kept", 128 + 40064 + 9000), ERR_TRANSFER);
  // Equal counts mean that the blocks taken for the new forks were given back and those of the old
  // forks were kept.
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  const std::optional<MacFile> now = hfs_macbinary("Kept");
  ASSERT_TRUE(now);
  // The old contents can only survive if the new forks are written apart from them and the old
  // ones are not released until both new forks have arrived. The unchanged type shows that the
  // same holds for the Finder information.
  EXPECT_EQ(now->data, old.data);
  EXPECT_EQ(now->resource, old.resource);
  EXPECT_EQ(now->type, "APPL");
}

TEST_F(MacBinaryTransfer, FileInfoStoreLeavesForksAndIdAlone) {
  hcopy_in(macbinary_encode({"Keep", "TEXT", "ttxt", pattern_bytes(3000), pattern_bytes(700)}),
           "Keep");
  MacFileInfo before;
  ASSERT_EQ(file_info_read(vs, kRootDirId, "Keep", before), 1);
  // Starting from the entry as read keeps the fields not named below, such as the creator, at
  // their stored values.
  MacFileInfo changed = before;
  changed.type = {'A', 'P', 'P', 'L'};
  changed.finder_flags = 0x4000;
  changed.create_date = 12345;
  changed.modify_date = 67890;
  changed.data_length = 1;  // not stored
  // Success is 0 here and a missing file gives -1, whereas file_info_read returns 1 when it finds
  // the file and 0 when it does not.
  ASSERT_EQ(file_info_store(vs, kRootDirId, "Keep", changed), 0);
  MacFileInfo after;
  ASSERT_EQ(file_info_read(vs, kRootDirId, "Keep", after), 1);
  EXPECT_EQ(after.type, changed.type);
  EXPECT_EQ(after.finder_flags, 0x4000);
  EXPECT_EQ(after.create_date, 12345u);
  EXPECT_EQ(after.modify_date, 67890u);
  // The length of 1 passed in was ignored; storing it would have cut the file off from its 3000
  // bytes.
  EXPECT_EQ(after.data_length, 3000u);
  EXPECT_EQ(after.file_id, before.file_id);
  std::optional<MacFile> back = hfs_macbinary("Keep");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, pattern_bytes(3000));
  EXPECT_EQ(back->resource, pattern_bytes(700));
  EXPECT_EQ(back->type, "APPL");
  EXPECT_EQ(file_info_store(vs, kRootDirId, "Missing", changed), -1);
  MacFileInfo none;
  // The failed store must not have created an entry under the missing name.
  EXPECT_EQ(file_info_read(vs, kRootDirId, "Missing", none), 0);
}

}  // namespace
}  // namespace ferry::test
