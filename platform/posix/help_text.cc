/*
 * Holds the command's usage text as one constant string, ready to show as it stands.
 */
#include "platform/help_text.h"

namespace vostrel {

// The compiler joins the pieces into one string, so each line needs its own \n, or it runs into
// the next. Lines stay below 80 columns, and the option descriptions start after 15 columns, their
// continuation lines too. The figures in the text, such as 1000 pairs and errors 5 to 76, are
// plain words that nothing here ties to the code, so a change there has to be made here by hand.
// The array takes its size from the text, with the closing NUL counted.
const char kHelpText[] =
    "usage: vostrel FROMDIR TODIR\n"
    "\n"
    "Moves every ticket (*.TI?) of FROMDIR, with the data file that its \"File \"\n"
    "line names, into TODIR: the data file first, then the ticket. Both are\n"
    "renamed when the two directories begin with the same two characters (a\n"
    "rename across file systems falls back to a copy), and otherwise copied and\n"
    "then deleted; a copy keeps its source's last-write time and never stands\n"
    "partial under its final name. A ticket whose data file is absent or empty\n"
    "stays where it is; one that names no data file, or names something that is\n"
    "not a plain file beside it, stays with a warning on standard error. At\n"
    "most 1000 pairs move in a run; the rest wait for the next. The\n"
    "list of tickets is written to TICINFO.DAT in the current directory and\n"
    "deleted at a normal end. Names are found without regard to case; quotes\n"
    "group nothing, so a directory whose name holds a blank cannot be named.\n"
    "\n"
    "Exit status: 0 when every ticket had its turn; 2 for a usage error; after a\n"
    "failure, the error's number (5 to 76), with one line on standard error;\n"
    "after SIGINT (Ctrl-C), SIGTERM or SIGHUP the program ends by that signal.\n"
    "\n"
    "Options, in front of FROMDIR (\"--\" ends them):\n"
    "  --log FILE   append a line for each event of the run to FILE: its start,\n"
    "               each pair moved, each ticket that stays and why, every\n"
    "               warning and error, and its end\n"
    "  --dry-run    list what a run would do with each ticket, and change nothing\n"
    "  --check-crc  leave, with a warning, a data file whose CRC-32 is not the\n"
    "               one its ticket's Crc line gives (every data file is read)\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "The manual page vostrel(1) has the details.\n";

}  // namespace vostrel
