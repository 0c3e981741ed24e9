// Commands of the working-directory operations, looked at once per batch.
#include "engine/batch_command.h"

#include "engine/command.h"

namespace ferry::engine {

std::int16_t batch_command(State& s, char letter, Args& a) {
  if (!s.explicit_batch) return command(s, letter, a);
  if (letter == 'A' || letter == 'a') a.index = s.partition;
  return volume_command(s.vs, letter, &a.mode, &a.id, a.name, &a.value1, a.source_path.c_str(),
                        &a.value2, a.target_name.c_str(), &a.mounted, a.index);
}

}  // namespace ferry::engine
