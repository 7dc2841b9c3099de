// The global option set: where it is published, how stores into it are
// serialised and how lock-free readers see whole fields (a sequence count,
// odd while a store is in progress), and the readers that connect other
// modules to its options.
#include <atomic>
#include <cstring>
#include <thread>

#include "foundation/modules.h"
#include "io/createconfig.h"
#include "io/ioconfig.h"
#include "options/optiondata.h"
#include "options/optionstore.h"

namespace zqk::options {
namespace {

std::atomic<uint32_t> gStoreSequence{0};
thread_local uint32_t tStoreDepth = 0;

// ---- readers installed into other modules ----

// The language suffix of option 0x1272E: 8 bytes of text after a u32.
bool languageSuffix(char* out, uint32_t size) {
  uint8_t value[4 + layout::kSuffixSize];
  uint32_t n = sizeof value;
  if (size == 0 || getOption(globalSet(), UTOPT_LANGSUFFIX, value, &n) != UTERR_OK) return false;
  uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value + 4), layout::kSuffixSize));
  if (len > size - 1) len = size - 1;
  std::memcpy(out, value + 4, len);
  out[len] = 0;
  return true;
}

bool cacheSizes(io::Option112* out) {
  uint32_t n = sizeof *out;
  return getOption(globalSet(), UTOPT_CACHESIZES, out, &n) == UTERR_OK;
}

io::TempFileCreator tempFileCreator() {
  io::TempFileCreator fn = nullptr;
  uint32_t n = sizeof fn;
  if (getOption(globalSet(), UTOPT_TEMPFILEFUNC, &fn, &n) != UTERR_OK) return nullptr;
  return fn;
}

bool tempDirectory(io::TempDirOption* out) {
  uint32_t n = sizeof *out;
  return getOption(globalSet(), UTOPT_TEMPDIR, out, &n) == UTERR_OK;
}

constexpr io::CreateOptionReaders kCreateReaders{&tempFileCreator, &tempDirectory};

}  // namespace

UTOptionSet* globalSet() {
  return static_cast<UTOptionSet*>(__atomic_load_n(&foundation::optionSetPointer(), __ATOMIC_ACQUIRE));
}

void publishGlobalSet(UTOptionSet* set) {
  __atomic_store_n(&foundation::optionSetPointer(), static_cast<void*>(set), __ATOMIC_RELEASE);
  foundation::setLanguageSuffixSource(set ? &languageSuffix : nullptr);
  io::setOption112Reader(set ? &cacheSizes : nullptr);
  io::setCreateOptionReaders(set ? &kCreateReaders : nullptr);
}

GlobalStore::GlobalStore() : lock_(UTGD_OPTIONSLOCK) {
  if (tStoreDepth++ == 0) {
    gStoreSequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
}

GlobalStore::~GlobalStore() {
  if (--tStoreDepth == 0) gStoreSequence.fetch_add(1, std::memory_order_release);
}

bool inGlobalStore() { return tStoreDepth != 0; }

uint32_t beginGlobalRead() {
  uint32_t s;
  while ((s = gStoreSequence.load(std::memory_order_acquire)) & 1u) std::this_thread::yield();
  return s;
}

bool globalReadValid(uint32_t ticket) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return gStoreSequence.load(std::memory_order_relaxed) == ticket;
}

void readFieldBytes(const UTOptionSet& set, uint32_t offset, uint32_t width, void* out) {
  const uint8_t* from = blockBytes(set.data) + offset;
  if (!isGlobalSet(&set)) {
    std::memcpy(out, from, width);
    return;
  }
  readGlobal([&] {
    std::memcpy(out, from, width);
    return 0;
  });
}

}  // namespace zqk::options
