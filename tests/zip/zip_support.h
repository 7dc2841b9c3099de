// Support of the zip tests: an in-memory source that counts its calls and
// fails or shortens them on request, openers for archives and members,
// readers that drain a member in chosen pieces, a byte writer for hand-made
// archives, and the archives made with Info-ZIP zip, Python's zipfile and
// 7z.
#ifndef ZQK_TESTS_ZIP_ZIP_SUPPORT_H
#define ZQK_TESTS_ZIP_ZIP_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "zqkut.h"

namespace zqk::test {

// A stream over bytes. wide sources offer Seek64 and Tell64. Faults: the
// failRead-th read (1-based, counted from the last reset) fails with
// failCode; every read delivers at most maxRead bytes.
struct BytesSource {
  IOHandle handle;
  std::string bytes;
  uint64_t position = 0;
  bool wide = true;
  int reads = 0, seeks = 0;
  int failRead = 0;
  IOERR failCode = IOERR_FAIL;
  uint32_t maxRead = UINT32_MAX;

  explicit BytesSource(std::string data, bool wideSource = true);
  IOHandle* h() { return &handle; }
};

// IOOpen kind 39 over source: 0 with *archive set, or the code (*archive is
// then null, as the opener leaves it).
IOERR openArchive(IOHandle* source, IOHandle** archive);

// The archive's Open slot with kind 40 and name.
IOERR openMember(IOHandle* archive, const std::string& name, IOHandle** member);

// Reads a member to its end in pieces of sizes[i % sizes.size()] bytes,
// keeping what every call delivered (a -9 may come with bytes). Returns the
// first code other than 0 and -9, else 0.
IOERR drain(IOHandle* member, std::string* out, const std::vector<uint32_t>& sizes = {1u << 20});

// Contents of a member as `unzip -p` gives them (names are escaped for its
// patterns).
std::string unzipMember(const std::string& archive, const std::string& name);

// Directory of the peer-made archives (made at build time by
// tests/zip/make_archives.py, see extra.cmake) and the members its manifest
// lists.
struct PeerMember {
  std::string archive;  // file name in peerDir()
  std::string name;     // as stored, before '\' becomes '/'
  bool decodable;       // method 0 or 8
};
const std::string& peerDir();
const std::vector<PeerMember>& peerMembers();

// A test-side zip writer. Members are stored, or deflated with zlib (raw
// DEFLATE); fields can be overridden after the fact by patching the image
// at the offsets it records.
class ZipWriter {
 public:
  struct Member {
    std::string name;
    std::string data;
    uint16_t method = 0;  // 0 stored, 8 deflated; any other value stored as is
    uint16_t flags = 0;
    bool zeroLocalSizes = false;  // local header sizes 0 (with flag bit 3)
    std::string extra;            // extra field, in both headers
    std::string comment;          // entry comment, in the directory
  };
  void add(Member m) { members_.push_back(std::move(m)); }
  void add(const std::string& name, const std::string& data, uint16_t method = 0) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = method;
    add(std::move(m));
  }
  // The archive image; comment after the end record.
  std::string build(const std::string& comment = "");

  // Offsets in the last image built.
  std::vector<size_t> localOffsets, directoryOffsets;
  size_t endOffset = 0;

 private:
  std::vector<Member> members_;
};

// Little-endian field writes into an image.
void put16(std::string* s, size_t at, uint16_t v);
void put32(std::string* s, size_t at, uint32_t v);

// Raw DEFLATE of data (zlib, level 6).
std::string deflateRaw(const std::string& data);

}  // namespace zqk::test

#endif
