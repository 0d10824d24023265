// The name and path rules on a host like Win32, shown on this one: a fake
// host answers with Win32's traits while the files stay real.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"
#include "platform/files/host_names.h"
#include "testing/fake_host.h"
#include "testing/in_process_run.h"
#include "testing/test_files.h"
#include "testing/tickets.h"

namespace vostrel {
namespace {

class HostTraitsTest : public InProcessRun<> {
 protected:
  void Pair(const std::string& ticket, const std::string& data_file) {
    root_.Make("in/" + ticket, TicketText(data_file));
    root_.Make("in/" + data_file, DataBytes(100, 1));
  }

  Outcome Run(FakeHost& host) { return RunInProcess(host, Args(/*rename=*/true)); }
};

TEST_F(HostTraitsTest, ATicketNamingADeviceOrATrimmedNameStaysWhereTheHostWouldAlterIt) {
  const char* kAltered[] = {"CON", "nul.zip", "Lpt1.Txt", "DATA."};
  for (int i = 0; i < 4; ++i) Pair("t" + std::to_string(i) + ".tic", kAltered[i]);
  // And tickets whose own names are such names.
  const char* kAlteredTickets[] = {"aux.tic", "NUL.TIC", "Con.Tic", "COM3.TIC"};
  for (int i = 0; i < 4; ++i) Pair(kAlteredTickets[i], "D" + std::to_string(i) + ".ZIP");
  Pair("good.tic", "GOOD.ZIP");

  FakeHost win32;
  win32.UseTraits(Win32HostTraits());
  Outcome end = Run(win32);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  EXPECT_TRUE(root_.Exists("out/good.tic"));
  EXPECT_TRUE(root_.Exists("out/GOOD.ZIP"));
  const std::string warnings = WarningsText(end);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kAltered[i]);
    EXPECT_TRUE(root_.Exists("in/t" + std::to_string(i) + ".tic"));
    EXPECT_TRUE(root_.Exists(std::string("in/") + kAltered[i]));
    EXPECT_NE(std::string::npos, warnings.find(std::string("names \"") + kAltered[i] +
                                               "\", which this system takes for a device"))
        << warnings;
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kAlteredTickets[i]);
    EXPECT_TRUE(root_.Exists(std::string("in/") + kAlteredTickets[i]));
    EXPECT_TRUE(root_.Exists("in/D" + std::to_string(i) + ".ZIP"));
    EXPECT_NE(std::string::npos,
              warnings.find(std::string(kAlteredTickets[i]) +
                            ": its name is one this system takes for a device or would store altered"))
        << warnings;
  }

  // Here the same names are ordinary files, and their pairs move.
  FakeHost posix;
  end = Run(posix);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(root_.Exists(std::string("out/") + kAltered[i])) << kAltered[i];
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(root_.Exists(std::string("out/") + kAlteredTickets[i])) << kAlteredTickets[i];
}

TEST_F(HostTraitsTest, DrivesAndSharesBeginAbsolutePathsWhereTheHostHasThem) {
  FakeHost win32;
  win32.UseTraits(Win32HostTraits());
  DosFiles dos(win32, {});
  // Found as paths, so a missing drive or share is a missing directory.
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.OpenInput("Q:\\NOSUCH\\X.TIC", 1); }));
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { dos.OpenInput("\\\\server\\share\\X.TIC", 1); }));
  EXPECT_EQ(Err::BadFileName, ErrorOf([&] { dos.OpenInput("Q:X.TIC", 1); }));

  FakeHost posix;
  DosFiles here(posix, {});
  EXPECT_EQ(Err::PathNotFound, ErrorOf([&] { here.OpenInput("Q:\\NOSUCH\\X.TIC", 1); }));
}

TEST_F(HostTraitsTest, WhereNamesAreUnicodeTheListingCarriesThemInCp437) {
  Pair("\xC3\x9Cmlaut.tic", "\xC3\x9Cmlaut.zip");  // Ü, which CP437 has
  Pair("\xE6\x97\xA5.tic", "cjk.zip");             // a character it lacks
  FakeHost win32;
  win32.UseTraits(Win32HostTraits());
  {
    DosFiles dos(win32, {});
    dos.ListFiles(root_.At("in"), "*.TIC", "LIST.DAT");
    EXPECT_EQ(std::vector<std::string>{"\xE6\x97\xA5.tic"}, dos.TakeUnlisted());
    dos.OpenListing(1);
    EXPECT_EQ("\xC3\x9Cmlaut.tic", dos.ReadLine(1));
    dos.CloseFile(1);
    EXPECT_EQ("\x9Amlaut.tic\r\n", ReadFile(root_.At("LIST.DAT")));
    EXPECT_TRUE(dos.RemoveListing());
  }

  Outcome end = Run(win32);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  EXPECT_TRUE(root_.Exists("out/\xC3\x9Cmlaut.tic"));
  EXPECT_TRUE(root_.Exists("out/\xC3\x9Cmlaut.zip"));
  EXPECT_TRUE(root_.Exists("in/\xE6\x97\xA5.tic"));
  ASSERT_EQ(1u, end.warnings.size());
  EXPECT_NE(std::string::npos, end.warnings[0].find("the listing's code page (CP437) lacks"))
      << end.warnings[0];
}

// Where names are Unicode, a ticket's "File " line written in CP437, as DOS
// software writes it, finds the file stored in UTF-8, and twelve characters
// of a UTF-8 name are looked for, not twelve bytes; the screen shows names
// in CP437. Here names are bytes: the CP437 line names another file.
TEST_F(HostTraitsTest, WhereNamesAreUnicodeTicketsNameFilesInCp437OrUtf8) {
  root_.Make("in/cp437.tic", "File CAF\x90.ZIP\r\n");
  root_.Make("in/CAF\xC3\x89.ZIP", DataBytes(100, 1));
  root_.Make("in/utf8.tic", "File \xC3\xA9t\xC3\xA9-2026.zip\r\n");  // 12 characters, 14 bytes
  root_.Make("in/\xC3\xA9t\xC3\xA9-2026.zip", DataBytes(100, 2));
  root_.Make("in/long.tic", "File \xC3\xA9t\xC3\xA9-nodelist.zip\r\n");  // cut, and counted, by characters
  FakeHost win32;
  win32.UseTraits(Win32HostTraits());
  {
    DosFiles dos(win32, {});
    EXPECT_EQ("Atempting to move IN\\caf\x82.tic", dos.AsShown("Atempting to move IN\\caf\xC3\xA9.tic"));
  }
  Outcome end = Run(win32);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  EXPECT_EQ(1u, end.warnings.size()) << WarningsText(end);
  EXPECT_NE(std::string::npos, WarningsText(end).find("(16 characters), of which only the first 12, \"\xC3\xA9t\xC3\xA9-nodelist\""))
      << WarningsText(end);
  EXPECT_EQ(SortedNames(root_.At("out")),
            (std::vector<std::string>{"CAF\xC3\x89.ZIP", "cp437.tic", "utf8.tic", "\xC3\xA9t\xC3\xA9-2026.zip"}));

  for (const char* name : {"cp437.tic", "CAF\xC3\x89.ZIP"})
    std::filesystem::rename(root_.At(std::string("out/") + name), root_.At(std::string("in/") + name));
  FakeHost posix;
  {
    DosFiles dos(posix, {});
    EXPECT_EQ("caf\xC3\xA9", dos.AsShown("caf\xC3\xA9"));
  }
  end = Run(posix);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  EXPECT_TRUE(root_.Exists("in/cp437.tic"));
}

// Where the file held open cannot be given its old name back (Win32), a
// rename run never moves a pair by a second name: a ticket that cannot
// follow would leave its data file's old name gone for good. Two renames
// under the pair's record move it, and a taken ticket name stops both.
TEST_F(HostTraitsTest, WhereTheHeldFileCannotBeNamedAgainAPairMovesByRenames) {
  FakeHost win32;
  win32.UseTraits(Win32HostTraits());
  Pair("x.tic", "X.ZIP");
  root_.Make("out/x.tic", "older");
  Outcome end = Run(win32);
  ASSERT_EQ(Outcome::End::Failed, end.end);
  EXPECT_EQ(static_cast<Err>(end.exit_status), Err::FileAlreadyExists) << end.error_message;
  EXPECT_TRUE(root_.Exists("in/x.tic"));
  EXPECT_TRUE(root_.Exists("in/X.ZIP"));
  EXPECT_FALSE(root_.Exists("out/X.ZIP"));
  EXPECT_EQ(root_.Read("out/x.tic"), "older");

  std::filesystem::remove(root_.At("out/x.tic"));
  end = Run(win32);
  ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
  EXPECT_TRUE(root_.Exists("out/x.tic"));
  EXPECT_EQ(std::filesystem::hard_link_count(root_.At("out/X.ZIP")), 1u);
  EXPECT_FALSE(root_.Exists("in/x.tic") || root_.Exists("in/X.ZIP"));
  EXPECT_EQ(win32.Calls(HostCall::Link), 0) << "a second name was made";
}

// Users read paths with the host's separator, the directories as typed;
// what a ticket says, and the words of an error ("Input/output error",
// "Device I/O error"), stay as they are.
TEST_F(HostTraitsTest, MessagesShowPathsWithTheHostsSeparator) {
  for (bool win32 : {true, false}) {
    SCOPED_TRACE(win32 ? "win32" : "posix");
    const char separator = win32 ? '\\' : '/';
    std::string in = root_.At("in");
    for (char& c : in)
      if (c == '/') c = separator;
    FakeHost host;
    if (win32) host.UseTraits(Win32HostTraits());

    root_.Make("in/x.tic", TicketText("a/b"));
    Outcome end = Run(host);
    ASSERT_EQ(Outcome::End::Normal, end.end) << end.error_message;
    // The directory as the command line gave it, joined by the host's separator.
    EXPECT_EQ(end.warnings, std::vector<std::string>{in + separator +
                                                     "x.tic: names \"a/b\", which is not a file name beside the "
                                                     "ticket; left in place"});
    std::filesystem::remove(root_.At("in/x.tic"));

    Pair("good.tic", "GOOD.ZIP");
    host.FailCall(HostCall::Open, kIO, "GOOD.ZIP");
    end = Run(host);
    ASSERT_EQ(Outcome::End::Failed, end.end);
    EXPECT_EQ(end.error_message, "cannot open " + in + separator +
                                     "GOOD.ZIP: Input/output error (error 57, Device I/O error)");
    std::filesystem::remove(root_.At("in/good.tic"));
    std::filesystem::remove(root_.At("in/GOOD.ZIP"));
  }
}

}  // namespace
}  // namespace vostrel
