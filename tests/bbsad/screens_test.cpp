// The advert's screen data: the palette, the figure strip's layout and
// colours, the seven pages with their texts in place, the exit line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbsad/data/screens.h"

namespace {

// Rows of the strip are 320 bytes apart and slots start 23 columns apart, so Pixel(2, 1, 5) reads
// byte 320 + 46 + 5 = 371. Nothing is range-checked: a col of 23 or more lands in the next slot.
int Pixel(int slot, int row, int col) { return LogoStrip[row * 320 + 23 * slot + col]; }

TEST(LogoStrip, SlotsAndColours) {
  // Compared for equality after the scan, so a colour that has dropped out of the strip fails the
  // test just as a stray one does.
  const std::set<int> allowed = {0, 4, 6, 8, 10, 11, 12, 15, 16};
  std::set<int> used;
  for (int r = 0; r < 22; ++r)
    for (int x = 0; x < 320; ++x) {
      int c = LogoStrip[r * 320 + x];
      used.insert(c);
      // Twelve slots of 23 columns end at 276. Within a slot, columns 21 and 22 are a blank gap: x
      // = 44 gives 44 % 23 = 21, the gap after slot 1.
      if (x >= 276 || x % 23 >= 21) {
        EXPECT_EQ(c, 0) << "row " << r << " column " << x;
      }
    }
  EXPECT_EQ(used, allowed);
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 21; ++c) {
      EXPECT_EQ(Pixel(0, r, c), Pixel(2, r, c));
      EXPECT_EQ(Pixel(11, r, c), 0);
    }
  // Every slot but the last shows something; the walk frames differ.
  for (int k = 0; k < 11; ++k) {
    int drawn = 0;
    for (int r = 0; r < 22; ++r)
      for (int c = 0; c < 21; ++c) drawn += Pixel(k, r, c) != 0;
    EXPECT_GT(drawn, 60) << "slot " << k;
  }
  // Slots 0 and 2 were found equal above, so slots 1 and 3 are the pair that can tell the walk's
  // steps apart.
  int differ = 0;
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 21; ++c) differ += Pixel(1, r, c) != Pixel(3, r, c);
  EXPECT_GT(differ, 4);
}

// Background pixels of a slot that the border's background cannot reach.
int EnclosedBackground(int slot) {
  // A flood fill from the background pixels on the 22 by 21 border. Positions are packed as r * 21
  // + c, so 50 is row 2, column 8. Steps go up, down, left and right but not diagonally, so an
  // outline whose pixels touch only at corners still encloses.
  std::vector<int> seen(22 * 21, 0), stack;
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 21; ++c)
      if ((r == 0 || r == 21 || c == 0 || c == 20) && Pixel(slot, r, c) == 0) stack.push_back(r * 21 + c);
  while (!stack.empty()) {
    int p = stack.back();
    stack.pop_back();
    // Several neighbours can push the same pixel before it is popped; the later copies are dropped
    // here.
    if (seen[p]) continue;
    seen[p] = 1;
    int r = p / 21, c = p % 21;
    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : d) {
      int rr = r + o[0], cc = c + o[1];
      // The range tests must come before Pixel and seen: column 21 would read the blank gap and
      // let the fill leak round the figure, and row -1 would read before the strip.
      if (rr >= 0 && rr < 22 && cc >= 0 && cc < 21 && Pixel(slot, rr, cc) == 0 && !seen[rr * 21 + cc])
        stack.push_back(rr * 21 + cc);
    }
  }
  int enclosed = 0;
  for (int r = 0; r < 22; ++r)
    for (int c = 0; c < 21; ++c) enclosed += Pixel(slot, r, c) == 0 && !seen[r * 21 + c];
  return enclosed;
}

TEST(LogoStrip, TheClosingSequenceEndsAsARing) {
  EXPECT_GT(EnclosedBackground(10), 80);  // a wide open middle
  EXPECT_GT(EnclosedBackground(9), 80);
  // The walking telephone has only the small gap under its handset.
  for (int k = 0; k < 4; ++k) EXPECT_LT(EnclosedBackground(k), 30) << "walk slot " << k;
}

std::string PageLine(int page, int line) {
  return std::string(reinterpret_cast<const char*>(TextPages) + 321 * (page - 1) + 20 * (line - 1), 18);
}

TEST(TextPages, LayoutFramesAndTerminators) {
  // Seven pages of 321 bytes make 2247; the extra byte is the 19th character of page 7's last
  // line.
  EXPECT_EQ(TextPagesSize, 2248u);
  for (int p = 1; p <= 7; ++p) {
    const uint8_t* page = TextPages + 321 * (p - 1);
    for (int l = 1; l <= 16; ++l) {
      // On that longer line the line end moves one byte on, to offsets 319 and 320 of the page,
      // which puts its '$' at 321 instead of 320.
      const uint8_t* after = page + 20 * (l - 1) + 18 + (p == 7 && l == 16);
      bool crlf = p == 1 && l == 1;
      EXPECT_EQ(after[0], crlf ? 13 : 10) << "page " << p << " line " << l;
      EXPECT_EQ(after[1], crlf ? 10 : 13) << "page " << p << " line " << l;
      for (int c = 0; c < 18; ++c) EXPECT_NE(page[20 * (l - 1) + c], '$');
    }
    EXPECT_EQ(page[p == 7 ? 321 : 320], '$') << "page " << p;
    if (p == 7) continue;
    EXPECT_EQ(PageLine(p, 1), std::string(18, ' '));
    EXPECT_EQ(PageLine(p, 2), std::string(18, ' '));
    EXPECT_EQ(PageLine(p, 3), std::string(18, '\x03'));
    EXPECT_EQ(PageLine(p, 16), std::string(18, '\x03'));
    for (int l = 4; l <= 15; ++l) {
      EXPECT_EQ(PageLine(p, l).front(), '\x03');
      EXPECT_EQ(PageLine(p, l).back(), '\x03');
    }
  }
  // Read directly because PageLine cuts a line at 18 characters and would miss the 19th blank.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TextPages) + 6 * 321 + 300, 19), std::string(19, ' '));
}

TEST(TextPages, TextsInTheirPlaces) {
  // The column counts from 0, unlike page and line, and includes the frame character at column 0.
  struct Text {
    int page, line, col;
    const char* text;
  };
  const Text texts[] = {
      {1, 6, 2, "boooom"},         {1, 9, 8, "booooom"},        {1, 13, 2, "booooom"},
      {2, 5, 3, "ok ok ok ok"},    {2, 6, 5, "call the"},       {2, 7, 3, "very new bbs"},
      {2, 8, 6, "called:"},        {2, 10, 3, "FUNGOLATRIUM"},  {2, 11, 6, "------"},
      {2, 13, 3, "sys:look on"},   {2, 14, 4, "your right!"},   {3, 5, 3, "number ???"},
      {3, 6, 5, "guess it..."},    {3, 7, 3, "u little..."},    {3, 8, 6, "ok ok ok"},
      {3, 14, 4, "happpppY ?"},    {4, 6, 5, "megabytes"},      {4, 7, 6, "of new"},
      {4, 8, 4, "scene stuff"},    {4, 9, 5, "shareware"},      {4, 10, 5, "ppe (...)"},
      {4, 11, 4, "every day !"},   {4, 12, 4, "THE FASTEST"},   {4, 13, 4, "DEMO BBS IN"},
      {4, 14, 6, "FRANCE !!"},     {5, 5, 5, "call now"},       {5, 10, 5, "call now"},
      {5, 12, 3, "what ?? you"},   {5, 13, 2, "still haven't"}, {5, 14, 4, "undertood ?"},
      {6, 6, 3, "intro:"},         {6, 9, 3, "someone else!"},  {6, 10, 3, "this depends"},
      {6, 11, 4, "on the tune"},   {6, 12, 3, "which  played"}, {6, 13, 4, "right now"},
      {6, 14, 2, "(25 versions!)"},
      {7, 7, 2, "\xDF\xDF\xDB\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDB\xDF\xDF"},
      {7, 8, 4, "\xDB \xDC\xDC    \xDC\xDC \xDB"},     {7, 9, 4, "\xDB \xDF     \xDF  \xDB"},
      {7, 10, 4, "\xDB          \xDB"},                  {7, 11, 4, "\xDB  \xDB\xDC\xDC\xDC\xDC\xDB  \xDB"},
      {7, 12, 4, "\xDB          \xDB"},                  {7, 13, 4, "\xDB\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDB"},
  };
  for (const Text& t : texts)
    EXPECT_EQ(PageLine(t.page, t.line).substr(t.col, std::string(t.text).size()), t.text)
        << "page " << t.page << " line " << t.line;
  for (int l : {6, 7, 8, 9}) EXPECT_EQ(PageLine(5, l).substr(5, 8), "call now");
  // Three numbers of 14 characters in international form.
  for (int l : {10, 11, 12}) {
    // The number fills columns 2 to 15; columns 1 and 16 must be blank, between it and the frame
    // at 0 and 17.
    std::string n = PageLine(3, l).substr(2, 14);
    EXPECT_EQ(n[0], '+');
    EXPECT_EQ(PageLine(3, l).substr(1, 1) + PageLine(3, l).substr(16, 1), "  ");
  }
  // Page 7: no frame, its group name on line 5, the rest blank.
  for (int l : {1, 2, 3, 4, 6, 14, 15, 16}) EXPECT_EQ(PageLine(7, l), std::string(18, ' ')) << "line " << l;
  EXPECT_NE(PageLine(7, 5), std::string(18, ' '));
}

TEST(ExitLine, BoardNameThenThreeNumbers) {
  std::string line(reinterpret_cast<const char*>(ExitLine), ExitLineSize);
  EXPECT_EQ(line.rfind("FUNGOLATRIUM BBS:", 0), 0u);
  EXPECT_EQ(line.back(), '$');
  // The first '$' must also be the last byte, so the text cannot be cut short at an earlier one.
  EXPECT_EQ(line.find('$'), line.size() - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '/'), 2);
  EXPECT_EQ(std::count(line.begin(), line.end(), '+'), 3);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  // Without its '$' the line fits one 80-column text row.
  EXPECT_LE(line.size() - 1, 80u);
}

TEST(LogoPalette, Entries) {
  // Sixteen colours as red, green and blue, in the DAC's range of 0 to 63; entry 7, for instance,
  // is bytes 21 to 23: 19, 60, 60.
  const uint8_t expected[48] = {10, 40, 10, 60, 60, 0,  60, 44, 0,  36, 0,  0,  44, 0,  0,  20, 0,  0,  60, 20, 0,  19, 60, 60,
                                0,  44, 60, 12, 12, 12, 36, 36, 36, 44, 44, 44, 60, 36, 0,  59, 0,  0,  16, 0,  0,  60, 60, 60};
  for (int i = 0; i < 48; ++i) EXPECT_EQ(LogoPalette[i], expected[i]) << "byte " << i;
}

}  // namespace
