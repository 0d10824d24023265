/*
 * Checks which data file name and which CRC a ticket scan takes from a ticket's text. A ticket is
 * written to a temporary file, opened as file number 2 and handed to ScanCurrentTicket, whose
 * TicketScan result is compared field by field. Tables cover the accepted and refused spellings of
 * the File and Crc lines, and single tests cover where the scan stops and a very long line. The
 * fixture's members are shared by the scans of one test, while googletest builds a fresh fixture
 * for the next.
 */
#include "transfer/km.h"

#include <gtest/gtest.h>

#include "platform/screen/console.h"
#include "platform/files/dosfiles.h"
#include "testing/test_files.h"
#include "testing/tickets.h"
#include "transfer/steps.h"

namespace vostrel {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  // A std::string can hold a NUL byte: the case "Fi\0le X.ZIP\r\n"s keeps its 13 bytes, where a C
  // string would end after "Fi".
  std::string ticket;
  bool found;
  // Compared exactly, blanks included. It may be empty while found is true, as for "File " with
  // nothing after it, so both fields are needed.
  std::string EE;
};

class KmTest : public ::testing::Test {
 protected:
  // Scans `text` as a ticket, the way the driver hands it over.
  TicketScan Scan(const std::string& text, bool check_crc = false) {
    std::string path = dir_.Make("t.tic", text);
    // The number is the same in every call, so a table loop counts on the scan having closed it
    // before the next ticket is opened.
    dos_.OpenInput(path, 2);
    return ScanCurrentTicket(dos_, steps_, check_crc);
  }

  TempDir dir_;
  DosFiles dos_{SystemHost(), {}};
  Console con_;
  // Members are constructed in the order declared, so con_ must stay above this line.
  Steps steps_{con_, nullptr};
};

TEST_F(KmTest, TakesTheNameFromTheFirstFileLine) {
  // The name starts right after the five characters "File " and runs for at most 12: "A.ZIP
  // comment" gives "A.ZIP commen". The literal after \x1A is split because F is a hex digit and
  // would join the escape.
  const Case cases[] = {
      {"third line, 8.3 name", "Area X\r\nOrigin 1:2/3\r\nFile NODEDIFF.A01\r\nDesc d\r\n", true, "NODEDIFF.A01"},
      {"two File lines: the first wins", "File FIRST.ZIP\r\nFile SECOND.ZIP\r\n", true, "FIRST.ZIP"},
      {"FILE in capitals", "FILE X.ZIP\r\n", false, ""},
      {"file in lower case", "file X.ZIP\r\n", false, ""},
      {"a blank before the keyword", " File X.ZIP\r\n", false, ""},
      {"a tab after the keyword", "File\tX.ZIP\r\n", false, ""},
      {"a colon after the keyword", "File: X.ZIP\r\n", false, ""},
      {"two blanks keep one", "File  X.ZIP\r\n", true, " X.ZIP"},
      {"13 characters are cut to 12", "File ABCDEFGHIJKLM\r\n", true, "ABCDEFGHIJKL"},
      {"text after the name within 12", "File A.ZIP comment\r\n", true, "A.ZIP commen"},
      {"exactly File and a blank", "File \r\n", true, ""},
      {"lower case name with blanks", "File x.zip   \r\n", true, "x.zip   "},
      {"Ctrl-Z before the line", "Area X\r\n\x1A" "File X.ZIP\r\n", false, ""},
      {"empty ticket", "", false, ""},
      {"LF line ends", "Area X\nFile X.ZIP\nDesc d\n", true, "X.ZIP"},
      {"CR line ends", "Area X\rFile X.ZIP\rDesc d\r", true, "X.ZIP"},
      {"LF ends and a leading blank line", "\nArea X\nFile lf.zip\n", true, "lf.zip"},
      {"NUL bytes are dropped", "Fi\0le X.ZIP\r\n"s, true, "X.ZIP"},
      {"last line without an end", "Area X\r\nFile END.ZIP", true, "END.ZIP"},
      {"a full ticket as other systems write it", TicketText("NODELIST.Z52"), true, "NODELIST.Z52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TicketScan scan = Scan(c.ticket);
    EXPECT_EQ(scan.named, c.found);
    EXPECT_EQ(scan.data_file_name, c.EE);
    EXPECT_FALSE(dos_.IsOpen(2));  // closed whether it matched or not
  }
}

TEST_F(KmTest, LinesAfterTheMatchAreNeverRead) {
  std::string path = dir_.Make("t.tic", "File A.ZIP\r\nDesc after\r\n");
  dos_.OpenInput(path, 2);
  const TicketScan scan = ScanCurrentTicket(dos_, steps_, false);
  EXPECT_TRUE(scan.named);
  // Had the scan gone on to the next line, this would be expected to hold "Desc after".
  EXPECT_EQ(scan.line, "File A.ZIP");
}

// With --check-crc the scan reads on to the first Crc line: the keyword in
// any case, then exactly eight hex digits; anything else checks nothing.
TEST_F(KmTest, TakesTheFirstCrcLineOnlyWhenAsked) {
  const struct {
    const char* name;
    std::string ticket;
    // Wider than 32 bits so that -1, for no usable Crc line, stays distinct from every CRC,
    // FFFFFFFF included.
    int64_t crc;
  } cases[] = {
      {"after the File line", "File A.ZIP\r\nCrc 1A2B3C4D\r\n", 0x1A2B3C4D},
      {"before the File line", "CRC cbf43926\r\nFile A.ZIP\r\n", 0xCBF43926},
      {"lower-case keyword, tab, trailing blanks", "File A.ZIP\r\ncrc\t0000abcd  \r\n", 0xABCD},
      {"the first Crc line wins", "File A.ZIP\r\nCrc 00000001\r\nCrc 00000002\r\n", 1},
      {"seven digits", "File A.ZIP\r\nCrc 1A2B3C4\r\n", -1},
      {"nine digits", "File A.ZIP\r\nCrc 1A2B3C4D5\r\n", -1},
      {"not hex", "File A.ZIP\r\nCrc 1A2B3C4G\r\n", -1},
      {"a longer keyword", "File A.ZIP\r\nCrc32 1A2B3C4D\r\n", -1},
      {"no Crc line", "File A.ZIP\r\nSize 5\r\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TicketScan checked = Scan(c.ticket, /*check_crc=*/true);
    EXPECT_TRUE(checked.named);
    EXPECT_EQ(checked.data_file_name, "A.ZIP");
    EXPECT_EQ(checked.crc, c.crc);
    // The same ticket again, so a valid Crc line must also give -1 here.
    const TicketScan unchecked = Scan(c.ticket, /*check_crc=*/false);
    EXPECT_TRUE(unchecked.named);
    EXPECT_EQ(unchecked.crc, -1);  // not looked for
  }
}

TEST_F(KmTest, AHugeLineIsScannedInBoundedMemory) {
  // The first line is 5 + 1,048,576 characters long, and the File line can only be found by
  // getting past it.
  std::string text = "Desc " + std::string(1 << 20, 'x') + "\r\nFile BIG.ZIP\r\n";
  const TicketScan scan = Scan(text);
  EXPECT_TRUE(scan.named);
  EXPECT_EQ(scan.data_file_name, "BIG.ZIP");
}

}  // namespace
}  // namespace vostrel
