// Host file names and text for a front end, through the files layer's rules.
#include "engine/host_names.h"

#include "files/batch_names.h"
#include "files/host_names.h"
#include "files/host_text.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "files/text_convert.h"

namespace ferry::engine {

// Passes name and text requests on to the files layer's functions of the same names, keeping
// nothing between calls. Only the side file names need a step first, from Fork to ForkSelector.
// The two assertions stop the build if the constants repeated in the header drift from the files
// layer's.
static_assert(kFinderSideFileSize == ferry::kFinderSideFileSize);
static_assert(kDosEndOfFile == ferry::kDosEndOfFile);

// The ferry:: prefix matters: without it the name would find this very function, which would call
// itself without end.
std::string host_name_of(const std::string& mac_name) { return ferry::host_name_of(mac_name); }
std::string dos_plain_name(const std::string& mac_name) { return ferry::dos_plain_name(mac_name); }
std::string dos_base_name(const std::string& mac_name) { return ferry::dos_base_name(mac_name); }
bool dos_name_is_safe(const std::string& name) { return ferry::dos_name_is_safe(name); }
std::string dos_name_key(const std::string& name) { return ferry::dos_name_key(name); }

std::string side_file_name(const std::string& base, Fork fork) {
  switch (fork) {
    case Fork::data: return ferry::side_file_name(base, ForkSelector::data);
    case Fork::resource: return ferry::side_file_name(base, ForkSelector::resource);
    case Fork::finder_info: return ferry::side_file_name(base, ForkSelector::finder_file);
    // A full copy has no suffix of its own, so it falls out of the switch and gives the bare base
    // name.
    case Fork::full: break;
  }
  return base;
}

void mac_text_to_host(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  ferry::mac_text_to_host(in, out);
}

void mac_to_dos_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  ferry::mac_to_dos_text(in, out);
}

}  // namespace ferry::engine
