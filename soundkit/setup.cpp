// The set-up screen: text mode 3, drawn straight into text memory at
// B800:0000, keys read through int 16h.
//
//   row 0       title bar
//   rows 1-23   a light-blue stipple; the main box at rows 4-19:
//                 "Start with these settings"      (where the screen starts)
//                 Sound card / Port / Interrupt / DMA channel /
//                 Mixing rate / Output mode / Interpolation
//                 a line saying what the highlighted entry does
//   row 24      the keys
//
// Up and Down (Home, End) move the bar; Enter on a setting opens the list of
// its choices in a box of its own, where Up, Down and Enter pick one and go
// back; Enter on "Start with these settings" confirms. Esc cancels at any
// point. Boxes cast a shadow, the cursor is hidden while the screen shows.
#include <algorithm>
#include <cstdio>

#include "soundkit/internal.h"

namespace soundkit {
namespace detail {
namespace {

// Attributes (background << 4 | foreground).
constexpr uint8_t kStipple = 0x19, kBar = 0x70, kBarKey = 0x74;
// The high digit is the background and the low digit the foreground, so 0x1F is white (15) on blue
// (1). kPick marks the chosen line of the main box. Inside a list the colours swap roles: kBox
// marks the chosen line and kListItem the rest.
constexpr uint8_t kBox = 0x1F, kLabel = 0x17, kValue = 0x1E, kUnused = 0x18, kHint = 0x13, kPick = 0x3F;
constexpr uint8_t kListBox = 0x3F, kListItem = 0x30, kShadow = 0x08;

// CP437 line characters.
constexpr uint8_t kDTopLeft = 0xC9, kDTopRight = 0xBB, kDBottomLeft = 0xC8, kDBottomRight = 0xBC;
constexpr uint8_t kDHorizontal = 0xCD, kDVertical = 0xBA, kDTeeLeft = 0xC7, kDTeeRight = 0xB6;
constexpr uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3, kStippleChar = 0xB0;

// Key words from int 16h function 00h: scan code high, character low.
constexpr uint8_t kEsc = 0x1B, kEnter = 0x0D;
// These are scan codes, compared after the character byte has been found to be 0; kEsc and kEnter
// above are characters.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51;

constexpr int kBoxTop = 4, kBoxLeft = 12, kBoxWidth = 56, kBoxHeight = 16;
// With the box at columns 12-67, values start at column 32 and take up to 33 cells, ending at
// column 64. That leaves one blank cell before the highlight bar ends at column 65.
constexpr int kValueCol = kBoxLeft + 20, kValueWidth = kBoxWidth - 23;
// The order is shared with kItemRows, kItemLabels and kItemHints, which are indexed by these
// numbers, and it is the order in which Up and Down walk. A new item needs an entry at the same
// place in all three tables, and a case in ValueOf and ChangeSetting.
enum Item { kStart, kCard, kPort, kIrq, kDma, kRate, kMode, kInterpolation, kItems };
constexpr int kLastItem = kItems - 1;
// These come to row 6, then rows 9-15. Row 8, between them, holds the dividing line that DrawMain
// draws.
constexpr int kItemRows[kItems] = {kBoxTop + 2, kBoxTop + 5, kBoxTop + 6, kBoxTop + 7,
                                   kBoxTop + 8, kBoxTop + 9, kBoxTop + 10, kBoxTop + 11};
constexpr int kHintRow = kBoxTop + 13;
constexpr const char* kItemLabels[kItems] = {"Start with these settings", "Sound card", "Port", "Interrupt",
                                             "DMA channel", "Mixing rate", "Output mode", "Interpolation"};
constexpr const char* kItemHints[kItems] = {"Play with the settings shown above",
                                            "The sound card to play through",
                                            "The card's base port, as set on the card",
                                            "The card's interrupt line, as set on the card",
                                            "The card's DMA channel, as set on the card",
                                            "Samples a second: higher sounds cleaner",
                                            "Sample size and number of channels",
                                            "How samples are stretched to pitch"};

// The rates the screen offers (the file takes any rate in range).
constexpr uint32_t kRates_hz[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Writes one character cell, dropping positions off the 80 by 25 screen so that a box near an edge
// cannot wrap onto another row. A cell is two bytes, character first: row 4, column 12 is at
// offset (4 * 80 + 12) * 2 = 664.
void Cell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row > 24 || col < 0 || col > 79) return;
  pc::pokew(0xB800, uint16_t((row * 80 + col) * 2), uint16_t(attr << 8 | ch));
}

// A width beyond the text pads it with blanks and a smaller one cuts it. An empty text with a
// width therefore paints a plain bar, which is how whole lines are filled before words are laid
// over them.
void Text(int row, int col, std::string_view text, uint8_t attr, int width = -1) {
  if (width < 0) width = int(text.size());
  for (int i = 0; i < width; ++i) Cell(row, col + i, i < int(text.size()) ? uint8_t(text[i]) : ' ', attr);
}

// Darkens the cells right of and below a box, keeping their characters.
void Shadow(int top, int left, int height, int width) {
  // Has its own bounds check because it bypasses Cell: it must change the attribute byte alone, at
  // the odd offset, and leave the character byte before it.
  auto dim = [](int row, int col) {
    if (row < 0 || row > 24 || col < 0 || col > 79) return;
    uint16_t at = uint16_t((row * 80 + col) * 2);
    pc::poke(0xB800, uint16_t(at + 1), kShadow);
  };
  // Two columns on the right, starting one row down, and one row below, starting two columns in.
  // For the main box that is columns 68-69 on rows 5-20, then row 20 from column 14 to 67.
  for (int r = top + 1; r <= top + height; ++r) dim(r, left + width), dim(r, left + width + 1);
  for (int c = left + 2; c < left + width; ++c) dim(top + height, c);
}

// Blanks the inside as well as drawing the border, so whatever lay under the box is gone and the
// caller must redraw it afterwards. Drawing the same frame again is harmless, since the shadow
// sets a fixed attribute and does not darken further.
void Frame(int top, int left, int height, int width, bool double_line, uint8_t attr) {
  const uint8_t tl = double_line ? kDTopLeft : kTopLeft, tr = double_line ? kDTopRight : kTopRight;
  const uint8_t bl = double_line ? kDBottomLeft : kBottomLeft, br = double_line ? kDBottomRight : kBottomRight;
  const uint8_t h = double_line ? kDHorizontal : kHorizontal, v = double_line ? kDVertical : kVertical;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      uint8_t ch = ' ';
      const bool top_row = r == 0, bottom_row = r == height - 1, left_col = c == 0, right_col = c == width - 1;
      if (top_row) ch = left_col ? tl : right_col ? tr : h;
      else if (bottom_row) ch = left_col ? bl : right_col ? br : h;
      else if (left_col || right_col) ch = v;
      Cell(top + r, left + c, ch, attr);
    }
  Shadow(top, left, height, width);
}

// Shortens text to exactly `width` characters, the last three being dots: 40 characters in 33
// cells become 30 and "...". When the text is too long, width must be at least 3, or the
// subtraction goes negative.
std::string Fit(const std::string& s, int width) {
  if (int(s.size()) <= width) return s;
  return s.substr(0, size_t(width - 3)) + "...";
}

std::string RateName(uint32_t rate_hz) { return std::to_string(rate_hz) + " Hz"; }

std::string InterpolationTitle(Interpolation m) {
  switch (m) {
    case Interpolation::None: return "None";
    case Interpolation::Linear: return "Linear";
    case Interpolation::Cubic: return "Cubic";
    case Interpolation::EightTap: return "8-tap";
  }
  return "?";
}

std::string PortTitle(uint16_t port) { return PortName(port) + "h"; }
std::string IrqTitle(uint8_t irq) { return "IRQ " + std::to_string(irq); }
std::string DmaTitle(uint8_t dma) { return "DMA " + std::to_string(dma); }

// The text shown beside a setting in the main box. kStart has no value and gives an empty string.
std::string ValueOf(int item, const Settings& s) {
  switch (item) {
    case kCard: return Devices()[s.device];
    case kPort: return PortTitle(s.port);
    case kIrq: return IrqTitle(s.irq);
    case kDma: return DmaTitle(s.dma);
    case kRate: return RateName(s.rate_hz);
    case kMode: return OutputModeName(s);
    case kInterpolation: return InterpolationTitle(s.interpolation);
  }
  return {};
}

// The card's own settings matter only when a card is chosen.
bool CardItem(int item) { return item == kPort || item == kIrq || item == kDma; }

// Repaints all 25 rows, which also wipes any box and shadow, so DrawMain has to follow it.
void DrawBackground() {
  for (int r = 1; r < 24; ++r)
    for (int c = 0; c < 80; ++c) Cell(r, c, kStippleChar, kStipple);
  Text(0, 0, "", kBar, 80);
  Text(0, 2, "Sound Kit setup", kBar);
  Text(0, 62, "version 1.0", kBar);
  Text(24, 0, "", kBar, 80);
  // 0x18 and 0x19 are the up and down arrows in CP437.
  const char* keys[][2] = {{"\x18\x19", " Move"}, {"Enter", " Choose"}, {"Esc", " Cancel"}};
  int col = 2;
  for (auto& k : keys) {
    Text(24, col, k[0], kBarKey);
    // Each key name is followed directly by its description, then four blanks: the entries start
    // at columns 2, 13 and 29.
    col += int(std::string_view(k[0]).size());
    Text(24, col, k[1], kBar);
    col += int(std::string_view(k[1]).size()) + 4;
  }
}

// Draws the whole box afresh from `s` on each pass of the key loop, so moving the bar needs no
// erasing of its old place.
void DrawMain(const Settings& s, int selected) {
  Frame(kBoxTop, kBoxLeft, kBoxHeight, kBoxWidth, true, kBox);
  const std::string title = " Sound setup ";
  Text(kBoxTop, kBoxLeft + (kBoxWidth - int(title.size())) / 2, title, kBox);
  Cell(kBoxTop + 4, kBoxLeft, kDTeeLeft, kBox);
  for (int c = 1; c < kBoxWidth - 1; ++c) Cell(kBoxTop + 4, kBoxLeft + c, kHorizontal, kBox);
  Cell(kBoxTop + 4, kBoxLeft + kBoxWidth - 1, kDTeeRight, kBox);
  const bool no_card = IsNoSound(s.device);
  for (int item = 0; item < kItems; ++item) {
    const bool on = item == selected;
    const int row = kItemRows[item];
    // The full-width bar goes down first, because the label and value written over it cover just
    // part of the row.
    Text(row, kBoxLeft + 2, "", on ? kPick : kBox, kBoxWidth - 4);
    if (item == kStart) {
      const std::string label = kItemLabels[kStart];
      Text(row, kBoxLeft + (kBoxWidth - int(label.size())) / 2, label, on ? kPick : kBox);
    } else {
      // With No Sound the port, interrupt and DMA values are greyed, but they can still be
      // selected and changed, and they keep their values for when a card is chosen again.
      const uint8_t value_attr = no_card && CardItem(item) ? kUnused : kValue;
      Text(row, kBoxLeft + 4, kItemLabels[item], on ? kPick : kLabel);
      Text(row, kValueCol, Fit(ValueOf(item, s), kValueWidth), on ? kPick : value_attr);
    }
  }
  Text(kHintRow, kBoxLeft + 2, "", kHint, kBoxWidth - 4);
  const std::string hint = no_card && CardItem(selected) ? "Not used with No Sound" : kItemHints[selected];
  Text(kHintRow, kBoxLeft + (kBoxWidth - int(hint.size())) / 2, hint, kHint);
}

// Waits until a key is pressed. The callers split the result into the character (low byte) and the
// scan code (high byte).
uint16_t ReadKey() {
  pc::Regs r;
  r.ax = 0x0000;
  pc::intr(0x16, r);
  return r.ax;
}

// Cancel closes the whole screen; after either of the others SetupScreen redraws and carries on.
enum class Pick { Chosen, Back, Cancel };

// A box listing `choices` under the setting at `item_row`; Up and Down move,
// Enter picks (into `chosen`), Esc cancels the whole screen.
Pick ChooseFrom(const std::vector<std::string>& choices, int item_row, size_t& chosen) {
  // The six extra columns are the two borders and two blanks on each side of the longest choice.
  int width = 0;
  for (const std::string& c : choices) width = std::max(width, int(c.size()));
  width = std::min(width + 6, 76);
  const int height = int(choices.size()) + 2;
  // Normally column 30, just left of the values. A wide list moves left so that its two shadow
  // columns still end by column 79: at the full width of 76 it starts at column 2.
  const int left = std::min(kValueCol - 2, 78 - width);
  int top = item_row + 1;
  // Keeps the list's shadow off the key bar in row 24. Eight rates under row 13 make a box 10
  // high; starting at row 14 it would reach too far, so it starts at row 13, with its bottom
  // border on row 22 and its shadow on row 23.
  if (top + height > 23) top = 23 - height;
  // `chosen` comes in as the line to highlight and is written back on Enter alone. The list must
  // not be empty, or size() - 1 wraps round.
  size_t at = std::min(chosen, choices.size() - 1);
  for (;;) {
    Frame(top, left, height, width, false, kListBox);
    for (size_t i = 0; i < choices.size(); ++i) {
      const bool on = i == at;
      Text(top + 1 + int(i), left + 1, "", on ? kBox : kListItem, width - 2);
      Text(top + 1 + int(i), left + 3, Fit(choices[i], width - 6), on ? kBox : kListItem);
    }
    const uint16_t key = ReadKey();
    const uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if (ch == kEsc) return Pick::Cancel;
    if (ch == kEnter) {
      chosen = at;
      return Pick::Chosen;
    }
    // Movement keys arrive with character 0. Without this test a digit typed on the keypad with
    // Num Lock on, which shares its scan code with an arrow, would move the bar.
    if (ch != 0) continue;
    if (scan == kUp && at > 0) --at;
    if (scan == kDown && at + 1 < choices.size()) ++at;
    if (scan == kHome || scan == kPgUp) at = 0;
    if (scan == kEnd || scan == kPgDn) at = choices.size() - 1;
  }
}

// Picks one of `values` (shown through `title`) into `value`.
template <typename T, size_t N, typename Title>
Pick ChooseValue(const T (&values)[N], T& value, int item, Title title) {
  // If the present value is not among `values`, the first one is highlighted, and Enter then takes
  // it.
  std::vector<std::string> names;
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    names.push_back(title(values[i]));
    if (values[i] == value) at = i;
  }
  if (ChooseFrom(names, kItemRows[item], at) == Pick::Cancel) return Pick::Cancel;
  value = values[at];
  return Pick::Chosen;
}

// The list for one setting, with the setting's present value marked in it.
Pick ChangeSetting(int item, Settings& s) {
  std::vector<std::string> names;
  size_t at = 0;
  switch (item) {
    case kCard: {
      names = Devices();
      at = s.device;
      if (ChooseFrom(names, kItemRows[item], at) == Pick::Cancel) return Pick::Cancel;
      s.device = uint16_t(at);
      return Pick::Chosen;
    }
    case kPort: return ChooseValue(kPorts, s.port, item, PortTitle);
    case kIrq: return ChooseValue(kIrqs, s.irq, item, IrqTitle);
    case kDma: return ChooseValue(kDmas, s.dma, item, DmaTitle);
    case kRate: {
      std::vector<uint32_t> rates(std::begin(kRates_hz), std::end(kRates_hz));
      // A rate such as 12000 is added between 11025 and 16000, so opening the list and pressing
      // Enter keeps it. The list is rebuilt each time from `s`, so once another rate is picked the
      // odd one is no longer offered.
      if (std::find(rates.begin(), rates.end(), s.rate_hz) == rates.end()) {
        rates.push_back(s.rate_hz);  // a rate from a file, not one of the usual
        std::sort(rates.begin(), rates.end());
      }
      // The index is looked up after the sort, since an added rate shifts the ones above it.
      for (size_t i = 0; i < rates.size(); ++i) {
        names.push_back(RateName(rates[i]));
        if (rates[i] == s.rate_hz) at = i;
      }
      if (ChooseFrom(names, kItemRows[item], at) == Pick::Cancel) return Pick::Cancel;
      s.rate_hz = rates[at];
      return Pick::Chosen;
    }
    case kMode: {
      const uint8_t modes[4][2] = {{16, 2}, {16, 1}, {8, 2}, {8, 1}};
      for (size_t i = 0; i < 4; ++i) {
        // OutputModeName reads a whole Settings, so each mode is tried in a copy and `s` stays
        // untouched until a choice is made.
        Settings m = s;
        m.bits = modes[i][0];
        m.channels = modes[i][1];
        names.push_back(OutputModeName(m));
        if (m.bits == s.bits && m.channels == s.channels) at = i;
      }
      if (ChooseFrom(names, kItemRows[item], at) == Pick::Cancel) return Pick::Cancel;
      s.bits = modes[at][0];
      s.channels = modes[at][1];
      return Pick::Chosen;
    }
    case kInterpolation: {
      const Interpolation modes[4] = {Interpolation::None, Interpolation::Linear, Interpolation::Cubic,
                                      Interpolation::EightTap};
      // Must stay in step with `modes`: the line picked here is the index used there.
      const char* notes[4] = {"None (as the mixing cards of the day)", "Linear (as the UltraSound did)",
                              "Cubic", "8-tap (the cleanest)"};
      for (size_t i = 0; i < 4; ++i) {
        names.push_back(notes[i]);
        if (modes[i] == s.interpolation) at = i;
      }
      if (ChooseFrom(names, kItemRows[item], at) == Pick::Cancel) return Pick::Cancel;
      s.interpolation = modes[at];
      return Pick::Chosen;
    }
  }
  // Reached for an item without a list; SetupScreen handles kStart itself before calling.
  return Pick::Back;
}

}  // namespace
}  // namespace detail

using namespace detail;

// Runs the screen until the user confirms (1) or cancels (0). Confirming changes the current
// settings in memory; writing them to a file is left to SaveSetup.
int16_t SetupScreen() {
  pc::Regs r;
  r.ax = 0x0003;
  pc::intr(0x10, r);
  // The cursor shape is read after the mode is set, as setting the mode resets it, and before the
  // cursor is hidden, so that there is a visible shape to restore.
  r.ax = 0x0300;
  r.bx = 0;
  pc::intr(0x10, r);
  const uint16_t cursor_shape = r.cx;
  r.ax = 0x0100;
  r.cx = 0x2000;  // bit 5 of the start line hides the cursor
  pc::intr(0x10, r);
  auto restoreCursor = [&] {
    pc::Regs c;
    c.ax = 0x0100;
    c.cx = cursor_shape;
    pc::intr(0x10, c);
  };

  // All edits go to this copy. Esc, even inside a list, therefore discards every change made since
  // the screen opened, including those already picked with Enter.
  Settings s = Current();
  int selected = 0;
  DrawBackground();
  int16_t result = 0;
  for (;;) {
    DrawMain(s, selected);
    const uint16_t key = ReadKey();
    const uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if (ch == kEsc) break;
    if (ch == kEnter) {
      if (selected == kStart) {
        result = 1;
        break;
      }
      Pick p = ChangeSetting(selected, s);
      if (p == Pick::Cancel) break;
      // A list and its shadow can reach past the main box, which DrawMain alone would not repaint:
      // the interpolation list runs from column 30 to 72, the box ends at 67.
      DrawBackground();
      continue;
    }
    // The same guard as in ChooseFrom: past here only keys without a character count. The bar
    // stops at the first and last items and does not wrap.
    if (ch != 0) continue;
    if (scan == kUp && selected > 0) --selected;
    if (scan == kDown && selected < kLastItem) ++selected;
    if (scan == kHome || scan == kPgUp) selected = kStart;
    if (scan == kEnd || scan == kPgDn) selected = kLastItem;
  }
  // Both ways out of the loop are breaks, so the cursor comes back on confirm and on cancel alike.
  // The text of the screen is left standing.
  restoreCursor();
  if (result == 1) Current() = s;
  std::string line = "\"what\":\"setup\",\"result\":" + std::to_string(result);
  // A cancelled run is logged too, but without settings, as nothing was changed.
  if (result == 1) line += ',' + SettingsLog(s);
  Log(line);
  return result;
}

}  // namespace soundkit
