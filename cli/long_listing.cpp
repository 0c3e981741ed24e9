// Long lines from the catalog records of files and directories.
#include "cli/long_listing.h"

#include "cli/finder_attrs.h"
#include "cli/mac_dates.h"

namespace ferry {

// Looks up one catalog record and formats it as a tab-separated line. The directory flag picks
// both the kind looked up and the line's layout. On a failed lookup the error is reported under
// the shown name and `line` stays untouched.
int long_line(CliContext& ctx, std::uint32_t parent, const std::string& mac_name, bool directory,
              const std::string& shown_name, std::string& line) {
  const engine::Result<engine::Entry> info =
      ctx.mac().details(parent, mac_name, directory ? engine::Kind::directory : engine::Kind::file);
  if (!info) return ctx.report(info.error(), shown_name);
  if (directory) {
    // The lock is passed as false, so a directory never shows "l"; dashes keep the columns aligned
    // with a file's.
    line = "d\t" + std::to_string(info->data_size) + "\t0\t-\t-\t" +
           finder_flag_letters(info->finder_flags, false) + "\t" + mac_date_text(info->created) +
           "\t" + mac_date_text(info->modified) + "\t" + shown_name + "\n";
    return kExitOk;
  }
  line = "f\t" + std::to_string(info->data_size) + "\t" + std::to_string(info->resource_size) +
         "\t" + code_text(info->type) + "\t" + code_text(info->creator) + "\t" +
         finder_flag_letters(info->finder_flags, info->locked) + "\t" +
         mac_date_text(info->created) + "\t" + mac_date_text(info->modified) + "\t" +
         shown_name + "\n";
  return kExitOk;
}

}  // namespace ferry
