// The listing window: the check listing (.LS1) in screen rows 3..23.
//
// Principles of operation. The listing is scanned once, on its first
// display, into a table of the byte offsets at which its lines start; the
// file then stays open for the run and every redraw reads only the 21 lines
// it shows, each from its own offset, so any line of a listing however long
// shows at once. The window is drawn into the screen cells directly; the
// cursor line is read back from those cells (its number in columns 1..4, the
// trace marker D in column 6), so the answer stays right when the window was
// clamped at the listing's end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_file.h"

namespace pelikan {

inline constexpr std::size_t MAX_LISTING_LINES = 9099;  // lines the index holds
inline constexpr std::uint16_t FirstLine = 1;           // scrolling bounds, fixed: not the
inline constexpr std::uint16_t LastLine = 9999;         // listing's real length
inline constexpr int kListingFirstRow = 3;
inline constexpr int kListingLastRow = 23;
inline constexpr int kListingRows = kListingLastRow - kListingFirstRow + 1;  // 21
inline constexpr int kListingCols = 79;
inline constexpr std::uint8_t kListingAttr = 0x70;  // black on light grey
inline constexpr std::uint8_t kBreakAttr = 0x0F;    // white on black: a breakpoint line
inline constexpr std::uint8_t kStopAttr = 0x4F;     // white on red: the line the program stands at
inline constexpr int kStopMarkCol = 5;              // its marker, between number and D
inline constexpr char kStopMark = '>';              //   (it reads in monochrome too)
inline constexpr int kPlacedRow = 11;               // the window's ninth row, where lines are put

struct Listing {
  std::string sName;                        // the listing file, as configured
  dos::File CanelListing;                   // open from the first display to the end
  std::vector<std::uint32_t> aliLineStart;  // [k-1] = offset of line k; back() = end of the last
  std::uint16_t wLineCount = 0;             // lines indexed
  bool lIndexed = false;                    // OpenFileList has run
  std::uint16_t ListingTop = 1;             // line asked for at the top of the window
  int bCursorRow = kListingFirstRow;        // 3..23
  int bCursorCol = 1;                       // 1..79
};

enum class OpenListResult { kOk, kOpenFailed, kReadError };

// Opens the listing sName and builds its line index.
OpenListResult OpenFileList(Listing& l);

// The text of line k (1-based) as stored, without its line end; at most
// maxLen characters. Empty past the end.
std::string ListingLineText(Listing& l, std::uint16_t k, std::size_t maxLen = 255);

// Opens the listing and builds its index, once. A listing that cannot be
// opened or read gets its message at the cursor and false: the run then
// ends with exit code 1.
bool PrepareListing(Listing& l);

// Draws 21 lines from `first` into rows 3..23; lines in breaks inverse, the
// line the program stands at (wStopLine, 0 none) red with '>' in column 5.
// A listing not prepared yet is prepared first (nothing is drawn when that
// fails).
void ShowListing(Listing& l, std::uint16_t first, std::span<const std::uint16_t> breaks,
                 std::uint16_t wStopLine = 0);

// The line the window's top row shows when `first` is asked for: the
// window stops at the listing's end.
std::uint16_t ShownTop(const Listing& l, std::uint16_t first);
// Line k (within the listing) in the window's ninth row where the listing
// allows, else where its ends put it; the cursor on it, in column 1.
void PlaceLine(Listing& l, std::uint16_t k);
// The same only when line k is not in the window now.
void BringIntoView(Listing& l, std::uint16_t k);

enum class ListingMove { kUp, kDown, kPageUp, kPageDown, kLeft, kRight };

// Moves the cursor, scrolling the window at its edges; the cursor is put
// on the screen at its new place.
void MoveListingCursor(Listing& l, ListingMove move, std::span<const std::uint16_t> breaks,
                       std::uint16_t wStopLine = 0);

struct CursorLine {
  std::uint16_t wLine = 0;  // the number in columns 1..4 (0 when there is none)
  bool lStoppable = false;  // column 6 holds the trace marker D
};

// Moves the cursor to column 1 of its row and reads that row's line number
// and marker back from the screen.
CursorLine ReadCursorLine(Listing& l);

// One listing line as the window shows it: tabs to the next multiple of 8,
// cut or padded with blanks to 79 characters.
std::string ListingRowText(std::string_view line);

}  // namespace pelikan
