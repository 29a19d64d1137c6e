// Every text the control-file programs' shared code writes: the reader's
// errors, the start-up's, the end sequence's totals and fatal ends, the
// small-heap report and the place lines, one row each.
//
// A "{}" in a row stands for a value the caller gives, in order. fText
// checks at compile time that a call gives as many values as its row has
// places, and the table is checked to follow the order of the enum, so a
// row can be neither lost nor misread.
//
// Legend: k constant of the code, s string, f function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace control {

// ORDER TEXTS: the enum and kTexts go together.
enum class Text : std::uint8_t {
  // where a message stands
  kPlace,      // NAME(LINE)
  kPlaceLine,  // the detail line below a message about a statement
  kErrorAt,    // the head of an error found at a place in a control file
  kError,      // the head of an error found elsewhere
  // the reader
  kUnknownWord,
  kLineCut,
  kStringOpen,
  kNumberTooWide,
  kNameTooLong,
  kBadScrambleKey,
  kParamIndex,
  kParamFileTooLong,
  kFileNotFound,
  kOutputIsInput,
  kOutputsOneFile,
  // the start-up
  kUseHelp,
  kDefaultConfigNotFound,
  kConfigStructure,
  kUserStructure,
  // the image limit
  kImageLimitSetting,
  kImageLimitPassed,
  // the end of a run
  kErrorTotal,
  kWarningTotal,
  kTotalNone,
  kFatalIo,
  kInterrupted,
  kSmallHeap,
  kSmallHeapHex,
  kSmallHeapDecimal,
  kCount
};

struct TextEntry {
  Text id;  // its own index, checked at compile time
  std::string_view sText;
};

// ORDER TEXTS: one row per text, in the order of the Text enum.
// clang-format off
inline constexpr TextEntry kTexts[] = {
    {Text::kPlace, "{}({})"},
    {Text::kPlaceLine, "Soubor : {} \"{}\""},
    {Text::kErrorAt, "**Error* {} "},
    {Text::kError, "*** ERROR "},
    {Text::kUnknownWord, "**Error* {} Nezname slovo \"{}\""},
    {Text::kLineCut, "**Error* {} Radek je delsi nez {} znaku, konec se ztrati"},
    {Text::kStringOpen, "**Error* {} Retezec nema koncovou uvozovku"},
    {Text::kNumberTooWide, "**Error* {} Cislo se nevejde do 32 bitu \"{}\""},
    {Text::kNameTooLong, "**Error* {} Jmeno je delsi nez {} znaku \"{}\""},
    {Text::kBadScrambleKey, "*** ERROR Nespravny klic {} (8 hexadecimalnich cislic)"},
    {Text::kParamIndex, "*** WARNING: Index za \"#\" mimo rozsah."},
    {Text::kParamFileTooLong, "*** WARNING: Moc dlouhy subor {}"},
    {Text::kFileNotFound, "*** ERROR Soubor {} nenalezen.\r\n"},
    {Text::kOutputIsInput, "*** ERROR Vystupni soubor {} je vstupni soubor {}, nic se nezapise."},
    {Text::kOutputsOneFile, "*** ERROR Vystupni soubory {} a {} jsou jeden soubor, nic se nezapise."},
    {Text::kUseHelp, "Use /? for help."},
    {Text::kDefaultConfigNotFound, "*** ERROR Soubori : {} nenalezen.\r\n"},
    {Text::kConfigStructure, "*** ERROR  Chyban struktura konfiguracniho souboru."},
    {Text::kUserStructure, "*** ERROR  Chyban struktura uzivatelsekho souboru."},
    {Text::kImageLimitSetting, "{}Nastaveni {} neni pocet bajtu: \"{}\""},
    {Text::kImageLimitPassed, "{}Soubor {}: pozice {} je za limitem obrazu {} ({})"},
    {Text::kErrorTotal, "Error messages:    {}"},
    {Text::kWarningTotal, "Warning messages:  {}"},
    {Text::kTotalNone, "None"},
    {Text::kFatalIo, "***Fatal*** IO Error File: {} {}"},
    {Text::kInterrupted, "*** Program Prerusen..."},
    {Text::kSmallHeap, "*** ERROR Prilis mala hromada. "},
    {Text::kSmallHeapHex, "          {}H"},
    {Text::kSmallHeapDecimal, "     {}"},
};
// clang-format on

// The operations a fatal file failure names behind the file.
enum class FileOp : std::uint8_t {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kRename,
  kSeek,
  kSize,
  kErase,
  kCount
};

// ORDER FILEOP: by FileOp.
inline constexpr std::string_view kFileOps[] = {"Open",   "Read", "Write", "Close",
                                                "Rename", "Seek", "Size",  "Erase"};

constexpr std::size_t fPlaces(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = s.find("{}"); i != std::string_view::npos; i = s.find("{}", i + 2)) ++n;
  return n;
}

constexpr bool fTextsInOrder() {
  if (std::size(kTexts) != static_cast<std::size_t>(Text::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  }
  return std::size(kFileOps) == static_cast<std::size_t>(FileOp::kCount);
}
static_assert(fTextsInOrder(), "kTexts rows must follow the order of Text");

// The row's text with its places filled by the values in order.
std::string fFill(std::string_view sText, std::initializer_list<std::string_view> asValue);

template <Text t, typename... Values>
std::string fText(const Values&... values) {
  constexpr std::string_view sText = kTexts[static_cast<std::size_t>(t)].sText;
  static_assert(fPlaces(sText) == sizeof...(Values), "a value for every {} of the row");
  return fFill(sText, {std::string_view(values)...});
}

constexpr std::string_view fFileOp(FileOp op) {
  return kFileOps[static_cast<std::size_t>(op)];
}

}  // namespace control
