#pragma once

#include <string>

namespace vostrel {

class DosFiles;

// The listing is written in the current directory. True when that directory
// is FROMDIR or TODIR (one directory by identity, however it is spelled):
// there the listing would stand among the files the run moves, where a
// file of its name may be a data file, so it is kept under a hidden name of
// its own and never takes, replaces or removes that name.
bool ListingAmongTheMoves(DosFiles& dos, const std::string& from, const std::string& to);

}  // namespace vostrel
