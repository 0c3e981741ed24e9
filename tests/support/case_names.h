// Names for the cases of parameterised suites. ctest lists each case under the name
// gtest gives it (see tests/CMakeLists.txt), so every INSTANTIATE_TEST_SUITE_P passes a
// name generator that names its cases in words: a lambda of its own, or NameFromWhat for
// a parameter that carries a `what` text.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, MacToDos, ::testing::Values(...), test::NameFromWhat());
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace ferry::test {

// `text` as a test name: letters and digits kept, every other character as '_'
// ("partition past the medium's end" -> "partition_past_the_medium_s_end").
inline std::string case_name_from(std::string_view text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Names each case by its parameter's `what`.
struct NameFromWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name_from(info.param.what);
  }
};

}  // namespace ferry::test
