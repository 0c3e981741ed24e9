// Opening the image for ferry's verbs through the engine, reporting its failures, and
// Mac names and paths as the command line types them.
#include "cli/cli_context.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/name_escapes.h"
#include "engine/names.h"

namespace ferry {

CliContext::CliContext() : host_(std::make_unique<HostFs>()) {}

// The volume's handle commits what is left of the verb's batch as it goes, then the
// lock is released.
CliContext::~CliContext() = default;

int CliContext::open_volume(OpenMode mode) {
  engine::OpenOptions open;
  open.access = mode == OpenMode::read_only ? engine::Access::read_only : engine::Access::read_write;
  open.partition = options.partition;
  open.wait = options.wait;
  open.on_message = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  };
  // The verb's changing operations (and what the mount writes) are one batch: written
  // back together when it syncs or ends, or part way when the cache gets crowded.
  open.batch = true;
  auto volume = engine::Volume::open(options.image, open);
  if (!volume) return report(volume.error());
  mac_ = std::move(*volume);
  return kExitOk;
}

int CliContext::report(const engine::Error& e, const std::string& subject) {
  if (e.fault == engine::Fault::replaced) return kExitFailure;
  if (e.fault == engine::Fault::busy)
    return fail(e.message + "; nothing was done (--wait waits until it is free)");
  if (e.code != 0) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return kExitFailure;
  }
  return fail(subject.empty() ? e.message : subject + ": " + e.message);
}

int CliContext::close() {
  if (!mac_) return kExitOk;
  // Everything the batch changed so far goes to the disk; the batch goes on.
  const engine::Status committed = mac_->commit();
  const engine::Status begun = mac_->begin();
  if (!committed || !begun) return fail(options.image + ": the changes could not be written");
  return kExitOk;
}

int CliContext::fail(const std::string& text, int status) {
  std::fprintf(stderr, "ferry: %s\n", text.c_str());
  return status;
}

std::optional<std::string> CliContext::to_mac(const std::string& typed) {
  if (options.raw_names) return typed;
  auto mac = engine::utf8_to_mac(typed);
  if (!mac) fail("\"" + typed + "\" holds characters that a Mac name cannot hold", kExitUsage);
  return mac;
}

std::optional<std::string> CliContext::to_mac_name(const std::string& typed) {
  std::optional<std::string> mac = to_mac(typed);
  if (mac && refuse_unstorable_name(*mac, typed) != kExitOk) return std::nullopt;
  return mac;
}

int CliContext::refuse_unstorable_name(const std::string& mac, const std::string& typed) {
  switch (engine::name_fault(mac)) {
    case engine::NameFault::none: return kExitOk;
    case engine::NameFault::too_long:
      return fail("\"" + typed + "\" is longer than the 31 characters a Mac name can hold; "
                  "nothing was changed", kExitUsage);
    case engine::NameFault::nul:
      return fail("\"" + shown(mac) + "\" holds a NUL character, which a Mac name cannot hold; "
                  "nothing was changed", kExitUsage);
  }
  return kExitUsage;
}

std::string CliContext::from_mac(const std::string& mac) const {
  return options.raw_names ? mac : engine::mac_to_utf8(mac);
}

std::string CliContext::shown(const std::string& mac) const {
  return options.raw_names ? mac : escape_name(from_mac(mac));
}

std::optional<std::vector<std::string>> CliContext::split_path(const std::string& typed) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= typed.size()) {
    std::size_t to = typed.find(':', from);
    if (to == std::string::npos) to = typed.size();
    if (to > from) {
      const std::string part = typed.substr(from, to - from);
      auto mac = to_mac_name(options.raw_names ? part : unescape_name(part));
      if (!mac) return std::nullopt;
      names.push_back(*mac);
    }
    from = to + 1;
  }
  return names;
}

int CliContext::change_to(const std::vector<std::string>& names) {
  const engine::Result<std::uint32_t> id = mac_->change_directory(names);
  return id ? kExitOk : report(id.error());
}

std::uint32_t CliContext::current_directory_id() {
  const engine::Result<std::uint32_t> id = mac_->working_directory();
  return id ? *id : 0;
}

}  // namespace ferry
