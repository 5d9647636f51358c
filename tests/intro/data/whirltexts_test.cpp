// WhirlScene's lines of text (whirltexts.cpp), as the scene draws them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "intro/data/whirltexts.h"

namespace {

TEST(WhirlTexts, LinesAndLengths) {
  EXPECT_EQ(WhirlTexts[1], "This intro is coded ");
  EXPECT_EQ(WhirlTexts[2], "for Grumbalier '96  ");
  EXPECT_EQ(WhirlTexts[3], "   8Okb introkompo  ");
  EXPECT_EQ(WhirlTexts[4], std::string(20, ' '));
  EXPECT_EQ(WhirlTexts[5], "  And now greetz:   ");
  EXPECT_EQ(WhirlTexts[19], "   ja paskaaaahhhh   ");
  EXPECT_EQ(WhirlTexts[20], std::string(21, ' '));
  int smileys = 0;
  // Lines are numbered from 1, so the last one is WhirlTextCount itself.
  for (int line = 1; line <= WhirlTextCount; ++line) {
    SCOPED_TRACE(line);
    std::string_view text = WhirlTexts[line];
    EXPECT_EQ(text.size(), line <= 7 ? 20u : 21u);
    // The lower bound also turns away bytes from 0x80 up where char is signed, since they are
    // negative there.
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a character without a ROM glyph";
    if (line >= 6 && line <= 18) {
      EXPECT_EQ(text.front(), ' ');
      EXPECT_TRUE(text.substr(text.size() - 2) == "=)" || text.back() == ' ');
      if (text.substr(text.size() - 2) == "=)") ++smileys;
    }
  }
  EXPECT_EQ(smileys, 1);
}

}  // namespace
