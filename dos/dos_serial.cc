// Which implementation answers the serial service, the registration of
// resident handlers and the client side of their socket. The host tty is in
// dos_serial_host.cc.
#include "dos/dos_serial.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_process.h"

namespace dos {

namespace {

// Not owned: ScopedSerialService points this at the caller's object, which must outlive the scope.
SerialService* gDouble = nullptr;  // the test double in force, if any
// Kept between calls so that a burst of Int14 calls shares one connection instead of connecting
// for each byte.
Int14Client gResident;             // the connection to the registered handler

// A handler may wait up to its send time-out before it answers; one that says
// nothing for longer than this is taken as gone.
constexpr int kReplyWaitMs = 10000;

std::string Errno(int err) {
  return std::strerror(err);
}

// The directory is ours alone: a directory (not a link to one), our uid, no
// access for group or others.
bool CheckDir(const std::string& sDir, std::string* psError) {
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test below.
  struct stat st {};
  if (::lstat(sDir.c_str(), &st) != 0) {
    if (psError) *psError = sDir + ": " + Errno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (psError) *psError = sDir + ": neni adresar";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (psError) *psError = sDir + ": patri jinemu uzivateli";
    return false;
  }
  // The mask keeps the group and other bits: 0700 gives 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    if (psError) *psError = sDir + ": pristupny i jinym uzivatelum (potreba prava 0700)";
    return false;
  }
  return true;
}

// A relative link target is taken from the directory that holds the link, as the file system
// itself would resolve it.
std::string ResolveTarget(const std::string& sDir, const std::string& sTarget) {
  if (!sTarget.empty() && sTarget[0] == '/') return sTarget;
  return sDir + "/" + sTarget;
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error here; without it SIGPIPE could end the
    // program. A short send is continued by the loop.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Waits with poll before each read. waitMs starts anew for each piece that arrives and after an
// interrupted wait, so it bounds silence, not the whole transfer.
bool ReadAll(int fd, std::uint8_t* p, std::size_t n, int waitMs) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, waitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read of 0 is the peer's end of the connection; with bytes still owed, that is a failure.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// The link is read again on each call that no double takes, so a handler that registers or leaves
// takes effect at the next call.
std::uint16_t Int14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) {
  if (gDouble != nullptr) return gDouble->Call(bAh, bAl, wDx);
  const std::string sDir = SerialRuntimeDir();
  if (std::optional<std::string> sTarget = ReadInt14Link(sDir)) {
    if (std::optional<std::uint16_t> ax =
            gResident.Call(ResolveTarget(sDir, *sTarget), bAh, bAl, wDx))
      return *ax;
  } else {
    // With no link registered, a connection left from an earlier handler is dropped.
    gResident.Close();
  }
  return HostInt14(bAh, bAl, wDx);
}

// The old pointer is saved before the body overwrites it. Nested scopes must end in reverse order
// for the right one to come back.
ScopedSerialService::ScopedSerialService(SerialService& service) : pPrevious_(gDouble) {
  gDouble = &service;
}

ScopedSerialService::~ScopedSerialService() {
  gDouble = pPrevious_;
}

// ---- Registration -----------------------------------------------------------

std::string SerialRuntimeDir() {
  // An empty variable counts as unset.
  std::optional<std::string> xdg = GetEnv("XDG_RUNTIME_DIR");
  if (xdg && !xdg->empty()) return *xdg + "/korvet";
  return "/tmp/korvet-" + std::to_string(::geteuid());
}

bool PrepareSerialRuntimeDir(std::string* psError) {
  const std::string sDir = SerialRuntimeDir();
  // EEXIST is no error yet: CheckDir then decides whether what stands there will do. Only the last
  // path level is created, so the parent must exist.
  if (::mkdir(sDir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (psError) *psError = sDir + ": " + Errno(errno);
    return false;
  }
  return CheckDir(sDir, psError);
}

std::string Int14LinkPath(const std::string& sDir) {
  return sDir + "/int14";
}

std::optional<std::string> ReadInt14Link(const std::string& sDir) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(Int14LinkPath(sDir).c_str(), buf, sizeof buf);
  // readlink adds no terminating NUL and cuts a long target silently, so a completely filled
  // buffer is treated as no link.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

bool InstallInt14Link(const std::string& sDir, const std::string& sTarget, std::string* psError) {
  // The process id keeps two registering programs off each other's temporary link. The unlink
  // clears a leftover of the same name, on which symlink would fail.
  const std::string sTemp = sDir + "/int14." + std::to_string(::getpid()) + ".tmp";
  ::unlink(sTemp.c_str());
  if (::symlink(sTarget.c_str(), sTemp.c_str()) != 0) {
    if (psError) *psError = sTemp + ": " + Errno(errno);
    return false;
  }
  if (::rename(sTemp.c_str(), Int14LinkPath(sDir).c_str()) != 0) {
    if (psError) *psError = Int14LinkPath(sDir) + ": " + Errno(errno);
    ::unlink(sTemp.c_str());
    return false;
  }
  return true;
}

void RestoreInt14Link(const std::string& sDir, const std::string& sOwnTarget,
                      const std::optional<std::string>& sPrevious) {
  // The comparison is by text, so sOwnTarget must be spelled exactly as it was given to
  // InstallInt14Link.
  std::optional<std::string> sNow = ReadInt14Link(sDir);
  if (!sNow || *sNow != sOwnTarget) return;  // another handler stands in front now
  if (sPrevious) {
    InstallInt14Link(sDir, *sPrevious, nullptr);
  } else {
    ::unlink(Int14LinkPath(sDir).c_str());
  }
}

void EncodeInt14Request(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx,
                        std::uint8_t abOut[kInt14RequestSize]) {
  abOut[0] = bAh;
  abOut[1] = bAl;
  // Low byte first: wDx 0x0102 travels as 02, 01.
  abOut[2] = static_cast<std::uint8_t>(wDx & 0xFF);
  abOut[3] = static_cast<std::uint8_t>(wDx >> 8);
}

void EncodeInt14Reply(std::uint16_t wAx, std::uint8_t abOut[kInt14ReplySize]) {
  abOut[0] = static_cast<std::uint8_t>(wAx & 0xFF);
  abOut[1] = static_cast<std::uint8_t>(wAx >> 8);
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return len == sizeof cred && cred.uid == ::geteuid();
}

// ---- Client -----------------------------------------------------------------

Int14Client::~Int14Client() {
  Close();
}

void Int14Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sConnected_.clear();
}

std::optional<std::uint16_t> Int14Client::Call(const std::string& sSocket, std::uint8_t bAh,
                                               std::uint8_t bAl, std::uint16_t wDx) {
  // The link may name another handler since the last call; the old connection must not answer for
  // it.
  if (fd_ >= 0 && sConnected_ != sSocket) Close();
  if (fd_ >= 0) {
    // A handler never speaks unasked: anything readable now is its end of the
    // connection (it closed while we were idle), so connect again first.
    pollfd pfd{fd_, POLLIN | POLLRDHUP, 0};
    // The zero time-out makes this a look without waiting. An error from poll, being nonzero, also
    // leads to a new connection.
    if (::poll(&pfd, 1, 0) != 0) Close();
  }
  if (fd_ < 0) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, which the memcpy below copies as well.
    if (sSocket.size() >= sizeof addr.sun_path) return std::nullopt;
    const std::size_t slash = sSocket.rfind('/');
    // An absolute target may lie outside the runtime directory, so the socket's own directory is
    // checked, once per new connection.
    if (slash != std::string::npos && !CheckDir(sSocket.substr(0, slash), nullptr))
      return std::nullopt;
    std::memcpy(addr.sun_path, sSocket.c_str(), sSocket.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        !PeerIsSameUser(fd)) {
      ::close(fd);
      return std::nullopt;
    }
    // Set only after connect and the user check succeed, so fd_ is either -1 or a connection to
    // the path in sConnected_.
    fd_ = fd;
    sConnected_ = sSocket;
  }
  std::uint8_t abRequest[kInt14RequestSize];
  EncodeInt14Request(bAh, bAl, wDx, abRequest);
  std::uint8_t abReply[kInt14ReplySize];
  if (!WriteAll(fd_, abRequest, sizeof abRequest) ||
      !ReadAll(fd_, abReply, sizeof abReply, kReplyWaitMs)) {
    // After a time-out the reply could still arrive late; on a kept connection it would be read as
    // the answer to the next request.
    Close();
    return std::nullopt;
  }
  // Reply bytes 41, 60 (hex) give AX 0x6041: status 0x60 in AH, data 0x41 in AL.
  return static_cast<std::uint16_t>(abReply[0] | (abReply[1] << 8));
}

}  // namespace dos
