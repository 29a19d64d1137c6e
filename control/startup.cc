/*
 * Turns the command line into a CommandLine and loads the two control files a run can have. Plain
 * arguments go straight into gSintax, where the reader finds them later, so fReadCommandLine has
 * to run before either file is read. fReadDefaultConfig loads the definition file and then the
 * configuration, pReadUserControl the file named behind "@". Both hand the file to pReadSintax
 * with the program's grammar and, where the rules ask for markers, check afterwards what the
 * reading left in gSet.
 */
#include "control/startup.h"

#include "control/messages.h"
#include "control/statements.h"
#include "control/texts.h"
#include "dos/dos_file.h"
#include "dos/dos_process.h"
#include "dos/dos_text.h"
#include "support/zaklad.h"

namespace control {

namespace {

// A dot counts only behind the last separator: "..\JOB" has its last dot at 1 and the separator at
// 2, so it has no extension.
bool fHasExtension(std::string_view sName) {
  std::size_t dot = sName.rfind('.');
  std::size_t sep = sName.find_last_of("\\/:");
  return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep);
}

}  // namespace

CommandLine fReadCommandLine(std::span<const std::string> asArgs,
                             std::span<const std::string_view> asOptionList,
                             std::size_t wMaxArgName) {
  CommandLine cmd;
  cmd.lNoArguments = asArgs.empty();
  for (const std::string& arg : asArgs) {
    if (!arg.empty() && arg[0] == '/') {
      std::string option = zaklad::Upper(arg);
      // alOption has MAX_OPTIONS entries, so a longer option list is matched only that far.
      for (std::size_t i = 0; i < asOptionList.size() && i < MAX_OPTIONS; ++i) {
        if (asOptionList[i] == option) cmd.alOption[i] = true;
      }
      continue;
    }
    if (!arg.empty() && arg[0] == '@') {
      cmd.sNameUser = arg.substr(1, wMaxArgName);
      continue;
    }
    if (!arg.empty() && arg[0] == '#') {
      cmd.sNameDef = arg.substr(1, wMaxArgName);
      continue;
    }
    if (gSintax.wDosParamEnd < MAX_DOSPARAM) {
      // wDosParamEnd is raised before the store, so the first argument lands in entry 1, the one
      // %1 names. An empty argument takes an entry too.
      gSintax.acParamDos[++gSintax.wDosParamEnd] = zaklad::Upper(arg).substr(0, LEN_DOSPARAM);
    }
  }
  return cmd;
}

std::string fProgramName() {
  std::string path = dos::ProgramPath();
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A dot at position 0 stays, or the name would become empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return zaklad::Upper(name);
}

void pWriteUseHelp() {
  zaklad::OutConNl(fText<Text::kUseHelp>());
}

void pWriteUseText() {
  const std::string use = fProgramName() + ".USE";
  std::string name = dos::ProgramFilesDir(use) + use;
  if (!dos::FileExists(name)) return;
  dos::TextReader r;
  if (r.Open(name) != dos::kOk) return;
  std::string line;
  bool lInside = false;
  while (r.ReadLine(&line, zaklad::kMaxShortStr)) {
    if (!line.empty() && line[0] == '$') {
      if (lInside) break;
      lInside = true;
      continue;
    }
    if (lInside) zaklad::OutConNl(line);
  }
  r.Close();
}

bool fReadDefaultConfig(const Grammar& grammar, const StartupRules& rules, const CommandLine& cmd) {
  std::string base = fProgramName();
  std::string name = base + ".CFG";
  if (!dos::FileExists(name)) {
    name = dos::ProgramFilesDir(name) + name;
    if (!dos::FileExists(name)) {
      if (rules.lDefaultRequired) {
        pEndProgramError(fText<Text::kDefaultConfigNotFound>(base + ".CFG"));
      }
      return false;
    }
  }
  std::optional<std::string> velo = dos::GetEnv("VELO");
  if (velo.has_value() && !velo->empty()) gSintax.lPasword = true;
  // The definition lines must be in place first, as a "#1" in the configuration is replaced while
  // that file is read.
  pReadFileParam(cmd.sNameDef);
  pReadSintax(grammar, name);
  if (rules.lMarkers && !gSet.lCfg) {
    pEndProgramError(fText<Text::kConfigStructure>());
  }
  return true;
}

void pReadUserControl(const Grammar& grammar, const StartupRules& rules, const CommandLine& cmd) {
  // A bare "@" still names a user file, ".CFG".
  if (!cmd.sNameUser.has_value()) return;
  std::string name = *cmd.sNameUser;
  if (!fHasExtension(name)) name += ".CFG";
  // Must be set before pReadSintax, which could otherwise descramble a file that is plain text.
  gSintax.lPasword = true;
  if (!dos::FileExists(name)) {
    pEndProgramError(fText<Text::kFileNotFound>(name));
  }
  pReadSintax(grammar, name);
  if (rules.lMarkers && !gSet.lUse) {
    pEndProgramError(fText<Text::kUserStructure>());
  }
}

}  // namespace control
