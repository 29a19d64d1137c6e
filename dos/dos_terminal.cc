#include "dos/dos_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dos/dos_cp437.h"

// term.h defines these as macros over the terminfo tables; we need none of them.
#undef lines
#undef columns

namespace dos::terminal {

namespace {

// ---------------------------------------------------------------------------
// Terminal modes and signals. The handlers use only what is safe in a
// signal handler: the saved modes and the byte strings prepared beforehand.

struct SavedMode {
  bool saved = false;  // the terminal's mode as found is in `mode`
  termios mode{};
};
SavedMode gOriginal[2];  // standard input and output, as found at first use

char gLeave[160];  // puts the terminal's own screen back (sgr0 cnorm rmcup)
std::size_t gLeaveLen = 0;
char gEnter[64];  // takes the full screen again after a stop (smcup)
std::size_t gEnterLen = 0;

volatile std::sig_atomic_t gRendering = 0;  // ncurses owns the terminal
volatile std::sig_atomic_t gResized = 0;    // SIGWINCH came
volatile std::sig_atomic_t gResumed = 0;    // back from a stop: redraw all
bool gKeyboardReady = false;                // standard input is in keyboard mode
bool gHandlersSet = false;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
struct sigaction gPrevious[NSIG];

void SaveOriginalModes() {
  for (int fd = 0; fd < 2; ++fd) {
    if (!gOriginal[fd].saved && ::isatty(fd) && ::tcgetattr(fd, &gOriginal[fd].mode) == 0)
      gOriginal[fd].saved = true;
  }
}

void WriteAll(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Safe in a signal handler.
void PutTerminalBack() {
  if (gRendering) WriteAll(gLeave, gLeaveLen);
  for (int fd = 0; fd < 2; ++fd) {
    if (gOriginal[fd].saved) ::tcsetattr(fd, TCSANOW, &gOriginal[fd].mode);
  }
}

void OnFatalSignal(int sig) {
  PutTerminalBack();
  // The signal comes again on return (or at once from raise, once unblocked),
  // and does what it did before we came.
  ::sigaction(sig, &gPrevious[sig], nullptr);
  ::raise(sig);
}

void OnStop(int) {
  const int savedErrno = errno;
  termios now[2];
  bool have[2];
  for (int fd = 0; fd < 2; ++fd) have[fd] = gOriginal[fd].saved && ::tcgetattr(fd, &now[fd]) == 0;
  PutTerminalBack();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  // Continued.
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
  for (int fd = 0; fd < 2; ++fd) {
    if (have[fd]) ::tcsetattr(fd, TCSANOW, &now[fd]);
  }
  if (gRendering) {
    WriteAll(gEnter, gEnterLen);
    gResumed = 1;
  }
  errno = savedErrno;
}

void OnResize(int) {
  gResized = 1;
}

void InstallHandlers() {
  if (gHandlersSet) return;
  gHandlersSet = true;
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  // Restarted, so that a resize or a stop never fails a file operation; a
  // waiting poll() still wakes, and ReadKey redraws.
  sa.sa_flags = SA_RESTART;
  for (int sig : kFatalSignals) {
    ::sigaction(sig, nullptr, &gPrevious[sig]);
    if (gPrevious[sig].sa_handler == SIG_IGN) continue;  // nohup and the like stay
    sa.sa_handler = OnFatalSignal;
    ::sigaction(sig, &sa, nullptr);
  }
  // Ours before ncurses starts, so it installs none of its own for these.
  sa.sa_handler = OnStop;
  struct sigaction old = {};
  ::sigaction(SIGTSTP, nullptr, &old);
  if (old.sa_handler != SIG_IGN) ::sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = OnResize;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

void RestoreModesAtExit() {
  // An open screen closes by itself at exit and puts the modes back then;
  // doing it under its feet would let its last drawing land in the shell.
  if (gRendering) return;
  PutTerminalBack();
  gKeyboardReady = false;
}

// Appends a terminfo string without its padding ($<5>): the handlers write
// it raw, and no terminal of today needs the delays.
void AddCap(const char* name, char* buf, std::size_t cap, std::size_t* len) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  for (const char* p = s; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (*len + 1 < cap) buf[(*len)++] = *p;
  }
}

// ---------------------------------------------------------------------------
// Colours.

// The PC's colour order (blue, green, cyan, red, ...) in the terminal's.
constexpr int kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Rough brightness of the eight base colours, for the monochrome choice of
// reverse video: the brighter side is the text.
constexpr int kBrightness[8] = {0, 1, 4, 5, 2, 3, 4, 6};

// The colour pair of a foreground and background. Pair 0 is fixed as light
// grey on black (the PC's normal text), so that pair and black on black swap.
short PairFor(int fg, int bg, int colours) {
  int index = bg * colours + fg;
  if (index == COLOR_WHITE)
    index = 0;
  else if (index == 0)
    index = COLOR_WHITE;
  return static_cast<short>(index);
}

// ---------------------------------------------------------------------------
// The renderer.

class CursesRenderer : public Renderer {
 public:
  CursesRenderer(SCREEN* screen, int colours, bool utf8)
      : screen_(screen), colours_(colours), utf8_(utf8) {}

  void Draw(TextScreen& s) override;
  void Close(const TextScreen& s) override;
  bool TooSmall() const override { return tooSmall_; }
  bool Unicode() const override { return utf8_; }

 private:
  cchar_t Glyph(Cell cell) const;
  void ShowTooSmall();

  SCREEN* screen_;
  int colours_;                           // 16, 8 or 0
  bool utf8_;                             // the terminal shows Unicode
  Cell shown_[kScreenRows][kScreenCols];  // what the terminal has
  bool redrawAll_ = true;
  int cursorRow_ = -1, cursorCol_ = -1;
  CursorShape shape_{0xFF, 0xFF};  // none yet: the first draw sets it
  bool tooSmall_ = false;          // the message stands instead of the screen
};

// A broken screen (rows cut off, frames wrapped) could mislead; the message
// stays until the terminal is large enough again.
void CursesRenderer::ShowTooSmall() {
  erase();
  const std::string msg = TooSmallMessage(COLS, LINES);
  int row = 0;
  for (std::size_t from = 0; from < msg.size() && row < LINES; ++row) {
    std::size_t end = msg.find('\n', from);
    std::string line = msg.substr(from, end - from);
    if (static_cast<int>(line.size()) > COLS) line.resize(static_cast<std::size_t>(COLS));
    mvaddstr(row, 0, line.c_str());
    from = end + 1;
  }
  curs_set(0);
  shape_ = {0xFF, 0xFF};
  refresh();
}

cchar_t CursesRenderer::Glyph(Cell cell) const {
  const TermStyle st = StyleForAttr(cell.attr, colours_);
  attr_t a = A_NORMAL;
  if (st.bold) a |= A_BOLD;
  if (st.blink) a |= A_BLINK;
  if (st.reverse) a |= A_REVERSE;
  if (st.underline) a |= A_UNDERLINE;
  const short pair =
      colours_ == 0 ? 0 : PairFor(cell.attr & (colours_ - 1), (cell.attr >> 4) & 7, colours_);
  wchar_t text[2] = {L' ', 0};
  if (!st.blank) {
    text[0] = utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(cell.ch))
                    : static_cast<wchar_t>(Cp437ToAscii(cell.ch));
  }
  cchar_t cc;
  setcchar(&cc, text, a, pair, nullptr);
  return cc;
}

void CursesRenderer::Draw(TextScreen& s) {
  set_term(screen_);
  if (gResized) {
    gResized = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    redrawAll_ = true;
  }
  if (gResumed) {
    gResumed = 0;
    redrawAll_ = true;
  }
  if (LINES < kScreenRows || COLS < kScreenCols) {
    if (!tooSmall_ || redrawAll_) ShowTooSmall();
    tooSmall_ = true;
    redrawAll_ = false;
    s.TakeChangedRows();
    s.TakeBells();
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    redrawAll_ = true;
  }
  std::uint32_t rows = s.TakeChangedRows();
  bool changed = false;
  if (redrawAll_) {
    rows = (1u << kScreenRows) - 1;
    clearok(curscr, TRUE);
    changed = true;
  }
  const int maxRow = std::min(LINES, kScreenRows);
  const int maxCol = std::min(COLS, kScreenCols);
  cchar_t run[kScreenCols];
  for (int r = 0; r < maxRow; ++r) {
    if ((rows & (1u << r)) == 0) continue;
    for (int c = 0; c < maxCol;) {
      const Cell cell = s.At(c + 1, r + 1);
      if (!redrawAll_ && shown_[r][c] == cell) {
        ++c;
        continue;
      }
      const int start = c;
      int n = 0;
      while (c < maxCol) {
        const Cell next = s.At(c + 1, r + 1);
        if (!redrawAll_ && shown_[r][c] == next) break;
        run[n++] = Glyph(next);
        shown_[r][c++] = next;
      }
      // The n-string form neither wraps nor scrolls at the last cell.
      mvadd_wchnstr(r, start, run, n);
      changed = true;
    }
  }
  redrawAll_ = false;

  if (s.TakeBells() > 0) beep();
  const CursorShape shape = s.CursorType();
  if (!(shape == shape_)) {
    shape_ = shape;
    // A tall shape is the block of the insert mode.
    curs_set(shape.Hidden() ? 0 : (shape.end - (shape.start & 0x1F) >= 3 ? 2 : 1));
    changed = true;
  }
  const int row = std::min(s.CursorRow(), maxRow) - 1;
  const int col = std::min(s.CursorCol(), maxCol) - 1;
  // A hidden cursor that only moved shows nothing new: saving an area walks
  // it over every cell.
  const bool moved = row != cursorRow_ || col != cursorCol_;
  if (changed || (moved && !shape.Hidden())) {
    cursorRow_ = row;
    cursorCol_ = col;
    move(std::max(row, 0), std::max(col, 0));
    refresh();
  }
}

void CursesRenderer::Close(const TextScreen& s) {
  set_term(screen_);
  endwin();
  delscreen(screen_);
  gRendering = 0;
  PutTerminalBack();
  gKeyboardReady = false;
  const std::string text = ExitText(s, utf8_);
  WriteAll(text.data(), text.size());
}

}  // namespace

std::string TooSmallMessage(int cols, int rows) {
  return "The terminal has " + std::to_string(cols) + " x " + std::to_string(rows) +
         " characters;\nthis program needs " + std::to_string(kScreenCols) + " x " +
         std::to_string(kScreenRows) + ".\nEnlarge the window to go on,\nor leave with Ctrl+C.\n";
}

TermStyle StyleForAttr(std::uint8_t attr, int colours) {
  TermStyle st;
  const int fg = attr & 7;
  const int bg = (attr >> 4) & 7;
  const bool intense = (attr & 8) != 0;
  st.blink = (attr & kBlink) != 0;
  if (colours >= 16) {
    st.fg = kAnsi[fg] + (intense ? 8 : 0);
    st.bg = kAnsi[bg];
  } else if (colours >= 8) {
    st.fg = kAnsi[fg];
    st.bg = kAnsi[bg];
    st.bold = intense;  // such terminals show bold as the bright colour
  } else {
    // The monochrome display adapter's rules, widened to colour attributes.
    st.bold = intense;
    if (fg == bg && !intense) {
      st.blank = true;
      st.reverse = kBrightness[bg] >= 4;
    } else if (kBrightness[bg] > kBrightness[fg] + (intense ? 8 : 0)) {
      st.reverse = true;
    } else if (fg == 1 && bg == 0) {
      st.underline = true;
    }
  }
  return st;
}

std::string ExitText(const TextScreen& screen, bool utf8) {
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const std::uint8_t ch = screen.At(c, r).ch;
      if (ch != ' ' && ch != 0) {
        last = r;
        break;
      }
    }
  }
  if (utf8) return screen.Text(1, 1, kScreenCols, last);
  std::string out;
  for (int r = 1; r <= last; ++r) {
    std::string line;
    for (int c = 1; c <= kScreenCols; ++c) line.push_back(Cp437ToAscii(screen.At(c, r).ch));
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out.push_back('\n');
  }
  return out;
}

std::unique_ptr<Renderer> OpenRenderer(int* videoMode, std::string* failure) {
  failure->clear();
  if (!::isatty(STDOUT_FILENO)) return nullptr;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) {
    *failure = "TERM is not set, so the terminal cannot show the screen";
    return nullptr;
  }
  if (std::string_view(term) == "dumb") {
    *failure = "TERM=dumb cannot show a full screen";
    return nullptr;
  }

  // Unicode glyphs need a UTF-8 locale; any other one would change what the
  // programs' byte-wise character tests do, so it is not kept.
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = before != nullptr ? before : "C";
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  if (!utf8) std::setlocale(LC_CTYPE, previous.c_str());

  SaveOriginalModes();
  InstallHandlers();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    *failure = "the terminal type TERM=" + std::string(term) + " is not known here";
    return nullptr;
  }
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  int colours = 0;
  const char* noColor = std::getenv("NO_COLOR");
  if (has_colors() && (noColor == nullptr || *noColor == 0) && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
      colours = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      colours = 8;
    for (int bg = 0; colours > 0 && bg < 8; ++bg) {
      for (int fg = 0; fg < colours; ++fg) {
        const short pair = PairFor(fg, bg, colours);
        const int color = fg < 8 ? kAnsi[fg] : kAnsi[fg - 8] + 8;
        if (pair != 0) init_pair(pair, static_cast<short>(color), static_cast<short>(kAnsi[bg]));
      }
    }
  }
  *videoMode = colours > 0 ? kVideoModeColor : kVideoModeMono;

  gLeaveLen = 0;
  gEnterLen = 0;
  AddCap("sgr0", gLeave, sizeof gLeave, &gLeaveLen);
  AddCap("cnorm", gLeave, sizeof gLeave, &gLeaveLen);
  AddCap("rmcup", gLeave, sizeof gLeave, &gLeaveLen);
  AddCap("smcup", gEnter, sizeof gEnter, &gEnterLen);
  gRendering = 1;
  return std::make_unique<CursesRenderer>(screen, colours, utf8);
}

bool PrepareKeyboard() {
  if (!::isatty(STDIN_FILENO)) return true;  // pipes and files are read as they come
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
  if (gRendering || gKeyboardReady) return true;  // ncurses set the same mode
  SaveOriginalModes();
  InstallHandlers();
  static bool exitHook = false;
  if (!exitHook) {
    std::atexit(RestoreModesAtExit);
    exitHook = true;
  }
  termios mode = gOriginal[0].mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  gKeyboardReady = true;
  return true;
}

}  // namespace dos::terminal
