// The files of one ferry get, found and named before the first is written.
#include "cli/get_batch.h"

#include <map>

#include "engine/host_names.h"

namespace ferry {

// Resolves the typed Mac paths to catalog entries, then checks that no two different files share a
// host name. The first function leaves host names empty, so they must be filled in before the
// second can compare them. Both stop at the first problem and return its status.
int find_batch_files(CliContext& ctx, const std::vector<std::string>& typed,
                     bool last_may_be_folder, std::vector<BatchFile>& out) {
  out.clear();
  for (std::size_t i = 0; i < typed.size(); ++i) {
    BatchFile f;
    f.typed = typed[i];
    std::string leaf;
    if (int status = enter_parent(ctx, f.typed, leaf)) return status;
    int status = kExitOk;
    std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
    // A failed lookup is told apart from a name that is simply absent, which gives an empty entry
    // with status 0.
    if (status) return status;
    if (!entry) {
      if (last_may_be_folder && i + 1 == typed.size())
        return ctx.fail(f.typed + ": no such folder on the host, nor file on the volume; "
                                  "nothing was copied");
      return ctx.fail(f.typed + ": no such file on the volume");
    }
    if (entry->directory) return ctx.fail("Can not process on directory " + f.typed + ".");
    f.entry = *entry;
    f.dir = ctx.current_directory_id();
    out.push_back(std::move(f));
  }
  return kExitOk;
}

int refuse_shared_host_names(CliContext& ctx, const std::vector<BatchFile>& files, bool fold_case) {
  std::map<std::string, std::size_t> first_of;  // host name as the host compares it -> file
  for (std::size_t i = 0; i < files.size(); ++i) {
    const BatchFile& f = files[i];
    const std::string key = fold_case ? engine::dos_name_key(f.host_name) : f.host_name;
    // emplace keeps an existing key, so this is the first file with that name, or f itself when
    // the name is new.
    const BatchFile& other = files[first_of.emplace(key, i).first->second];
    if (&other == &f) continue;
    // Directory ID and catalog name decide, not the typed path.
    if (other.dir == f.dir && other.entry.name == f.entry.name) continue;  // the same file
    return ctx.fail("\"" + other.typed + "\" and \"" + f.typed + "\" would both be copied to " +
                    f.host_name + "; nothing was copied");
  }
  return kExitOk;
}

}  // namespace ferry
