/*
 * Decodes UTF-16 unit by unit, joining surrogate pairs before each character is encoded.
 */
#include "platform/base/utf16.h"

#include "platform/base/utf8.h"

namespace vostrel {

void AppendUtf8(std::string& out, char32_t c) { out.append(EncodeUtf8(c).View()); }

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // For D83D DE00: 0xF400 + 0x200 + 0x10000 = 0x1F600; `++i` consumes the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace vostrel
