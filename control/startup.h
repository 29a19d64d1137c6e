// The start of a run of the locater or the EPROM image builder: the command
// line, the help with the .USE text, and the loading of the default
// configuration file (with the definition file) and the user control file.
//
// Arguments: "/X" options (upper-cased, matched against the program's list,
// unknown ones ignored), "@name" the user control file, "#name" the
// definition file, anything else a plain argument (%1..%9 in the files).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/sintax.h"

namespace control {

inline constexpr std::size_t MAX_OPTIONS = 32;

// How both programs' help names the definition file ("#<DefFile>").
inline constexpr std::string_view kDefinitionFileShortName = "DefFile";

struct CommandLine {
  bool lNoArguments = false;                 // nothing at all was given
  std::array<bool, MAX_OPTIONS> alOption{};  // by index in the program's option list
  std::optional<std::string> sNameUser;      // behind "@"; none without an "@" argument
  std::string sNameDef;                      // behind "#"; empty = none
};

// How each program differs in loading its files.
struct StartupRules {
  std::size_t wMaxArgName;  // "@" and "#" names kept: 64 (SUMKA) or 32 (SEGLOC)
  bool lDefaultRequired;    // a missing default configuration ends the run (SEGLOC)
  bool lMarkers;            // CFG and USE must mark the two files (SEGLOC)
};

// Parses the arguments (without the program's own name); plain arguments go
// to the reader's %1..%9.
CommandLine fReadCommandLine(std::span<const std::string> asArgs,
                             std::span<const std::string_view> asOptionList,
                             std::size_t wMaxArgName);

// The program's file name without directory and extension, upper case
// ("SUMKA"): it names the default configuration and the help text file.
std::string fProgramName();

// The line written after the banner when no argument is given.
void pWriteUseHelp();

// Writes the lines of the program's .USE file between its first line that
// begins with "$" and the next one.
void pWriteUseText();

// Reads the default configuration file (current directory, then the
// program's), loading the definition file first. False when there is none
// and the program goes on without.
bool fReadDefaultConfig(const Grammar& grammar, const StartupRules& rules, const CommandLine& cmd);

// Reads the user control file (".CFG" when the name has no extension), plain.
void pReadUserControl(const Grammar& grammar, const StartupRules& rules, const CommandLine& cmd);

}  // namespace control
