// Whole runs with what only Windows names: devices, names Windows would
// store altered, and drive letters.
#include <cctype>

#include "testing/scenario.h"

namespace vostrel {
namespace {

using WindowsNamesTest = Scenario;

// A ticket from another system may name a device (which Windows would open
// instead of a file) or a name that Windows stores without its trailing dots
// and blanks: the ticket stays, with a warning, and nothing is opened.
TEST_F(WindowsNamesTest, ADeviceOrATrimmedNameAsTheDataFileLeavesTheTicketInPlace) {
  const std::vector<std::string> names = {"CON", "nul", "Aux.zip", "COM1", "lpt9.txt", "PRN.ARJ", "NAME."};
  for (std::size_t k = 0; k < names.size(); ++k) dir_.Make("in/t" + std::to_string(k) + ".tic", TicketText(names[k]));
  Pair("z.tic", "Z.ZIP");  // and the run goes on to a pair that may move
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ExpectTicketsStayedWithAWord(r, names);
  EXPECT_TRUE(dir_.Exists("out/z.tic"));
  EXPECT_TRUE(dir_.Exists("out/Z.ZIP"));
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"Z.ZIP", "z.tic"}));
}

// The two directories as Windows spells them: a drive letter in either case,
// either separator; a drive that is not there is a path not found.
TEST_F(WindowsNamesTest, DriveLettersNameDrives) {
  const std::string in = In(), out = Out();
  std::string lower_in = in, slashed_out = out;
  lower_in[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_in[0])));
  for (char& c : slashed_out)
    if (c == '\\') c = '/';
  Pair("a.tic", "A.ZIP");
  ProgramResult r = Run({lower_in, slashed_out});  // "c:" against "C:": the same drive, renamed
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir_.Exists("out/A.ZIP"));
  EXPECT_NE(r.out.find("Renaming "), std::string::npos);

  ProgramResult missing = Run({"Q:\\FIDO\\IN", Out()});
  EXPECT_EQ(missing.exit_status, 76) << missing.err;
  EXPECT_NE(missing.err.find("(error 76, Path not found)"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vostrel
