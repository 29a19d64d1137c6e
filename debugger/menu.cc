/*
 * Runs the program from its first screen to the exit code, with the main menu and the help in
 * between. pRunPelikan sets up the screen, lets pStartProject prepare the run and enters pMainMenu
 * only when that reports kReady. pMainMenu turns the chosen item number into an entry of
 * kMenuActions, whose actions hand the shared state in g to the screens. A false result travels
 * from an action through pMainMenu to pRunPelikan, which then returns 1 and leaves the screen as
 * it stands.
 */
#include "debugger/menu.h"

#include <string>

#include "debugger/mechanisms.h"
#include "debugger/pelikan.h"
#include "debugger/startup.h"
#include "debugger/trace.h"
#include "debugger/watch.h"
#include "debugger/windows.h"
#include "dos/dos_screen.h"

namespace pelikan {

namespace {

// clang-format off
// The help pages as they stand on the screen from row 3, one line a row.
constexpr std::string_view kHelpPage1[] = {
    " ******************************  TVORBA PLAKETY  ***************************[1]",
    "",
    " Plaketa je skupina nejvyse 10 promennych programu PIS, jejichz okamzite",
    " hodnoty chcete sledovat soucasne. Plaket si muzete vytvorit libovolny pocet",
    " a kazdou ulozit do vlastniho souboru.",
    "",
    " Tvorba plakety: program zobrazi deklarace promennych ze zdrojoveho textu",
    " (vse pred prikazem START). Kurzorovymi klavesami a klavesami PgUp a PgDn se",
    " v nich pohybujete. Klavesou INSERT promennou na radku kurzoru oznacite",
    " (jeji nazev se zobrazi inverzne), dalsim stiskem INSERT oznaceni zrusite.",
    " Tvorbu plakety ukoncite klavesou ENTER.",
    "",
    " Po ukonceni tvorby program nabidne ulozeni plakety do souboru. Doporucena",
    " pripona souboru je *.PLK. Neulozena plaketa plati jen do ukonceni programu",
    " PELIKAN.EXE.",
    "",
    " DULEZITE UPOZORNENI:",
    " Plaketa obsahuje adresy promennych, ne jejich jmena. Ulozena plaketa proto",
    " plati jen pro posledni preklad programu prekladacem KALORA. Po kazdem novem",
    " prekladu je treba plaketu vytvorit znovu.",
};

// The [2] in the heading is plain text, not derived from the array's place in kHelpPages, so
// moving a page means changing the number by hand.
constexpr std::string_view kHelpPage2[] = {
    " ******************************  NACTENI PLAKETY ***************************[2]",
    "",
    " Volba NACTENI PLAKETY nabidne soubory *.PLK zvoleneho adresare. Soubor",
    " vyberete kurzorovymi klavesami a potvrdite klavesou ENTER. Volbou jmena",
    " adresare se do nej presunete, volbou \"..\" o uroven vys.",
    "",
    " ******************************  SLEDOVANI STAVU ******************************",
    "",
    " Volba SLEDOVANI STAVU zobrazuje stale obnovovane hodnoty promennych zvolene",
    " plakety tak, jak je posila rizeni.",
    " V levem sloupci jsou nazvy promennych. U bitovych promennych jsou vpravo od",
    " nazvu nazvy jednotlivych bitu, pod nimi stavy bitu (0 nebo 1); bit 0 je",
    " vlevo, bit 7 vpravo. Pod nazvem promenne je jeji hodnota sestnactkove",
    " a desitkove.",
    "",
    " Sledovani ukoncite klavesou ENTER.",
};

// What is said here of the marker D and of inverse lines matches the listing window:
// ReadCursorLine looks for D in column 6 and ShowListing draws breakpoint lines in kBreakAttr. A
// change there needs this text changed too.
constexpr std::string_view kHelpPage3[] = {
    " **********************************  TRASOVANI   ***************************[3]",
    "",
    " Volba TRASOVANI zobrazi kontrolni vypis programu (*.LS1). Kazdy radek vypisu",
    " zacina cislem radku a znackou: C oznacuje komentar, D radek, na kterem lze",
    " program zastavit. BREAK lze nastavit jen na radek se znackou D.",
    "",
    " POPIS FUNKCNICH TLACITEK:",
    "",
    " F2  - prechod na radek: po zadani cisla se radek zobrazi pod kurzorem.",
    " F3  - nacteni plakety pro zobrazeni signalu (F10).",
    " F4  - nastaveni BREAKu na radku kurzoru, na radku s BREAKem jeho zruseni.",
    "       Program se na BREAKu zastavi. V hornim radku se zobrazi stav RLO,",
    "       obsah datoveho registru DR a stav interfejsu: STOP s cislem radku,",
    "       na kterem program stoji, nebo EXEC, kdyz program bezi.",
    "",
    " Nastavit lze nejvyse 10 BREAKu. Radky s BREAKem jsou zobrazeny inverzne.",
    " Vsechna tlacitka jsou popsana na dalsich strankach.",
};

// The sign > is kStopMark, which ShowListing puts into column 5 of the line the program stands at.
// With 20 lines, this page and the first are the longest and reach screen row 22.
constexpr std::string_view kHelpPage4[] = {
    " ***************************  TRASOVANI - pokracovani **********************[4]",
    "",
    " F5  - skok: BREAK se nastavi na radek kurzoru, predchozi BREAK se zrusi",
    "       a program dobehne az na novy BREAK.",
    " F6  - stav mechanismu: nazvy mechanismu a cisla radku, na kterych",
    "       mechanismy cekaji. Cislo 0 znamena, ze mechanismus je v klidu.",
    " F7  - zruseni vsech BREAKu. Zastaveny program se rozbehne.",
    " F8  - krok: program se zastavi na nasledujicim radku se znackou D. Skoky",
    "       JL0 a JL1 jsou sledovany podle stavu RLO, skok JUM vzdy.",
    " F9  - rozbeh programu.",
    "",
    " Krokovat (F8) a skakat (F5) lze az po nastaveni prvniho BREAKu (F4).",
    " Krok i skok vychazi z radku, na kterem program stoji (STOP v hornim radku,",
    " ve vypisu znacka > ). Otaznik za stavem: od posledniho pozadavku neprisel",
    " novy stav.",
    "",
    " /   - hledani textu ve vypisu; N - dalsi vyskyt. F2 prijima i navesti.",
    " B   - nastaveni nebo zruseni BREAKu na radku zadanem cislem nebo navestim,",
    "       kurzor zustava na miste.",
    " L   - seznam BREAKu; DEL zrusi vybrany BREAK.",
};

constexpr std::string_view kHelpPage5[] = {
    " ***************************  TRASOVANI - pokracovani **********************[5]",
    "",
    " F10 - signaly: hodnoty promennych nactene plakety ve dvou rezimech.",
    "",
    "       Rezim snimani signalu: hodnoty se stale obnovuji. Libovolnou",
    "       klavesou prejdete do rezimu nastaveni.",
    "",
    "       Rezim nastaveni signalu: kurzorovymi klavesami vyberete promennou",
    "       (nahoru, dolu) a jeji bit (vlevo, vpravo). MEZERA zmeni stav bitu",
    "       pod kurzorem v rizeni a program se vrati do rezimu snimani.",
    "       F3 nacte jinou plaketu.",
    "",
    "       Klavesou F10 nebo ESC se vratite do listingu.",
    "",
    " ENTER - navrat z trasovani do menu.",
};
// clang-format on

struct HelpPage {
  // Points at one of the constant arrays above, which last for the whole run, so nothing is copied
  // or freed.
  const std::string_view* lines;
  int count;
};
// Taking the array by reference lets N be deduced from it: a line added to a page is counted
// without a number to maintain. kHelpPage2 gives 16.
template <std::size_t N>
constexpr HelpPage Page(const std::string_view (&lines)[N]) {
  return {lines, static_cast<int>(N)};
}
// Page n stands at index n - 1. Raising MAX_HELP_PAGES without adding a page here still compiles
// and leaves an entry with no lines, which would show as an empty page.
constexpr HelpPage kHelpPages[MAX_HELP_PAGES] = {
    Page(kHelpPage1), Page(kHelpPage2), Page(kHelpPage3), Page(kHelpPage4), Page(kHelpPage5)};

void ShowHelpPage(int page) {
  // Pages differ in length: after page 1 in rows 3 to 22, page 2 writes only rows 3 to 18, and the
  // rest of the old text would stay without this.
  ClearWorkArea();
  dos::ScreenBatch batch;
  for (int i = 0; i < HelpPageLines(page); ++i) {
    std::string line(HelpPageLine(page, i + 1));
    // Padding gives each row the same width in the page's colour, empty lines included; a text
    // longer than LEN_KEY_LINE would be cut.
    line.resize(LEN_KEY_LINE, ' ');
    dos::GotoXY(1, 3 + i);
    dos::SetTextAttr(kAttrBlackOnGray);
    dos::ScreenWrite(line);
  }
}

// What a menu item runs; null for a function this version does not have.
// Item 7 (KONEC PROGRAMU) ends the menu and has none.
// The menu is where the screens are given the run's state. An action
// returns false when the run cannot go on.
using MenuAction = bool (*)();
// clang-format off
constexpr MenuAction kMenuActions[MAX_MENU_ITEMS] = {
    [] { pBuildWatchList(g.watch, g.cfg); return true; },                          // 1 TVORBA PLAKETY
    [] { pLoadWatchList(g.watch, g.cfg); return true; },                           // 2 NACTENI PLAKETY
    [] { pShowWatchStates(TheController()); return true; },                        // 3 SLEDOVANI STAVU
    [] { return pTrace(TheController(), g.listing, g.trace, g.cfg); },             // 4 TRASOVANI
    [] { ShowMechanisms(TheController(), g.cfg, g.listing.sName); return true; },  // 5 STAV MECHANISMU
    [] { pHelp(); return true; },                                                  // 6 NAPOVEDA
    nullptr,                                                                       // 7 KONEC PROGRAMU
};
// clang-format on
constexpr int kItemEnd = 7;

}  // namespace

// A page outside 1..MAX_HELP_PAGES has 0 lines, which spares the callers a check of their own.
int HelpPageLines(int page) {
  return page >= 1 && page <= MAX_HELP_PAGES ? kHelpPages[page - 1].count : 0;
}

std::string_view HelpPageLine(int page, int line) {
  // This also covers a wrong page: its line count is 0, so every line number is refused before
  // kHelpPages is indexed.
  if (line < 1 || line > HelpPageLines(page)) return {};
  return kHelpPages[page - 1].lines[line - 1];
}

// Enter is the only way out; a key other than Enter, up or down just draws the same page again.
// The help key line is left standing, and pMainMenu puts its own back.
void pHelp() {
  CursorOff();
  ShowKeyLine(KeyLine::kHelp);
  int page = 1;
  for (;;) {
    ShowHelpPage(page);
    const std::uint8_t key = ReadKeyCode();
    if (key == kCodeEnter) break;
    // Wraps from the last page to the first: 5 % 5 + 1 is 1.
    if (key == kCodeDown) page = page % MAX_HELP_PAGES + 1;
    // Adding MAX_HELP_PAGES before the remainder keeps the value from going negative: page 1 gives
    // 4 % 5 + 1 = 5, page 3 gives 6 % 5 + 1 = 2.
    if (key == kCodeUp) page = (page + MAX_HELP_PAGES - 2) % MAX_HELP_PAGES + 1;
  }
  ClearWorkArea();
  CursorOn();
}

bool pMainMenu() {
  for (;;) {
    CursorOff();
    // The lambda bounds the life of the guard, so the screen under the menu is back before the
    // chosen action starts to draw.
    const int item = [] {
      AreaGuard saved(4, 8, 55, 20);
      return MenuSelect(5, 0, MAX_MENU_ITEMS, g.asMenuItems.data());
    }();
    CursorOn();
    // Tested before the table is used, because the end item's entry there is null and would bring
    // up the message about a missing function.
    if (item == kItemEnd) return true;
    if (item < 1 || item > MAX_MENU_ITEMS) continue;  // Esc and F1 do nothing
    if (MenuAction action = kMenuActions[item - 1]) {
      // Of the actions in the table only tracing can return false; the others end in true and come
      // back to the menu.
      if (!action()) return false;
    } else {
      ErrorBox("Tato funkce neni v teto verzi programu dosud k dispozici");
    }
    // The menu's own key line again, whatever the item left there (help
    // leaves its own).
    ShowKeyLine(KeyLine::kMenu);
  }
}

// The full window and the normal colours are set before the clear, so that a window or colour left
// by the last screen does not carry over into the closing text.
void pEndScreen() {
  FullScreenWindow();
  dos::SetTextAttr(dos::kNormalAttr);
  dos::ClrScr();
  dos::ScreenWrite("\r\n");
  dos::ScreenWrite("Program PELIKAN Ukoncen.\r\n");
}

// Returns the process exit code, which main passes on: 0 only after the menu was left by its end
// item, else 1.
int pRunPelikan() {
  // The screen and its colours, the key lines and the menu texts.
  ScreenStart();
  CursorOff();
  dos::SetTextAttr(dos::kNormalAttr);
  dos::ClrScr();

  // A missing configuration or map goes straight to the end screen; the run
  // then did not do its work, so it ends with exit code 1. A failure that
  // wrote its message on the screen (a map without its header, a listing
  // that cannot be read) ends with the message standing.
  const StartResult start = pStartProject();
  if (start == StartResult::kFatal) return 1;
  if (start == StartResult::kReady) {
    dos::SetTextAttr(dos::kNormalAttr);
    dos::ClrScr();
    // The title takes the project name from the configuration, so it is drawn only once the start
    // has reported kReady.
    ShowTitleLine(g.cfg[kProjectName], TheController().Mark());
    ShowKeyLine(KeyLine::kMenu);
    if (!pMainMenu()) return 1;
  }

  // Reached after a normal end of the menu and after a start that was neither ready nor fatal; the
  // two early returns skip it so that it does not clear their message.
  pEndScreen();
  return start == StartResult::kReady ? 0 : 1;
}

}  // namespace pelikan
