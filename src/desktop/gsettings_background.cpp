// SPDX-License-Identifier: MIT
// GNOME and the desktops that keep its settings (Budgie, Unity, Pantheon),
// Cinnamon and MATE: the background is a GSettings key. The keys are
// written even when they already name the picture: some versions draw
// the background again only when the key is written.
//
// Where GSettings keeps its keys in dconf, as on every such desktop, all
// of them are written in one change, by one call of dconf's writer service
// on the session bus; which keys the schema has is read from the schema's
// own file. Elsewhere `gsettings set` writes them one by one. Either way
// `gsettings` then reads the schema back: a key that does not name the
// picture is a failure, and a picture mode of "none" (a plain colour, the
// picture hidden) becomes "zoom".

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/bus_call.h"
#include "desktop/dconf_change.h"
#include "desktop/desktop_tellers.h"
#include "desktop/desktop_text.h"

namespace kavelo {

namespace {

enum class KeyForm : std::uint8_t { Uri, Path };

struct BackgroundKey {
  std::string_view name;
  KeyForm form;
};

struct BackgroundSchema {
  std::string_view schema;
  std::string_view dconfFolder;
  std::vector<BackgroundKey> keys;
};

constexpr std::string_view optionsKey = "picture-options";

// picture-uri-dark is the background of GNOME's dark style (GNOME 42 on);
// an older schema without it has only the one key.
BackgroundSchema schemaOf(GSettingsDesktop desktop) {
  switch (desktop) {
    case GSettingsDesktop::Gnome:
      return {"org.gnome.desktop.background",
              "/org/gnome/desktop/background/",
              {{"picture-uri", KeyForm::Uri}, {"picture-uri-dark", KeyForm::Uri}}};
    case GSettingsDesktop::Cinnamon:
      return {"org.cinnamon.desktop.background", "/org/cinnamon/desktop/background/", {{"picture-uri", KeyForm::Uri}}};
    case GSettingsDesktop::Mate:
      return {"org.mate.background", "/org/mate/desktop/background/", {{"picture-filename", KeyForm::Path}}};
  }
  return {};
}

bool listsKey(const std::string& keys, std::string_view key) {
  std::istringstream lines(keys);
  for (std::string line; std::getline(lines, line);) {
    if (line == key) return true;
  }
  return false;
}

std::vector<std::string> folders(const std::string& list) {
  std::vector<std::string> found;
  std::istringstream parts(list);
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty() && part.front() == '/') found.push_back(part);
  return found;
}

// The schema's source file, where GLib looks for schemas; empty when none
// is found.
std::string schemaSource(const BackgroundSchema& schema, const ToolSteps& steps) {
  std::vector<std::string> places;
  if (std::string own = steps.variable("GSETTINGS_SCHEMA_DIR"); !own.empty())
    for (const std::string& folder : folders(own)) places.push_back(folder);
  std::string dataHome = steps.variable("XDG_DATA_HOME");
  if (dataHome.empty() && !steps.variable("HOME").empty()) dataHome = steps.variable("HOME") + "/.local/share";
  std::string dataDirs = steps.variable("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share/:/usr/share/";
  for (const std::string& folder : folders(dataHome + ":" + dataDirs)) places.push_back(folder + "/glib-2.0/schemas");
  for (const std::string& place : places) {
    std::ifstream file(place + "/" + std::string(schema.schema) + ".gschema.xml");
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().find("id=\"" + std::string(schema.schema) + "\"") != std::string::npos) return text.str();
  }
  return {};
}

bool keysLiveInDconf(const ToolSteps& steps) {
  std::string backend = steps.variable("GSETTINGS_BACKEND");
  return (backend.empty() || backend == "dconf") && steps.variable("DCONF_PROFILE").empty() && canCallBus(steps);
}

constexpr BusMethod dconfWriter{"ca.desrt.dconf", "/ca/desrt/dconf/Writer/user", "ca.desrt.dconf.Writer.Change"};

// Writes the keys, in one change where dconf holds them.
bool writeKeys(const BackgroundSchema& schema, const DconfStringKeys& keys, bool throughDconf, ToolSteps& steps) {
  if (throughDconf) {
    DconfStringKeys paths;
    for (const auto& [key, value] : keys) paths.emplace_back(std::string(schema.dconfFolder) + key, value);
    return callBus(steps, dconfWriter, BusArgument::Bytes, dconfChange(paths)).has_value();
  }
  for (const auto& [key, value] : keys) {
    if (!steps.change({"gsettings", "set", std::string(schema.schema), key, gvariantString(value)})) return false;
  }
  return true;
}

// What `gsettings list-recursively` says each key holds, as text.
std::vector<std::pair<std::string, std::string>> keyValues(const std::string& listing, std::string_view schema) {
  std::vector<std::pair<std::string, std::string>> values;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(std::string(schema) + " ")) continue;
    std::string rest = line.substr(schema.size() + 1);
    std::size_t blank = rest.find(' ');
    if (blank == std::string::npos) continue;
    values.emplace_back(rest.substr(0, blank), rest.substr(blank + 1));
  }
  return values;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += length;
  }
  return true;
}

}  // namespace

void tellGSettings(GSettingsDesktop desktop, const std::filesystem::path& picture, ToolSteps& steps) {
  BackgroundSchema schema = schemaOf(desktop);
  std::string name(schema.schema);
  std::string source = schemaSource(schema, steps);
  bool throughDconf = !source.empty() && keysLiveInDconf(steps);
  std::string names;
  if (throughDconf) {
    for (const BackgroundKey& key : schema.keys)
      if (source.find("name=\"" + std::string(key.name) + "\"") != std::string::npos)
        names += std::string(key.name) + "\n";
  } else {
    // Fails, and says so, when the desktop's schema is not installed.
    std::optional<std::string> keys = steps.query({"gsettings", "list-keys", name});
    if (!keys) return;
    names = *keys;
  }
  DconfStringKeys written;
  for (const BackgroundKey& key : schema.keys) {
    if (!listsKey(names, key.name)) continue;
    if (key.form == KeyForm::Path && !isUtf8(picture.native())) {
      steps.report("the picture's path is not UTF-8, which " + name + " cannot hold");
      return;
    }
    written.emplace_back(std::string(key.name), key.form == KeyForm::Uri ? fileUri(picture) : picture.string());
  }
  if (!writeKeys(schema, written, throughDconf, steps)) return;

  std::optional<std::string> listing = steps.query({"gsettings", "list-recursively", name});
  if (!listing) return;
  for (const auto& [key, printed] : keyValues(*listing, name)) {
    if (key == optionsKey && gvariantStringValue(printed) == "none") {
      if (!writeKeys(schema, {{std::string(optionsKey), "zoom"}}, throughDconf, steps)) return;
      continue;
    }
    for (const auto& [writtenKey, value] : written) {
      if (key == writtenKey && gvariantStringValue(printed) != value)
        steps.report("gsettings reads " + key + " back as " + printed + ", not the new picture");
    }
  }
}

}  // namespace kavelo
