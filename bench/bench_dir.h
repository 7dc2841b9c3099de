// A private temporary directory for a benchmark run, made on first use;
// TMPDIR points at it so that the library's temporary files land there too.
#ifndef ZQK_BENCH_BENCH_DIR_H
#define ZQK_BENCH_BENCH_DIR_H

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace zqk::bench {

inline const std::string& benchDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/zqkbench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    setenv("TMPDIR", tmpl, 1);
    return std::string(tmpl);
  }();
  return dir;
}

}  // namespace zqk::bench

#endif
