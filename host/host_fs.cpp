// Placeholder until the real implementation lands: every operation fails.
#include "host/host_fs.h"
namespace ferry {
HostFile::~HostFile() { if (f_) std::fclose(f_); }
std::int64_t HostFile::read(void*, std::size_t) { return -1; }
std::int64_t HostFile::write(const void*, std::size_t) { return -1; }
std::int64_t HostFile::size() { return -1; }
int HostFile::close() { return -1; }
HostFs::HostFs(std::map<char, std::string> drives) : drives_(std::move(drives)) {}
bool HostFs::has_drive(char) const { return false; }
std::string HostFs::current_directory(char) const { return "\\"; }
int HostFs::set_drive(char) { return -1; }
int HostFs::change_directory(const std::string&) { return -1; }
std::string HostFs::absolute(const std::string& p) const { return p; }
std::optional<std::string> HostFs::resolve(const std::string&) const { return std::nullopt; }
std::optional<std::string> HostFs::resolve_new(const std::string&) const { return std::nullopt; }
std::optional<std::vector<DosDirEntry>> HostFs::list(const std::string&, std::uint8_t) const { return std::nullopt; }
std::optional<DosDirEntry> HostFs::stat(const std::string&) const { return std::nullopt; }
int HostFs::make_directory(const std::string&) { return -1; }
int HostFs::remove_directory(const std::string&) { return -1; }
int HostFs::delete_file(const std::string&) { return -1; }
std::unique_ptr<HostFile> HostFs::open_read(const std::string&) const { return nullptr; }
std::unique_ptr<HostFile> HostFs::create(const std::string&) { return nullptr; }
std::uint64_t HostFs::free_space(char) const { return 0; }
std::string HostFs::volume_label(char) const { return {}; }
}  // namespace ferry
