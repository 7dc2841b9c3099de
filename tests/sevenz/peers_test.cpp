// Archives made by 7-Zip's 7zz with every coder the reader decodes (LZMA,
// LZMA2, PPMd, Copy, Deflate; x86 BCJ, BCJ2, ARM, ARM-Thumb, PowerPC, IA-64,
// SPARC, Delta; AES with plain and encrypted headers and with a salt), solid
// and non-solid, with empty files and directories: every archive lists the
// names 7zz lists and its files read back as the bytes of `7zz x -so`; the
// password is asked exactly once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sevenz/sevenz_support.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SevenZipPeers, EveryArchiveExtractsAs7zzDoes) {
  ASSERT_GE(sevenzPeers().size(), 20u);
  for (const PeerArchive7z& peer : sevenzPeers()) {
    SCOPED_TRACE(peer.name + ": " + peer.what);
    const std::string path = sevenzPeerPath(peer.name);
    PasswordCallback cb(peer.password);
    Archive7z a(readFile(path), &cb.record);
    ASSERT_EQ(a.rc(), 0);
    const std::vector<std::string> names = lines(readFile(path + ".names"));
    ASSERT_FALSE(names.empty());
    std::string all;
    for (uint16_t i = 0;; ++i) {
      IOHandle* m = nullptr;
      IOERR e = openMember7z(a.h(), i, &m);
      if (i == names.size()) {
        EXPECT_EQ(e, IOERR_CANTOPEN);
        break;
      }
      ASSERT_EQ(e, 0) << i;
      EXPECT_EQ(memberName(m), names[i]);
      std::string data;
      // Odd piece sizes on every other archive.
      EXPECT_EQ(drain7z(m, &data, peer.name.size() % 2 ? 65521 : 1u << 20), 0) << names[i];
      uint32_t size = 0;
      EXPECT_EQ(m->GetInfo(m, IOINFO_SIZE, &size), 0);
      EXPECT_EQ(size, data.size());
      all += data;
      EXPECT_EQ(m->Close(m), 0);
    }
    EXPECT_TRUE(all == readFile(path + ".so")) << "contents differ from 7zz x -so";
    EXPECT_EQ(cb.calls, peer.password.empty() ? 0 : 1);
    if (cb.calls) {
      EXPECT_EQ(cb.last.size, 48u);
      EXPECT_EQ(cb.last.archiveId, 7u);
    }
  }
}

}  // namespace
}  // namespace zqk::test
