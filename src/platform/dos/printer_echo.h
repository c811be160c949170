// SPDX-License-Identifier: MIT
#pragma once
// Ctrl+P: the printer echo of a console.

#include <string_view>

namespace kavelo {

// The printer echo of a console: its user can switch it at any time, a
// program's user while the program runs, and while it is on what the
// console shows goes to the printer too, byte for byte.
class PrinterEcho {
 public:
  virtual bool printerEcho() const = 0;
  virtual void togglePrinterEcho() = 0;
  // False when the printer failed.
  virtual bool printShown(std::string_view bytes) = 0;

 protected:
  ~PrinterEcho() = default;
};

}  // namespace kavelo
