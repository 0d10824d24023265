/*
 * Holds the title picture as ten strings of CP437 bytes, which the driver prints one by one before
 * it sets the window the run writes in. The table is built on the first call and shared by every
 * later one.
 */
#include "transfer/banner.h"

namespace vostrel {

// Each row is padded with blanks to 77 characters, and nothing here checks that, so an edit must
// keep the count. The array's size is fixed at ten: an eleventh row would not compile, but a
// missing one would silently become an empty string. A hex escape takes in every hex digit after
// it, so a digit or a letter from A to F placed right behind a block byte has to start a new
// literal. The picture at the end of a row does not follow the bytes by itself; change both
// together.
const std::array<std::string, 10>& BannerLines() {
  // Full blocks draw the letters, medium shade their right edge, and upper
  // half blocks the shadow beneath them.
  static const std::array<std::string, 10> lines = {
      std::string(77, ' '),
      "        \xDB""\xDB\xB1   \xDB""\xDB\xB1                     \xDB""\xDB\xB1                      \xDB""\xDB\xDB\xB1          ",  //         @@:   @@:                     @@:                      @@@:          
      "        \xDB""\xDB\xB1   \xDB""\xDB\xB1                     \xDB""\xDB\xB1                       \xDB""\xDB\xB1          ",  //         @@:   @@:                     @@:                       @@:          
      "        \xDB""\xDB\xB1   \xDB""\xDB\xB1  \xDB""\xDB\xDB""\xDB\xDB\xB1   \xDB""\xDB\xDB""\xDB\xDB""\xDB\xB1 \xDB""\xDB\xDB""\xDB\xDB""\xDB\xB1  \xDB""\xDB\xB1\xDB""\xDB\xDB\xB1   \xDB""\xDB\xDB""\xDB\xDB\xB1   \xDB""\xDB\xB1          ",  //         @@:   @@:  @@@@@:   @@@@@@: @@@@@@:  @@:@@@:   @@@@@:   @@:          
      "         \xDB""\xDB\xB1 \xDB""\xDB\xB1  \xDB""\xDB\xB1  \xDB""\xDB\xB1 \xDB""\xDB\xB1        \xDB""\xDB\xB1    \xDB""\xDB\xDB\xB1 \xDB""\xDB\xB1 \xDB""\xDB\xB1  \xDB""\xDB\xB1  \xDB""\xDB\xB1          ",  //          @@: @@:  @@:  @@: @@:        @@:    @@@: @@: @@:  @@:  @@:          
      "         \xDB""\xDB\xB1 \xDB""\xDB\xB1  \xDB""\xDB\xB1  \xDB""\xDB\xB1  \xDB""\xDB\xDB""\xDB\xDB\xB1    \xDB""\xDB\xB1    \xDB""\xDB\xB1      \xDB""\xDB\xDB""\xDB\xDB""\xDB\xDB\xB1  \xDB""\xDB\xB1          ",  //          @@: @@:  @@:  @@:  @@@@@:    @@:    @@:      @@@@@@@:  @@:          
      "          \xDB""\xDB\xDB""\xDB\xB1   \xDB""\xDB\xB1  \xDB""\xDB\xB1      \xDB""\xDB\xB1   \xDB""\xDB\xB1    \xDB""\xDB\xB1      \xDB""\xDB\xB1       \xDB""\xDB\xB1          ",  //           @@@@:   @@:  @@:      @@:   @@:    @@:      @@:       @@:          
      "           \xDB""\xDB\xB1     \xDB""\xDB\xDB""\xDB\xDB\xB1  \xDB""\xDB\xDB""\xDB\xDB""\xDB\xB1     \xDB""\xDB\xDB""\xDB\xB1 \xDB""\xDB\xB1       \xDB""\xDB\xDB""\xDB\xDB""\xDB\xB1 \xDB""\xDB\xDB""\xDB\xB1         ",  //            @@:     @@@@@:  @@@@@@:     @@@@: @@:       @@@@@@: @@@@:         
      "            \xDF\xDF      \xDF\xDF\xDF\xDF\xDF   \xDF\xDF\xDF\xDF\xDF\xDF      \xDF\xDF\xDF\xDF  \xDF\xDF        \xDF\xDF\xDF\xDF\xDF\xDF  \xDF\xDF\xDF\xDF         ",  //             ^^      ^^^^^   ^^^^^^      ^^^^  ^^        ^^^^^^  ^^^^         
      std::string(77, ' '),
  };
  // The reference stays good after the return because the table is static.
  return lines;
}

}  // namespace vostrel
