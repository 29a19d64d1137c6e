// Which implementation answers the serial service, the registration of
// resident handlers and the client side of their socket. The host tty is in
// dos_serial_host.cc.
#include "dos/dos_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "dos/dos_process.h"

namespace dos {

namespace {

SerialService* gDouble = nullptr;  // the test double in force, if any
Int14Client gResident;             // the connection to the registered handler
std::string gNotice;               // not yet taken by the program
std::set<std::string> gSaid;       // notices given once already

constexpr char kSocketPrefix[] = "serlink-";
constexpr char kSocketSuffix[] = ".sock";
constexpr char kRegistrationSuffix[] = ".reg";

std::string Errno(int err) {
  return std::strerror(err);
}

void Notice(const std::string& s) {
  // Int14 looks the handler up at each call, so the same trouble would be reported each time. A
  // text stays in gSaid after it is taken and is not given again.
  if (!gSaid.insert(s).second) return;
  if (!gNotice.empty()) gNotice += '\n';
  gNotice += s;
}

// The monotonic clock keeps deadlines right when the time of day is changed.
std::uint64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // 5 s and 250000000 ns give 5250.
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

int MsLeft(std::uint64_t liDeadline) {
  const std::uint64_t liNow = NowMs();
  // The comparison comes first because the unsigned difference would wrap once the deadline has
  // passed. The cap keeps the result within int, since poll takes a negative timeout as no limit.
  return liNow >= liDeadline
             ? 0
             : static_cast<int>(std::min<std::uint64_t>(liDeadline - liNow, INT_MAX));
}

// Waits for the event on fd until the deadline; true when it came.
bool WaitFor(int fd, short events, std::uint64_t liDeadline) {
  // A signal restarts the wait with only the time still left. An error or hang-up on fd also makes
  // poll return above 0; the caller's next send or recv then tells which it was.
  for (;;) {
    pollfd pfd{fd, events, 0};
    const int r = ::poll(&pfd, 1, MsLeft(liDeadline));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

std::string SocketPath(const std::string& sDir, const std::string& sName) {
  return sDir + "/" + sName;
}

std::string RegistrationPath(const std::string& sDir, int pid) {
  // For process 123 this is serlink-123.reg, next to its socket serlink-123.sock.
  return sDir + "/" + kSocketPrefix + std::to_string(pid) + kRegistrationSuffix;
}

// The socket of the handler the serial service goes to: the directory is
// checked before anything in it is read.
std::optional<std::string> FindHandler(const std::string& sDir) {
  struct stat st {};
  if (::lstat(sDir.c_str(), &st) != 0) return std::nullopt;  // no handler ever registered
  std::string sWhy;
  if (!CheckSerialRuntimeDir(sDir, &sWhy)) {
    Notice(sWhy +
           "; SERLINK's registration is not used, the serial service goes to the host's port");
    return std::nullopt;
  }
  // The link's text is read rather than followed: it is a bare socket name within sDir.
  const std::optional<std::string> sTarget = ReadInt14Link(sDir);
  if (!sTarget) return std::nullopt;
  // Only serlink-, digits and .sock pass, so the target cannot hold a slash and point out of the
  // directory.
  if (!ParseHandlerSocketName(*sTarget)) {
    Notice(Int14LinkPath(sDir) + " -> " + *sTarget +
           ": no SERLINK registration; the serial service goes to the host's port");
    return std::nullopt;
  }
  return sTarget;
}

}  // namespace

// Asks the test double first, then the registered handler, then the host's port. The registration
// is looked up afresh at each call, so a handler that comes or goes counts from the next call on.
std::uint16_t Int14(std::uint8_t bAh, std::uint8_t bAl, std::uint16_t wDx) {
  if (gDouble != nullptr) return gDouble->Call(bAh, bAl, wDx);
  const std::string sDir = SerialRuntimeDir();
  std::optional<std::string> sTarget = FindHandler(sDir);
  // Drops the connection kept from earlier calls when no handler is registered any more.
  if (!sTarget) gResident.Close();
  // Once more when the handler was gone and another stands behind it.
  for (int iTry = 0; iTry < 2 && sTarget; ++iTry) {
    const Int14Client::Result r =
        gResident.Call(SocketPath(sDir, *sTarget), {bAh, bAl, wDx, SerialTimeout(wDx)});
    if (r.outcome == Int14Client::Outcome::kAnswered) return r.wAx;
    if (r.outcome == Int14Client::Outcome::kTimedOut) {
      // The status goes in the high byte, AH, with AL zero.
      return static_cast<std::uint16_t>(kLineTimeout << 8);  // a silent line
    }
    // The handler runs but leaves this call to the host's port, so its registration stays as it
    // is.
    if (r.outcome == Int14Client::Outcome::kNotServed) break;
    std::vector<std::string> asNotices;
    // Only kGone gets here. LiveHandler clears away handlers that have ended and gives the next
    // one that runs.
    const std::optional<std::string> sLive = LiveHandler(sDir, sTarget, &asNotices);
    for (const std::string& s : asNotices) Notice(s);
    // It runs, but dropped the connection: a silent line this once (its port
    // is its own, not the host's).
    if (sLive == sTarget) return static_cast<std::uint16_t>(kLineTimeout << 8);
    // Empty when none is left, which ends the loop and leads to the host's port.
    sTarget = sLive;
  }
  return HostInt14(bAh, bAl, wDx);
}

// Keeps a pointer, not a copy, so the service must outlive this object. Nested ones must end in
// reverse order, as each puts back what it found.
ScopedSerialService::ScopedSerialService(SerialService& service) : pPrevious_(gDouble) {
  gDouble = &service;
}

ScopedSerialService::~ScopedSerialService() {
  gDouble = pPrevious_;
}

std::string TakeSerialNotice() {
  std::string s;
  // The swap leaves gNotice empty, so each notice is handed over once.
  s.swap(gNotice);
  return s;
}

// ---- Registration -----------------------------------------------------------

std::string SerialRuntimeDir() {
  std::optional<std::string> xdg = GetEnv("XDG_RUNTIME_DIR");
  // An empty variable counts as not set. The fallback holds the user's number, such as
  // /tmp/korvet-1000, which keeps users apart.
  if (xdg && !xdg->empty()) return *xdg + "/korvet";
  return "/tmp/korvet-" + std::to_string(::geteuid());
}

bool CheckSerialRuntimeDir(const std::string& sDir, std::string* psError) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the directory's place fails the test below
  // even if it leads to a directory.
  if (::lstat(sDir.c_str(), &st) != 0) {
    if (psError) *psError = sDir + ": " + Errno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (psError) *psError = sDir + ": not a directory";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (psError) *psError = sDir + ": owned by another user";
    return false;
  }
  // No group or other bit may be set: 0700 passes, while 0755 leaves 055 and is refused.
  if ((st.st_mode & 077) != 0) {
    if (psError) *psError = sDir + ": open to other users (mode 0700 needed)";
    return false;
  }
  return true;
}

bool PrepareSerialRuntimeDir(std::string* psError) {
  const std::string sDir = SerialRuntimeDir();
  // One that exists already is fine here; the check below judges it, and also catches a plain file
  // of that name. Only the last level is made, so the parent must exist.
  if (::mkdir(sDir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (psError) *psError = sDir + ": " + Errno(errno);
    return false;
  }
  return CheckSerialRuntimeDir(sDir, psError);
}

std::string Int14LinkPath(const std::string& sDir) {
  return sDir + "/int14";
}

std::optional<std::string> ReadInt14Link(const std::string& sDir) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(Int14LinkPath(sDir).c_str(), buf, sizeof buf);
  // readlink cuts a long target without saying so; a buffer filled to the end may hold such a cut
  // and is refused. It adds no terminating zero either, hence the length below.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// Makes the new link under a temporary name and renames it over the old one. The rename is atomic,
// so a reader finds the old target or the new one, never a gap. The process number in the name
// keeps two installers apart, and a leftover of that name is removed first because symlink does
// not overwrite.
bool InstallInt14Link(const std::string& sDir, const std::string& sTarget, std::string* psError) {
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
  std::optional<std::string> sNow = ReadInt14Link(sDir);
  // Without this test, a handler that ends would cut off one that registered after it.
  if (!sNow || *sNow != sOwnTarget) return;  // another handler stands in front now
  if (sPrevious) {
    InstallInt14Link(sDir, *sPrevious, nullptr);
  } else {
    ::unlink(Int14LinkPath(sDir).c_str());
  }
}

std::string HandlerSocketName(int pid) {
  return kSocketPrefix + std::to_string(pid) + kSocketSuffix;
}

std::optional<int> ParseHandlerSocketName(std::string_view sName) {
  const std::string_view sPrefix = kSocketPrefix, sSuffix = kSocketSuffix;
  // The <= asks for at least one character between prefix and suffix, so sDigits[0] below exists.
  if (sName.size() <= sPrefix.size() + sSuffix.size() ||
      sName.substr(0, sPrefix.size()) != sPrefix ||
      sName.substr(sName.size() - sSuffix.size()) != sSuffix)
    return std::nullopt;
  const std::string_view sDigits =
      sName.substr(sPrefix.size(), sName.size() - sPrefix.size() - sSuffix.size());
  // Nine digits are at most 999999999, which fits an int without an overflow test. Refusing a
  // leading zero gives each process a single spelling and rules out 0.
  if (sDigits.size() > 9 || sDigits[0] == '0') return std::nullopt;
  int pid = 0;
  for (char c : sDigits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

std::string EncodeRegistration(const Int14Registration& r) {
  // The previous line is written even when there is none, with an empty value, because the decoder
  // insists on all three keys.
  return "port=" + r.sPort + "\ntty=" + r.sTty + "\nprevious=" + r.sPrevious.value_or("") + "\n";
}

std::optional<Int14Registration> DecodeRegistration(std::string_view sText) {
  Int14Registration r;
  bool lPort = false, lTty = false, lPrevious = false;
  // Takes one line per turn. The keys may come in any order, but an unknown or repeated one, or an
  // empty port or tty, falls to the last branch and voids the whole text.
  while (!sText.empty()) {
    const std::size_t iEnd = sText.find('\n');
    if (iEnd == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view sLine = sText.substr(0, iEnd);
    sText.remove_prefix(iEnd + 1);
    const std::size_t iEq = sLine.find('=');
    if (iEq == std::string_view::npos) return std::nullopt;
    // Splits at the first '=', so a value may contain more of them.
    const std::string_view sKey = sLine.substr(0, iEq), sValue = sLine.substr(iEq + 1);
    if (sKey == "port" && !lPort && !sValue.empty()) {
      r.sPort = sValue;
      lPort = true;
    } else if (sKey == "tty" && !lTty && !sValue.empty()) {
      r.sTty = sValue;
      lTty = true;
    } else if (sKey == "previous" && !lPrevious) {
      if (!sValue.empty()) {
        // LiveHandler follows this name and builds paths from it, so it must have the form of a
        // handler's socket.
        if (!ParseHandlerSocketName(sValue)) return std::nullopt;
        r.sPrevious = std::string(sValue);
      }
      lPrevious = true;
    } else {
      return std::nullopt;
    }
  }
  if (!lPort || !lTty || !lPrevious) return std::nullopt;
  return r;
}

// Writes a temporary file and renames it into place, so a reader never meets a half-written
// registration.
bool WriteRegistration(const std::string& sDir, int pid, const Int14Registration& r,
                       std::string* psError) {
  const std::string sPath = RegistrationPath(sDir, pid);
  const std::string sTemp = sPath + ".tmp";
  const std::string sText = EncodeRegistration(r);
  ::unlink(sTemp.c_str());
  // With O_EXCL the file must be new, which is why a leftover is unlinked first; it is thus
  // created here with mode 0600.
  const int fd = ::open(sTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool lOk =
      fd >= 0 && ::write(fd, sText.data(), sText.size()) == static_cast<ssize_t>(sText.size());
  // close stands first in the condition so that it runs even when the write failed, and its own
  // failure counts as well.
  if (fd >= 0) lOk = ::close(fd) == 0 && lOk;
  if (lOk) lOk = ::rename(sTemp.c_str(), sPath.c_str()) == 0;
  if (!lOk) {
    if (psError) *psError = sPath + ": " + Errno(errno);
    ::unlink(sTemp.c_str());
  }
  return lOk;
}

std::optional<Int14Registration> ReadRegistration(const std::string& sDir, int pid) {
  const int fd = ::open(RegistrationPath(sDir, pid).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  std::string sText;
  ssize_t n;
  // Stops once 16384 bytes are gathered, so a huge file cannot fill memory. A read error ends the
  // loop too, and the decoder judges what has arrived.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && sText.size() < 16384)
    sText.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return DecodeRegistration(sText);
}

// Files that are missing already are no error. The int14 link is not touched; that is
// RestoreInt14Link's part.
void RemoveRegistration(const std::string& sDir, int pid) {
  ::unlink(SocketPath(sDir, HandlerSocketName(pid)).c_str());
  ::unlink(RegistrationPath(sDir, pid).c_str());
}

// Tests by connecting, as a socket file can outlive its process. The connection is closed at once
// without a request.
bool HandlerRuns(const std::string& sDir, const std::string& sSocketName) {
  sockaddr_un addr;
  if (!UnixSocketAddress(SocketPath(sDir, sSocketName), &addr)) return false;
  // Non-blocking, so that a full backlog gives an error at once instead of holding up the caller.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;  // cannot tell: take it as there
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Saved now because close may change errno.
  const int err = errno;
  ::close(fd);
  if (r == 0) return true;
  // A full backlog is a process that does not accept: stopped, not gone.
  return !(err == ECONNREFUSED || err == ENOENT || err == ENOTSOCK);
}

// Walks from sTarget back through the previous entries to the first handler that runs, removing
// each dead one on the way. If the link names 300, with 200 and then 100 behind it, and only 100
// runs, the link is set to 200, then to 100, and 100 is returned.
std::optional<std::string> LiveHandler(const std::string& sDir,
                                       const std::optional<std::string>& sTarget,
                                       std::vector<std::string>* pasNotices) {
  std::optional<std::string> sAt = sTarget;
  // The limit bounds the walk whatever the registrations name.
  for (int iHops = 0; sAt && iHops < 64; ++iHops) {
    const std::optional<int> pid = ParseHandlerSocketName(*sAt);
    if (!pid) return std::nullopt;
    if (HandlerRuns(sDir, *sAt)) return sAt;
    // Read before the removal below, since the name of the handler behind is in that file.
    const std::optional<Int14Registration> reg = ReadRegistration(sDir, *pid);
    const std::optional<std::string> sBehind = reg ? reg->sPrevious : std::nullopt;
    RemoveRegistration(sDir, *pid);
    // Has no effect when the link already names another handler.
    RestoreInt14Link(sDir, *sAt, sBehind);
    if (pasNotices) {
      pasNotices->push_back("SERLINK " + std::to_string(*pid) +
                            (reg ? " (" + reg->sPort + ", " + reg->sTty + ")" : std::string()) +
                            " no longer runs; its registration is removed");
    }
    sAt = sBehind;
  }
  return std::nullopt;
}

// ---- The wire ---------------------------------------------------------------

void EncodeInt14Request(const Int14Request& r, std::uint8_t abOut[kInt14RequestSize]) {
  abOut[0] = r.bAh;
  abOut[1] = r.bAl;
  abOut[2] = static_cast<std::uint8_t>(r.wDx & 0xFF);
  abOut[3] = static_cast<std::uint8_t>(r.wDx >> 8);
  // Low byte first, whatever the machine's own order: 1000 is 0x3E8 and goes out as E8 03 00 00.
  for (int i = 0; i < 4; ++i) abOut[4 + i] = static_cast<std::uint8_t>(r.liWaitMs >> (8 * i));
}

Int14Request DecodeInt14Request(const std::uint8_t abIn[kInt14RequestSize]) {
  Int14Request r;
  r.bAh = abIn[0];
  r.bAl = abIn[1];
  r.wDx = static_cast<std::uint16_t>(abIn[2] | abIn[3] << 8);
  // Widened to 32 unsigned bits before the shift, as a top byte of 0x80 or more moved up 24 places
  // would not fit an int.
  for (int i = 0; i < 4; ++i) r.liWaitMs |= static_cast<std::uint32_t>(abIn[4 + i]) << (8 * i);
  return r;
}

void EncodeInt14Reply(std::uint16_t wAx, std::uint8_t bKind, std::uint8_t abOut[kInt14ReplySize]) {
  abOut[0] = static_cast<std::uint8_t>(wAx & 0xFF);
  abOut[1] = static_cast<std::uint8_t>(wAx >> 8);
  abOut[2] = bKind;
}

// Gathers a request that may arrive in pieces. It takes no more than completes one request, so
// when it returns true the caller may still hold bytes of the next one, starting at p + *pnUsed.
bool Int14RequestReader::Feed(const std::uint8_t* p, std::size_t n, std::size_t* pnUsed,
                              Int14Request* pRequest) {
  // Cannot wrap: nHave_ goes back to 0 as soon as a request is full, so it is below the size on
  // entry.
  const std::size_t nTake = std::min(n, kInt14RequestSize - nHave_);
  std::memcpy(abHave_ + nHave_, p, nTake);
  nHave_ += nTake;
  *pnUsed = nTake;
  if (nHave_ < kInt14RequestSize) return false;
  nHave_ = 0;
  *pRequest = DecodeInt14Request(abHave_);
  return true;
}

bool UnixSocketAddress(const std::string& sPath, sockaddr_un* pAddr) {
  *pAddr = sockaddr_un{};
  pAddr->sun_family = AF_UNIX;
  // A path of exactly this size is refused as well, since the terminating zero needs a place.
  if (sPath.size() >= sizeof pAddr->sun_path) return false;
  std::memcpy(pAddr->sun_path, sPath.c_str(), sPath.size() + 1);
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, not the peer, so the peer cannot state another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return len == sizeof cred && cred.uid == ::geteuid();
}

// ---- Client -----------------------------------------------------------------

Int14Client::~Int14Client() {
  Close();
}

void Int14Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second Close harmless and tells Call to connect anew.
  fd_ = -1;
  sConnected_.clear();
}

// Takes over fd, which Close will close. The next Call skips its check of an idle connection,
// once, because of lFresh_.
void Int14Client::Attach(int fd, const std::string& sSocket) {
  Close();
  fd_ = fd;
  sConnected_ = sSocket;
  lFresh_ = true;
}

namespace {

// Sends (POLLOUT) or receives (POLLIN) all n bytes at p over the socket by
// the deadline; what went wrong, or nothing.
std::optional<Int14Client::Outcome> Transfer(int fd, std::uint8_t* p, std::size_t n,
                                             short iDirection, std::uint64_t liDeadline) {
  using Outcome = Int14Client::Outcome;
  // A stream socket may pass fewer bytes than asked, so this goes on from nDone until all n are
  // through.
  for (std::size_t nDone = 0; nDone < n;) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // program. MSG_DONTWAIT leaves all waiting to WaitFor, which keeps the deadline.
    const ssize_t got = iDirection == POLLOUT
                            ? ::send(fd, p + nDone, n - nDone, MSG_NOSIGNAL | MSG_DONTWAIT)
                            : ::recv(fd, p + nDone, n - nDone, MSG_DONTWAIT);
    if (got > 0) {
      nDone += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
    } else if (got < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, iDirection, liDeadline)) return Outcome::kTimedOut;
    } else {
      // A recv of 0 lands here too: the peer has closed its end.
      return Outcome::kGone;
    }
  }
  return std::nullopt;
}

}  // namespace

Int14Client::Result Int14Client::Call(const std::string& sSocket, const Int14Request& r) {
  // One deadline covers both sending and receiving. The lower bound gives the handler time to
  // reply even when the request's own wait is zero.
  const std::uint64_t liDeadline = NowMs() + std::max(r.liWaitMs, kLeastReplyWaitMs);
  const auto Broken = [this](Outcome o) {
    Close();  // an answer still on its way would be taken for the next call's
    return Result{o, 0};
  };
  // The kept connection belongs to another handler than the one now asked for.
  if (fd_ >= 0 && sConnected_ != sSocket) Close();
  if (fd_ >= 0 && !lFresh_) {
    // A handler never speaks unasked: anything readable now is its end of the
    // connection (it closed while we were idle), so connect again first.
    pollfd pfd{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) != 0) Close();
  }
  lFresh_ = false;
  if (fd_ < 0) {
    sockaddr_un addr;
    if (!UnixSocketAddress(sSocket, &addr)) return {Outcome::kGone, 0};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {Outcome::kGone, 0};
    // A local connect never waits: it is taken at once, or the handler's
    // backlog is full because it accepts nothing (a stopped process).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      // The difference matters to Int14: a timeout is reported as a silent line and leaves the
      // registration alone, while kGone makes it look for dead handlers.
      return {err == EAGAIN ? Outcome::kTimedOut : Outcome::kGone, 0};
    }
    // Checked before any byte of the request is sent.
    if (!PeerIsSameUser(fd)) {
      ::close(fd);
      return {Outcome::kGone, 0};
    }
    // Kept only now that all checks are passed; until here each failure closes the local fd
    // itself.
    fd_ = fd;
    sConnected_ = sSocket;
  }
  std::uint8_t abRequest[kInt14RequestSize];
  EncodeInt14Request(r, abRequest);
  if (const std::optional<Outcome> o =
          Transfer(fd_, abRequest, sizeof abRequest, POLLOUT, liDeadline))
    return Broken(*o);
  std::uint8_t abReply[kInt14ReplySize];
  if (const std::optional<Outcome> o = Transfer(fd_, abReply, sizeof abReply, POLLIN, liDeadline))
    return Broken(*o);
  // Low byte first, as EncodeInt14Reply writes it: 34 12 is 0x1234.
  const std::uint16_t wAx = static_cast<std::uint16_t>(abReply[0] | abReply[1] << 8);
  // After either known kind the connection stays open for the next call.
  switch (abReply[2]) {
    case kInt14Answered:
      return {Outcome::kAnswered, wAx};
    case kInt14NotServed:
      return {Outcome::kNotServed, 0};
    default:
      return Broken(Outcome::kGone);  // not a handler of ours
  }
}

}  // namespace dos
