/*
 * Plots the watched values over time as tracks of character cells and writes each received sample
 * to a CSV record. The view loop takes replies from the controller, and each one goes both into
 * the history, which folds samples into fixed-width time columns, and into the record. Drawing
 * reads only the history, so pausing the picture stops neither of them. The history must be
 * advanced before a sample is added, and the record opened before it is written and closed at the
 * end, since closing is what commits the file.
 */
#include "debugger/trend.h"

#include <algorithm>
#include <cstdio>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"

namespace pelikan {

namespace {

constexpr int kLabelWidth = 8;  // columns 1..8: the name
constexpr int kScaleCol = 10;   // columns 10..12: the scale
constexpr int kAxisCol = 13;    // the plot's left edge
constexpr int kHeadingRow = 2;
constexpr int kTimeAxisRow = 23;
constexpr int kStatusRow = 24;
constexpr int kTicksEvery = 10;  // columns between the time axis's labels
// Rows shared by all the tracks on one screen; the height of a byte track is chosen against this
// number.
constexpr int kTrackRows = kTrendLastRow - kTrendFirstRow + 1;

// Stands in for a slot or column that the history does not hold. It has static lifetime because At
// returns a reference to it.
const TrendBucket kNoBucket{};

// The remainder is padded to three digits, so 12005 ms gives "12.005" and not "12.5".
std::string Seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned>(ms % 1000));
  return text;
}

int TrackRows(const TrendTrack& t, int byteRows) {
  return t.bit < 0 ? byteRows : 1;
}

// A byte's track: rows top..top+rows-1, its values on the window's scale.
void DrawByteTrack(const TrendTrack& t, const TrendHistory& h, int top, int rows,
                   const TrendGlyphs& gl, std::uint8_t labelAttr, std::uint8_t workAttr) {
  // Both start outside the byte range, so the first bucket with data replaces them, and hi still
  // below 0 afterwards means that the window holds no sample. The scale thus follows the visible
  // columns and changes as old extremes leave the window.
  int lo = 256, hi = -1;
  for (int back = 0; back < kTrendColumns; ++back) {
    const TrendBucket& b = h.At(t.slot, back);
    if (!b.lAny) continue;
    lo = std::min<int>(lo, b.bMin);
    hi = std::max<int>(hi, b.bMax);
  }
  if (hi < 0) lo = hi = 0;
  const int levels = 2 * rows;  // half cells, 0 = the bottom one
  // Maps lo to 0 and hi to levels - 1. With 4 rows there are 8 levels, so for lo 10 and hi 24 the
  // value 17 gives 7 * 7 / 14 = 3. A constant value would divide by zero, so it is drawn on the
  // bottom level.
  auto level = [&](int v) { return hi == lo ? 0 : (v - lo) * (levels - 1) / (hi - lo); };
  for (int r = 0; r < rows; ++r) {
    const int row = top + r;
    PutText(1, row, Padded(r == 0 ? t.sLabel : "", kLabelWidth), labelAttr);
    PutText(kLabelWidth + 1, row, " ", workAttr);
    std::string scale;
    if (r == 0) scale = std::to_string(hi);
    // The top row carries hi and the bottom row lo. This needs at least two rows, which
    // TrendByteRows guarantees; with one row lo would replace hi.
    if (r == rows - 1) scale = std::to_string(lo);
    // Right-aligns the number in three columns. The min keeps the unsigned subtraction from
    // wrapping.
    scale.insert(0, 3 - std::min<std::size_t>(3, scale.size()), ' ');
    PutText(kScaleCol, row, scale, workAttr);
  }
  for (int col = 0; col < kTrendColumns; ++col) {
    // Column 0 is the oldest and the right edge the newest, so the picture moves left as time
    // passes.
    const TrendBucket& b = h.At(t.slot, kTrendColumns - 1 - col);
    // A bucket without samples gets an empty range, from above to, so no half cell matches and the
    // column stays blank.
    const int from = b.lAny ? level(b.bMin) : levels;
    const int to = b.lAny ? level(b.bMax) : -1;
    for (int r = 0; r < rows; ++r) {
      // Each cell covers two levels. With 4 rows, a bucket spanning levels 3 to 7 fills only the
      // upper half of the third row (levels 2 and 3) and the whole of the two rows above it.
      const int lower = 2 * (rows - 1 - r);  // the half cells of this row
      const bool l = lower >= from && lower <= to;
      const bool u = lower + 1 >= from && lower + 1 <= to;
      const std::uint8_t ch = l && u ? gl.full : u ? gl.upper : l ? gl.lower : ' ';
      dos::WriteScreenCell(kTrendPlotLeft + col, top + r, {ch, kAttrWhiteOnBlack});
    }
  }
}

void DrawBitTrack(const TrendTrack& t, const TrendHistory& h, int row, const TrendGlyphs& gl,
                  std::uint8_t labelAttr, std::uint8_t workAttr) {
  PutText(1, row, Padded(t.sLabel, kLabelWidth), labelAttr);
  // Four characters cover columns 9 to 12, the gap and the scale field of a byte track, so the
  // axis lines up for both sorts.
  PutText(kLabelWidth + 1, row, "  b" + std::to_string(t.bit), workAttr);
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << t.bit);
  for (int col = 0; col < kTrendColumns; ++col) {
    const TrendBucket& b = h.At(t.slot, kTrendColumns - 1 - col);
    std::uint8_t ch = ' ';
    // A bit missing from the OR was 0 in every sample of the column, and a bit present in the AND
    // was 1 in every one. Otherwise it had both states: samples 4 and 0 give OR 4 and AND 0, so
    // bit 2 shows the edge glyph.
    if (b.lAny) ch = !(b.bOr & mask) ? gl.low : (b.bAnd & mask) ? gl.high : gl.edge;
    dos::WriteScreenCell(kTrendPlotLeft + col, row, {ch, kAttrWhiteOnBlack});
  }
}

// The time axis: seconds before now under every tenth column, 0 at the
// right edge.
std::string TimeAxis() {
  std::string axis = Padded(" t [s]", 80);
  for (int k = 0; k * kTicksEvery < kTrendColumns; ++k) {
    const int col = kTrendPlotLeft + kTrendColumns - 1 - k * kTicksEvery;  // 1-based
    const std::string label =
        k == 0 ? "0" : "-" + std::to_string(k * kTicksEvery * kTrendColumnMs / 1000);
    // The label ends under its column and grows to the left, so its last digit marks the spot.
    // Labels that would reach the axis column or beyond end the loop.
    const int first = col - static_cast<int>(label.size()) + 1;
    if (first <= kAxisCol) break;
    axis.replace(static_cast<std::size_t>(first - 1), label.size(), label);
  }
  return axis.substr(0, 79);
}

void DrawStatus(const TrendFrame& f) {
  PutText(1, kStatusRow, Padded(f.sStatus, 79), dos::MakeAttr(dos::kBlack, g.colors.bWorkBack));
}

}  // namespace

// ---- history --------------------------------------------------------------------

void TrendHistory::Advance(std::uint64_t ms) {
  // Time is cut into whole columns by number, so samples within the same column width share one
  // bucket.
  const std::uint64_t column = ms / kTrendColumnMs;
  if (columns_.empty()) {
    columns_.emplace_back();
    newest_ = column;
    return;
  }
  // A time in the current column, or an earlier one, adds nothing; Add then puts its sample into
  // the newest column.
  if (column <= newest_) return;
  // A long gap need not be walked column by column.
  const std::uint64_t gap = std::min<std::uint64_t>(column - newest_, kTrendColumns);
  // Columns that passed without a sample are appended empty and show as gaps. After a gap as wide
  // as the window or wider, a full window of empty columns pushes out all the old ones.
  for (std::uint64_t i = 0; i < gap; ++i) columns_.emplace_back();
  while (columns_.size() > static_cast<std::size_t>(kTrendColumns)) columns_.pop_front();
  newest_ = column;
}

// Advance comes first so that the newest column exists and matches the time. The folding relies on
// a fresh bucket starting with bMin at 255 and bAnd with all bits set; other starting values would
// distort the minimum and the AND.
void TrendHistory::Add(std::uint64_t ms, const WatchState& w, int count) {
  Advance(ms);
  for (int i = 0; i < std::min(count, MAX_WATCH); ++i) {
    TrendBucket& b = columns_.back()[static_cast<std::size_t>(i)];
    const std::uint8_t v = w.WatchList[static_cast<std::size_t>(i)].bValue;
    b.lAny = true;
    b.bMin = std::min(b.bMin, v);
    b.bMax = std::max(b.bMax, v);
    b.bOr = static_cast<std::uint8_t>(b.bOr | v);
    b.bAnd = static_cast<std::uint8_t>(b.bAnd & v);
  }
}

// back counts from the newest column, which is 0. The reference is good only until that column is
// dropped, so it should not be kept across Advance.
const TrendBucket& TrendHistory::At(int slot, int back) const {
  if (slot < 0 || slot >= MAX_WATCH || back < 0 ||
      static_cast<std::size_t>(back) >= columns_.size())
    return kNoBucket;
  return columns_[columns_.size() - 1 - static_cast<std::size_t>(back)]
                 [static_cast<std::size_t>(slot)];
}

// ---- tracks ---------------------------------------------------------------------

std::vector<TrendTrack> TrendTracks(const WatchState& w) {
  // A watched byte with named bits gives one track for each of them and none for the byte itself;
  // without named bits it gives a single byte track, marked by bit -1.
  std::vector<TrendTrack> tracks;
  for (int i = 0; i < std::min(w.WatchCount, MAX_WATCH); ++i) {
    const WatchLabels labels =
        ParseWatchDeclaration(w.WatchList[static_cast<std::size_t>(i)].sDeclLine);
    bool named = false;
    for (int j = 0; j < labels.wBits; ++j) {
      if (labels.asBits[static_cast<std::size_t>(j)].empty()) continue;
      tracks.push_back({i, j, labels.asBits[static_cast<std::size_t>(j)]});
      named = true;
    }
    if (!named) tracks.push_back({i, -1, labels.sName});
  }
  return tracks;
}

// Tries 4 rows per byte track, then 3, and settles for 2 even if the tracks still do not fit; the
// rest is then reached by scrolling. For example, 3 bytes and 4 bits need 16 rows at height 4 and
// 13 at height 3.
int TrendByteRows(const std::vector<TrendTrack>& tracks) {
  int bits = 0, bytes = 0;
  for (const TrendTrack& t : tracks) (t.bit < 0 ? bytes : bits) += 1;
  for (int rows = 4; rows > 2; --rows) {
    if (bits + bytes * rows <= kTrackRows) return rows;
  }
  return 2;
}

// ---- screen ---------------------------------------------------------------------

void DrawTrend(const std::vector<TrendTrack>& tracks, const TrendHistory& h, const TrendFrame& f) {
  dos::ScreenBatch batch;
  const std::uint8_t workAttr = dos::MakeAttr(dos::kBlack, g.colors.bWorkBack);
  const std::uint8_t labelAttr = dos::MakeAttr(dos::kWhite, g.colors.bNameBack);
  // The caller must have set the glyphs; ShowTrend picks them before its first drawing.
  const TrendGlyphs& gl = *f.glyphs;

  std::string heading = " PRUBEH HODNOT   sloupec = " + std::to_string(kTrendColumnMs / 1000) +
                        " s, okno = " + std::to_string(kTrendColumns * kTrendColumnMs / 1000) +
                        " s";
  heading = Padded(heading, 64) + (f.lPaused ? "  POZASTAVENO  " : "");
  PutText(1, kHeadingRow, Padded(heading, 79), workAttr);

  const int byteRows = TrendByteRows(tracks);
  int row = kTrendFirstRow;
  for (std::size_t i = static_cast<std::size_t>(std::max(0, f.firstTrack)); i < tracks.size();
       ++i) {
    const int rows = TrackRows(tracks[i], byteRows);
    // A track is drawn whole or not at all, so the first one that does not fit ends the screen.
    if (row + rows - 1 > kTrendLastRow) break;
    for (int r = 0; r < rows; ++r) dos::WriteScreenCell(kAxisCol, row + r, {gl.axis, workAttr});
    if (tracks[i].bit < 0) {
      DrawByteTrack(tracks[i], h, row, rows, gl, labelAttr, workAttr);
    } else {
      DrawBitTrack(tracks[i], h, row, gl, labelAttr, workAttr);
    }
    row += rows;
  }
  // Wipes what an earlier drawing left below the last track, for instance after scrolling down.
  for (; row <= kTrendLastRow; ++row) PutText(1, row, std::string(79, ' '), workAttr);
  PutText(1, kTimeAxisRow, TimeAxis(), workAttr);
  DrawStatus(f);
}

// ---- record ---------------------------------------------------------------------

int TrendRecord::Open(const WatchState& w, int count, std::uint64_t ms) {
  error_ = 0;
  lines_ = 0;
  whole_ = 0;
  sName_.clear();
  // Takes the first free number from 01 to 99, so existing records are kept. When all are taken
  // the name stays empty, and the open fails.
  for (int n = 1; n <= 99 && sName_.empty(); ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "PRUBEH%02d.CSV", n);
    if (!dos::FileExists(name)) sName_ = name;
  }
  if (sName_.empty()) return error_ = dos::kAccessDenied;
  if (int rc = out_.Create(sName_, &file_)) {
    sName_.clear();
    return error_ = rc;
  }
  start_ = ms;
  std::string heading = "cas_s";
  for (int i = 0; i < std::min(count, MAX_WATCH); ++i)
    heading += "," + WatchVariableName(w.WatchList[static_cast<std::size_t>(i)].sDeclLine);
  heading += "\r\n";
  if (int rc = file_.Write(heading)) {
    file_.Close();
    out_.Discard();
    sName_.clear();
    return error_ = rc;
  }
  // Offset just behind the last complete line, the point to which a failed write is cut back.
  whole_ = static_cast<std::int64_t>(heading.size());
  return dos::kOk;
}

void TrendRecord::Write(std::uint64_t ms, const WatchState& w, int count) {
  if (error_ != dos::kOk || !file_.IsOpen()) return;
  // A time before the start counts as 0, since the unsigned difference would wrap to a huge
  // number.
  std::string line = Seconds(ms >= start_ ? ms - start_ : 0);
  for (int i = 0; i < std::min(count, MAX_WATCH); ++i)
    line += "," + std::to_string(w.WatchList[static_cast<std::size_t>(i)].bValue);
  line += "\r\n";
  if (int rc = file_.Write(line)) {
    // Back to the last whole line; the record stops there.
    error_ = rc;
    // Removes the partly written line, so the file ends with a complete one. With error_ set,
    // later calls return at once.
    if (file_.Seek(whole_) == dos::kOk) file_.Truncate();
    return;
  }
  whole_ += static_cast<std::int64_t>(line.size());
  ++lines_;
}

// After a write error the lines kept so far are still committed. The return value covers just this
// closing and commit, or the stored error when no file is open, while error_ keeps the first
// failure.
int TrendRecord::Close() {
  if (!file_.IsOpen()) return error_;
  int rc = file_.Close();
  if (rc == dos::kOk) rc = out_.Commit();
  if (rc != dos::kOk) out_.Discard();
  if (error_ == dos::kOk) error_ = rc;
  return rc;
}

// ---- the view -------------------------------------------------------------------

namespace {

std::string RecordStatus(const TrendRecord& rec) {
  // An empty name means that Open failed; it is tested first because error_ is set in that case
  // too.
  if (rec.Name().empty())
    return " Zaznam nelze zalozit (CHYBA MS DOS - " + std::to_string(rec.Error()) + ")";
  if (rec.Error() != dos::kOk)
    return " Chyba zapisu, zaznam zastaven: " + rec.Name() + " (" + std::to_string(rec.Lines()) +
           " radku)";
  return " Zaznam do souboru " + rec.Name() + ": " + std::to_string(rec.Lines()) + " radku";
}

void ShowTrendKeys() {
  PutText(1, g.wHeight,
          Padded("Posun: \x19 \x18      Pozastavit/Pokracovat = MEZERA      Konec prubehu = ENTER",
                 LEN_KEY_LINE),
          kAttrWhiteOnBlack);
}

}  // namespace

void ShowTrend(const Controller& c) {
  WatchState& w = c.watch();
  // The count and the tracks are fixed for the whole view, which keeps the record's columns in
  // line with its heading.
  const int count = std::min(w.WatchCount, MAX_WATCH);
  const std::vector<TrendTrack> tracks = TrendTracks(w);
  TrendHistory history;
  TrendFrame frame;
  frame.glyphs = dos::ScreenShowsGraphics() ? &kBlockGlyphs : &kTextGlyphs;
  TrendRecord record;
  const std::uint64_t start = dos::MonotonicMs();
  // A failure here does not end the view: the status line reports it, and Write does nothing while
  // the error stands.
  record.Open(w, count, start);
  history.Advance(start);

  ClearWorkArea();
  ShowTrendKeys();
  CursorOff();
  frame.sStatus = RecordStatus(record);
  DrawTrend(tracks, history, frame);
  for (;;) {
    RepeatUntilKey([&] {
      const Outcome o = c.Receive(kWatchFrame, Await::kRepeated);
      const std::uint64_t now = dos::MonotonicMs();
      // Runs even without a reply, so time moves on and a silent link leaves blank columns.
      history.Advance(now);
      if (o == Outcome::kReply) {
        history.Add(now, w, count);
        record.Write(now, w, count);
      }
      frame.sStatus = RecordStatus(record);
      // A paused picture stands; the record goes on, and says so.
      if (frame.lPaused) {
        DrawStatus(frame);
      } else {
        DrawTrend(tracks, history, frame);
      }
    });
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter) break;
    if (key == ' ') frame.lPaused = !frame.lPaused;
    if (key == kCodeUp) frame.firstTrack = std::max(0, frame.firstTrack - 1);
    // Stops at the last track, so at least one stays in view; with no tracks the index stays 0.
    if (key == kCodeDown)
      frame.firstTrack =
          std::min(frame.firstTrack + 1, std::max(0, static_cast<int>(tracks.size()) - 1));
    // Redraws at once, also while paused, so that scrolling and the pause mark show; the columns
    // then come from the history as it stands now.
    DrawTrend(tracks, history, frame);
  }
  if (int rc = record.Close()) DosErrorBox(rc);
  CursorOn();
  ClearWorkArea();
}

}  // namespace pelikan
