// The directories the resolver remembers by text, on a host with shares.
#include "platform/files/path_resolver.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_host.h"
#include "testing/test_files.h"

namespace vostrel {
namespace {

// A host with drive letters whose server \\srv has two shares, "share" and
// "other": two directories of a temporary directory stand in for them.
class SharesHost : public FakeHost {
 public:
  explicit SharesHost(const std::string& server_dir) : server_dir_(server_dir) {
    HostTraits traits;
    traits.drive_letters = true;
    traits.separator = '\\';
    UseTraits(traits);
  }

  int OpenAt(const NameAt& at, unsigned flags, uint32_t permissions) override {
    return FakeHost::OpenAt(ByPath(OnDisk(at.Path())), flags, permissions);
  }
  int LstatAt(const NameAt& at, HostStat* out) override { return FakeHost::LstatAt(ByPath(OnDisk(at.Path())), out); }
  int ListDir(const std::string& path, std::vector<HostDirEntry>* out) override {
    return FakeHost::ListDir(OnDisk(path), out);
  }

 private:
  std::string OnDisk(const std::string& path) const {
    const std::string server = "\\\\srv\\";
    return path.starts_with(server) ? server_dir_ + "/" + path.substr(server.size()) : path;
  }

  std::string server_dir_;
};

TEST(PathResolverTest, RemembersADirectoryOnlyByATextThatHoldsItsShare) {
  struct Case {
    const char* first;   // resolved first
    const char* then;    // then this
    const char* share;   // whose directory `then` lies in
    const char* last;    // and its last part
    bool known;          // KnownDirOf answers for it after `first`
  };
  const Case cases[] = {
      {"\\\\srv\\share", "\\\\srv\\other", "other", "", false},
      {"//srv/share", "//srv/other", "other", "", false},
      {"\\\\srv\\share\\", "\\\\srv\\other\\", "other", "", false},
      {"\\\\srv\\share\\a", "\\\\srv\\share\\b", "share", "b", true},
  };
  TempDir tmp;
  tmp.MakeDir("share");
  tmp.MakeDir("other");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    SharesHost host(tmp.Path());
    DirCache cache(host);
    PathResolver paths(host, cache);
    std::string last;
    paths.DirOf(c.first, "cannot open", &last);

    const HostDir* known = paths.KnownDirOf(c.then, &last);
    EXPECT_EQ(c.known, known != nullptr);
    if (known) {
      EXPECT_EQ(c.last, last);
    }
    HostDir dir = paths.DirOf(c.then, "cannot open", &last);
    EXPECT_EQ(FileStat(tmp.At(c.share)).id, dir.id);
    EXPECT_EQ(c.last, last);
  }
}

}  // namespace
}  // namespace vostrel
