// SPDX-License-Identifier: MIT
#pragma once
// An X server of the test's own (Xvfb, on a display number it finds free
// itself), and the colours of its root window read back with xwd.

#include <cstdint>
#include <optional>
#include <string>

namespace kavelo::testing {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Colour&) const = default;
};

class VirtualDisplay {
 public:
  // A small screen ("WIDTHxHEIGHTxDEPTH"); display() is empty when no
  // server could be started.
  explicit VirtualDisplay(const std::string& screen = "64x48x24");
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& display() const { return display_; }  // ":93"
  // The colour of the root window at a point, as it shows now.
  std::optional<Colour> rootColour(int x, int y) const;
  // The colour at a point of a picture xwd made of the root window.
  static std::optional<Colour> colourInXwd(const std::string& image, int x, int y);

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace kavelo::testing
