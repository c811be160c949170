// SPDX-License-Identifier: MIT
// GNOME and the desktops that keep its settings (Budgie, Unity, Pantheon),
// Cinnamon and MATE: the background is a GSettings key, written with
// `gsettings set`. It is written even when it already names the picture:
// some versions draw the background again only when the key is written.

#include <sstream>
#include <string>
#include <vector>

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
  std::vector<BackgroundKey> keys;
};

// picture-uri-dark is the background of GNOME's dark style (GNOME 42 on);
// an older schema without it has only the one key.
BackgroundSchema schemaOf(GSettingsDesktop desktop) {
  switch (desktop) {
    case GSettingsDesktop::Gnome:
      return {"org.gnome.desktop.background", {{"picture-uri", KeyForm::Uri}, {"picture-uri-dark", KeyForm::Uri}}};
    case GSettingsDesktop::Cinnamon:
      return {"org.cinnamon.desktop.background", {{"picture-uri", KeyForm::Uri}}};
    case GSettingsDesktop::Mate:
      return {"org.mate.background", {{"picture-filename", KeyForm::Path}}};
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

}  // namespace

void tellGSettings(GSettingsDesktop desktop, const std::filesystem::path& picture, ToolSteps& steps) {
  BackgroundSchema schema = schemaOf(desktop);
  std::string name(schema.schema);
  // Fails, and says so, when the desktop's schema is not installed.
  std::optional<std::string> keys = steps.query({"gsettings", "list-keys", name});
  if (!keys) return;
  for (const BackgroundKey& key : schema.keys) {
    if (!listsKey(*keys, key.name)) continue;
    std::string value = key.form == KeyForm::Uri ? fileUri(picture) : picture.string();
    if (!steps.run({"gsettings", "set", name, std::string(key.name), gvariantString(value)})) return;
  }
}

}  // namespace kavelo
