#include "dos/dos_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace dos {

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;

// An LF without a CR before it (prev: the byte before text) or a Ctrl-Z in
// text. Sixteen bytes a step: every byte of the compiler's largest output
// passes here.
bool HasBareLineEnd(std::string_view text, char prev) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n == 0) return false;
  if ((p[0] == '\n' && prev != '\r') || p[0] == kCtrlZ) return true;
  using Bytes = char __attribute__((vector_size(16)));
  Bytes found{};
  std::size_t i = 1;
  for (; i + 16 <= n; i += 16) {
    Bytes cur, before;
    std::memcpy(&cur, p + i, 16);
    std::memcpy(&before, p + i - 1, 16);
    found |= ((cur == '\n') & (before != '\r')) | (cur == kCtrlZ);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &found, 16);
  if ((halves[0] | halves[1]) != 0) return true;
  for (; i < n; ++i) {
    if ((p[i] == '\n' && p[i - 1] != '\r') || p[i] == kCtrlZ) return true;
  }
  return false;
}
}  // namespace

int TextReader::Open(std::string_view dosName) {
  pos_ = end_ = 0;
  atEnd_ = false;
  result_ = file_.Open(dosName, OpenMode::kRead);
  return result_;
}

void TextReader::Attach(File&& file) {
  pos_ = end_ = 0;
  atEnd_ = false;
  result_ = kOk;
  file_ = std::move(file);
}

int TextReader::Close() {
  pos_ = end_ = 0;
  return file_.Close();
}

bool TextReader::Fill() {
  if (atEnd_ || !file_.IsOpen()) return false;
  // The buffer keeps its size; only [pos_, end_) holds unread bytes.
  if (buf_.size() < kReadChunk) buf_.resize(kReadChunk);
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(2 * buf_.size());
  std::size_t got = 0;
  result_ = file_.Read(buf_.data() + end_, buf_.size() - end_, &got);
  if (result_ == kOk && got > 0) {
    // As in DOS text files, a Ctrl-Z ends the text: editors of the time
    // closed their files with one, and nothing after it is part of the text.
    if (const void* eof = std::memchr(buf_.data() + end_, kCtrlZ, got)) {
      got = static_cast<std::size_t>(static_cast<const char*>(eof) - (buf_.data() + end_));
      end_ += got;
      atEnd_ = true;
      return got > 0;
    }
  }
  end_ += got;
  if (result_ != kOk || got == 0) {
    atEnd_ = true;
    return false;
  }
  return true;
}

bool TextReader::Eof() {
  if (pos_ < end_) return false;
  return !Fill();
}

bool TextReader::ReadLine(std::string* line, std::size_t maxLen) {
  line->clear();
  if (Eof()) return false;
  std::size_t rawLen = 0;  // length of the line as stored, before any cut
  char last = 0;           // its last byte: a CR here belongs to the line end
  for (;;) {
    const char* start = buf_.data() + pos_;
    std::size_t avail = end_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
    if (line->size() < maxLen) line->append(start, std::min(take, maxLen - line->size()));
    if (take > 0) last = start[take - 1];
    rawLen += take;
    if (lf) {
      pos_ += take + 1;
      break;
    }
    pos_ += take;
    if (!Fill()) break;
  }
  if (last == '\r' && rawLen <= maxLen) line->pop_back();
  return true;
}

void TextReader::CopyLinesTo(TextWriter& out) {
  bool afterCr = false;   // the last byte handed on was a CR
  bool lineOpen = false;  // bytes after the last line end were handed on
  while (!Eof()) {
    std::string_view chunk(buf_.data() + pos_, end_ - pos_);
    pos_ = end_;
    std::size_t start = 0;
    // A bare LF gets the CR that WriteLine would put before it.
    for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos;
         lf = chunk.find('\n', lf + 1)) {
      bool cr = lf > 0 ? chunk[lf - 1] == '\r' : afterCr;
      if (cr) continue;
      out.Write(chunk.substr(start, lf - start));
      out.Write(kCrLf);
      start = lf + 1;
    }
    out.Write(chunk.substr(start));
    afterCr = chunk.back() == '\r';
    lineOpen = chunk.back() != '\n';
  }
  // The last line without a line end gets one; a CR that ends it becomes
  // the CR of its CR LF.
  if (lineOpen) out.Write(afterCr ? "\n" : kCrLf);
}

void TextReader::CopyBytesTo(TextWriter& out) {
  if (pos_ < end_) {
    out.Write(std::string_view(buf_.data() + pos_, end_ - pos_));
    pos_ = end_;
  }
  if (atEnd_ || !file_.IsOpen()) return;
  atEnd_ = true;
  if (out.Flush() != kOk || !out.file_.IsOpen()) return;
  for (;;) {
    ssize_t n = ::copy_file_range(file_.Handle(), nullptr, out.file_.Handle(), nullptr,
                                  std::size_t{1} << 30, 0);
    if (n == 0) return;
    if (n > 0) {
      // Bytes the writer never saw: it no longer vouches for its line ends.
      out.bareLineEnd_ = true;
      continue;
    }
    if (errno != EINTR) break;
  }
  // Not between these files (another file system, an old kernel) or an
  // error: the plain copy goes on from where the kernel stopped and tells
  // the error as a read or a write would.
  if (buf_.size() < kReadChunk) buf_.resize(kReadChunk);
  pos_ = end_ = 0;
  for (;;) {
    std::size_t got = 0;
    result_ = file_.Read(buf_.data(), buf_.size(), &got);
    if (result_ != kOk || got == 0) return;
    out.Write(std::string_view(buf_.data(), got));
    if (out.Result() != kOk) return;
  }
}

TextWriter::~TextWriter() {
  Close();
}

void TextWriter::Ready() {
  used_ = 0;
  capacity_ = 0;
  held_ = false;
  bareLineEnd_ = false;
  last_ = '\n';
  if (result_ != kOk || !file_.IsOpen()) return;
  if (buf_ == nullptr) buf_ = std::make_unique<char[]>(kWriteChunk);
  capacity_ = kWriteChunk;
}

int TextWriter::Create(std::string_view dosName) {
  result_ = file_.Create(dosName);
  Ready();
  return result_;
}

int TextWriter::Append(std::string_view dosName) {
  result_ = file_.Open(dosName, OpenMode::kWrite);
  if (result_ == kOk) {
    std::int64_t size = 0;
    result_ = file_.Size(&size);
    if (result_ == kOk) result_ = file_.Seek(size);
  }
  Ready();
  return result_;
}

void TextWriter::Attach(File&& file) {
  Close();
  result_ = kOk;
  file_ = std::move(file);
  Ready();
}

void TextWriter::WriteSlow(std::string_view text) {
  if (result_ != kOk || !file_.IsOpen()) return;
  // A block as large as the buffer goes out without being copied into it.
  Flush();
  if (text.size() >= kWriteChunk) {
    Track(text);
    if (result_ == kOk) result_ = file_.Write(text.data(), text.size());
    if (result_ != kOk) capacity_ = 0;
  } else if (result_ == kOk) {
    std::memcpy(buf_.get(), text.data(), text.size());
    used_ = text.size();
  }
}

bool EndsLinesInCrLf(std::string_view text) {
  return text.empty() || (!HasBareLineEnd(text, '\n') && text.back() == '\n');
}

void TextWriter::Hold(std::size_t limit) {
  if (capacity_ == 0 || held_ || limit <= kWriteChunk) return;
  auto large = std::make_unique<char[]>(limit);
  if (used_ > 0) std::memcpy(large.get(), buf_.get(), used_);
  buf_ = std::move(large);
  capacity_ = limit;
  held_ = true;
}

void TextWriter::EraseHeld(std::size_t from, std::size_t to) {
  if (!held_ || from > to || to > used_) return;
  std::memmove(buf_.get() + from, buf_.get() + to, used_ - to);
  used_ -= to - from;
}

void TextWriter::Track(std::string_view text) {
  if (text.empty()) return;
  if (!bareLineEnd_) bareLineEnd_ = HasBareLineEnd(text, last_);
  last_ = text.back();
}

bool TextWriter::EndsLinesInCrLf() const {
  std::string_view pending(buf_.get(), used_);
  return !bareLineEnd_ && !HasBareLineEnd(pending, last_) &&
         (pending.empty() ? last_ : pending.back()) == '\n';
}

int TextWriter::Flush() {
  Track(std::string_view(buf_.get(), used_));
  if (result_ == kOk && used_ > 0 && file_.IsOpen()) {
    result_ = file_.Write(buf_.get(), used_);
  }
  used_ = 0;
  if (held_) {
    held_ = false;
    buf_ = std::make_unique<char[]>(kWriteChunk);
    capacity_ = kWriteChunk;
  }
  if (result_ != kOk || !file_.IsOpen()) capacity_ = 0;
  return result_;
}

int TextWriter::Close() {
  if (!file_.IsOpen()) return result_;
  Flush();
  int rc = file_.Close();
  if (result_ == kOk) result_ = rc;
  capacity_ = 0;
  used_ = 0;
  return result_;
}

}  // namespace dos
