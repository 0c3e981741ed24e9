// Copies in both directions on a cartridge-sized volume: a host file into the Mac volume
// (command q, then Q for text) and back out (p, then P), timed, with the transfer rate
// and the device requests per clump of the binary copies: the fork writer and reader
// move one clump per request on a contiguous file, so the count stays near 1 (the
// writer's extra requests are the flush's master block, bitmap and nodes).
//
//   copy_bench [MEGABYTES...]      (default: 1 4 16)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/host_fs.h"
#include "bench/bench_volumes.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "volume/bytes.h"
#include "engine/command.h"
#include "volume/disk_services.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"

namespace {

using namespace ferry;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kVolumeSectors = 173456;  // an 88 MB cartridge's size

// The image's disk services, counting the read and write requests that reach them.
class CountingDisk : public DiskServices {
 public:
  explicit CountingDisk(DiskServices& inner) : inner_(inner) {}
  std::uint64_t reads = 0, writes = 0;
  BiosResult reset(std::uint16_t d) override { return inner_.reset(d); }
  BiosResult read(std::uint16_t d, ChsAddress at, std::uint32_t n, std::uint8_t* b) override {
    ++reads;
    return inner_.read(d, at, n, b);
  }
  BiosResult write(std::uint16_t d, ChsAddress at, std::uint32_t n, const std::uint8_t* b) override {
    ++writes;
    return inner_.write(d, at, n, b);
  }
  BiosResult verify(std::uint16_t d, ChsAddress at, std::uint32_t n) override { return inner_.verify(d, at, n); }
  BiosResult format_track(std::uint16_t d, std::uint32_t c, std::uint16_t h, std::uint8_t s,
                          const AddressField* f) override {
    return inner_.format_track(d, c, h, s, f);
  }
  BiosResult get_params(std::uint16_t d, BiosDriveParams& out) override { return inner_.get_params(d, out); }
  BiosResult media_change(std::uint16_t d) override { return inner_.media_change(d); }
  BiosResult set_media(std::uint16_t d, std::uint32_t c, std::uint8_t s, DisketteParamTable** t) override {
    return inner_.set_media(d, c, s, t);
  }
  DisketteParamTable* parameter_vector() override { return inner_.parameter_vector(); }
  void set_parameter_vector(DisketteParamTable* t) override { inner_.set_parameter_vector(t); }

 private:
  DiskServices& inner_;
};

double timed(VolumeState& vs, char letter, std::int16_t mode, const char* name,
             const char* source, const char* target, std::int16_t& result) {
  std::uint32_t root = kRootDirId;
  std::string n = name;
  n.resize(40, '\0');
  const auto start = Clock::now();
  result = volume_command(vs, letter, &mode, source ? nullptr : &root, n.data(), nullptr, source,
                          nullptr, target, nullptr, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = bench::sizes_from_args(argc, argv, {1, 4, 16});
  std::printf("MB\tclump\tq (ms)\tp (ms)\tQ (ms)\tP (ms)\tq MB/s\tp MB/s\t"
              "q writes/clump\tp reads/clump\n");
  for (int mb : sizes) {
    test::TempDir dir;
    const std::string image = dir.file("cart.img");
    const std::string dos = dir.file("dos");
    ::mkdir(dos.c_str(), 0755);
    if (!test::make_hfs_image(image, kVolumeSectors, "Bench")) {
      std::fprintf(stderr, "could not make the volume\n");
      return 1;
    }
    std::vector<std::uint8_t> data = test::pattern_bytes(std::size_t(mb) << 20);
    for (std::size_t i = 0; i < data.size(); i += 61) data[i] = '\r';
    test::write_file(dos + "/in.bin", data);
    ImageDisk image_disk;
    image_disk.map_drive(0x80, image);
    CountingDisk disk(image_disk);
    HostFs host({{'C', dos}});
    host.change_directory("C:\\");
    VolumeState vs;
    vs.disk = &disk;
    vs.host = &host;
    vs.drive = 0x80;
    std::int16_t r1 = 0, r2 = 0, r3 = 0, r4 = 0;
    std::int16_t mounted = 0;
    volume_command(vs, 'f', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &mounted, 0);
    const std::uint64_t w0 = disk.writes;
    const double q = timed(vs, 'q', 1, "binary", "C:\\in.bin", nullptr, r1);
    const std::uint64_t writes = disk.writes - w0, r0 = disk.reads;
    const double p = timed(vs, 'p', 1, "binary", nullptr, "out.bin", r2);
    const std::uint64_t reads = disk.reads - r0;
    const double Q = timed(vs, 'Q', 1, "text", "C:\\in.bin", nullptr, r3);
    const double P = timed(vs, 'P', 1, "text", nullptr, "out.txt", r4);
    if (r1 || r2 || r3 || r4 || test::read_file(dos + "/out.bin") != data) {
      std::fprintf(stderr, "a copy failed (%d %d %d %d)\n", r1, r2, r3, r4);
      return 1;
    }
    const double bytes = static_cast<double>(data.size()) / (1 << 20);
    const std::uint32_t clump = be32(vs.mdb.data() + mdb::kClumpSize);
    const double clumps = static_cast<double>(data.size()) / clump;
    std::printf("%d\t%u\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.2f\t%.2f\n", mb, clump, q, p, Q, P,
                bytes / (q / 1000), bytes / (p / 1000), writes / clumps, reads / clumps);
  }
  return 0;
}
