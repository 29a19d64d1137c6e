#include "dos/dos_text.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
}  // namespace

int TextReader::Open(std::string_view dosName) {
  buf_.clear();
  pos_ = 0;
  atEnd_ = false;
  result_ = file_.Open(dosName, OpenMode::kRead);
  return result_;
}

int TextReader::Close() {
  buf_.clear();
  pos_ = 0;
  return file_.Close();
}

bool TextReader::Fill() {
  if (atEnd_ || !file_.IsOpen()) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t old = buf_.size();
  buf_.resize(old + kReadChunk);
  std::size_t got = 0;
  result_ = file_.Read(buf_.data() + old, kReadChunk, &got);
  buf_.resize(old + got);
  if (result_ != kOk || got == 0) {
    atEnd_ = true;
    return false;
  }
  return true;
}

bool TextReader::Eof() {
  if (pos_ < buf_.size()) return false;
  return !Fill();
}

bool TextReader::ReadLine(std::string* line, std::size_t maxLen) {
  line->clear();
  if (Eof()) return false;
  std::size_t rawLen = 0;  // length of the line as stored, before any cut
  char last = 0;           // its last byte: a CR here belongs to the line end
  for (;;) {
    const char* start = buf_.data() + pos_;
    std::size_t avail = buf_.size() - pos_;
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

TextWriter::~TextWriter() { Close(); }

int TextWriter::Create(std::string_view dosName) {
  buf_.clear();
  result_ = file_.Create(dosName);
  return result_;
}

int TextWriter::Append(std::string_view dosName) {
  buf_.clear();
  result_ = file_.Open(dosName, OpenMode::kWrite);
  if (result_ != kOk) return result_;
  std::int64_t size = 0;
  result_ = file_.Size(&size);
  if (result_ == kOk) result_ = file_.Seek(size);
  return result_;
}

void TextWriter::Write(std::string_view text) {
  if (result_ != kOk || !file_.IsOpen()) return;
  buf_.append(text);
  if (buf_.size() >= kWriteChunk) Flush();
}

void TextWriter::WriteLine(std::string_view text) {
  Write(text);
  Write(kCrLf);
}

int TextWriter::Flush() {
  if (result_ == kOk && !buf_.empty()) result_ = file_.Write(buf_.data(), buf_.size());
  buf_.clear();
  return result_;
}

int TextWriter::Close() {
  if (!file_.IsOpen()) return result_;
  Flush();
  int rc = file_.Close();
  if (result_ == kOk) result_ = rc;
  return result_;
}

}  // namespace dos
