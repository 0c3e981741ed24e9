// What a Volume handle holds behind its interface, and the helpers its operations share:
// the volume state looked at afresh for each operation (engine/operations.h), the way to
// a directory, entries found by name, and the Errors made from the volume layer's
// results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/operations.h"
#include "engine/volume.h"
#include "host/host_fs.h"
#include "volume/image_disk.h"
#include "volume/image_lock.h"
#include "volume/report.h"
#include "volume/result_codes.h"
#include "volume/volume_state.h"

namespace ferry::engine {

// Takes what the volume layer shows: the last message (for the Error that follows it)
// and the progress of a copy (for the request's callback). Questions are answered yes,
// a retry is declined.
class CapturingSink : public ReportSink {
 public:
  MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  // The text beside the bar is the per cent done ("0%" as a copy starts); the bar itself
  // is also drawn full to clear it, so it says less.
  void progress_text(const std::string& text) override;

  std::string last_message;
  std::function<void(int)> progress;
  std::function<void(const std::string&)> on_message;
};

struct Volume::State {
  // Declared first, so that it is released last: after the image has been written.
  ImageLock lock;
  std::string image;
  int partition = 1;
  std::unique_ptr<ImageDisk> disk = std::make_unique<ImageDisk>();
  std::unique_ptr<HostFs> host = std::make_unique<HostFs>();
  CapturingSink sink;
  ReportState report;
  VolumeState vs;
  bool explicit_batch = false;  // between begin() and commit()
};

using State = Volume::State;

// The ten arguments of one command of the volume layer.
struct Args {
  std::int16_t mode = 0;
  std::uint32_t id = 0;
  char name[kCommandNameSize] = {};
  std::int32_t value1 = 0;
  std::string source_path;
  std::int32_t value2 = 0;
  std::string target_name;
  std::int16_t mounted = 0;
  std::int32_t index = 0;
};

// One command through the letter interface; the image is looked at afresh first.
std::int16_t command(State& s, char letter, Args& a);

// The volume state for one operation of engine/operations.h: the image is looked at
// afresh first (the handle trusts it between two looks).
VolumeState& fresh(State& s);

// One operation on the image. The handle's whole life is one batch of the image back
// end, under its lock; outside begin()/commit() an operation's writes are made durable
// when it ends (finish()).
class Run {
 public:
  explicit Run(State& s);
  // `status`, or the failure to make the writes durable.
  Status finish(Status status);

 private:
  State& s_;
};

// Makes what was written durable. The failure when it cannot be, or when the image was
// replaced under the handle.
Status sync(State& s);

// Errors.
Error error(Fault fault, std::string message, int code = 0);
// The Error for failure `code` of an operation: the volume layer's message for it (the
// message table is keyed by the operation's command letter), or the image's
// replacement, and a fault that matches the operation.
Error command_error(State& s, char letter, int code);
// write_protected when the volume cannot be written, else nullopt.
std::optional<Error> refuse_write_protected(State& s);
// usage when `name` is no name a Mac file can have (empty, over 31 characters, a NUL).
std::optional<Error> refuse_bad_name(const std::string& name);

// Makes directory `dir` current, from the root. Returns its ID.
Result<std::uint32_t> enter(State& s, const MacPath& dir);
// The entry of a listing of directory `dir_id`, without the catalog details.
Entry entry_of(const Listed& listed, std::uint32_t dir_id);
// The entry `name` of the current directory `dir_id`, with its catalog details.
Result<Entry> find(State& s, std::uint32_t dir_id, const std::string& name);
// The entry a path names, its directory made current.
Result<Entry> enter_and_find(State& s, const MacPath& path);
// Fills an entry's ID, sizes, type, creator, flags, lock and dates from the catalog record
// of (e.parent, e.name) of kind e.kind. A failure's message begins with `lead`; without
// it, with the entry's name in quotes.
std::optional<Error> read_details(State& s, Entry& e, const std::string& lead);
std::optional<Error> read_details(State& s, Entry& e);
// Changes the attributes of entry `name` of kind `kind` in directory `parent` as `c`
// says: a directory takes flags and dates only, the Finder's desktop file is kept. A
// failure's message begins with `lead`.
Status store_attributes(State& s, std::uint32_t parent, const std::string& name, Kind kind,
                        const AttributeChanges& c, const std::string& lead);

}  // namespace ferry::engine
