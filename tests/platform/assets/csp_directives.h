#pragma once
// A served policy read back as its directives and their sources, so tests can
// compare policies whose directive order is free.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace csp_test {

using Directives = std::map<std::string, std::multiset<std::string>>;

inline Directives directives_of(std::string_view policy) {
  Directives out;
  std::stringstream in{std::string(policy)};
  std::string directive;
  while (std::getline(in, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    words >> name;
    if (name.empty()) continue;
    EXPECT_FALSE(out.contains(name)) << "directive twice: " << name;
    auto& sources = out[name];
    while (words >> source) sources.insert(source);
  }
  return out;
}

}  // namespace csp_test
