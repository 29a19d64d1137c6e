#include "debugger/startup.h"

#include <string>

#include "debugger/controller.h"
#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_console.h"
#include "dos/dos_result.h"
#include "dos/dos_screen.h"

namespace pelikan {

StartResult pStartProject() {
  if (ReadConfig(g.cfg) != dos::kOk) {
    ErrorBox("Nenalezen konfiguracni soubor PELIKAN.KNF");
    return StartResult::kStopped;
  }
  g.listing.sName = ListingFileName(g.cfg[kProjectName]);
  ShowTitleLine(g.cfg[kProjectName], TheController().Mark());
  ClearWorkArea();

  std::string failed;
  switch (ReduceMap(g.cfg, &failed)) {
    case ReduceResult::kDone:
      break;
    case ReduceResult::kMapMissing:
      ErrorBox("Nenalezen soubor s mapou *.MP2");
      return StartResult::kStopped;
    case ReduceResult::kNoHeader:
      FullScreenWindow();
      dos::SetTextAttr(dos::kNormalAttr);
      dos::ClrScr();
      // The message names the map of the project it was written for; the
      // line after it names the map that was read.
      dos::ConsoleWriteLine("V mape RAV_EVO.MP2 nenalezen retezec BASE OFFSET TYPE SYMBOL");
      dos::ConsoleWriteLine(g.cfg[kMapFileName]);
      return StartResult::kFatal;
    case ReduceResult::kWriteFailed:
      ErrorBox("Chyba pri otevirani souboru " + failed);
      return StartResult::kStopped;
  }
  if (!ExtractDeclarations(g.cfg, &failed)) {
    ErrorBox("Chyba pri otevirani souboru " + failed);
    return StartResult::kStopped;
  }
  // A port that cannot be opened is told, and the run goes on: the listing
  // and the files can be looked at without the controller.
  const LinkStart link =
      InitLink(g.cfg[kComPort], g.cfg[kBaudRate], g.cfg[kParityKey], g.cfg[kStopBitsKey]);
  for (const std::string* sError :
       {&link.sPortError, &link.sTraceError, &link.sSettingError, &link.sServiceNotice})
    if (!sError->empty()) ErrorBox(*sError);
  return StartResult::kReady;
}

std::int32_t LookupAddress(const Config& cfg, std::string_view name) {
  std::int32_t address = FindSymbolAddress(ReducedMapName(cfg[kMapFileName]), name);
  if (address < 0) ErrorBox("Nenalezena promenna: " + std::string(name));
  return address;
}

}  // namespace pelikan
