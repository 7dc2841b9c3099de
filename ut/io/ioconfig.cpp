// The option hook of the stream classes (see ioconfig.h).
#include "io/ioconfig.h"

#include <atomic>

namespace zqk::io {
namespace {

// The option's default value, answered until an option store plugs in.
constexpr Option112 kOption112Default = {2, 8192, 2048, 7};

std::atomic<Option112Reader> gReader{nullptr};

}  // namespace

bool option112(Option112* out) {
  Option112Reader r = gReader.load(std::memory_order_acquire);
  if (!r) {
    *out = kOption112Default;
    return true;
  }
  return r(out);
}

void setOption112Reader(Option112Reader reader) { gReader.store(reader, std::memory_order_release); }

}  // namespace zqk::io
