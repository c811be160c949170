// SPDX-License-Identifier: MIT
#pragma once
// The names DOS gives files and folders, and how it compares its names and
// words.

#include <string_view>

namespace kavelo {

// Whether one part of a path can be the name of a file or folder: 1 to 255
// bytes, not "." or "..", no byte below 20h and none of " * / : < > ? \ |.
bool isValidDosName(std::string_view name);

// DOS names and words match without regard to the case of ASCII letters;
// other bytes match only themselves.
char lowerAscii(char c);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kavelo
