// kavelo-command: the DOS command interpreter of KAVELO's machine.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "interpreter/command_output.h"
#include "interpreter/invocation.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kavelo::DescriptorOutput output(STDOUT_FILENO);
  kavelo::InputEcho echo = ::isatty(STDIN_FILENO) != 0 ? kavelo::InputEcho::NotShown : kavelo::InputEcho::Shown;
  return kavelo::runCommandProgram(arguments, std::cin, output, kavelo::processEnvironment(), echo);
}
