#include "transfer/listing_place.h"

#include <optional>

#include "platform/files/dosfiles.h"
#include "platform/base/errors.h"

namespace vostrel {

namespace {

// A directory that cannot be found here is reported by the step that needs
// it, after the banner: this check only ever finds a match.
std::optional<DirPlace> Find(DosFiles& dos, const std::string& path) {
  try {
    return dos.FindDirectory(path);
  } catch (const RunError&) {
    return std::nullopt;
  }
}

}  // namespace

bool ListingAmongTheMoves(DosFiles& dos, const std::string& from, const std::string& to) {
  std::optional<DirPlace> here = Find(dos, "");
  if (!here) return false;
  for (const std::string* dir_text : {&from, &to})
    if (std::optional<DirPlace> dir = Find(dos, *dir_text); dir && dir->SameAs(*here)) return true;
  return false;
}

}  // namespace vostrel
