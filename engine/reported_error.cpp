// Errors of failed commands with the volume layer's report.
#include "engine/reported_error.h"

#include <string>

#include "volume/report.h"

namespace ferry::engine {

Error reported_error(State& s, char letter, int code) {
  if (s.disk->replaced(s.vs.drive)) return command_error(s, letter, code);
  if (error_report_text(s.vs, letter, code).empty())
    return error(Fault::failed, "the operation failed (code " + std::to_string(code) + ")");
  return command_error(s, letter, code);
}

}  // namespace ferry::engine
