#include "transfer/usage.h"

namespace vostrel {

const char kUsageLine[] = "usage: vostrel [--wait SECONDS] FROMDIR TODIR";

const char kHelpText[] =
    "usage: vostrel [--wait SECONDS] FROMDIR TODIR\n"
    "\n"
    "Moves every ticket (*.TI?) of FROMDIR, with the data file that its \"File \"\n"
    "line names, into TODIR: the data file first, then the ticket. Both are\n"
    "renamed when the two directories begin with the same two characters (a\n"
    "rename across file systems falls back to a copy), and otherwise copied and\n"
    "then deleted; a copy keeps its source's last-write time and never stands\n"
    "partial under its final name. A ticket whose data file is absent or empty\n"
    "stays where it is; one that names no data file, or names something that is\n"
    "not a plain file beside it, stays with a warning on standard error. The\n"
    "list of tickets is written to TICINFO.DAT in the current directory and\n"
    "deleted at a normal end. Names are found without regard to case; quotes\n"
    "group nothing, so a directory whose name holds a blank cannot be named.\n"
    "One run at a time holds FROMDIR and TODIR; another waits for it.\n"
    "\n"
    "Exit status: 0 when every ticket had its turn; 2 for a usage error; 24 when\n"
    "--wait ran out (nothing was touched); after a failure, the error's number\n"
    "(5 to 76), with one line on standard error; after SIGINT (Ctrl-C), SIGTERM\n"
    "or SIGHUP the program ends by that signal.\n"
    "\n"
    "  --wait SECONDS  wait at most this long for another run that holds FROMDIR\n"
    "                  or TODIR (default: for as long as it takes), then end with\n"
    "                  status 24, naming the process that holds them\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "The manual page vostrel(1) has the details.\n";

const char kVersion[] = VOSTREL_VERSION;

}  // namespace vostrel
