#pragma once

// The places and colours of the screen a run draws, 80 columns by 25 rows,
// named here once:
//
//   rows 1 to 10   the banner (BannerLines), light magenta on black
//   rows 10 to 23  the window the run writes in, cleared after each ticket:
//     row 10, column 15  "Atempting to move" and the ticket, white on brown
//     row 11, column 6   "Renaming" the ticket, in a run by rename
//     row 12             a copy's progress line, yellow on brown: "Moving"
//                        from column 1, the percent at 74, "%" at 79
//     row 14, column 15  "Atempting to move" and the data file, white on red
//     row 15, column 6   "Renaming" the data file, in a run by rename
//
// Console::SetColors takes the colour text screen's own numbers.

#include "platform/screen/console.h"

namespace vostrel {

// A foreground on a background.
struct ScreenColors {
  int foreground;
  int background;
};

// The colour text screen's own numbers for the colours used.
inline constexpr int kBlack = 0;
inline constexpr int kRed = 4;
inline constexpr int kBrown = 6;
inline constexpr int kLightGray = 7;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

inline constexpr ScreenColors kBannerColors = {kLightMagenta, kBlack};
inline constexpr ScreenColors kTicketColors = {kWhite, kBrown};
inline constexpr ScreenColors kDataFileColors = {kWhite, kRed};
inline constexpr ScreenColors kProgressColors = {kYellow, kBrown};
// What the window is cleared to once a ticket is done.
inline constexpr ScreenColors kPlainColors = {kLightGray, kBlack};

inline void UseColors(Console& con, ScreenColors colors) { con.SetColors(colors.foreground, colors.background); }

// The window under the banner.
inline constexpr int kWindowTop = 10;
inline constexpr int kWindowBottom = 23;

// Where a ticket's lines go, and its data file's.
inline constexpr int kTicketRow = 10;
inline constexpr int kTicketRenameRow = 11;
inline constexpr int kDataFileRow = 14;
inline constexpr int kDataFileRenameRow = 15;
inline constexpr int kAttemptColumn = 15;  // "Atempting to move ..."
inline constexpr int kRenameColumn = 6;    // "Renaming ... -> ..."

// A copy's progress line.
inline constexpr int kProgressRow = 12;
inline constexpr int kProgressTextColumn = 1;
inline constexpr int kProgressTextWidth = 70;  // blanked before each block
inline constexpr int kPercentColumn = 74;
inline constexpr int kPercentSignColumn = 79;

}  // namespace vostrel
