// The Finder type and creator a new Mac file gets from its host name's extension, for
// files that come from a host without a type of their own.
#pragma once

#include <string>
#include <string_view>

namespace ferry {

struct TypeCreator {
  std::string type;     // 4 characters
  std::string creator;  // 4 characters
};

// The type and creator for host name `name` by its extension (the text after the last
// dot, ASCII case ignored): ".txt" TEXT/ttxt, ".pict" PICT/ttxt, ".sit" SIT!/SITx, ".hqx"
// TEXT/BnHq and the other known ones; TEXT/fery for any other name.
TypeCreator type_by_extension(std::string_view name);

}  // namespace ferry
