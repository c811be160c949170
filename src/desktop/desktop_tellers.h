// SPDX-License-Identifier: MIT
#pragma once
// One way of telling a desktop of its new background for each kind of
// desktop. Each runs its tools through `steps` and gives up at the first
// failure, which `steps` has reported.

#include <filesystem>
#include <string>

#include "desktop/tool_steps.h"

namespace kavelo {

// The keys of a desktop's GSettings schema that hold the background.
enum class GSettingsDesktop : std::uint8_t { Gnome, Cinnamon, Mate };
void tellGSettings(GSettingsDesktop desktop, const std::filesystem::path& picture, ToolSteps& steps);

// KDE Plasma: every desktop containment, through plasmashell's scripting
// interface, else plasma-apply-wallpaperimage. The script for `uri`:
std::string plasmaScript(const std::string& uri);
void tellPlasma(const std::filesystem::path& picture, ToolSteps& steps);

// LXQt: pcmanfm-qt, given the path in the other of its two spellings than
// the one it was last told (`lastTold`, as its settings hold it).
std::filesystem::path lxqtSpelling(const std::filesystem::path& picture, const std::string& lastTold);
void tellLxqt(const std::filesystem::path& picture, ToolSteps& steps);

// Every last-image property of the xfce4-desktop channel.
void tellXfce(const std::filesystem::path& picture, ToolSteps& steps);

// The root window of a plain X session, by the first of xwallpaper, feh
// and hsetroot that works.
void tellRootWindow(const std::filesystem::path& picture, ToolSteps& steps);

// swaymsg, for the outputs of the sway that runs.
void tellSway(const std::filesystem::path& picture, ToolSteps& steps);

}  // namespace kavelo
