// The configuration and map readers over arbitrary bytes: PELIKAN.KNF, the
// .MP2 map, the declarations and the check listing are outside input. The
// first byte picks which file the rest becomes; every reader then runs over
// the scratch directory, and the lookups over what they wrote.
#include <cstddef>
#include <cstdint>
#include <string>

#include "debugger/listing.h"
#include "debugger/mechanisms.h"
#include "debugger/project.h"
#include "dos/tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = dos::testing::MakeFuzzScratchDir("pelikan_project");
  static const char* const kFiles[] = {"PELIKAN.KNF", "RAV_EVO.MP2", "RAV_EVO", "EXTRA.DEF",
                                       "RAV_EVO.LS1"};
  if (size == 0) return 0;
  const char* file = kFiles[data[0] % 5];
  if (!dos::testing::WriteFuzzInput(dir + "/" + file, data + 1, size - 1)) return 0;

  pelikan::Config cfg;
  pelikan::ReadConfig(cfg);
  cfg.asConfigSlot[pelikan::kProjectName] = "RAV_EVO.";
  cfg.asConfigSlot[pelikan::kMapFileName] = "RAV_EVO.MP2";
  cfg.asConfigSlot[pelikan::kExtraDeclFile] = "EXTRA.DEF";
  pelikan::ReduceMap(cfg);
  pelikan::ExtractDeclarations(cfg);
  for (const char* name : {"A", "MOTOR_ON", "FLAGS", "X"}) {
    pelikan::FindSymbolAddress("RAV_EVO.MP_", name);
    pelikan::FindMechanismAddress("RAV_EVO.MP_", name);
    pelikan::LookupDeclaration(name);
  }

  pelikan::Listing listing;
  listing.sName = "RAV_EVO.LS1";
  if (pelikan::OpenFileList(listing) == pelikan::OpenListResult::kOk) {
    for (std::uint16_t k = 0; k <= listing.wLineCount + 1 && k < 50; ++k)
      pelikan::ListingRowText(pelikan::ListingLineText(listing, k));
  }
  dos::TextReader in;
  if (in.Open("RAV_EVO.LS1") == 0) {
    pelikan::MechTable table;
    for (bool first = true; first || table.bMechanisms > 0; first = false)
      pelikan::ReadMechPage(in, "RAV_EVO.MP_", first, &table);
  }
  return 0;
}
