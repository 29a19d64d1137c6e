#include "dos/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_text.h"
#include "dos/tests/temp_dir.h"

namespace dos {
namespace {

using testing::ReadHostFile;
using testing::TempDir;
using testing::WriteHostFile;

TEST(IoResult, HostErrorsMapToDosCodes) {
  struct Case {
    int err;
    IoOp op;
    int code;
  } cases[] = {
      {ENOENT, IoOp::kOpen, kFileNotFound},     {ENOTDIR, IoOp::kOpen, kPathNotFound},
      {EMFILE, IoOp::kOpen, kTooManyOpenFiles}, {ENFILE, IoOp::kOpen, kTooManyOpenFiles},
      {EACCES, IoOp::kOpen, kAccessDenied},     {EROFS, IoOp::kOpen, kAccessDenied},
      {EBADF, IoOp::kRead, kInvalidHandle},     {EIO, IoOp::kRead, kDiskReadError},
      {EIO, IoOp::kWrite, kDiskWriteError},     {ENOSPC, IoOp::kWrite, kDiskWriteError},
  };
  for (const Case& c : cases) EXPECT_EQ(IoResultFromErrno(c.err, c.op), c.code) << c.err;
}

TEST(File, OpenFailuresGiveDosCodes) {
  TempDir tmp;
  std::filesystem::create_directory("dir");
  File f;
  EXPECT_EQ(f.Open("MISSING.TXT", OpenMode::kRead), kFileNotFound);
  EXPECT_EQ(f.Open("NODIR\\MISSING.TXT", OpenMode::kRead), kPathNotFound);
  EXPECT_EQ(f.Create("NODIR\\NEW.TXT"), kPathNotFound);
  EXPECT_EQ(f.Open("DIR", OpenMode::kRead), kAccessDenied);
  EXPECT_EQ(f.Open("", OpenMode::kRead), kFileNotFound);
  EXPECT_FALSE(f.IsOpen());
  char c;
  std::size_t got;
  EXPECT_EQ(f.Read(&c, 1, &got), kFileNotOpen);
}

TEST(File, AccessDeniedWithoutPermission) {
  TempDir tmp;
  WriteHostFile("locked.txt", "x");
  chmod("locked.txt", 0);
  std::filesystem::create_directory("ro");
  chmod("ro", 0555);
  chmod(tmp.path().c_str(), 0777);
  int failures = testing::RunUnprivileged([] {
    File f;
    int bad = 0;
    if (f.Open("LOCKED.TXT", OpenMode::kRead) != kAccessDenied) ++bad;
    if (f.Create("RO\\NEW.TXT") != kAccessDenied) ++bad;
    return bad;
  });
  EXPECT_EQ(failures, 0);
}

TEST(File, ReadWriteSeekSizeTruncate) {
  TempDir tmp;
  File f;
  ASSERT_EQ(f.Create("DATA.BIN"), kOk);
  ASSERT_EQ(f.Write("0123456789"), kOk);
  std::int64_t size = 0, pos = 0;
  ASSERT_EQ(f.Size(&size), kOk);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(f.Seek(4), kOk);
  ASSERT_EQ(f.Write("ab"), kOk);
  ASSERT_EQ(f.Position(&pos), kOk);
  EXPECT_EQ(pos, 6);
  ASSERT_EQ(f.Truncate(), kOk);
  ASSERT_EQ(f.Seek(0), kOk);
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "0123ab");
  ASSERT_EQ(f.Close(), kOk);
  // Created with the name as the program built it.
  EXPECT_EQ(ReadHostFile("DATA.BIN"), "0123ab");
}

TEST(File, DeleteAndRename) {
  TempDir tmp;
  WriteHostFile("a.tmp", "A");
  WriteHostFile("b.tmp", "B");
  EXPECT_EQ(RenameFile("A.TMP", "B.TMP"), kAccessDenied);  // never replaces a file
  EXPECT_EQ(RenameFile("A.TMP", "C.TMP"), kOk);
  EXPECT_EQ(ReadHostFile("C.TMP"), "A");
  EXPECT_FALSE(FileExists("A.TMP"));
  EXPECT_EQ(RenameFile("A.TMP", "D.TMP"), kFileNotFound);
  EXPECT_EQ(DeleteFile("b.TMP"), kOk);
  EXPECT_EQ(DeleteFile("B.TMP"), kFileNotFound);
  EXPECT_EQ(DeleteFile("X\\B.TMP"), kPathNotFound);
}

TEST(File, SameFileThroughOtherNames) {
  TempDir tmp;
  WriteHostFile("sub/prog.pis", "X");
  WriteHostFile("other.pis", "X");
  std::filesystem::create_symlink("sub/prog.pis", "link.pis");
  EXPECT_TRUE(SameFile("SUB\\PROG.PIS", "sub/prog.pis"));
  EXPECT_TRUE(SameFile(".\\SUB\\..\\SUB\\PROG.PIS", "LINK.PIS"));
  EXPECT_FALSE(SameFile("SUB\\PROG.PIS", "OTHER.PIS"));
  EXPECT_FALSE(SameFile("SUB\\PROG.PIS", "SUB\\PROG.ASM"));  // one does not exist
}

std::vector<std::string> ReadLines(const std::string& bytes,
                                   std::size_t maxLen = std::string::npos) {
  WriteHostFile("in.txt", bytes);
  TextReader r;
  EXPECT_EQ(r.Open("IN.TXT"), kOk);
  std::vector<std::string> lines;
  std::string line;
  while (r.ReadLine(&line, maxLen)) lines.push_back(line);
  EXPECT_EQ(r.Result(), kOk);
  return lines;
}

TEST(TextReader, LineEnds) {
  TempDir tmp;
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      // clang-format off
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb", V{"a", "b"}},          // last line without a line end
      {"a\rb\r\n", V{"a\rb"}},          // a CR inside a line stays
      {"a\r\r\n", V{"a\r"}},
      {"\r\n\n", V{"", ""}},
      {"x\r", V{"x"}},
      {"", V{}},
      {std::string("n\0l\n", 4), V{std::string("n\0l", 3)}},
      {"a\r\nb\x1A" "c\r\nd\r\n", V{"a", "b"}},  // Ctrl-Z ends the text
      {"a\r\n\x1A\r\n", V{"a"}},
      {"\x1A" "a\r\n", V{}},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.bytes;
}

TEST(TextReader, CutsLongLinesAndSpansBuffers) {
  TempDir tmp;
  std::string longLine(200000, 'x');
  auto lines = ReadLines(longLine + "\r\nshort\r\n", 255);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "short");
  // A CR LF split across the reader's 64 KiB chunks.
  std::string first(64 * 1024 - 1, 'y');
  lines = ReadLines(first + "\r\nz");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "z");
  // A CR beyond the cut is not part of the kept text.
  EXPECT_EQ(ReadLines("abc\rdef\r\n", 4), std::vector<std::string>{"abc\r"});
}

// The bulk copy writes what reading and writing line by line would.
TEST(TextReader, CopyLinesAsReadLineAndWriteLine) {
  TempDir tmp;
  auto byLines = [](const std::string& bytes) {
    std::string out;
    for (const std::string& l : ReadLines(bytes)) out += l + "\r\n";
    return out;
  };
  auto copied = [](const std::string& bytes) {
    WriteHostFile("in.txt", bytes);
    TextReader r;
    TextWriter w;
    EXPECT_EQ(r.Open("IN.TXT"), kOk);
    EXPECT_EQ(w.Create("COPY.TXT"), kOk);
    r.CopyLinesTo(w);
    EXPECT_EQ(r.Result(), kOk);
    EXPECT_EQ(w.Close(), kOk);
    return ReadHostFile("COPY.TXT");
  };
  const std::size_t chunk = 64 * 1024;
  const std::string cases[] = {
      // clang-format off
      "", "a\r\nb\r\n", "a\nb\n", "a\r\nb", "a\rb\r\n", "a\r\r\n", "\r\n\n", "\n\n", "x\r",
      "\r", std::string("n\0l\n", 4),
      std::string(chunk - 1, 'y') + "\r\nz",     // CR LF across two chunks
      std::string(chunk - 1, 'y') + "\r",         // the last CR alone in a chunk
      std::string(chunk, 'y') + "\nz\n",          // a bare LF first in a chunk
      std::string(3 * chunk + 5, 'w'),             // one long unterminated line
      // clang-format on
  };
  for (const std::string& c : cases) {
    EXPECT_EQ(copied(c), byLines(c)) << c.size() << " bytes";
  }
  // Text already in the buffer from ReadLine is copied too.
  WriteHostFile("in.txt", "first\nsecond\nthird");
  TextReader r;
  TextWriter w;
  ASSERT_EQ(r.Open("IN.TXT"), kOk);
  ASSERT_EQ(w.Create("COPY.TXT"), kOk);
  std::string line;
  ASSERT_TRUE(r.ReadLine(&line));
  r.CopyLinesTo(w);
  w.Close();
  EXPECT_EQ(ReadHostFile("COPY.TXT"), "second\r\nthird\r\n");
}

// The writer vouches for its line ends exactly when reading the file back
// line by line would give its bytes again; the byte copy then gives them.
TEST(TextWriter, VouchesForCrLfOnlyWhenLinesReadBackUnchanged) {
  TempDir tmp;
  const std::size_t chunk = 64 * 1024;
  const std::string cases[] = {
      // clang-format off
      "", "a\r\nb\r\n", "a\r\r\n", "a\rb\r\n", "\r\n\r\n", std::string("n\0l\r\n", 5),
      "a\nb\r\n", "a\r\nb", "x\r", "\n", "a\x1a\r\n",
      std::string(chunk - 1, 'y') + "\r\nz\r\n",   // CR LF across a flush
      std::string(chunk, 'y') + "\nz\r\n",          // a bare LF first after a flush
      std::string(2 * chunk + 7, 'w') + "\r\n",      // written past the buffer
      std::string(2 * chunk + 7, 'w') + "\n",
      std::string(40, 'q') + "\n" + std::string(40, 'q') + "\r\n",  // inside a 16-byte step
      // clang-format on
  };
  for (const std::string& c : cases) {
    std::string byLines;
    for (const std::string& l : ReadLines(c)) byLines += l + "\r\n";
    TextWriter w;
    ASSERT_EQ(w.Create("OUT.TXT"), kOk);
    // In pieces of 7 bytes and one whole, so that CR and LF meet across calls.
    const std::size_t half = c.size() / 2;
    for (std::size_t at = 0; at < half; at += 7)
      w.Write(std::string_view(c).substr(at, std::min<std::size_t>(7, half - at)));
    w.Write(std::string_view(c).substr(half));
    EXPECT_EQ(w.EndsLinesInCrLf(), byLines == c) << c.size() << " bytes";
    ASSERT_EQ(w.Close(), kOk);
    EXPECT_EQ(w.EndsLinesInCrLf(), byLines == c) << c.size() << " bytes, closed";

    TextReader r;
    TextWriter copy;
    ASSERT_EQ(r.Open("OUT.TXT"), kOk);
    ASSERT_EQ(copy.Create("COPY.TXT"), kOk);
    std::string line;
    if (r.ReadLine(&line)) r.CopyBytesTo(copy);
    EXPECT_EQ(r.Result(), kOk);
    ASSERT_EQ(copy.Close(), kOk);
    if (byLines == c && !c.empty()) {
      EXPECT_EQ(line + "\r\n" + ReadHostFile("COPY.TXT"), c) << c.size() << " bytes";
    }
  }
}

TEST(TextWriter, WritesCrLfAndAppends) {
  TempDir tmp;
  TextWriter w;
  EXPECT_EQ(w.Append("NEW.TXT"), kFileNotFound);
  ASSERT_EQ(w.Create("OUT.TXT"), kOk);
  w.WriteLine("one");
  w.Write(std::string_view());  // no data at all: nothing written
  w.Write("two");
  w.Write(std::string_view());  // an empty view may hold no pointer at all
  w.WriteLine("");
  ASSERT_EQ(w.Close(), kOk);
  ASSERT_EQ(w.Append("out.txt"), kOk);
  w.WriteLine("three");
  ASSERT_EQ(w.Close(), kOk);
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "one\r\ntwo\r\nthree\r\n");
}

}  // namespace
}  // namespace dos
