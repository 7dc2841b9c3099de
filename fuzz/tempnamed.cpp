// Kind-25 temporary files named after a document's path: whatever the name,
// the file lands directly in the temporary directory, under a name without
// separators, and is gone after a delete-on-close handle closes. The first
// byte chooses how many files of the same name are open at once, so that the
// "_N" counters are reached too.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/source.h"
#include "io/pathconv.h"
#include "zqkut.h"

namespace {

const std::string& fuzzDir() {
  static std::string dir = [] {
    std::string tmplPath = zqk::fuzz::tempRoot() + "/zqkfuzz25.XXXXXX";
    char* tmpl = tmplPath.data();
    if (!mkdtemp(tmpl)) std::abort();
    setenv("TMPDIR", tmpl, 1);
    static std::string made = tmpl;
    std::atexit([] { rmdir(made.c_str()); });
    return std::string(tmpl) + "/";
  }();
  return dir;
}

bool dirEmpty(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) std::abort();
  bool empty = true;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) empty = false;
  closedir(d);
  return empty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzzDir();
  if (size == 0 || size > 2048) return 0;
  const int copies = 1 + data[0] % 4;
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  path.resize(std::strlen(path.c_str()));
  std::vector<IOHandle*> open;
  for (int i = 0; i < copies; ++i) {
    IOHandle* h = nullptr;
    IOERR e = IOCreate(&h, IOSPEC_TEMPNAMED, path.data(), 7);
    if (e != 0) {
      if (e != IOERR_NAMETOOLONG && e != IOERR_CANTCREATE) std::abort();
      break;
    }
    char16_t w[IONAMEW_UNITS] = {};
    if (h->GetInfo(h, IOINFO_FULLNAMEW, w) != 0) std::abort();
    size_t n = 0;
    while (w[n]) ++n;
    std::string full(zqk::io::utf8Length(w, n), '\0');
    zqk::io::toUtf8(w, n, full.data());
    if (full.compare(0, dir.size(), dir) != 0) std::abort();
    if (full.find('/', dir.size()) != std::string::npos || full.size() == dir.size()) std::abort();
    open.push_back(h);
  }
  for (IOHandle* h : open) h->Close(h);
  if (!dirEmpty(dir)) std::abort();
  return 0;
}
