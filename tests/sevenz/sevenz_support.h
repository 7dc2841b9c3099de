// Support of the 7z tests: archives over memory, a password callback that
// counts its calls, and member readers.
#ifndef ZQK_TESTS_SEVENZ_SEVENZ_SUPPORT_H
#define ZQK_TESTS_SEVENZ_SEVENZ_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "zqkut.h"

namespace zqk::test {

// The archives made by make_archives.py: name, password ("" for none).
struct PeerArchive7z {
  std::string name;
  std::string password;
  std::string what;
};
const std::vector<PeerArchive7z>& sevenzPeers();
std::string sevenzPeerPath(const std::string& name);

// Answers password requests with its password (UTF-8, sent as UTF-16) and
// counts them; answer is what it returns.
struct PasswordCallback {
  std::string password;
  uint32_t answer = 0;
  int calls = 0;
  IO7zPasswordQuery last{};
  std::string lastName;  // the query's name, as 8-bit text (name type 2)
  UTFileAccessCallback record{};
  explicit PasswordCallback(std::string pw);
};

// An archive over a memory copy of bytes.
class Archive7z {
 public:
  Archive7z(std::string bytes, UTFileAccessCallback* callback = nullptr);
  ~Archive7z();
  Archive7z(const Archive7z&) = delete;
  Archive7z& operator=(const Archive7z&) = delete;
  IOERR rc() const { return rc_; }
  uint16_t status() const { return spec_.status; }
  IOHandle* h() const { return archive_; }

 private:
  std::string bytes_;
  IOHandle* source_ = nullptr;
  IOHandle* archive_ = nullptr;
  IO7zArchiveSpec spec_{};
  IOERR rc_ = IOERR_FAIL;
};

// Opens member index with flags; the spec's status into *status.
IOERR openMember7z(IOHandle* archive, uint16_t index, IOHandle** member, uint16_t flags = 0,
                   uint16_t* status = nullptr);

// Reads a member to its end in pieces of piece bytes: 0 at the end, else the
// first code other than -9.
IOERR drain7z(IOHandle* member, std::string* out, uint32_t piece = 1u << 20);

// The member's name (GetInfo 6) as UTF-8.
std::string memberName(IOHandle* member);

}  // namespace zqk::test

#endif
