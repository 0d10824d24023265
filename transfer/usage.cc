#include "transfer/usage.h"

namespace vostrel {

const char kUsageLine[] = "usage: vostrel FROMDIR TODIR";

const char kHelpText[] =
    "usage: vostrel FROMDIR TODIR\n"
    "\n"
    "Moves every ticket (*.TI?) of FROMDIR, with the data file its \"File \" line\n"
    "names, into TODIR. The pair is renamed when the two directories begin with\n"
    "the same two characters (or copied where they lie on different file\n"
    "systems), and copied then deleted otherwise; a copy keeps its source's\n"
    "last-write time. A ticket whose data file is absent or empty stays where it\n"
    "is. Names are found without regard to case; quotes group nothing, so a\n"
    "directory whose name holds a blank cannot be named.\n"
    "\n"
    "Exit status: 0 when every ticket had its turn; 2 for a usage error; the\n"
    "error's number (5 to 76) after a failure, reported on standard error;\n"
    "after SIGINT, SIGTERM or SIGHUP the program ends by that signal.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

const char kVersion[] = VOSTREL_VERSION;

}  // namespace vostrel
