#pragma once

#include <string>

namespace vostrel {

class DosFiles;

// The listing is written in the current directory. When that directory is
// FROMDIR or TODIR (one directory by identity, however it is spelled), the
// listing would stand among the files the run moves, and could take or lose
// one of theirs: the run ends there, before anything is drawn, with error 75
// and what to do instead. `listing` is the listing's name, for the message.
void KeepListingApart(DosFiles& dos, const std::string& from, const std::string& to,
                      const std::string& listing);

}  // namespace vostrel
