// SPDX-License-Identifier: MIT
// Printer echo: every byte written to the screen also goes to the printer.

#include <gtest/gtest.h>

#include "console/console_fixture.h"

namespace kavelo::testing {
namespace {

class ConsolePrinterEchoTest : public ConsoleTest {
 protected:
  void SetUp() override { startRun(); }
};

TEST_F(ConsolePrinterEchoTest, EchoedBytesHaveEveryCarriageReturnFollowedByALineFeed) {
  console.togglePrinterEcho();
  console.printText("ab\rc");
  console.printLine("d");
  console.printNumberLine(5);
  EXPECT_EQ(dos.printer, "ab\r\ncd\r\n 5 \r\n");
  EXPECT_EQ(trimmedRow(1), "ab");
  EXPECT_EQ(trimmedRow(2), "cd");
}

TEST_F(ConsolePrinterEchoTest, NothingIsEchoedWhileEchoIsOff) {
  console.printLine("quiet");
  console.togglePrinterEcho();
  console.togglePrinterEcho();
  console.printLine("still quiet");
  EXPECT_EQ(dos.printer, "");
}

TEST_F(ConsolePrinterEchoTest, FailedPrinterIsADeviceIoErrorAfterTheByteIsShown) {
  console.togglePrinterEcho();
  dos.printerFailsAfter = 2;
  EXPECT_EQ(runtimeErrorOf([&] { console.printLine("abcd"); }), DeviceIoError);
  EXPECT_EQ(dos.printer, "ab");
  // The byte that failed is on the screen; the rest of the item is not.
  EXPECT_EQ(trimmedRow(1), "abc");
}

}  // namespace
}  // namespace kavelo::testing
