/*
 * Checks the name tests by themselves and then through the host traits that switch them on. The
 * tables pair real device names with near misses, such as a longer word, a number out of range or
 * a leading dot. No file is touched, so the Win32 rules are tested on any host.
 */
#include "platform/files/host_names.h"

#include <gtest/gtest.h>

namespace vostrel {
namespace {

TEST(HostNames, DeviceNamesInAnyCaseWithOrWithoutExtension) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},        {"con", true},        {"Nul.tic", true},   {"aux.tar.gz", true},
      {"PRN .txt", true},   {"COM1", true},       {"lpt9.zip", true},  {"COM\xC2\xB9", true},
      {"conin$", true},     {"CONOUT$.x", true},  {"COM0", false},     {"COM10", false},
      {"LPT", false},       {"CONSOLE", false},   {"XCON", false},     {"NULL.TIC", false},
      {".CON", false},      {"", false},          {"AUXI.TIC", false}, {"CO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.device, IsDeviceName(c.name));
  }
}

TEST(HostNames, TrailingDotsAndBlanks) {
  EXPECT_TRUE(EndsInDotOrBlank("FILE."));
  EXPECT_TRUE(EndsInDotOrBlank("FILE.ZIP "));
  EXPECT_TRUE(EndsInDotOrBlank("..."));
  EXPECT_FALSE(EndsInDotOrBlank("FILE.ZIP"));
  // "." and ".." are directory references, while "..." is a plain name that ends in a dot.
  EXPECT_FALSE(EndsInDotOrBlank("."));
  EXPECT_FALSE(EndsInDotOrBlank(".."));
  EXPECT_FALSE(EndsInDotOrBlank(""));
}

TEST(HostNames, OnlyAHostThatAltersNamesRefusesThem) {
  // Default traits alter no names; only the two flags set below make the same names refused.
  HostTraits posix;
  HostTraits win32;
  win32.device_names = true;
  win32.trims_trailing_dots = true;
  for (const char* name : {"CON", "lpt1.zip", "FILE."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HostAltersName(posix, name));
    EXPECT_TRUE(HostAltersName(win32, name));
  }
  EXPECT_FALSE(HostAltersName(win32, "FILE.ZIP"));
}

}  // namespace
}  // namespace vostrel
