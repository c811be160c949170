#pragma once
// The Console: everything the run shows. It keeps its own print position and
// colours and writes character and attribute into the cells of the text
// screen; with standard output redirected, the bytes go there instead.

#include <cstdint>
#include <string_view>

#include "system/single.h"

namespace kavelo {

class VideoBios;
class DosConsole;

class Console {
 public:
  Console(VideoBios& bios, DosConsole& dos);

  // Frame of the run.
  void openConsole();
  void closeConsole();
  void releaseScreen();
  void reclaimScreen();
  void setStdoutRedirected(bool redirected);
  bool stdoutRedirected() const;
  bool firstUseDone() const;
  void togglePrinterEcho();
  bool printerEcho() const;

  // Operations of the run.
  void clearScreen();
  void setColor(int foreground, int background);
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(Single value);
  void printNumberLine(Single value);

  // (state fields follow in the implementation)
};

}  // namespace kavelo
