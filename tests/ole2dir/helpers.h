// Helpers of the storage and stream tests: handles that close themselves,
// the storage and stream methods by name, whole-stream reads and writes, the
// element tree as our enumerators and named opens see it, and the same tree
// as olefile sees it.
#ifndef ZQK_TESTS_OLE2DIR_HELPERS_H
#define ZQK_TESTS_OLE2DIR_HELPERS_H

#include <map>
#include <string>
#include <vector>

#include "ole2/support.h"
#include "ole2/stream.h"

namespace zqk::test {

// Wraps IOHandle calls for the tests and turns whole documents into maps that can be compared.
// Opens and creates go through the method tables that sm and tm reach by an unchecked cast, so the
// caller must pass a handle of the matching kind; the result lands in a Handle, which first closes
// what it held. collect walks a storage through children, opens the elements by name and reads
// streams with readAll, while olefileTree builds the same Tree from a script's output on disk.
// expectSameTree then compares two such trees.
inline const O2StorageMethods* sm(IOHandle* h) { return reinterpret_cast<O2StorageHandle*>(h)->methods; }
inline const O2StreamMethods* tm(IOHandle* h) { return reinterpret_cast<O2StreamHandle*>(h)->methods; }

// A handle closed at the end of its scope.
struct Handle {
  IOHandle* h = nullptr;
  Handle() = default;
  // Takes ownership. Being explicit keeps a borrowed IOHandle* from silently becoming an owner
  // that closes it.
  explicit Handle(IOHandle* handle) : h(handle) {}
  ~Handle() { reset(); }
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // The source is emptied so that one owner remains. There is no move assignment, so a Handle can
  // go into a vector but cannot be assigned to.
  Handle(Handle&& o) noexcept : h(o.h) { o.h = nullptr; }
  // Closes the held handle before the call stores a new one, which lets loops reuse one Handle. If
  // the call fails without storing anything, h stays null. The parent passed to the same call must
  // not be this Handle, or it would be closed before the call runs.
  IOHandle** out() {
    reset();
    return &h;
  }
  void reset() {
    if (h) h->Close(h);
    h = nullptr;
  }
  // Needs a non-null handle. A failed query is recorded as a test failure rather than returned to
  // the caller.
  uint32_t kind() const {
    uint32_t k = 0;
    EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &k), 0);
    return k;
  }
  // Lends the raw pointer without giving up ownership; it dangles once reset or out has run.
  operator IOHandle*() const { return h; }
};

inline IOERR createStream(IOHandle* st, const std::u16string& name, Handle& out) {
  return sm(st)->CreateStream(st, name.c_str(), 0, 0, 0, out.out());
}
inline IOERR createStorage(IOHandle* st, const std::u16string& name, Handle& out) {
  return sm(st)->CreateStorage(st, name.c_str(), 0, 0, 0, out.out());
}
inline IOERR openStream(IOHandle* st, const std::u16string& name, Handle& out) {
  return sm(st)->OpenStream(st, name.c_str(), nullptr, 0, 0, out.out());
}
inline IOERR openStorage(IOHandle* st, const std::u16string& name, Handle& out) {
  return sm(st)->OpenStorage(st, name.c_str(), nullptr, 0, nullptr, 0, out.out());
}

// Reads from the current position, not from the start, until a read comes back short. 70,000 bytes
// arrive as 65,536 and 4,464; a length that is an exact multiple of 65,536 costs one more read
// that yields 0.
inline Bytes readAll(IOHandle* s) {
  Bytes all;
  uint8_t buf[65536];
  for (;;) {
    uint32_t got = 0;
    EXPECT_EQ(s->Read(s, buf, sizeof buf, &got), 0);
    all.insert(all.end(), buf, buf + got);
    if (got < sizeof buf) return all;
  }
}

// Writes at the current position, so successive calls append. A failed ASSERT leaves just this
// function; the calling test goes on unless it checks for fatal failures.
inline void writeAll(IOHandle* s, const Bytes& data) {
  uint32_t put = 0;
  ASSERT_EQ(s->Write(s, data.data(), static_cast<uint32_t>(data.size()), &put), 0);
  ASSERT_EQ(put, data.size());
}

// Repeatable bytes: the state advances once per byte, wrapping at 32 bits, and bits 16-23 are
// kept. Seed 1 gives state 0x41C67EA6, so the first byte is 0xC6. A shorter pattern is a prefix of
// a longer one with the same seed.
inline Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return b;
}

// Widens byte by byte without decoding, so the input must be ASCII.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string utf8(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    uint32_t c = *s;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The children of a storage as its enumerator lists them.
inline std::vector<O2StatRecord> children(IOHandle* storage) {
  std::vector<O2StatRecord> out;
  O2StorageEnum* e = nullptr;
  EXPECT_EQ(sm(storage)->EnumElements(storage, 0, nullptr, 0, &e), 0);
  // The failure is already recorded; without this return the null enumerator would be
  // dereferenced.
  if (!e) return out;
  for (;;) {
    // A small batch makes Next resume where it stopped: 201 children take 28 full batches and one
    // of 5.
    O2StatRecord batch[7];
    uint32_t fetched = 0;
    EXPECT_EQ(e->methods->Next(e, 7, batch, &fetched), 0);
    out.insert(out.end(), batch, batch + fetched);
    // A short batch marks the end, so exactly 7 or 14 children need a further call that fetches 0.
    if (fetched < 7) break;
  }
  EXPECT_EQ(e->methods->Release(e), 0);
  return out;
}

// The first three fields are loaded in host order and the last eight bytes printed as stored: on a
// little-endian machine 10 32 54 76 98 BA DC FE 01 ... 08 gives
// 76543210-BA98-FEDC-0102-030405060708. The script's listing must use the same form, "-" included,
// because the texts are compared.
inline std::string classIdText(const uint8_t* c) {
  static const uint8_t zero[16] = {};
  if (std::memcmp(c, zero, 16) == 0) return "-";
  uint32_t a;
  uint16_t b, d;
  std::memcpy(&a, c, 4);
  std::memcpy(&b, c + 4, 2);
  std::memcpy(&d, c + 6, 2);
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", a, b, d, c[8], c[9], c[10],
                c[11], c[12], c[13], c[14], c[15]);
  return text;
}

// One element of a tree: "storage" or "stream", the size, the class id
// ("-" for none) and, for a stream, its bytes.
struct Node {
  std::string type;
  // collect leaves this 0 for a storage, so the other side of a comparison must hold 0 there too.
  uint64_t size = 0;
  std::string classId;
  Bytes data;
  bool operator==(const Node& o) const {
    return type == o.type && size == o.size && classId == o.classId && data == o.data;
  }
};
using Tree = std::map<std::string, Node>;

// Prints the byte count instead of the bytes, so two nodes that print alike may still differ in
// content.
inline std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << n.type << " " << n.size << " " << n.classId << " (" << n.data.size() << " bytes)";
}

// Every element below storage, each opened by its name, keyed by its path.
inline void collect(IOHandle* storage, const std::string& prefix, Tree& tree, int depth = 0) {
  // Stops the recursion on a storage that is linked below itself. Depths 0 to 63 are accepted.
  ASSERT_LT(depth, 64);
  for (const O2StatRecord& r : children(storage)) {
    std::string path = prefix + utf8(r.name);
    Node n;
    n.classId = classIdText(r.classId);
    if (r.type == O2TYPE_STREAM) {
      Handle s;
      // Opening by the listed name tests the lookup along with the enumeration.
      ASSERT_EQ(openStream(storage, r.name, s), 0) << path;
      n.type = "stream";
      n.data = readAll(s);
      n.size = r.size;
      // The size from the enumerator must match what the stream really delivers.
      EXPECT_EQ(n.data.size(), n.size) << path;
    } else if (r.type == O2TYPE_STORAGE) {
      Handle s;
      ASSERT_EQ(openStorage(storage, r.name, s), 0) << path;
      n.type = "storage";
      collect(s, path + "/", tree, depth + 1);
    } else {
      continue;
    }
    tree[path] = n;
  }
}

inline Tree ourTree(IOHandle* root) {
  Tree t;
  collect(root, "", t);
  return t;
}

// The tree as olefile reads the file. strict: any defect olefile can report
// fails the read.
inline Tree olefileTree(const std::string& path, bool strict = true) {
  std::string out = makeTempDir("tree");
  std::string cmd = "/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/ole2dir/olefile_tree.py' '" + path + "' '" + out + "'" +
                    (strict ? "" : " --lenient");
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(runCommand(cmd), 0) << cmd;
  Tree t;
  std::string listing = readFile(out + "/tree.txt");
  size_t at = 0;
  for (int k = 0; at < listing.size(); ++k) {
    size_t end = listing.find('\n', at);
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    // "<number>\t<type>\t<size>\t<class id>\t<path>"
    std::vector<std::string> f;
    // The <= keeps an empty last field: after a trailing tab p equals the line's length, and one
    // more empty string is pushed.
    for (size_t p = 0, q; p <= line.size(); p = q + 1) {
      q = line.find('\t', p);
      if (q == std::string::npos) q = line.size();
      f.push_back(line.substr(p, q - p));
    }
    if (f.size() != 5) continue;
    Node n;
    n.type = f[1];
    n.size = std::stoull(f[2]);
    n.classId = f[3];
    // The bytes lie in a file named by the element's number, so slashes in its path do not matter.
    if (n.type == "stream") n.data = readBytes(out + "/" + f[0] + ".bin");
    t[f[4]] = n;
  }
  return t;
}

// The loop looks up wanted paths, so a surplus element in got shows up through the size check
// alone.
inline void expectSameTree(const Tree& got, const Tree& want, const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what;
  for (const auto& [path, node] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << what << ": missing " << path;
      // Going on after a missing element lets one run report the other differences as well.
      continue;
    }
    EXPECT_TRUE(it->second == node) << what << ": " << path << " got " << it->second << " want " << node;
  }
}

// Opens a file through IOOpen by 8-bit path: a compound file opens as its
// root storage.
inline IOERR openPath(const std::string& path, uint32_t flags, Handle& out) {
  // The Handle's earlier file is closed before IOOpen runs, so a test can reopen one path with
  // other flags through the same Handle.
  return IOOpen(out.out(), IOSPEC_ANSIPATH, const_cast<char*>(path.c_str()), flags);
}

inline std::string saveBytes(const Bytes& bytes, const std::string& name) {
  std::string path = makeTempDir("save") + "/" + name;
  writeFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

}  // namespace zqk::test

#endif
