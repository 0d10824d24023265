#include "platform/screen/plain_sink.h"

#include <string>
#include <utility>

namespace vostrel {

namespace {

// Redirected output: the printed bytes as they are, CR LF for each line end
// of PrintLine, nothing for clears, cursor moves and wrapping. The bytes are
// gathered and written in large pieces, so a redirected run costs little.
class PlainSink final : public ConsoleSink {
 public:
  explicit PlainSink(WriteBytes write) : write_(std::move(write)) { pending_.reserve(kWriteAt); }

  void Printed(std::string_view bytes) override {
    if (pending_.size() + bytes.size() > kWriteAt) Send();
    if (bytes.size() >= kWriteAt) {
      write_(bytes, kOperation);
    } else {
      pending_.append(bytes);
    }
  }

  void LineEnd() override { Printed("\r\n"); }

  void Flush(const Console&) override { Send(); }

  void Release(const Console&) override { Send(); }

 private:
  static constexpr size_t kWriteAt = 32 * 1024;
  static constexpr const char* kOperation = "cannot write the program's output";

  void Send() {
    if (pending_.empty()) return;
    try {
      write_(pending_, kOperation);
    } catch (...) {
      pending_.clear();  // what failed once is not sent again at the release
      throw;
    }
    pending_.clear();  // keeps the capacity for the next bytes
  }

  WriteBytes write_;
  std::string pending_;
};

}  // namespace

std::unique_ptr<ConsoleSink> MakePlainSink(WriteBytes write) {
  return std::make_unique<PlainSink>(std::move(write));
}

}  // namespace vostrel
