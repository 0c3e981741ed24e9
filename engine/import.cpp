// The Volume handle's copies in from the host, into its working directory: the names
// they take, the room they need, and MacBinary files.
#include "engine/import.h"

#include "engine/reported_error.h"
#include "engine/session.h"
#include "files/catalog_record.h"
#include "files/macbinary_transfer.h"
#include "files/mount.h"
#include "files/name_mapping.h"
#include "files/settings.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::engine {

// Settles what a copy in needs to know (the Mac name a host file takes, the room for a batch, a
// directory's id) and copies MacBinary files. The one-argument form here only forwards; the other
// methods open a Run on the session and then work on its volume state. The MacBinary copy passes
// its outcome through run.finish, while the queries return theirs directly.
Result<std::optional<std::string>> Volume::import_name_here(const std::string& name) {
  return import_name_here(name, false);
}

Result<std::optional<std::string>> Volume::import_name_here(const std::string& name, bool side_files) {
  Run run(*s_);
  // With side_files false, a name like NAME.m~r stays whole instead of being taken as a part of
  // NAME. It skips the naming rules below, so the check for a directory of that name is made here.
  if (!side_files && is_side_file(name)) {
    if (probe_mac_name(s_->vs, name) == kProbeDirectory) {
      message_box(s_->vs.report, "Can not overwrite a directory!", MsgButtons::ok,
                  MsgIcon::exclamation);
      return std::optional<std::string>();
    }
    return std::optional<std::string>(name);
  }
  // The built-in settings with the command line's rules: names are made without asking
  // and existing files are replaced.
  Settings settings;
  settings.AutoNaming = 1;
  settings.ConfirmReplace = 0;
  settings.LongHostNames = 0;
  Naming naming{&settings, s_->vs.report, nullptr};
  std::string mac_name;
  // No name is not an error: the Result succeeds and holds an empty optional, so a caller has to
  // test both.
  if (dos_to_mac_name(naming, s_->vs, name, mac_name) != kNameGo)
    return std::optional<std::string>();
  return std::optional<std::string>(mac_name);
}

Status Volume::import_macbinary_here(const std::string& mac_name, const MacBinaryHeader& header,
                                     const MacBinarySource& source) {
  Run run(*s_);
  const std::int16_t r = macbinary_to_mac(s_->vs, mac_name.c_str(), header, source);
  if (r >= 0) return run.finish(Done{});
  // The letter is the one op_copy_to_mac uses for a copy without text conversion.
  return run.finish(reported_error(*s_, 'q', r));
}

Result<CopyFit> Volume::import_room(std::uint32_t dir_id, const std::vector<FitItem>& batch) {
  Run run(*s_);
  return copy_fit(s_->vs, dir_id, batch);
}

Result<CopyFit> Volume::import_room(std::uint32_t dir_id, const std::function<bool(FitItem&)>& next) {
  Run run(*s_);
  return copy_fit(s_->vs, dir_id, next);
}

std::optional<std::uint32_t> Volume::directory_id(std::uint32_t parent, const std::string& name) {
  Run run(*s_);
  CatalogRecord rec;
  // Asks for a directory record, and anything but 1 gives nullopt, so the caller cannot tell why
  // there is no id.
  if (catalog_find(s_->vs, parent, name.c_str(), kRecDirectory, rec) != 1) return std::nullopt;
  return be32(rec.data.data() + dirrec::kDirId);
}

}  // namespace ferry::engine
