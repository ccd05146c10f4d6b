// libFuzzer target: any bytes as wiki markup through the converter, with the
// plain-text driver (hooks that check begin and end pair up) and the
// default driver. Byte 0 chooses the output capacity beyond twice the
// markup length (exactly that large, so a write past it is caught); the
// rest is the markup. Every conversion ends with 0 or 1; on 0 the result
// lies in the buffer's second half and ends with a zero byte. The markup is
// also rendered into a sink that checks every range lies in its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/markup.h"
#include "lib/text/rich_text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Pairs {
  std::vector<std::string> open;
};

int32_t pairHook(int32_t, int32_t, int32_t begin, const char* markup, int32_t offset, int32_t line,
                 kvx::MarkupConversion* conversion, void* data) {
  auto* pairs = static_cast<Pairs*>(data);
  check(markup != nullptr && offset >= 0 && offset <= conversion->sourceLength && line >= 1);
  if (begin != 0) {
    pairs->open.emplace_back(markup);
  } else {
    check(!pairs->open.empty() && pairs->open.back() == markup);
    pairs->open.pop_back();
  }
  return 0;
}

void run(const std::string& markup, int32_t extra, const kvx::MarkupDriver* driver, Pairs* pairs) {
  const auto length = static_cast<int32_t>(markup.size());
  const int32_t capacity = 2 * length + extra;
  std::vector<char> buffer(static_cast<size_t>(capacity));
  const char* result = nullptr;
  int32_t characters = -1;
  const int32_t code = kvx::convertMarkup(buffer.data(), "\r\n", markup.data(), length, capacity, driver, 0,
                                          &result, &characters);
  check(code == kvx::kMarkupOk || code == kvx::kMarkupFull);
  if (code != kvx::kMarkupOk) return;
  check(result == buffer.data() + length);
  const size_t n = std::strlen(result);
  // A zero byte in the markup is copied like any other, so the result may
  // hold more than its first zero shows.
  check(static_cast<int64_t>(n) < capacity - length && characters >= 0 && characters < 2 * (capacity - length));
  if (pairs != nullptr) check(pairs->open.empty());
}

struct CheckingSink : kvx::RichTextSink {
  int32_t units = -1;
  void setText(const char16_t*, int32_t n) override { units = n; }
  void applyCharFormat(int32_t start, int32_t end, const kvx::RichCharFormat&) override { range(start, end); }
  void applyParaFormat(int32_t start, int32_t end, const kvx::RichParaFormat&) override { range(start, end); }
  void setCaret(int32_t position) override { range(position, position); }
  void range(int32_t start, int32_t end) const { check(units >= 0 && 0 <= start && start <= end && end <= units); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t extra = 1 + data[0] * 4;
  const std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);
  Pairs pairs;
  kvx::MarkupDriver plain = kvx::kPlainMarkupDriver;
  plain.blockHook = pairHook;
  plain.inlineHook = pairHook;
  plain.listHook = pairHook;
  plain.hookData = &pairs;
  run(markup, extra, &plain, &pairs);
  run(markup, extra, nullptr, nullptr);
  CheckingSink sink;
  const int32_t code = kvx::renderMarkupToRichEdit(static_cast<int32_t>(markup.size()), sink, markup.data(), nullptr,
                                                   nullptr, 200, (data[0] & 1) != 0);
  check(code == kvx::kMarkupOk ? sink.units >= 0 : sink.units < 0);
  return 0;
}
