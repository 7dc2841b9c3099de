// The 11-character data-file names, checked against an independent Python
// computation, and the strings of the three data-file ids.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage.h"
#include "platform/sysinfo.h"
#include "support/test_env.h"

namespace {

std::vector<std::string> pythonNames(const std::vector<std::string>& paths) {
  std::string cmd = "/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/storage/md5name.py'";
  for (auto& p : paths) cmd += " '" + p + "'";
  std::string out;
  EXPECT_EQ(zqk::test::runCommand(cmd, &out), 0) << "python3 is needed";
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) names.push_back(line);
  return names;
}

TEST(MD5FileName, AgreesWithIndependentComputation) {
  std::vector<std::string> paths = {zqk::platform::modulePath(),
                                    "/usr/lib/x86_64-linux-gnu/libzqkut.so",
                                    "/opt/toolkit/libzqkut.so",
                                    "/opt/toolkit2/libzqkut.so",
                                    "",
                                    std::string(1023, 'p'),
                                    "/caf\xc3\xa9/\xff\x80/lib.so"};
  ASSERT_FALSE(paths[0].empty());
  std::vector<std::string> want = pythonNames(paths);
  ASSERT_EQ(want.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string got = zqk::foundation::md5FileName(paths[i]);
    EXPECT_EQ(got, want[i]) << paths[i];
    // The lowest bit of the first character is the marker.
    ASSERT_EQ(got.size(), 11u);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    EXPECT_EQ((std::strchr(alphabet, got[0]) - alphabet) & 1, 1) << got;
  }
  EXPECT_NE(want[2], want[3]) << "two install folders share a name";

  char out[16];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(UTGetMD5FileName(out), 11u);
  EXPECT_EQ(std::string(out), want[0]);
}

TEST(MD5FileName, DataFileIds) {
  std::string base = zqk::foundation::md5FileName(zqk::platform::modulePath());
  struct Case {
    uint32_t id;
    const char* ext;
  } cases[] = {{0x10073, ".opt"}, {0x32710, ".f"}, {0x32711, ".d"}};
  for (const Case& c : cases) {
    char out[40] = "unchanged";
    ASSERT_TRUE(zqk::foundation::dataFileName(c.id, out, sizeof out));
    EXPECT_EQ(std::string(out), base + c.ext);
  }
  // Cut to the buffer, always terminated.
  char small[5];
  ASSERT_TRUE(zqk::foundation::dataFileName(0x10073, small, sizeof small));
  EXPECT_EQ(std::string(small), base.substr(0, 4));
  // Other ids are not data files and leave the buffer alone.
  for (uint32_t id : {0x10064u, 0x10074u, 0x32712u, 0x73u}) {
    char out[8] = "same";
    EXPECT_FALSE(zqk::foundation::dataFileName(id, out, sizeof out));
    EXPECT_STREQ(out, "same");
  }
}

TEST(CopyDWORD, CopiesFourBytesAtAnyAlignment) {
  unsigned char src[7] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0};
  unsigned char dst[7] = {};
  UTCopyDWORD(dst + 3, src + 1);
  EXPECT_EQ(std::memcmp(dst + 3, src + 1, 4), 0);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[0], 0);
}

}  // namespace
