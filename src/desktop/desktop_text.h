// SPDX-License-Identifier: MIT
#pragma once
// The picture's path in the forms desktops' settings take it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavelo {

// "file://" and the absolute path, every byte but the unreserved ones and
// "/" written as %XX: "/m y/ä" gives "file:///m%20y/%C3%A4".
std::string fileUri(const std::filesystem::path& path);

// A text as a GVariant string literal, the form `gsettings set` parses:
// in single quotes, with ' and \ escaped and control bytes as \uXXXX.
std::string gvariantString(std::string_view text);

// The text of the first GVariant string literal in `printed`, in single
// or double quotes, as gsettings and gdbus print one; nullopt when there is
// none.
std::optional<std::string> gvariantStringValue(std::string_view printed);

}  // namespace kavelo
