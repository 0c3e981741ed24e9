// Removing, deleting and making on the DOS side.
#include "files/dos_operations.h"

namespace ferry {

namespace {

// Shows the message and returns -1, so that each operation can hand its failure straight back to
// its caller.
int refused(ReportState* rs, const char* text) {
  message_box(rs, text, MsgButtons::ok, MsgIcon::exclamation);
  return -1;
}

}  // namespace

// The host call comes first and its result alone decides: nothing is checked beforehand, and a
// message appears only after a nonzero result.
int dos_remove_directory(HostFs& host, ReportState* rs, const std::string& dos_path) {
  if (host.remove_directory(dos_path) == 0) return 0;
  return refused(rs, "Can not remove a non-empty directory.");
}

int dos_delete_file(HostFs& host, ReportState* rs, const std::string& dos_path) {
  if (host.delete_file(dos_path) == 0) return 0;
  return refused(rs, "Can not delete a write-protected file.");
}

int dos_make_directory(HostFs& host, ReportState* rs, const std::string& dos_path) {
  if (host.make_directory(dos_path) == 0) return 0;
  return refused(rs, "Directory creation error.");
}

}  // namespace ferry
