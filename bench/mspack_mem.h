// libmspack's cabinet decompressor over memory, for the benchmarks that
// measure our cabinet and LZX code against it: the cabinet is read from a
// byte buffer and every extracted file goes to a sink that only counts.
#ifndef ZQK_BENCH_MSPACK_MEM_H
#define ZQK_BENCH_MSPACK_MEM_H

#include <benchmark/benchmark.h>
#include <mspack.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zqk::bench {

// What a file name given to libmspack stands for: a cabinet in memory, or
// the sink (data null).
struct MemFileSpec {
  const uint8_t* data;
  size_t size;
};

class MspackMem {
 public:
  MspackMem() {
    sys_ = {openFile, closeFile, readFile, writeFile, seekFile, tellFile, message, alloc, release, copy, nullptr};
    cabd_ = mspack_create_cab_decompressor(&sys_);
  }
  ~MspackMem() { mspack_destroy_cab_decompressor(cabd_); }
  MspackMem(const MspackMem&) = delete;
  MspackMem& operator=(const MspackMem&) = delete;

  // Extracts every file of the cabinet; the bytes written, or -1 on failure.
  int64_t extractAll(const std::vector<uint8_t>& cab) {
    MemFileSpec in{cab.data(), cab.size()};
    MemFileSpec sink{nullptr, 0};
    mscabd_cabinet* c = cabd_->open(cabd_, reinterpret_cast<const char*>(&in));
    if (c == nullptr) return -1;
    written_ = 0;
    int64_t result = 0;
    for (mscabd_file* f = c->files; f != nullptr; f = f->next)
      if (cabd_->extract(cabd_, f, reinterpret_cast<const char*>(&sink)) != MSPACK_ERR_OK) result = -1;
    cabd_->close(cabd_, c);
    return result < 0 ? result : written_;
  }

 private:
  struct File {
    MemFileSpec spec;
    size_t pos;
    MspackMem* owner;
  };
  static MspackMem* ownerOf(mspack_system* s) {
    return reinterpret_cast<MspackMem*>(reinterpret_cast<char*>(s) - offsetof(MspackMem, sys_));
  }
  static mspack_file* openFile(mspack_system* self, const char* name, int) {
    auto* f = new File{*reinterpret_cast<const MemFileSpec*>(name), 0, ownerOf(self)};
    return reinterpret_cast<mspack_file*>(f);
  }
  static void closeFile(mspack_file* file) { delete reinterpret_cast<File*>(file); }
  static int readFile(mspack_file* file, void* buffer, int bytes) {
    File* f = reinterpret_cast<File*>(file);
    if (f->spec.data == nullptr || bytes < 0) return -1;
    size_t n = f->spec.size - f->pos < static_cast<size_t>(bytes) ? f->spec.size - f->pos : static_cast<size_t>(bytes);
    std::memcpy(buffer, f->spec.data + f->pos, n);
    f->pos += n;
    return static_cast<int>(n);
  }
  static int writeFile(mspack_file* file, void*, int bytes) {
    File* f = reinterpret_cast<File*>(file);
    f->owner->written_ += bytes;
    return bytes;
  }
  static int seekFile(mspack_file* file, off_t offset, int mode) {
    File* f = reinterpret_cast<File*>(file);
    off_t base = mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(f->pos)
                 : mode == MSPACK_SYS_SEEK_END ? static_cast<off_t>(f->spec.size)
                                               : 0;
    off_t t = base + offset;
    if (t < 0 || static_cast<size_t>(t) > f->spec.size) return -1;
    f->pos = static_cast<size_t>(t);
    return 0;
  }
  static off_t tellFile(mspack_file* file) { return static_cast<off_t>(reinterpret_cast<File*>(file)->pos); }
  static void message(mspack_file*, const char*, ...) {}
  static void* alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
  static void release(void* p) { std::free(p); }
  static void copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

  mspack_system sys_;
  mscab_decompressor* cabd_ = nullptr;
  int64_t written_ = 0;
};

// Benchmarks libmspack extracting every file of cab (total bytes in all)
// repeat times per iteration.
inline void benchMspack(benchmark::State& state, const std::vector<uint8_t>& cab, uint64_t total, int repeat = 1) {
  MspackMem m;
  for (auto _ : state) {
    for (int k = 0; k < repeat; ++k) {
      if (m.extractAll(cab) != static_cast<int64_t>(total)) {
        state.SkipWithError("libmspack failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total * repeat));
}

}  // namespace zqk::bench

#endif
