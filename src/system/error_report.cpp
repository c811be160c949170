// SPDX-License-Identifier: MIT
#include "system/error_report.h"

#include <cstdio>

#include "system/message_catalogue.h"

namespace kavelo {

ProgramLocation programLocation(std::uint8_t step, std::uint8_t call) {
  // 40h bytes of code per step from 0100h on; each call's return point lies
  // five bytes further than the last.
  return ProgramLocation{codeSegment, static_cast<std::uint16_t>(0x0100 + step * 0x40 + call * 5 + 5)};
}

std::string errorReportText(std::uint16_t messageNumber, ProgramLocation location) {
  std::string report = "\r\n";
  report += messageText(messageNumber);
  if (isRuntimeErrorMessage(messageNumber)) {
    char address[10];
    std::snprintf(address, sizeof address, "%04X:%04X", location.segment, location.offset);
    report += messageText(message::in);
    report += messageText(message::line);
    report += messageText(message::noLineNumberIn);
    report += messageText(message::module);
    report += programNameField;
    report += messageText(message::atAddress);
    report += address;
  }
  report += "\r\n";
  return report;
}

}  // namespace kavelo
