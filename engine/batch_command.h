// One command of the volume layer for the working-directory operations: outside a batch
// the image is looked at afresh first, as for every operation; inside one it was looked
// at when the batch began, and its commit finds a change made meanwhile.
#pragma once

#include "engine/session.h"

namespace ferry::engine {

std::int16_t batch_command(State& s, char letter, Args& a);

}  // namespace ferry::engine
