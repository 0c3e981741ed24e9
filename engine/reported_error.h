// The Error of a failed command as a front end shows it: the volume layer's own report
// when it has one (with the command's code), else a message of the handle's.
#pragma once

#include "engine/session.h"

namespace ferry::engine {

// An image replaced under the handle is `replaced` (its news was shown already). A
// failure the volume layer has no report for is `failed` with code 0 and the message
// "the operation failed (code N)".
Error reported_error(State& s, char letter, int code);

}  // namespace ferry::engine
