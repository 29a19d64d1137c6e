// The trend of the watch list: each watched byte, or each named bit of a DFM
// byte, as a line over the last minutes, and the values recorded to a CSV
// file while the view is open.
//
// Principles of operation. Time is cut into columns of kTrendColumnMs; a
// column keeps, per slot, the least and the greatest value received in it
// and the OR and AND of its values, so a bit that changed within a column
// shows as an edge and a byte's column spans every value it took. The
// newest column stands at the right edge and the window moves with the
// clock, replies or not: a silent line leaves empty columns. A byte is drawn on its own scale (the
// least and the greatest value in the window, labelled on the left), its column filled from the one
// to the other in half cells.
//
// The screen carries code page 437, so the line is drawn with its block
// characters (upper, lower and full half blocks) and a bit with an upper
// half block for 1, "_" for 0 and a vertical line for an edge. A terminal
// that cannot show them would turn every block into "#": there the text
// glyphs ' . : - _ | stand in.
//
// The record is written under a temporary name and renamed to PRUBEHnn.CSV
// when the view closes; each line is written whole, and after a failed write
// the file is cut back to its last whole line and the record stops.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "debugger/watch.h"
#include "dos/dos_file.h"
#include "dos/dos_output.h"

namespace pelikan {

inline constexpr int kTrendPlotLeft = 14;         // first column of the plot
inline constexpr int kTrendColumns = 66;          // plot columns, to column 79
inline constexpr unsigned kTrendColumnMs = 2000;  // time one column covers
inline constexpr int kTrendFirstRow = 3;          // rows of the tracks
inline constexpr int kTrendLastRow = 22;

// What one column holds for a slot.
struct TrendBucket {
  bool lAny = false;  // a value came in the column
  std::uint8_t bMin = 0xFF;
  std::uint8_t bMax = 0;
  std::uint8_t bOr = 0;
  std::uint8_t bAnd = 0xFF;
};

class TrendHistory {
 public:
  // The window moves to the column of ms (columns between stay empty).
  void Advance(std::uint64_t ms);
  // The values of the first count slots, received at ms.
  void Add(std::uint64_t ms, const WatchState& w, int count);
  // The bucket `back` columns before the newest (0 = the newest).
  const TrendBucket& At(int slot, int back) const;

 private:
  std::deque<std::array<TrendBucket, MAX_WATCH>> columns_;  // oldest first
  std::uint64_t newest_ = 0;                                // column number of back()
};

// One line of the view: a byte, or one bit of it.
struct TrendTrack {
  int slot = 0;  // 0-based
  int bit = -1;  // 0..7, or -1 for the byte
  std::string sLabel;
};
// The tracks of the list: the named bits of a DFM byte, else the byte.
std::vector<TrendTrack> TrendTracks(const WatchState& w);
// Rows a byte's track takes so that the tracks fit (2 at least).
int TrendByteRows(const std::vector<TrendTrack>& tracks);

struct TrendGlyphs {
  std::uint8_t upper, lower, full;  // half blocks of a byte's line
  std::uint8_t high, low, edge;     // a bit
  std::uint8_t axis;                // left of the plot
};
inline constexpr TrendGlyphs kBlockGlyphs{0xDF, 0xDC, 0xDB, 0xDF, '_', 0xB3, 0xB3};
inline constexpr TrendGlyphs kTextGlyphs{'\'', '.', ':', '-', '_', '|', '|'};

// What the view shows besides the history.
struct TrendFrame {
  int firstTrack = 0;    // the track in row 3 (the list scrolled)
  bool lPaused = false;  // the picture stands
  std::string sStatus;   // row 24: the record's file, or what went wrong
  const TrendGlyphs* glyphs = &kBlockGlyphs;
};

// Rows 2..24: the heading, the tracks, the time axis and the status row.
void DrawTrend(const std::vector<TrendTrack>& tracks, const TrendHistory& h, const TrendFrame& f);

// The CSV record: a heading "cas_s" and the variables' names, then a line
// per reply: seconds since the record began (at ms of Open) and each slot's
// value in decimal.
class TrendRecord {
 public:
  // The first free PRUBEH01.CSV .. PRUBEH99.CSV of the current directory. 0
  // or the DOS code of the failure.
  int Open(const WatchState& w, int count, std::uint64_t ms);
  // A line; after a failure it writes nothing more.
  void Write(std::uint64_t ms, const WatchState& w, int count);
  // The whole lines under the file's name. 0 or the DOS code.
  int Close();

  const std::string& Name() const { return sName_; }
  int Error() const { return error_; }  // the first failure, 0 = none
  long Lines() const { return lines_; }

 private:
  dos::OutputFile out_;
  dos::File file_;
  std::string sName_;
  std::int64_t whole_ = 0;   // bytes of whole lines written
  std::uint64_t start_ = 0;  // ms of Open
  int error_ = 0;
  long lines_ = 0;
};

class Controller;
// The view over SLEDOVANI STAVU until Enter; Space pauses and resumes the
// picture, Up and Down scroll a list longer than the screen.
void ShowTrend(const Controller& c);

}  // namespace pelikan
