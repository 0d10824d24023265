#pragma once

#include <array>
#include <string>

namespace vostrel {

// The ten 77-character lines of the title: a blank line, the program's name
// in block letters (its last line the letters' shadow), a blank line.
const std::array<std::string, 10>& BannerLines();

}  // namespace vostrel
