// SPDX-License-Identifier: MIT
#pragma once
// Long lists of distinct pictures for runs that are ended or disturbed on
// purpose, and what a list file or a copied picture says about them: whole
// or not, and which order.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/reference_shuffle.h"
#include "support/sample_machine.h"

namespace kavelo::testing {

// "achtergrond-001.jpg" and on: every name differs, so an order tells
// every entry's place.
inline std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    names.push_back("achtergrond-" + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number + ".jpg");
  }
  return names;
}

// The lines of a list in which every line, the last one too, ends with
// CR LF and holds no other CR or LF; nullopt for anything else.
inline std::optional<std::vector<std::string>> wholeLines(const std::string& bytes) {
  if (!bytes.empty() && !bytes.ends_with("\r\n")) return std::nullopt;
  std::vector<std::string> lines = crLfSplit(bytes);
  for (const std::string& line : lines)
    if (line.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return lines;
}

// Whether `lines` holds the same entries as `entries`, in any order.
inline bool sameEntries(std::vector<std::string> lines, std::vector<std::string> entries) {
  std::sort(lines.begin(), lines.end());
  std::sort(entries.begin(), entries.end());
  return lines == entries;
}

// Whether the bytes are a complete list of exactly these entries.
inline bool isCompleteList(const std::string& bytes, const std::vector<std::string>& entries) {
  std::optional<std::vector<std::string>> lines = wholeLines(bytes);
  return lines && sameEntries(*lines, entries);
}

// The pass counts a run's report stands for, once it got that far and
// while its count can tell.
inline std::optional<PassCounts> reportedPasses(const std::string& output) {
  static const std::regex passes("Er zijn  ([.0-9E+]+)  bestandsnamen verwisseld");
  std::smatch found;
  if (!std::regex_search(output, found, passes)) return std::nullopt;
  return passCountsShown(found[1]);
}

// A picture's contents name it, so that a copy of it shows whether it is
// whole and which one it is.
inline std::string pictureBytes(const std::string& name, std::size_t lines = 64) {
  std::string bytes;
  for (std::size_t i = 0; i < lines; ++i) bytes += "picture " + name + " line " + std::to_string(i) + "\n";
  return bytes;
}

// The name of the picture these bytes are a complete copy of; nullopt for
// anything partial or foreign.
inline std::optional<std::string> wholePictureName(const std::string& bytes, std::size_t lines = 64) {
  static const std::regex first("picture ([^ ]+) line 0\n");
  std::smatch found;
  if (!std::regex_search(bytes, found, first, std::regex_constants::match_continuous)) return std::nullopt;
  if (bytes != pictureBytes(found[1], lines)) return std::nullopt;
  return found[1].str();
}

inline void addPictures(const SampleMachine& machine, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::ofstream(machine.onC("windows/" + name), std::ios::binary) << pictureBytes(name);
  }
}

// Files a run makes for a moment and must not leave behind: new contents
// not yet put in place (".kavelo-...") and machine states not yet put in
// place ("state.XXXXXX", besides the lasting "state.lock").
inline std::vector<std::string> leftoversOf(const SampleMachine& machine) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const std::filesystem::path& folder : {machine.root(), machine.onC(""), machine.onC("windows")}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      std::string name = entry.path().filename().string();
      bool temporaryState = folder == machine.root() && name.starts_with("state.") && name != "state.lock";
      if (name.starts_with(".kavelo-") || temporaryState) found.push_back(entry.path().string());
    }
  }
  return found;
}

}  // namespace kavelo::testing
