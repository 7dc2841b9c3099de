// The DEFLATE benchmarks' corpus and loops (bench/inflate.cpp,
// bench/flate.cpp): 24 MiB (12 MiB of text, 12 MiB of the system's own
// binaries) compressed by zlib at level 6; a decoder stream over it read in
// 64 KiB pieces to the end, and zlib's inflate into one buffer, each as one
// benchmark iteration.
#ifndef ZQK_BENCH_DEFLATE_CORPUS_H
#define ZQK_BENCH_DEFLATE_CORPUS_H

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/stream.h"
#include "zqkut/compress.h"

namespace zqk::bench {

using Bytes = std::vector<uint8_t>;

// Size of each half of both corpora: 12,582,912 bytes, so the plain data comes to 25,165,824.
inline constexpr size_t kPart = 12u << 20;

inline Bytes textPart() {
  std::mt19937 rnd(1);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = 1 + static_cast<int>(rnd() % 10); n > 0; --n) w += static_cast<char>('a' + rnd() % 26);
    words.push_back(w);
  }
  std::string text;
  while (text.size() < kPart) {
    // Sentences have 3 to 16 words; the last word gets a full stop and a line break instead of a
    // blank.
    int n = 3 + static_cast<int>(rnd() % 14);
    for (int i = 0; i < n; ++i) {
      // A few words are far more frequent, as in real text.
      uint32_t pick = rnd() % 10 < 6 ? rnd() % 60 : rnd() % words.size();
      text += words[pick];
      text += i + 1 < n ? " " : ".\n";
    }
  }
  // The loop stops after the sentence that passes kPart, so the surplus is dropped here.
  return Bytes(text.begin(), text.begin() + kPart);
}

// Joins the files in this order until kPart is reached. A file that cannot be read adds nothing,
// which matters only if the others then fall short.
inline Bytes binaryPart() {
  Bytes out;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                           "/usr/bin/cmake", "/usr/bin/ninja"}) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.insert(out.end(), file.begin(), file.end());
    if (out.size() >= kPart) break;
  }
  if (out.size() < kPart) {
    std::fprintf(stderr, "deflate corpus: the system binaries give only %zu bytes\n", out.size());
    std::exit(2);
  }
  out.resize(kPart);
  return out;
}

struct DeflateCorpus {
  Bytes plain;
  Bytes packed;
};

inline const DeflateCorpus& deflateCorpus() {
  static const DeflateCorpus c = [] {
    DeflateCorpus k;
    k.plain = textPart();
    Bytes bin = binaryPart();
    k.plain.insert(k.plain.end(), bin.begin(), bin.end());
    // compressBound gives the worst case, so the output cannot run out of room. size goes in as
    // the capacity and comes back as the length used, to which packed is then cut.
    uLongf size = compressBound(k.plain.size());
    k.packed.resize(size);
    if (compress2(k.packed.data(), &size, k.plain.data(), k.plain.size(), 6) != Z_OK) std::exit(2);
    k.packed.resize(size);
    return k;
  }();
  return c;
}

// The second corpus, real files of this machine: text (the uncompressed
// files under /usr/share/common-licenses and /usr/share/doc, and the gzip'd
// ones there unpacked) and shared objects from /usr/lib/x86_64-linux-gnu,
// 12 MiB of each, taken in sorted path order so every run sees the same
// bytes on the same machine.
inline bool looksLikeText(const Bytes& b) {
  // Only the first 4096 bytes are searched for a zero byte. An empty buffer is not text, which
  // also drops files that could not be read or unpacked.
  const size_t n = b.size() < 4096 ? b.size() : 4096;
  for (size_t i = 0; i < n; ++i)
    if (b[i] == 0) return false;
  return n > 0;
}

inline Bytes gunzipped(const Bytes& packed) {
  Bytes out;
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept a gzip header and trailer instead of
  // its own.
  if (inflateInit2(&z, 16 + 15) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  uint8_t buf[65536];
  int r;
  // Each pass empties up to 64 KiB. When the input ends too early, inflate makes no progress and
  // returns something other than Z_OK, so the loop still ends.
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (r == Z_OK);
  inflateEnd(&z);
  // A damaged or truncated file yields nothing rather than its first part.
  if (r != Z_STREAM_END) out.clear();
  return out;
}

inline std::vector<std::string> sortedFiles(const char* root, bool recursive) {
  std::vector<std::string> files;
  // The error_code overloads keep the walk from throwing: an unreadable root gives an empty list,
  // and an error on the way ends the walk with the files found so far.
  std::error_code ec;
  auto add = [&](const std::filesystem::directory_entry& e) {
    // is_regular_file follows links, so links are excluded separately; otherwise a library would
    // be taken once for each link to it.
    if (e.is_regular_file(ec) && !e.is_symlink(ec)) files.push_back(e.path().string());
  };
  if (recursive) {
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it){};
         it.increment(ec))
      add(*it);
  } else {
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != decltype(it){}; it.increment(ec))
      add(*it);
  }
  // Directory iteration has no defined order.
  std::sort(files.begin(), files.end());
  return files;
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes realFiles() {
  Bytes text;
  for (const char* root : {"/usr/share/common-licenses", "/usr/share/doc"})
    for (const std::string& path : sortedFiles(root, true)) {
      // Leaves only the inner loop; the second root is still listed, then stops at its first file.
      if (text.size() >= kPart) break;
      Bytes b = readFile(path);
      if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) b = gunzipped(b);
      if (looksLikeText(b)) text.insert(text.end(), b.begin(), b.end());
    }
  Bytes bin;
  for (const std::string& path : sortedFiles("/usr/lib/x86_64-linux-gnu", false)) {
    if (bin.size() >= kPart) break;
    // Matches .so at any place in the path, so versioned names such as libm.so.6 count too.
    if (path.find(".so") == std::string::npos) continue;
    Bytes b = readFile(path);
    bin.insert(bin.end(), b.begin(), b.end());
  }
  // Checked before the cuts below, because resize would otherwise fill a short half with zeros.
  if (text.size() < kPart || bin.size() < kPart) {
    std::fprintf(stderr, "real corpus: only %zu bytes of text and %zu of shared objects\n", text.size(), bin.size());
    std::exit(2);
  }
  text.resize(kPart);
  bin.resize(kPart);
  text.insert(text.end(), bin.begin(), bin.end());
  return text;
}

// A zlib stream of plain at the given level.
inline Bytes zlibPacked(const Bytes& plain, int level) {
  // Same steps as in deflateCorpus(); a level that zlib rejects ends the program with status 2.
  uLongf size = compressBound(plain.size());
  Bytes packed(size);
  if (compress2(packed.data(), &size, plain.data(), plain.size(), level) != Z_OK) std::exit(2);
  packed.resize(size);
  return packed;
}

// A read-only source over memory.
struct MemSource {
  // Must stay the first member: memOf() turns a pointer to it back into a pointer to the
  // MemSource.
  IOHandle handle;
  // Borrowed, so the bytes have to outlive the source.
  const Bytes* data;
  // Never beyond the data's size, since memRead clamps and memSeek refuses; the subtraction in
  // memRead relies on this.
  uint64_t pos;
};
inline MemSource* memOf(IOHandle* h) { return reinterpret_cast<MemSource*>(h); }
// Gives what is left when that is less than n, and IOERR_EOF only once nothing remains. With 100
// bytes left, a 65536-byte read returns 100 and status 0, and the next returns 0 bytes and
// IOERR_EOF. A read of zero bytes succeeds even at the end.
inline IOERR memRead(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
  MemSource* m = memOf(h);
  uint64_t left = m->data->size() - m->pos;
  uint32_t k = left < n ? static_cast<uint32_t>(left) : n;
  std::memcpy(buf, m->data->data() + m->pos, k);
  m->pos += k;
  *got = k;
  return k == 0 && n > 0 ? IOERR_EOF : 0;
}
// Origin 1 counts from the current position, 2 from the end, and other values from the start. In
// 1000 bytes, origin 2 with offset -4 lands on 996. The end itself is a valid target; outside the
// data the call fails and pos stays as it was.
inline IOERR memSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  MemSource* m = memOf(h);
  int64_t base = origin == 1 ? static_cast<int64_t>(m->pos) : origin == 2 ? static_cast<int64_t>(m->data->size()) : 0;
  int64_t t = base + offset;
  if (t < 0 || static_cast<uint64_t>(t) > m->data->size()) return IOERR_FAIL;
  m->pos = static_cast<uint64_t>(t);
  return 0;
}
inline IOERR memTell(IOHandle* h, uint32_t* p) {
  *p = static_cast<uint32_t>(memOf(h)->pos);
  return 0;
}

struct StreamParams {
  uint32_t p4 = 0, p5 = 0, p6 = 0;
};

// Decodes packed through a decoder stream of `type` (with the parameters
// [4], [5], [6]) in 64 KiB Reads, once per iteration; the throughput counts
// the plainSize decoded bytes.
inline void decoderStreamLoop(benchmark::State& state, const Bytes& packed, size_t plainSize, uint32_t type,
                              StreamParams params = {}) {
  Bytes buf(65536);
  for (auto _ : state) {
    // Made anew for each iteration, so reading starts at position 0. The initialisers follow the
    // member order of IOHandle, and operations the source lacks get the io::unsupported functions.
    MemSource src{{io::unsupported::close, memRead, io::unsupported::write, memSeek, memTell, io::unsupported::getInfo,
                   io::unsupported::open, io::unsupported::seek64, io::unsupported::tell64},
                  &packed,
                  0};
    IOCompressParams p{&src.handle, 0, type, params.p4, params.p5, params.p6, nullptr};
    IOHandle* h = nullptr;
    if (io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    size_t total = 0;
    uint32_t got = 0;
    while (h->Read(h, buf.data(), 65536, &got) == 0) total += got;
    // Closed before the size check, so the early return leaks nothing, and while src, which it
    // reads from, is still in scope.
    h->Close(h);
    // The read loop stops at an error just as at the end, so a failed decode shows up as a short
    // total.
    if (total != plainSize) {
      state.SkipWithError("wrong size");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainSize));
}

// zlib's inflate of the zlib stream packed into one buffer per iteration.
inline void zlibInflateLoop(benchmark::State& state, const Bytes& packed, size_t plainSize) {
  Bytes out(plainSize);
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single call with Z_FINISH returns Z_STREAM_END only if the whole stream fits in out, so
    // plainSize must not be smaller than the real decoded size.
    int r = inflate(&z, Z_FINISH);
    // Released before r is examined, so the failure path frees zlib's state too.
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
      state.SkipWithError("zlib failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainSize));
}

}  // namespace zqk::bench

#endif
