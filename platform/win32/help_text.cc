/*
 * Holds the program's whole usage text as one constant, made of adjacent literals that the
 * compiler joins into a single string.
 */
#include "platform/help_text.h"

namespace vostrel {

// Nothing is put between the joined literals, so each printed line carries its own \n, and a line
// without one would run into the next. Backslashes and quotes are escaped: \\\\server\\share
// prints as \\server\share. A const at namespace scope is local to its source file unless an
// earlier declaration says extern, so the header has to stay included above.
const char kHelpText[] =
    "usage: vostrel FROMDIR TODIR\n"
    "\n"
    "Moves every ticket (*.TI?) of FROMDIR, with the data file that its \"File \"\n"
    "line names, into TODIR: the data file first, then the ticket. FROMDIR and\n"
    "TODIR are paths such as C:\\FIDO\\IN or \\\\server\\share\\IN. Both files are\n"
    "renamed when the two directories begin with the same two characters (the\n"
    "same drive letter: C:\\IN and C:\\FILES), and otherwise copied and then\n"
    "deleted (C:\\IN and D:\\FILES); a copy keeps its source's last-write time\n"
    "and never stands partial under its final name. A ticket whose data file is\n"
    "absent or empty stays where it is; one that names no data file, a device\n"
    "(CON, NUL, ...) or something that is not a plain file beside it stays with\n"
    "a warning on standard error. The list of tickets is written to TICINFO.DAT\n"
    "in the current directory and deleted at a normal end; the empty hidden\n"
    "files .vostrel-lock keep two runs apart. Names are shown in code page 437.\n"
    "Quotes group nothing, so a directory whose path holds a blank cannot be\n"
    "named.\n"
    "\n"
    "Exit status (%ERRORLEVEL%): 0 when every ticket had its turn; 2 for a usage\n"
    "error; after a failure, the error's number (5 to 76), with one line on\n"
    "standard error. Ctrl-C, Ctrl-Break, closing the window, log-off and\n"
    "shut-down stop the run at its next step; it then ends with 0xC000013A\n"
    "(-1073741510).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "The manual, vostrel.txt beside vostrel.exe, has the details.\n";

}  // namespace vostrel
