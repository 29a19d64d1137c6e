// The process: its own path, the environment and the exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Records argv[0]; call first thing in main.
void SetProgramArgs(int argc, char** argv);
// The full path of the running program (what DOS gives as parameter 0).
std::string ProgramPath();
// The directory of the program with a trailing separator.
std::string ProgramDir();
// Tests run a program's code in-process with a chosen path.
void OverrideProgramPath(std::string_view path);

std::optional<std::string> GetEnv(std::string_view name);

// Flushes nothing (the console is unbuffered) and ends the process.
[[noreturn]] void Exit(int code);

}  // namespace dos
