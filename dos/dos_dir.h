// Directory search with DOS masks and attributes, and the current directory.
//
// Masks follow DOS: a name and an extension, each matched on its own; "*"
// matches the rest of its part, "?" one character or nothing at the end of the
// part. So "*.*" matches every name, "*" only names without an extension, and
// "*.PLK" the names ending in .plk in any case. "." and ".." are found when
// directories are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_result.h"

namespace dos {

enum Attr : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAny = 0x3F,
};

struct FindEntry {
  std::string name;        // as on the host
  std::uint8_t attr = 0;   // DOS attributes
  std::int64_t size = 0;   // bytes
  std::uint32_t time = 0;  // DOS packed date (high word) and time (low word)
};

bool MaskMatches(std::string_view mask, std::string_view name);

// Find first / find next. First takes a DOS path whose last component is the
// mask ("C:\PLC\*.PLK"); normal files are always found, directories and
// hidden files (names that begin with a dot) only when attr asks for them.
class Finder {
 public:
  int First(std::string_view dosPathMask, std::uint8_t attr, FindEntry* entry);
  int Next(FindEntry* entry);

 private:
  std::vector<FindEntry> found_;
  std::size_t next_ = 0;
};

// True when the DOS name is an existing directory.
bool DirectoryExists(std::string_view dosName);

int GetCurrentDir(std::string* dir);
int SetCurrentDir(std::string_view dosDir);

}  // namespace dos
