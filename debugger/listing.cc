/*
 * Turns a text file into a table of line offsets and draws a 21-row window of it. OpenFileList
 * fills aliLineStart and sets lIndexed; ListingLineText answers from that table and the file left
 * open, and ShowListing passes its text through ListingRowText into the screen cells. ListingTop
 * holds the line asked for, while ShownTop derives the line really shown at the top, so code that
 * relates a screen row to a line goes through ShownTop. ReadCursorLine takes its answer from the
 * drawn cells and needs the window drawn first.
 */
#include "debugger/listing.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_console.h"
#include "dos/dos_screen.h"

namespace pelikan {

namespace {

constexpr std::size_t kScanBlock = 64 * 1024;

// Zero is no line number here, so an entry of 0 in breaks matches nothing.
bool IsBreakLine(std::uint16_t line, std::span<const std::uint16_t> breaks) {
  return line != 0 && std::find(breaks.begin(), breaks.end(), line) != breaks.end();
}

}  // namespace

// The file "ab", CR, LF, "cd" gives the entries 0, 4 and 6 with wLineCount 2; an empty file gives
// the single entry 0 and no lines. lIndexed is set only on success, so after a failure the next
// ShowListing scans again from the start.
OpenListResult OpenFileList(Listing& l) {
  l.aliLineStart.clear();
  l.wLineCount = 0;
  l.CanelListing.Close();
  if (l.CanelListing.Open(l.sName, dos::OpenMode::kRead) != dos::kOk)
    return OpenListResult::kOpenFailed;
  l.aliLineStart.reserve(MAX_LISTING_LINES + 1);

  // A line starts at offset 0 and after every line feed; a line feed at the
  // end of the file starts none. The entry behind the last line is its end.
  std::vector<char> buf(kScanBlock);
  std::uint32_t base = 0;  // offset of buf[0]
  std::uint32_t end = 0;   // end of the last line indexed
  bool lineOpen = false;   // a line has started and not yet ended
  bool full = false;       // a further line begins but the index is full
  while (!full) {
    std::size_t got = 0;
    if (l.CanelListing.Read(buf.data(), buf.size(), &got) != dos::kOk) {
      l.aliLineStart.clear();
      return OpenListResult::kReadError;
    }
    if (got == 0) break;
    std::size_t i = 0;
    while (i < got) {
      // lineOpen outlives the block, so a line running across a block border is entered once. A
      // line that starts at 65530 with its line feed at 65540 adds nothing at 65536; the next
      // entry is 65541.
      if (!lineOpen) {
        if (l.aliLineStart.size() == MAX_LISTING_LINES) {
          full = true;
          break;
        }
        l.aliLineStart.push_back(base + static_cast<std::uint32_t>(i));
        lineOpen = true;
      }
      const void* lf = std::memchr(buf.data() + i, '\n', got - i);
      if (lf == nullptr) {
        i = got;
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(lf) - buf.data()) + 1;
      lineOpen = false;
    }
    // When the index is full, i stands at the first byte of the line that did not fit, which is
    // also the end of the last line kept.
    end = base + static_cast<std::uint32_t>(i);
    base += static_cast<std::uint32_t>(got);
  }
  // Counted before the end entry is added, since that entry is not a line.
  l.wLineCount = static_cast<std::uint16_t>(l.aliLineStart.size());
  l.aliLineStart.push_back(end);
  l.lIndexed = true;
  return OpenListResult::kOk;
}

std::string ListingLineText(Listing& l, std::uint16_t k, std::size_t maxLen) {
  if (!l.lIndexed || k == 0 || k > l.wLineCount) return {};
  std::uint32_t from = l.aliLineStart[k - 1];
  std::uint32_t to = l.aliLineStart[k];
  // One byte more than wanted, so that a cut line's CR is not taken for its end.
  std::size_t want = std::min<std::size_t>(to - from, maxLen + 2);
  std::string text(want, '\0');
  std::size_t got = 0;
  if (l.CanelListing.Seek(from) != dos::kOk ||
      l.CanelListing.Read(text.data(), want, &got) != dos::kOk)
    return {};
  text.resize(got);
  // Only a line read whole has its line end to strip. With maxLen 79, 81 bytes are asked for: 79
  // characters with CR and LF fit and lose both, while a line of 80 characters is merely cut to 79
  // below.
  if (got == to - from) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  if (text.size() > maxLen) text.resize(maxLen);
  return text;
}

std::string ListingRowText(std::string_view line) {
  std::string row;
  row.reserve(kListingCols);
  for (char c : line) {
    if (row.size() >= static_cast<std::size_t>(kListingCols)) break;
    if (c == '\t') {
      // A tab after 10 characters adds 6 blanks and reaches 16. One after 72 reaches 80, which the
      // final resize cuts to 79.
      row.append(8 - row.size() % 8, ' ');
    } else {
      row.push_back(c);
    }
  }
  row.resize(kListingCols, ' ');
  return row;
}

bool PrepareListing(Listing& l) {
  if (l.lIndexed) return true;
  switch (OpenFileList(l)) {
    case OpenListResult::kOk:
      return true;
    case OpenListResult::kOpenFailed:
      dos::ConsoleWriteLine("Chyba pri otevirani souboru " + l.sName);
      return false;
    case OpenListResult::kReadError:
      dos::ConsoleWriteLine("Chyba v procedure OpenFileList");
      dos::ConsoleWriteLine("Cyba pri otevirani souboru:" + l.sName);
      return false;
  }
  return false;
}

std::uint16_t ShownTop(const Listing& l, std::uint16_t first) {
  if (first == 0) first = 1;
  if (first + kListingRows - 1 > l.wLineCount)
    return l.wLineCount > kListingRows ? static_cast<std::uint16_t>(l.wLineCount - kListingRows + 1)
                                       : std::uint16_t{1};
  return first;
}

void PlaceLine(Listing& l, std::uint16_t k) {
  k = std::clamp<std::uint16_t>(k, 1, std::max<std::uint16_t>(l.wLineCount, 1));
  const int above = kPlacedRow - kListingFirstRow;
  l.ListingTop = static_cast<std::uint16_t>(std::max(k - above, 1));
  l.bCursorRow = kListingFirstRow + (k - ShownTop(l, l.ListingTop));
  l.bCursorCol = 1;
}

void BringIntoView(Listing& l, std::uint16_t k) {
  const std::uint16_t top = ShownTop(l, l.ListingTop);
  if (k >= top && k < top + kListingRows) return;
  const int row = l.bCursorRow;
  PlaceLine(l, k);
  l.bCursorRow = row;  // the cursor keeps its row
}

void ShowListing(Listing& l, std::uint16_t first, std::span<const std::uint16_t> breaks,
                 std::uint16_t wStopLine) {
  if (!l.lIndexed && OpenFileList(l) != OpenListResult::kOk) return;
  if (first == 0) first = 1;
  l.ListingTop = first;
  const std::uint16_t top = ShownTop(l, first);

  dos::ScreenBatch batch;
  for (int r = 0; r < kListingRows; ++r) {
    std::uint16_t line = static_cast<std::uint16_t>(top + r);
    bool real = line <= l.wLineCount;
    std::string row = ListingRowText(real ? ListingLineText(l, line, kListingCols) : "");
    std::uint8_t attr = real && IsBreakLine(line, breaks) ? kBreakAttr : kListingAttr;
    // Tested after the breakpoint colour, so the stop line wins when it also has a breakpoint.
    if (real && wStopLine != 0 && line == wStopLine) {
      attr = kStopAttr;
      row[kStopMarkCol - 1] = kStopMark;
    }
    for (int c = 0; c < kListingCols; ++c)
      dos::WriteScreenCell(c + 1, kListingFirstRow + r,
                           dos::Cell{static_cast<std::uint8_t>(row[c]), attr});
  }
}

void MoveListingCursor(Listing& l, ListingMove move, std::span<const std::uint16_t> breaks,
                       std::uint16_t wStopLine) {
  // Up and down move the cursor inside the window first and scroll only from its edge rows.
  switch (move) {
    case ListingMove::kUp:
      if (l.bCursorRow > kListingFirstRow) {
        --l.bCursorRow;
      } else if (l.ListingTop > FirstLine) {
        ShowListing(l, l.ListingTop - 1, breaks, wStopLine);
      }
      break;
    case ListingMove::kDown:
      if (l.bCursorRow < kListingLastRow) {
        ++l.bCursorRow;
      } else if (l.ListingTop < LastLine - kListingRows) {
        ShowListing(l, l.ListingTop + 1, breaks, wStopLine);
      }
      break;
    case ListingMove::kPageUp:
      if (l.ListingTop > kListingRows + 1) {
        ShowListing(l, l.ListingTop - kListingRows, breaks, wStopLine);
      } else {
        ShowListing(l, FirstLine, breaks, wStopLine);
        l.bCursorRow = kListingLastRow;
      }
      break;
    case ListingMove::kPageDown:
      if (l.ListingTop + kListingRows < LastLine) {
        ShowListing(l, l.ListingTop + kListingRows, breaks, wStopLine);
      } else {
        ShowListing(l, LastLine - kListingRows, breaks, wStopLine);
        l.bCursorRow = kListingFirstRow;
      }
      break;
    case ListingMove::kLeft:
      if (l.bCursorCol > 1) --l.bCursorCol;
      break;
    case ListingMove::kRight:
      if (l.bCursorCol < kListingCols) ++l.bCursorCol;
      break;
  }
  dos::GotoXY(l.bCursorCol, l.bCursorRow);
}

CursorLine ReadCursorLine(Listing& l) {
  l.bCursorCol = 1;
  dos::GotoXY(1, l.bCursorRow);
  CursorLine result;
  std::uint32_t value = 0;
  bool digits = false;
  bool number = true;
  for (int col = 1; col <= 4; ++col) {
    std::uint8_t ch = dos::ReadScreenCell(col, l.bCursorRow).ch;
    // Blanks are skipped wherever they stand, so a right-aligned number reads the same as a
    // left-aligned one. Another character makes wLine 0, but the marker in column 6 is still
    // looked at.
    if (ch == ' ') continue;
    if (ch < '0' || ch > '9') {
      number = false;
      break;
    }
    value = value * 10 + (ch - '0');
    digits = true;
  }
  if (number && digits) result.wLine = static_cast<std::uint16_t>(value);
  result.lStoppable = dos::ReadScreenCell(6, l.bCursorRow).ch == 'D';
  return result;
}

}  // namespace pelikan
