// UTInit and UTDeInit: nesting, bring-up and take-down order, the missing map
// file, and the library used end to end as the toolkit uses it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/lock_recorder.h"
#include "support/test_env.h"
#include "zqkbase.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

uint32_t initCount() {
  void* p = nullptr;
  UTGetGlobalData(UTGD_INITCOUNT, &p);
  return *static_cast<uint32_t*>(p);
}

// Every test starts from a stopped library with its own data directory.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(initCount(), 0u); }
  void TearDown() override {
    while (initCount() != 0) UTDeInit();
  }
  ScopedEnv tech_{"ZQK_TECH_DIR", std::string(ZQK_STARTUP_TECH_DIR)};
  ScopedEnv data_{"XDG_DATA_HOME", makeTempDir("data")};
};

TEST_F(Startup, CallsNestAndOnlyTheOutermostWork) {
  EXPECT_EQ(UTInit(), 0u);
  EXPECT_NE(UTGetGlobalOptionSet(), nullptr);
  EXPECT_EQ(UTInit(), 0u);
  EXPECT_EQ(initCount(), 2u);
  EXPECT_EQ(UTDeInit(), 0u);
  EXPECT_EQ(initCount(), 1u);
  EXPECT_NE(UTGetGlobalOptionSet(), nullptr) << "still started";
  EXPECT_EQ(UTDeInit(), 0u);
  EXPECT_EQ(initCount(), 0u);
  EXPECT_EQ(UTGetGlobalOptionSet(), nullptr);
  EXPECT_EQ(UTDeInit(), 0u) << "a third call does nothing";
  EXPECT_EQ(initCount(), 0u);
}

TEST_F(Startup, SystemCharSetsAfterStart) {
  ScopedEnv acp("ZQK_ACP", std::string("1252"));
  ScopedEnv dbcs("ZQK_DBCSENABLED", std::string("0"));
  ASSERT_EQ(UTInit(), 0u);
  for (uint32_t id : {UTGD_ANSICHARSET, UTGD_OEMCHARSET, UTGD_OSCHARSET}) {
    void* p = nullptr;
    UTGetGlobalData(id, &p);
    EXPECT_EQ(*static_cast<uint32_t*>(p), 0x14E40100u) << id;
  }
  EXPECT_EQ(UTDeInit(), 0u);
}

TEST_F(Startup, MissingMapFileIsReportedAndTheLibraryStillStarts) {
  ScopedEnv tech("ZQK_TECH_DIR", makeTempDir("notech") + "/");
  EXPECT_EQ(UTInit(), 0x900u);
  EXPECT_EQ(initCount(), 1u);
  EXPECT_NE(UTGetGlobalOptionSet(), nullptr);
  // The built-in maps still serve: 1252 to Unicode.
  uint16_t text[] = {0x80, 'a'};
  EXPECT_EQ(UTMapDBText(text, 2, 0x14E40100, 0x14B00000), 0u);
  EXPECT_EQ(text[0], 0x20ACu);
  EXPECT_EQ(UTDeInit(), 0u);
}

using LockLog = LockRecorder;

TEST_F(Startup, BringUpAndTakeDownInOrder) {
  SYSLockTable rec = LockLog::table();
  LockLog::recordLocking = false;
  ZQKBaseSetLockTable(&rec);
  LockLog::log.clear();
  const int depth = ZQKBaseInitDepth();
  ASSERT_EQ(UTInit(), 0u);
  EXPECT_GT(ZQKBaseInitDepth(), depth);
  const std::vector<std::string> up = {"create Data.Options", "create Data.IOCreate", "create Data.GDSF",
                                       "create Data.Anno", "create Data.Compress", "create Data.CharMap"};
  EXPECT_EQ(LockLog::log, up) << "globals first, then the character maps";
  LockLog::log.clear();
  ASSERT_EQ(UTDeInit(), 0u);
  const std::vector<std::string> down = {"destroy Data.CharMap", "destroy Data.Options", "destroy Data.IOCreate",
                                         "destroy Data.GDSF", "destroy Data.Anno", "destroy Data.Compress"};
  EXPECT_EQ(LockLog::log, down) << "character maps, then every named lock";
  EXPECT_EQ(ZQKBaseInitDepth(), depth);
  ZQKBaseSetLockTable(nullptr);
  LockLog::recordLocking = true;
  for (uint32_t id : {UTGD_OPTIONSLOCK, UTGD_IOCREATELOCK, UTGD_GDSFLOCK, UTGD_ANNOLOCK, UTGD_COMPRESSLOCK}) {
    void* p = nullptr;
    UTGetGlobalData(id, &p);
    EXPECT_EQ(*static_cast<void**>(p), nullptr) << id;
  }
}

TEST_F(Startup, EndToEndAsTheToolkitUsesTheLibrary) {
  // A zip archive made by Info-ZIP holding a text in code page 1252.
  const std::string dir = makeTempDir("e2e");
  const std::string text = "Caf\xE9 \x80 5, na\xEFve r\xE9sum\xE9.\n";
  std::string body;
  for (int i = 0; i < 2000; ++i) body += text;
  writeFile(dir + "/note.txt", body);
  ASSERT_EQ(runCommand("cd '" + dir + "' && zip -q -9 notes.zip note.txt"), 0);

  ASSERT_EQ(UTInit(), 0u);
  uint32_t cache[4] = {};
  uint32_t size = sizeof cache;
  ASSERT_EQ(UTGetGlobalOption(112, cache, &size), 0u);
  EXPECT_GT(cache[1], 0u) << "the read cache has a size";

  std::string path = dir + "/notes.zip";
  IOHandle* file = nullptr;
  ASSERT_EQ(IOOpen(&file, IOSPEC_ANSIPATH, path.data(), IOOPEN_READ | IOOPEN_READCACHE), 0);
  IOHandle* archive = file;  // the archive opener replaces the source in the out pointer
  ASSERT_EQ(IOOpen(&archive, IOSPEC_ZIP, nullptr, IOOPEN_READ), 0);
  std::vector<char> specBytes(IOZIPMEMBERSPEC_SIZE(8));
  auto* spec = reinterpret_cast<IOZipMemberSpec*>(specBytes.data());
  spec->archive = archive;
  std::memcpy(spec->name, "note.txt", 9);
  IOHandle* member = nullptr;
  ASSERT_EQ(archive->Open(&member, IOSPEC_ZIPMEMBER, spec, IOOPEN_READ), 0);
  std::string got;
  char buf[3000];
  uint32_t n = 0;
  IOERR r;
  while ((r = member->Read(member, buf, sizeof buf, &n)) == 0 || (r == IOERR_EOF && n > 0)) {
    got.append(buf, n);
    if (r == IOERR_EOF) break;
  }
  EXPECT_EQ(got, body);

  std::vector<uint16_t> wide(got.begin(), got.end());
  for (uint16_t& u : wide) u &= 0xFF;
  ASSERT_EQ(UTMapDBText(wide.data(), static_cast<uint32_t>(wide.size()), 0x14E40100, 0x14B00000), 0u);
  const std::u16string want = u"Caf\u00E9 \u20AC 5, na\u00EFve r\u00E9sum\u00E9.\n";
  EXPECT_EQ(std::u16string(wide.begin(), wide.begin() + static_cast<long>(want.size())), want);

  EXPECT_EQ(member->Close(member), 0);
  EXPECT_EQ(archive->Close(archive), 0);
  EXPECT_EQ(file->Close(file), 0);
  EXPECT_EQ(UTDeInit(), 0u);
}

}  // namespace
}  // namespace zqk::test
