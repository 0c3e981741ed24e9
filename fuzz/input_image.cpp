// The fuzz input written as an image file (see input_image.h).
#include "fuzz/input_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ferry {

namespace {

// Turns a fuzz input into a file the engine can open by path. The first byte picks the access and
// the minimum length, yet stays in the image as its byte 0. One fixed file name is reused, so a
// new call overwrites the image that the previous one returned.
constexpr std::size_t kSector = 512;
constexpr std::size_t kDisketteSectors = 2880;

struct Folder {
  Folder() {
    // A memory file system when there is one: the image is written for every input.
    std::string base = "/tmp";
    if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string templ = base + "/ferry-fuzz.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    // mkdtemp needs a terminated, writable buffer, because it replaces the X's in place.
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    if (made == nullptr) std::abort();
    path = made;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  // write may accept fewer bytes than asked, so the loop goes on with the remainder.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const std::string& fuzz_folder() {
  static const Folder folder;
  return folder.path;
}

InputImage input_image(const std::uint8_t* data, std::size_t size) {
  InputImage out;
  if (size == 0) return out;
  const bool cartridge = (data[0] & 1) != 0;
  out.options.access = (data[0] & 2) != 0 ? engine::Access::read_only : engine::Access::read_write;
  // Rounds up to whole sectors, then applies the floor: 513 bytes make 2 sectors, raised to 2880,
  // or 2881 with bit 0 set.
  std::size_t sectors = std::max((size + kSector - 1) / kSector, kDisketteSectors + (cartridge ? 1 : 0));
  const std::string path = fuzz_folder() + "/input.img";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return out;
  const bool written = write_all(fd, data, size) &&
                       ::ftruncate(fd, static_cast<off_t>(sectors * kSector)) == 0;
  ::close(fd);
  // The path is filled in only after both write and resize succeeded; callers take an empty one as
  // failure.
  if (written) out.path = path;
  return out;
}

}  // namespace ferry
