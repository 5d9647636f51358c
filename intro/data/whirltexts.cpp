// WhirlScene's lines (whirltexts.h). The groups greeted are all made up.
#include "intro/data/whirltexts.h"

const std::string_view WhirlTexts[WhirlTextCount + 1] = {
    "",
    "This intro is coded ",   // 1
    "for Grumbalier '96  ",   // 2
    "   8Okb introkompo  ",   // 3: "8Okb" with the letter O
    "                    ",   // 4: blanks out line 3
    "  And now greetz:   ",   // 5
    " Vompatti, Kvarkki  ",   // 6
    "  Hilloposse / Zorb ",   // 7
    "  Sahanpuru, Rumpsis ",  // 8
    " Tonttuduo, Kaljaasi ",  // 9
    "   Lumiukko Brothers ",  // 10
    " Zorbulon, Kumikana  ",  // 11
    "  Nakkimuki / Hyrra  ",  // 12
    " Kumi, Nakki / Puuro ",  // 13
    " Kvintti, Peltipoika ",  // 14
    "  Gnurf / Sahramix   ",  // 15
    " Rumba Bros, Tykkys  ",  // 16
    " Plimsoll, Vorttix   ",  // 17
    " Peltikatto, Vinku =)",  // 18
    "   ja paskaaaahhhh   ",  // 19
    "                     ",  // 20: blanks out line 19
};
