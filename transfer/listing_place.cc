#include "transfer/listing_place.h"

#include <optional>

#include "platform/dosfiles.h"
#include "platform/errors.h"

namespace vostrel {

namespace {

// A directory that cannot be found here is reported by the step that needs
// it, after the banner, as before: this check only ever refuses a match.
std::optional<DirPlace> Find(DosFiles& dos, const std::string& path) {
  try {
    return dos.FINDDIR(path);
  } catch (const RunError&) {
    return std::nullopt;
  }
}

}  // namespace

void KeepListingApart(DosFiles& dos, const std::string& from, const std::string& to,
                      const std::string& listing) {
  std::optional<DirPlace> here = Find(dos, "");
  if (!here) return;
  const std::string operation = "cannot write the listing " + listing + " in the current directory";
  if (std::optional<DirPlace> dir = Find(dos, from); dir && dir->SameAs(*here))
    Fail(Err::PathFileAccessError, operation,
         "it is FROMDIR (" + from + "), whose files the run moves; run vostrel from another directory");
  if (std::optional<DirPlace> dir = Find(dos, to); dir && dir->SameAs(*here))
    Fail(Err::PathFileAccessError, operation,
         "it is TODIR (" + to + "), where the run moves files; run vostrel from another directory");
}

}  // namespace vostrel
