#pragma once

#include <array>
#include <string>

#include "platform/base/errors.h"

namespace vostrel {

// A fixed array indexed from `Low` to `High` whose every access is checked:
// an index outside the bounds fails with error 9 instead of reaching memory.
template <typename T, int Low, int High>
class Slots {
 public:
  static constexpr int kLow = Low;
  static constexpr int kHigh = High;

  T& operator()(int index) { return items_[Checked(index)]; }
  const T& operator()(int index) const { return items_[Checked(index)]; }

 private:
  static std::size_t Checked(int index) {
    if (index < Low || index > High)
      Fail(Err::SubscriptOutOfRange,
           "index " + std::to_string(index) + " is outside " + std::to_string(Low) + " to " +
               std::to_string(High));
    return static_cast<std::size_t>(index - Low);
  }

  std::array<T, High - Low + 1> items_{};
};

}  // namespace vostrel
