// The configuration and map readers over arbitrary bytes: PELIKAN.KNF, the
// .MP2 map, the declarations and the check listing are outside input. An
// input is one or more files: the first byte picks which file the bytes
// after it become, up to a separator (00 'K' 'F' 00) and the next file's
// byte. Each input starts from an empty directory, so a crash reproduces
// from its input alone; every reader then runs over it, and the lookups
// over what they wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "debugger/listing.h"
#include "debugger/mechanisms.h"
#include "debugger/project.h"
#include "dos/tests/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = dos::testing::MakeFuzzScratchDir("pelikan_project");
  static const char* const kFiles[] = {"PELIKAN.KNF", "RAV_EVO.MP2", "RAV_EVO", "EXTRA.DEF",
                                       "RAV_EVO.LS1"};
  if (size == 0) return 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(entry.path(), ec);
  constexpr std::string_view kSeparator("\0KF\0", 4);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t end = std::min(input.find(kSeparator, at), input.size());
    const char* file = kFiles[static_cast<std::uint8_t>(input[at]) % 5];
    if (end > at && !dos::testing::WriteFuzzInput(dir + "/" + file, data + at + 1, end - at - 1))
      return 0;
    at = end + kSeparator.size();
  }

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
