// Long lines from the catalog records of files and directories.
#include "cli/long_listing.h"

#include "cli/finder_attrs.h"
#include "cli/mac_dates.h"
#include "files/directory_info.h"
#include "files/file_info.h"

namespace ferry {

int long_line(CliContext& ctx, std::uint32_t parent, const std::string& mac_name, bool directory,
              const std::string& shown_name, std::string& line) {
  if (directory) {
    MacDirectoryInfo info;
    if (directory_info_read(ctx.volume(), parent, mac_name.c_str(), info) != 1)
      return ctx.fail(shown_name + ": the directory's record cannot be read");
    line = "d\t" + std::to_string(info.valence) + "\t0\t-\t-\t" +
           finder_flag_letters(info.finder_flags, false) + "\t" + mac_date_text(info.create_date) +
           "\t" + mac_date_text(info.modify_date) + "\t" + shown_name + "\n";
    return kExitOk;
  }
  MacFileInfo info;
  if (file_info_read(ctx.volume(), parent, mac_name.c_str(), info) != 1)
    return ctx.fail(shown_name + ": the file's record cannot be read");
  line = "f\t" + std::to_string(info.data_length) + "\t" + std::to_string(info.resource_length) +
         "\t" + code_text(info.type) + "\t" + code_text(info.creator) + "\t" +
         finder_flag_letters(info.finder_flags, info.locked) + "\t" +
         mac_date_text(info.create_date) + "\t" + mac_date_text(info.modify_date) + "\t" +
         shown_name + "\n";
  return kExitOk;
}

}  // namespace ferry
