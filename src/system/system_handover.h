// SPDX-License-Identifier: MIT
#pragma once
// Handing the machine back to DOS around a command, and taking it again.

namespace kavelo {

class SystemHandover {
 public:
  virtual ~SystemHandover() = default;
  virtual void releaseSystem() = 0;
  virtual void reclaimSystem() = 0;
};

}  // namespace kavelo
