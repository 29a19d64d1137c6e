// SERLINK's socket from outside input. The first byte picks the side:
//   0  the server: the bytes of a connection, cut where the input says, go
//      through the request reader and each request through the service on
//      the emulated PC, as the resident copy serves them;
//   1  the client: the input is a handler's reply to one call;
//   2  the registration directory: the input makes the per-user directory
//      (its mode, the link's target, a registration record) and one call of
//      the serial service looks it up.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/dos_serial.h"
#include "dos/tests/fuzz_scratch.h"
#include "pc/harness_line.h"
#include "pc/pc.h"
#include "pc/uart8250.h"
#include "serial/serlink.h"

namespace {

void Check(bool lOk) {
  if (!lOk) std::abort();
}

bool gNotServed = false;
void Previous(pc::Regs& r) {
  gNotServed = true;
  r.ax = 0x8000;
}

void Server(const std::uint8_t* data, std::size_t size) {
  pc::Machine m;
  m.SetPause([&m] { m.Advance(1000000); });
  pc::Uart8250 com1(m, pc::kComBase[0], pc::kComIrq[0]);
  pc::HarnessLine line(com1);
  pc::SetIntVec(serlink::INT_SERIAL, Previous);
  serlink::ResetState();
  std::string sError;
  serlink::pRevezmiParamtry({"COM1"}, &sError);
  serlink::pInstall();
  dos::Int14RequestReader reader;
  std::size_t nFed = 0, nRequests = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t nChunk = std::min<std::size_t>(1 + data[i] % 13, size - i);
    for (std::size_t j = i; j < i + nChunk;) {
      std::size_t nUsed = 0;
      dos::Int14Request q;
      const bool lWhole = reader.Feed(data + j, i + nChunk - j, &nUsed, &q);
      Check(nUsed > 0 || j == i + nChunk);
      j += nUsed;
      nFed += nUsed;
      if (!lWhole) continue;
      ++nRequests;
      std::uint8_t abBack[dos::kInt14RequestSize];
      dos::EncodeInt14Request(q, abBack);
      Check(std::equal(abBack, abBack + dos::kInt14RequestSize,
                       data + (nRequests - 1) * dos::kInt14RequestSize));
      pc::Regs r;
      r.ax = static_cast<std::uint16_t>(q.bAh << 8 | q.bAl);
      r.dx = q.wDx;
      gNotServed = false;
      pc::Intr(serlink::INT_SERIAL, r);
      Check(!gNotServed || q.wDx != 0 || q.bAh == 4 || q.bAh > 10 || q.bAh == 9);
      line.Inject(std::string(1, static_cast<char>(q.bAl)));
      m.Advance(static_cast<std::uint64_t>(q.liWaitMs & 0xFFFF) * 1000);
    }
    i += nChunk;
  }
  Check(nFed == size && nRequests == size / dos::kInt14RequestSize);
  pc::Sti();
}

void Client(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  const std::size_t n = std::min<std::size_t>(size, 4096);
  if (n > 0 && ::write(fds[1], data, n) != static_cast<ssize_t>(n)) std::abort();
  ::shutdown(fds[1], SHUT_WR);
  dos::Int14Client client;
  client.Attach(fds[0], "fuzz");
  const dos::Int14Client::Result r = client.Call("fuzz", {dos::kSerialReceive, 0, 0, 0});
  using O = dos::Int14Client::Outcome;
  if (n < dos::kInt14ReplySize) {
    Check(r.outcome == O::kGone);
  } else if (data[2] == dos::kInt14Answered) {
    Check(r.outcome == O::kAnswered && r.wAx == (data[0] | data[1] << 8));
  } else if (data[2] == dos::kInt14NotServed) {
    Check(r.outcome == O::kNotServed);
  } else {
    Check(r.outcome == O::kGone);
  }
  ::close(fds[1]);
}

void Directory(const std::uint8_t* data, std::size_t size) {
  static const std::string sScratch = dos::testing::MakeFuzzScratchDir("serlink_socket");
  static bool lEnv = [] {
    ::setenv("XDG_RUNTIME_DIR", sScratch.c_str(), 1);
    ::setenv("KORVET_COM1", "/nonexistent/tty", 1);
    dos::SetSerialTimeout(0, 0);
    return true;
  }();
  (void)lEnv;
  const std::string sDir = sScratch + "/korvet";
  std::error_code ec;
  std::filesystem::remove_all(sDir, ec);
  std::filesystem::remove_all(sScratch + "/elsewhere", ec);
  if (size < 2) return;
  // Byte 0: the directory's mode and kind; then the link's target up to a
  // 0 byte; the rest is the registration of the process it names.
  const std::uint8_t bMode = data[0];
  std::size_t i = 1;
  std::string sTarget;
  while (i < size && data[i] != 0 && sTarget.size() < 200)
    sTarget.push_back(static_cast<char>(data[i++]));
  ++i;
  const std::string sRecord(reinterpret_cast<const char*>(data) + std::min(i, size),
                            size - std::min(i, size));
  // A file outside the directory a link might be made to name.
  ::mkdir((sScratch + "/elsewhere").c_str(), 0700);
  const std::string sSentinel = sScratch + "/elsewhere/serlink-7.reg";
  dos::testing::WriteFuzzInput(sSentinel, data, size);
  if (bMode & 0x80) {
    ::symlink((sScratch + "/elsewhere").c_str(), sDir.c_str());
  } else {
    ::mkdir(sDir.c_str(), 0700);
    ::chmod(sDir.c_str(), 0700 | (bMode & 0077));  // only the others' bits vary
  }
  const std::string sLinkDir = (bMode & 0x80) ? sScratch + "/elsewhere" : sDir;
  ::symlink(sTarget.c_str(), (sLinkDir + "/int14").c_str());
  if (std::optional<int> pid = dos::ParseHandlerSocketName(sTarget)) {
    dos::testing::WriteFuzzInput(sLinkDir + "/serlink-" + std::to_string(*pid) + ".reg",
                                 reinterpret_cast<const std::uint8_t*>(sRecord.data()),
                                 sRecord.size());
  }
  const bool lTrusted = dos::CheckSerialRuntimeDir(sDir, nullptr);
  dos::Int14(dos::kSerialStatus, 0, 0);
  dos::TakeSerialNotice();
  // An untrusted directory is left exactly as it was; nothing outside it is
  // ever touched.
  if (!lTrusted) Check(dos::ReadInt14Link(sLinkDir) == sTarget || sTarget.empty());
  Check(std::filesystem::exists(sSentinel));
  if (std::optional<dos::Int14Registration> reg = dos::DecodeRegistration(sRecord)) {
    Check(dos::DecodeRegistration(dos::EncodeRegistration(*reg)).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      Server(data + 1, size - 1);
      break;
    case 1:
      Client(data + 1, size - 1);
      break;
    default:
      Directory(data + 1, size - 1);
      break;
  }
  return 0;
}
