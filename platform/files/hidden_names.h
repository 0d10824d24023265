#pragma once

// The names of the program's own hidden files beside the files it moves.

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"

namespace vostrel {

// Hidden temporary copies carry this prefix, so they are recognisably the
// program's own and are never listed as tickets.
inline constexpr std::string_view kTempPrefix = ".vostrel-";

// How many random letters and digits a hidden name carries.
inline constexpr std::size_t kHiddenRandomLength = 12;

// kHiddenRandomLength random lower-case letters and digits, drawn anew on
// each call, to make a hidden name no other run picks at the same moment.
std::string RandomNameText();

// The name of a hidden temporary copy: kTempPrefix, `random` and ".tmp".
std::string TempName(std::string_view random);

// The hidden name a file's `name` is renamed to for a moment while it is
// removed only if it is still the file looked at: kTempPrefix, `random`
// (AsideText), a dot, the name itself and ".aside", so that a run stopped
// in that moment leaves a name the next run can put back.
std::string AsideName(std::string_view name, std::string_view random);
// The name that the aside name `aside` was made from; nothing when it is
// no aside name.
std::optional<std::string> NameSetAside(std::string_view aside);

// How many aside names a removal tries for one file before it gives up.
inline constexpr int kAsideAttempts = 100;

// The random part of the aside name of the file `id` at its `attempt`th
// try (0 to kAsideAttempts - 1): kHiddenRandomLength letters and digits
// drawn from the file's identity, which no other system can know when it
// names a file it sends, so a run knows the names set aside by a run from
// any name merely made to look like one.
std::string AsideText(const FileId& id, int attempt);
// True when `aside` is an aside name that a removal of the file `id` makes.
bool IsAsideOf(std::string_view aside, const FileId& id);

// The visible name under which a file set aside is kept when its own name
// was taken meanwhile: "NAME.recovered", then "NAME.recovered-2" and on,
// for `attempt` 1, 2, ...
std::string RecoveredName(std::string_view name, int attempt);

}  // namespace vostrel
