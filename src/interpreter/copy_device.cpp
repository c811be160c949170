// SPDX-License-Identifier: MIT
#include "interpreter/copy_device.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interpreter/command_messages.h"
#include "platform/devices/printer.h"

namespace kavelo {

namespace {

// Copies a file to a device in chunks of at most 64 KiB. copyToDevice turns down a device of kind
// Other before the source is opened; otherwise sendToDevice opens the source and hands each chunk
// to a DeviceSink. A failure travels back as message text, which copyToDevice prints through
// notCopied; without one it reports one file copied.
constexpr std::size_t deviceChunk = 64 * 1024;

// Where the bytes of the copy go; nullopt while the device takes them.
class DeviceSink {
 public:
  DeviceSink(const CommandContext& context, const DeviceName& device)
      : context_(context), device_(device), printer_(printerFileOf(context.machine.root())) {}

  std::optional<std::string> take(std::span<const std::uint8_t> bytes) {
    if (device_.device == DosDevice::Console) {
      context_.output.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Console bytes went out above and the bytes of other non-printer devices are dropped; both
    // count as taken.
    if (device_.device != DosDevice::Printer) return std::nullopt;
    DosStatus printed = printer_.write(bytes);
    if (printed.ok()) return std::nullopt;
    return deviceFailureMessage(printed.critical, DiskAccess::Writing, device_.name);
  }

 private:
  // The context and the device name are held by reference, so both must outlive the sink.
  const CommandContext& context_;
  const DeviceName& device_;
  HostPrinter printer_;
};

// nullopt when the whole source reached the device; otherwise what went
// wrong.
std::optional<std::string> sendToDevice(const CommandContext& context, const ResolvedPath& source,
                                        std::string_view givenSource, const DeviceName& device) {
  DosResult<DosHandle> reading = context.files.openFile(source.dosPath, OpenAccess::Read);
  // These returns come before there is an open handle, so nothing needs closing.
  if (reading.status.error == DosError::FileNotFound || reading.status.error == DosError::PathNotFound) {
    return fileNotFoundMessage(givenSource);
  }
  if (!reading.ok()) return failureMessage(reading.status, DiskAccess::Reading, source.drive);
  DeviceSink sink(context, device);
  std::vector<std::uint8_t> buffer(deviceChunk);
  std::optional<std::string> failure;
  while (!failure) {
    DosResult<std::size_t> got = context.files.readFile(reading.value, buffer);
    if (!got.ok()) failure = failureMessage(got.status, DiskAccess::Reading, source.drive);
    // Zero bytes read is the end of the source. An empty file ends here at once, take is not
    // called, and the copy still succeeds.
    if (failure || got.value == 0) break;
    failure = sink.take(std::span(buffer.data(), got.value));
  }
  // The loop is left only by break or by its condition, so the handle is closed after a failure
  // too.
  context.files.closeFile(reading.value);
  return failure;
}

}  // namespace

CommandOutcome notCopied(CommandOutput& output, std::string_view message) {
  output.writeLine(message);
  output.writeLine(noFileCopiedMessage);
  return CommandOutcome::Failed;
}

CommandOutcome copyToDevice(const CommandContext& context, const ResolvedPath& source, std::string_view givenSource,
                            const DeviceName& device) {
  if (device.device == DosDevice::Other) {
    return notCopied(context.output, deviceFailureMessage(CriticalError::NotReady, DiskAccess::Writing, device.name));
  }
  if (std::optional<std::string> failure = sendToDevice(context, source, givenSource, device)) {
    return notCopied(context.output, *failure);
  }
  context.output.writeLine(oneFileCopiedMessage);
  return CommandOutcome::Succeeded;
}

}  // namespace kavelo
