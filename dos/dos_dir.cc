/*
 * Turns a directory search into a snapshot: Finder::First reads the whole host directory, filters
 * it by mask and attributes, sorts it and returns the first entry through Next, which then walks
 * the stored list without touching the disk. First must therefore run before Next, and changes
 * made on the host in between are not seen. DOS names are resolved by HostPath, and failures come
 * back as DOS result codes.
 */
#include "dos/dos_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "dos/dos_path.h"
#include "dos/dos_result.h"

namespace dos {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// One part of a mask (name or extension) against one part of a name.
bool PartMatches(std::string_view mask, std::string_view text) {
  // t is the next unmatched character of text. "PL?" takes "pl" (the ? finds nothing left) and
  // "plk", but not "plks", where t ends at 3 of 4.
  std::size_t t = 0;
  for (char m : mask) {
    if (m == '*') return true;
    if (m == '?') {
      if (t < text.size()) ++t;
      continue;
    }
    if (t >= text.size() || Lower(m) != Lower(text[t])) return false;
    ++t;
  }
  return t == text.size();
}

void SplitExtension(std::string_view s, std::string_view* name, std::string_view* ext) {
  // The last dot divides: "a.b.c" gives "a.b" and "c". A name whose only dot comes first, such as
  // ".profile", has no extension.
  std::size_t dot = s.rfind('.');
  if (s == "." || s == ".." || dot == std::string_view::npos || dot == 0) {
    *name = s;
    *ext = {};
  } else {
    *name = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

std::uint32_t DosTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1 << 5 | 1) << 16;  // 1980-01-01, the earliest DOS date
  std::uint32_t date =
      static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are stored halved to fit five bits: 13:30:08 packs as 13 << 11 | 30 << 5 | 4 = 27588.
  std::uint32_t tod =
      static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return date << 16 | tod;
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view name) {
  std::string_view maskName, maskExt, nameName, nameExt;
  SplitExtension(mask, &maskName, &maskExt);
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*") {
    maskName = mask.substr(0, mask.size() - 2);
    maskExt = "*";
  }
  SplitExtension(name, &nameName, &nameExt);
  return PartMatches(maskName, nameName) && PartMatches(maskExt, nameExt);
}

int Finder::First(std::string_view dosPathMask, std::uint8_t attr, FindEntry* entry) {
  found_.clear();
  next_ = 0;
  // The colon also cuts, so "C:*.PLK" keeps its drive in the directory part.
  std::size_t cut = dosPathMask.find_last_of("\\/:");
  std::string dirDos(cut == std::string_view::npos ? std::string_view()
                                                   : dosPathMask.substr(0, cut + 1));
  std::string mask(cut == std::string_view::npos ? dosPathMask : dosPathMask.substr(cut + 1));
  if (mask.empty()) mask = "*.*";
  std::string dir = HostPath(dirDos);
  if (dir.empty()) dir = ".";

  DIR* d = opendir(dir.c_str());
  if (d == nullptr)
    return errno == ENOENT || errno == ENOTDIR ? kPathNotFound
                                               : IoResultFromErrno(errno, IoOp::kOpen);
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  while (dirent* e = readdir(d)) {
    std::string name(e->d_name);
    if (!MaskMatches(mask, name)) continue;
    struct stat st;
    // stat follows links, so a link is listed with the size and type of its target; a dangling
    // link or an entry just deleted is skipped.
    if (stat((prefix + name).c_str(), &st) != 0) continue;
    FindEntry fe;
    fe.name = name;
    fe.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    fe.time = DosTime(st.st_mtime);
    if (S_ISDIR(st.st_mode))
      fe.attr |= kAttrDirectory;
    else
      fe.attr |= kAttrArchive;
    if (name[0] == '.' && name != "." && name != "..") fe.attr |= kAttrHidden;
    if (access((prefix + name).c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode))
      fe.attr |= kAttrReadOnly;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) fe.attr |= kAttrSystem;
    // Like DOS: hidden, system and directory entries only when asked for.
    std::uint8_t special = fe.attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    // Each special bit must be in attr: a hidden directory (12h) searched with 10h leaves 02h and
    // is dropped. Read-only and archive bits do not filter.
    if ((special & ~attr) != 0) continue;
    found_.push_back(std::move(fe));
  }
  closedir(d);
  // The host gives no order; "." and ".." first, then byte order, as a DOS
  // directory listing would show them.
  std::sort(found_.begin(), found_.end(), [](const FindEntry& a, const FindEntry& b) {
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    return a.name < b.name;
  });
  if (found_.empty()) return kNoMoreFiles;
  return Next(entry);
}

int Finder::Next(FindEntry* entry) {
  if (next_ >= found_.size()) return kNoMoreFiles;
  *entry = found_[next_++];
  return kOk;
}

bool DirectoryExists(std::string_view dosName) {
  std::string host = HostPath(dosName);
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int GetCurrentDir(std::string* dir) {
  char buf[4096];
  // A path too long for buf fails here and leaves *dir unchanged; on success it gets the host
  // path, not a DOS name.
  if (getcwd(buf, sizeof buf) == nullptr) return IoResultFromErrno(errno, IoOp::kOther);
  *dir = buf;
  return kOk;
}

int SetCurrentDir(std::string_view dosDir) {
  std::string host = HostPath(dosDir);
  if (host.empty()) return kPathNotFound;
  // The change holds for the whole process, so relative host paths resolve differently afterwards.
  if (chdir(host.c_str()) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? kPathNotFound
                                               : IoResultFromErrno(errno, IoOp::kOther);
  }
  return kOk;
}

}  // namespace dos
