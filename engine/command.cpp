// The command interface: the letter adapter over the operations of engine/operations.h.
// Each letter runs in its operation's frame (the pre-check, the batch's wait, the flush
// after the changing letters) and hands its arguments to the same bodies the typed
// operations use.
//
// Letters: A a partition lookup; c change to a subdirectory; d describe the current
// directory; e j unmount; f pre-check only; i mount; l list an entry; m make a
// directory; N delete a file; n remove a directory; P p copy to DOS; Q q copy to the
// Mac; t root; u parent; v describe the volume. Any other letter gives -7.
#include "engine/command.h"

#include "engine/operations.h"
#include "files/file_commands.h"
#include "files/mount.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

const engine::Frame& frame_of(char letter) {
  switch (letter) {
    case 'A':
    case 'a':
    case 'e':
    case 'i':
    case 'j': return engine::kUnframed;
    case 'm': return engine::kMaking;
    case 'Q':
    case 'q': return engine::kFilling;
    case 'N':
    case 'n': return engine::kFreeing;
    default: return engine::kReading;
  }
}

std::int16_t dispatch(VolumeState& vs, char command, std::int16_t* mode, std::uint32_t* id,
                      char* name, std::int32_t* value1, const char* source_path,
                      std::int32_t* value2, const char* target_name, std::int16_t* mounted,
                      std::int32_t index) {
  const std::int16_t fork = mode ? *mode : -1;   // -1: no transfer selected
  const std::uint32_t dir = id ? *id : 0;
  const char* mac_name = name ? name : "";
  switch (command) {
    case 'A': return engine::find_partition(vs, true, id, name, value1, index);
    case 'a': return engine::find_partition(vs, false, id, name, value1, index);
    case 'c': return id ? engine::change_directory(vs, *id, name) : ERR_CHDIR;
    case 'd': {
      std::uint32_t own = 0;
      const std::int16_t r = engine::describe_directory(vs, id, name, &own);
      if (value1) *value1 = static_cast<std::int32_t>(own);
      return r;
    }
    case 'e':
    case 'j': return engine::unmount(vs);
    case 'f': return RESULT_OK;
    case 'i':
      if (mounted) *mounted = 1;
      return static_cast<std::int16_t>(volume_mount(vs));
    case 'l': return list_entry(vs, index, mode, id, name, value1, value2);
    case 'm': return make_directory(vs, mac_name);
    case 'N': return delete_file(vs, dir, mac_name);
    case 'n': return remove_directory(vs, dir, mac_name);
    case 'P':
    case 'p': return copy_to_dos(vs, command, fork, dir, mac_name, target_name ? target_name : "");
    case 'Q':
    case 'q':
      return copy_to_mac(vs, command, fork, mac_name, source_path ? source_path : "",
                         target_name ? target_name : "");
    case 't': return engine::change_to_root(vs);
    case 'u': return engine::change_to_parent(vs);
    case 'v': return engine::describe_volume(vs, name, value1, value2);
    default: return ERR_UNKNOWN_COMMAND;
  }
}

}  // namespace

std::int16_t volume_command(VolumeState& vs, char command, std::int16_t* mode, std::uint32_t* id,
                            char* name, std::int32_t* value1, const char* source_path,
                            std::int32_t* value2, const char* target_name, std::int16_t* mounted,
                            std::int32_t index) {
  return engine::framed(
      vs, frame_of(command),
      [&] {
        return dispatch(vs, command, mode, id, name, value1, source_path, value2, target_name,
                        mounted, index);
      },
      mounted);
}

}  // namespace ferry
