// DOS file names to host paths.
//
// A DOS name such as "C:\PLC\TEMP\$$$$$$6.TMP" or ".\PROG.ASM" becomes a host
// path: "\" turns into "/", a drive prefix "X:" is dropped, and every
// component that exists is found case-insensitively, so "PROG.PIS" opens the
// file prog.pis. Components that do not exist (a file about to be created)
// are kept as the program wrote them.
//
// Case rule: when a directory holds several entries that differ only in case
// (Prog.pis and PROG.PIS), an entry whose name is exactly the component wins;
// otherwise the one that sorts first in byte order (upper case before lower).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace dos {

// The host path for a DOS name. An empty name gives an empty path.
std::string HostPath(std::string_view dosName);

// The textual mapping without looking at the disk: separators and drive only.
std::string HostPathSyntax(std::string_view dosName);

// Case-insensitive equality of ASCII letters, as DOS compares names.
bool NamesEqual(std::string_view a, std::string_view b);

// Symbolic links another user planted. A link in a directory that others
// may write to (world-writable, sticky or not) is followed only when the
// follower or the directory's owner owns it: the rule of Linux's
// protected_symlinks, kept whether or not the kernel keeps it.
bool LinkFollowAllowed(const struct stat& link, const struct stat& dir, uid_t follower);
// False when the way to hostPath (every component, every link on the way
// and the links they lead to) passes a link the rule forbids.
bool LinksTrusted(const std::string& hostPath);
// Whether the user may remove or replace the link (a name the user's
// program keeps pointing somewhere): one of the user's own, or one in a
// directory no one else may write to. Root too leaves other users' links in
// a shared directory alone.
bool LinkReplaceAllowed(const struct stat& link, const struct stat& dir, uid_t user);

// The file a DOS name stands for, as one text to compare: absolute, its
// directory with links and "." / ".." resolved, the last component as the
// DOS layer maps it. Two names of one file give texts equal by NamesEqual.
std::string CanonicalHostPath(std::string_view dosName);

}  // namespace dos
