// SPDX-License-Identifier: MIT
#pragma once
// A change of dconf keys as dconf's writer service takes it: the binary
// form of a GVariant of type a{smv}, every key an absolute dconf path and
// every value a string. All keys of one change are written at once, by one
// call on the session bus, where `gsettings set` takes a process a key.

#include <string>
#include <utility>
#include <vector>

namespace kavelo {

using DconfStringKeys = std::vector<std::pair<std::string, std::string>>;

// The change's bytes, keys in the order given.
std::string dconfChange(const DconfStringKeys& keys);

}  // namespace kavelo
