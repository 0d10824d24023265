// Whole runs with what only Windows names: devices, names Windows would
// store altered, and drive letters.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "testing/scenario.h"
#include "testing/win32/wide.h"

namespace vostrel {
namespace {

using WindowsNamesTest = Scenario;

// `path` in the form that names a file even where its name is a device's.
std::wstring Verbatim(const std::string& path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + wide;
}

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

// Another system may send a ticket whose own name is a device's: Windows
// would open the device by that name, so it stays, with a word, and the
// pairs after it move.
TEST_F(WindowsNamesTest, ATicketNamedLikeADeviceStaysWithAWord) {
  const std::vector<std::string> tickets = {"aux.tic", "nul.tic", "CON.TIC"};
  for (const std::string& ticket : tickets) {
    HANDLE file = CreateFileW(Verbatim(In(ticket)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ticket;
    const std::string text = TicketText("Z.ZIP");
    DWORD wrote = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(file);
  }
  Pair("z.tic", "Z.ZIP");
  ProgramResult r = RunRename();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> left = Names("in");
  for (const std::string& ticket : tickets) {
    SCOPED_TRACE(ticket);
    EXPECT_NE(std::find(left.begin(), left.end(), ticket), left.end());
    EXPECT_NE(r.err.find(ticket + ": its name is one this system takes for a device"), std::string::npos)
        << r.err;
    DeleteFileW(Verbatim(In(ticket)).c_str());
  }
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"Z.ZIP", "z.tic"}));
}

// Names are Unicode on Windows, and DOS software writes them in CP437: a
// ticket's "File " line in CP437 finds the file, and the console and the
// plain stream show names in CP437, with "?" for what CP437 lacks.
TEST_F(WindowsNamesTest, NamesAreFoundAndShownInCp437) {
  dir_.Make("in/caf\xC3\xA9.tic", "File CAF\x90.ZIP\r\n");  // CAFÉ.ZIP, as DOS writes it
  dir_.Make("in/CAF\xC3\x89.ZIP", DataBytes(5000, 1));
  dir_.Make("in/cjk.tic", TicketText("\xE6\x97\xA5.zip"));  // a character CP437 lacks, in UTF-8
  dir_.Make("in/\xE6\x97\xA5.zip", DataBytes(100, 2));
  ProgramResult r = RunCopy();
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Names("in"), std::vector<std::string>{});
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"CAF\xC3\x89.ZIP", "caf\xC3\xA9.tic", "cjk.tic",
                                                     "\xE6\x97\xA5.zip"}));
  for (const char* shown : {"Atempting to move IN\\caf\x82.tic", "Moving IN\\CAF\x90.ZIP to OUT\\CAF\x90.ZIP",
                            "Moving IN\\?.zip to OUT\\?.zip"}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
  }
  for (const char* utf8 : {"\xC3\xA9", "\xC3\x89", "\xE6\x97\xA5"}) {
    EXPECT_EQ(r.out.find(utf8), std::string::npos) << "UTF-8 in the plain stream";
  }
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
