// Text files. Lines are written with CR LF; readers accept CR LF and bare LF
// (a CR not followed by LF belongs to the line) and, like the DOS run-time
// library, take a Ctrl-Z as the end of the text. Both sides are buffered, so a
// file is streamed however large it is.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos_file.h"

namespace dos {

inline constexpr std::string_view kCrLf = "\r\n";

class TextWriter;

// True when text, as a file, reads back line by line unchanged (see
// TextWriter::EndsLinesInCrLf).
bool EndsLinesInCrLf(std::string_view text);

class TextReader {
 public:
  int Open(std::string_view dosName);
  // Reads from a file opened by the caller, from its current position.
  void Attach(File&& file);
  int Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Reads the next line without its line end. Returns false at the end of
  // the file or on a read error (then Result() tells which). Characters past
  // maxLen are read and dropped, so memory stays bounded on endless lines.
  bool ReadLine(std::string* line, std::size_t maxLen = std::string::npos);
  // Writes every remaining line to out as ReadLine and WriteLine would one
  // by one (each line ended by CR LF), but block by block: for copying
  // large files. Read errors end the copy as they end ReadLine.
  void CopyLinesTo(TextWriter& out);
  // Writes the rest of the file to out byte for byte (what CopyLinesTo
  // gives when every line already ends in CR LF), in the kernel where it
  // can. Read errors end the copy as they end ReadLine.
  void CopyBytesTo(TextWriter& out);
  // True when no further line can be read.
  bool Eof();
  int Result() const { return result_; }

 private:
  bool Fill();

  File file_;
  std::string buf_;  // read ahead; [pos_, end_) not yet taken
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  int result_ = kOk;
};

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();
  int Create(std::string_view dosName);
  // Opens an existing file and writes at its end (DOS Append: the file must exist).
  int Append(std::string_view dosName);
  // Writes to a file opened by the caller, at its current position.
  void Attach(File&& file);
  // Flushes and closes; returns the first error of the file's life.
  int Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // The compilers write a line in many small pieces: the common case, room
  // in the buffer, is a copy and nothing else.
  void Write(std::string_view text) {
    // An empty view may carry no data pointer at all, which memcpy must not get.
    if (text.empty()) return;
    if (text.size() < capacity_ - used_) {
      std::memcpy(buf_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    WriteSlow(text);
  }
  void WriteLine(std::string_view text) {
    Write(text);
    Write(kCrLf);
  }
  int Flush();
  // The first error met so far (writes after an error are dropped).
  int Result() const { return result_; }
  // True when every byte written since Create or Attach reads back through
  // TextReader unchanged: each LF has a CR before it, the last line is
  // ended, and there is no Ctrl-Z. Then the file can be copied as bytes
  // instead of line by line.
  bool EndsLinesInCrLf() const;

  // Keeps what is written in memory, up to limit bytes, so that its writer
  // can still take a part out (EraseHeld) before it goes to the file. The
  // hold ends at Release, Flush or Close, or when a write would pass limit;
  // then everything held goes out.
  void Hold(std::size_t limit);
  bool IsHeld() const { return held_; }
  std::string_view HeldText() const { return {buf_.get(), used_}; }
  // Takes bytes [from, to) of the held text out.
  void EraseHeld(std::size_t from, std::size_t to);
  void Release() { Flush(); }

 private:
  friend class TextReader;
  // Notes what text does to EndsLinesInCrLf, as it goes to the file.
  void Track(std::string_view text);
  void WriteSlow(std::string_view text);
  // Ready for text: the buffer is there and nothing failed.
  void Ready();

  File file_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;  // 0 while the writer takes no text (closed or failed)
  int result_ = kOk;
  bool held_ = false;         // buf_ is the larger buffer of a Hold
  bool bareLineEnd_ = false;  // an LF without its CR, or a Ctrl-Z, was written
  char last_ = '\n';          // the last byte written (an empty file ends its last line)
};

}  // namespace dos
