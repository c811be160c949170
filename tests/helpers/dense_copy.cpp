// SPDX-License-Identifier: MIT
// dense-copy PROGRAM [ARGUMENT...]: runs a program, and all it starts, as
// on a system whose files show no holes (lseek refuses SEEK_DATA and
// SEEK_HOLE, as on file systems without them), whose kernel copies no file
// by itself (no copy_file_range) and whose file systems cannot say how much
// room they have (no fstatfs). A sparse file then takes as long to copy as
// a file of data of its size, while taking no room on the disk until it is
// copied, and however large it is: a copy that lasts, for the tests that
// act while it is under way.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "dense-copy knows the system call numbers of x86-64 and AArch64 only"
#endif

constexpr unsigned loadWord(std::size_t offset) { return static_cast<unsigned>(offset); }

bool refuseHolesAndKernelCopies() {
  // The low word of lseek's third argument, its whence.
  constexpr std::size_t whence = offsetof(seccomp_data, args) + 2 * sizeof(__u64);
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, loadWord(offsetof(seccomp_data, arch))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, loadWord(offsetof(seccomp_data, nr))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fstatfs, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_lseek, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, loadWord(whence)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, SEEK_DATA, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: dense-copy PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (!refuseHolesAndKernelCopies()) {
    std::perror("dense-copy: seccomp");
    return 126;
  }
  ::execv(argv[1], argv + 1);
  std::perror("dense-copy: exec");
  return 127;
}
