// CreditsScene's module (scene F): the lines it lets fall into place.
// CreditsScene itself is declared in scenes.h; the table is declared here for
// the scene's tests.
#pragma once
#include <string_view>

// The 14 credit lines, line L (1-14) at index L - 1, each at most 30
// characters. Line L comes to rest with its top at row 12 * L, centred on
// column 155.
constexpr int kCreditLineCount = 14;
extern const std::string_view CreditLines[kCreditLineCount];
