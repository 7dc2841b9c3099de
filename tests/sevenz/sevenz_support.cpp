#include "sevenz/sevenz_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "io/pathconv.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

std::u16string utf16(const std::string& s) {
  std::u16string out(io::utf16Length(s.data(), s.size()), u'\0');
  io::toUtf16(s.data(), s.size(), out.data());
  return out;
}

std::string utf8(const char16_t* s) {
  const size_t units = std::char_traits<char16_t>::length(s);
  std::string out(io::utf8Length(s, units), '\0');
  io::toUtf8(s, units, out.data());
  return out;
}

uint32_t answerPassword(uint32_t request, void* record, void* buffer, uint32_t size, void* context) {
  auto* cb = static_cast<PasswordCallback*>(context);
  ++cb->calls;
  EXPECT_EQ(request, 1u);
  EXPECT_EQ(size, 512u);
  std::memcpy(&cb->last, record, sizeof cb->last);
  cb->lastName = cb->last.nameType == IOSPEC_ANSIPATH && cb->last.name ? static_cast<const char*>(cb->last.name) : "";
  const std::u16string pw = utf16(cb->password);
  std::memset(buffer, 0, size);
  std::memcpy(buffer, pw.data(), std::min<size_t>(pw.size() * 2, size - 2));
  return cb->answer;
}

}  // namespace

const std::vector<PeerArchive7z>& sevenzPeers() {
  static const std::vector<PeerArchive7z> list = [] {
    std::vector<PeerArchive7z> v;
    std::ifstream in(std::string(ZQK_SEVENZ_PEERS) + "/manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      PeerArchive7z a;
      std::getline(fields, a.name, '\t');
      std::getline(fields, a.password, '\t');
      std::getline(fields, a.what);
      if (a.password == "-") a.password.clear();
      v.push_back(a);
    }
    return v;
  }();
  return list;
}

std::string sevenzPeerPath(const std::string& name) { return std::string(ZQK_SEVENZ_PEERS) + "/" + name; }

PasswordCallback::PasswordCallback(std::string pw) : password(std::move(pw)) {
  record = UTFileAccessCallback{0, answerPassword, this};
}

Archive7z::Archive7z(std::string bytes, UTFileAccessCallback* callback) : bytes_(std::move(bytes)) {
  IOMemSpec mem{sizeof(IOMemSpec), bytes_.data(), static_cast<uint32_t>(bytes_.size()), nullptr,
                static_cast<uint32_t>(bytes_.size())};
  EXPECT_EQ(IOOpen(&source_, IOSPEC_MEMORY, &mem, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  spec_.archiveId = 7;
  spec_.callback = callback;
  IOHandle* h = source_;
  rc_ = IOOpen(&h, IOSPEC_7Z, &spec_, IOOPEN_READ);
  if (rc_ == 0) {
    archive_ = h;
  } else {
    EXPECT_EQ(h, source_) << "a failed open leaves the source in the out pointer";
  }
}

Archive7z::~Archive7z() {
  if (archive_) {
    EXPECT_EQ(archive_->Close(archive_), 0);
  }
  if (source_) source_->Close(source_);
}

IOERR openMember7z(IOHandle* archive, uint16_t index, IOHandle** member, uint16_t flags, uint16_t* status) {
  IO7zMemberSpec spec{};
  spec.archive = archive;
  spec.flags = flags;
  spec.fileIndex = index;
  spec.status = 0xFFFF;
  *member = nullptr;
  IOERR e = archive->Open(member, IOSPEC_7ZMEMBER, &spec, IOOPEN_READ);
  if (status) *status = spec.status;
  return e;
}

IOERR drain7z(IOHandle* member, std::string* out, uint32_t piece) {
  out->clear();
  std::vector<char> buffer(piece);
  for (;;) {
    uint32_t got = 0;
    IOERR e = member->Read(member, buffer.data(), piece, &got);
    out->append(buffer.data(), got);
    if (e == IOERR_EOF) return 0;
    if (e != 0) return e;
    if (got == 0) return IOERR_FAIL;
  }
}

std::string memberName(IOHandle* member) {
  char16_t name[512] = {};
  if (member->GetInfo(member, IOINFO_FULLNAME, name) != 0) return "<no name>";
  return utf8(name);
}

}  // namespace zqk::test
