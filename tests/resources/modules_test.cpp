// Sibling libraries: which localisation library a thread gets, the load
// callback and its statuses, entry-point names and the annotation library.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "foundation/guard.h"
#include "resources/res_support.h"
#include "zqkbase.h"

namespace zqk::test {
namespace {

using Localisation = ResourcesTest;

const char* gOptionSuffix = nullptr;
bool optionSuffix(char* out, uint32_t size) {
  if (!gOptionSuffix) return false;
  std::snprintf(out, size, "%s", gOptionSuffix);
  return true;
}

std::u16string string500() {
  uint32_t code;
  return wordString(0x101F4, &code);
}

TEST_F(Localisation, SuffixChoosesTheLibraryAndFallsBackToTheBaseOne) {
  struct Row {
    const char* suffix;         // argument of UTGetLOHandle
    const char* option;         // suffix the options give (null: none)
    const char16_t* text;       // string 500 afterwards; null: nothing loaded
  };
  const Row rows[] = {
      {"de", nullptr, u"de f\u00FCnfhundert"},
      {"pt-BR", nullptr, u"pt quinhentos"},
      {"fr", nullptr, u"base five hundred"},       // no zqklofr.dll
      {nullptr, nullptr, u"base five hundred"},
      {"", nullptr, u"base five hundred"},
      {nullptr, "de", u"de f\u00FCnfhundert"},
      {"", "pt-BR", u"pt quinhentos"},
      {"pt-BR", "de", u"pt quinhentos"},          // the argument wins
      {nullptr, "", u"base five hundred"},
      {nullptr, "xx", u"base five hundred"},
      // Suffixes that are no plain short name load nothing, even though the
      // test directory holds zqklotoolong.dll and zqklod.e.dll.
      {"toolong", nullptr, nullptr},
      {"d.e", nullptr, nullptr},
      {"../x", nullptr, nullptr},
      {"de/", nullptr, nullptr},
      {nullptr, "toolong", nullptr},
      {nullptr, "d.e", nullptr},
  };
  foundation::setLanguageSuffixSource(optionSuffix);
  for (const Row& r : rows) {
    UTReleaseLO();
    gOptionSuffix = r.option;
    void* h = UTGetLOHandle(r.suffix);
    EXPECT_EQ(h != nullptr, r.text != nullptr) << (r.suffix ? r.suffix : "(null)");
    if (!r.text) continue;
    void* block;
    UTGetGlobalData(UTGD_THREADDATA, &block);
    EXPECT_EQ(static_cast<UTThreadData*>(block)->hLocLibrary, h);
    EXPECT_EQ(UTGetLOHandle("pt-BR"), h);  // kept until released
    EXPECT_EQ(string500(), r.text) << (r.suffix ? r.suffix : "(null)");
  }
  gOptionSuffix = nullptr;
}

TEST_F(Localisation, NoPerStringFallbackBetweenLibraries) {
  ASSERT_NE(UTGetLOHandle("de"), nullptr);
  uint32_t code;
  EXPECT_EQ(wordString(0x14394, &code), u"de: kein Text");  // only the base library has it
  EXPECT_EQ(code, 3841u);
}

TEST_F(Localisation, MissingLibraryIsLookedUpOncePerThread) {
  std::string dir = makeTempDir("lolater") + "/";
  ScopedEnv env("ZQK_TECH_DIR", dir);
  LoadRecorder::install(1);
  uint32_t code;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(wordString(0x10999, &code), u"");
    EXPECT_EQ(code, 3841u);
  }
  ASSERT_EQ(LoadRecorder::seen.size(), 1u);
  EXPECT_EQ(LoadRecorder::seen[0].path, dir + "zqklo.dll");

  // The library appears: the remembered failure stands until released.
  ASSERT_EQ(symlink(ZQK_RES_TECH_DIR "zqklo.dll", (dir + "zqklo.dll").c_str()), 0);
  EXPECT_EQ(wordString(0x10999, &code), u"");
  EXPECT_EQ(LoadRecorder::seen.size(), 1u);
  UTReleaseLO();
  EXPECT_EQ(wordString(0x10999, &code), u"base: no text");
  EXPECT_EQ(LoadRecorder::seen.size(), 2u);

  // Another suffix is another lookup: its own library, then the base one.
  std::string empty = makeTempDir("lonone") + "/";
  ScopedEnv env2("ZQK_TECH_DIR", empty);
  UTReleaseLO();
  LoadRecorder::seen.clear();
  EXPECT_EQ(UTGetLOHandle("de"), nullptr);
  EXPECT_EQ(UTGetLOHandle("de"), nullptr);
  ASSERT_EQ(LoadRecorder::seen.size(), 2u);
  EXPECT_EQ(LoadRecorder::seen[0].path, empty + "zqklode.dll");
  EXPECT_EQ(LoadRecorder::seen[1].path, empty + "zqklo.dll");
  EXPECT_EQ(UTGetLOHandle("pt-BR"), nullptr);
  EXPECT_EQ(LoadRecorder::seen.size(), 4u);

  // Other threads look for themselves.
  ScopedEnv env3("ZQK_TECH_DIR", dir);
  std::u16string other;
  std::thread t([&] {
    other = string500();
    UTReleaseLO();
  });
  t.join();
  EXPECT_EQ(other, u"base five hundred");
}

TEST_F(Localisation, EachThreadHasItsOwnLibrary) {
  ASSERT_NE(UTGetLOHandle("de"), nullptr);
  void* theirs = nullptr;
  std::u16string text;
  std::thread t([&] {
    theirs = UTGetLOHandle("pt-BR");
    text = string500();
    UTReleaseLO();
  });
  t.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, UTGetLOHandle(nullptr));
  EXPECT_EQ(text, u"pt quinhentos");
  EXPECT_EQ(string500(), u"de f\u00FCnfhundert");
}

TEST_F(Localisation, PathThatDoesNotFitIsNotLoaded) {
  // A toolkit directory of 259 units: "zqklo.dll" still fits the 271 units
  // of a path, "zqkloabcdef.dll" does not.
  std::string dir = makeTempDir("long");
  ASSERT_LT(dir.size(), 200u);
  for (size_t need = 258 - dir.size(); need > 0;) {
    size_t take = std::min<size_t>(41, need);  // "/" and up to 40 letters
    if (need - take == 1) --take;              // never leave a lone "/"
    dir += "/" + std::string(take - 1, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    need -= take;
  }
  dir += "/";
  ASSERT_EQ(dir.size(), 259u);
  for (const char* f : {"zqklo.dll", "zqklode.dll"})
    ASSERT_EQ(symlink((std::string(ZQK_RES_TECH_DIR) + f).c_str(), (dir + f).c_str()), 0);
  ASSERT_EQ(symlink(ZQK_RES_TECH_DIR "zqklode.dll", (dir + "zqkloabcdef.dll").c_str()), 0);
  ScopedEnv env("ZQK_TECH_DIR", dir);

  LoadRecorder::install(1);
  ASSERT_NE(UTGetLOHandle("abcdef"), nullptr);
  EXPECT_EQ(string500(), u"base five hundred");
  ASSERT_EQ(LoadRecorder::seen.size(), 1u);  // the long name never reached the loader
  EXPECT_EQ(LoadRecorder::seen[0].path, dir + "zqklo.dll");

  UTReleaseLO();
  ASSERT_NE(UTGetLOHandle("de"), nullptr);  // 259 + 11 units fit
  EXPECT_EQ(string500(), u"de f\u00FCnfhundert");
}

using LoadCallback = ResourcesTest;

TEST_F(LoadCallback, StatusesOneTwoAndOther) {
  int context = 0;
  LoadRecorder::install(1, &context, 0x55);
  EXPECT_EQ(UTSetupDllLoadCallback(LoadRecorder::callback, nullptr, 1), 18u);  // the first stays
  EXPECT_EQ(foundation::dllLoadContext(), &context);

  std::u16string path = widen(ZQK_RES_TECH_DIR "zqklode.dll");
  void* h = UTLoadLibraryNP(path.c_str(), 0x99);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(LoadRecorder::seen.size(), 1u);
  const LoadRecorder::Seen& s = LoadRecorder::seen[0];
  EXPECT_EQ(s.size, 48u);
  EXPECT_EQ(s.context, &context);
  EXPECT_EQ(s.flags, 0x55u);  // the installed flags, not the argument
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.path, ZQK_RES_TECH_DIR "zqklode.dll");
  EXPECT_EQ(s.entryPoint, "");
  EXPECT_EQ(UTFreeLibraryNP(h), 0u);

  // Status 2: the callback's own module, in a host handle.
  int module = 0;
  LoadRecorder::answer = 2;
  LoadRecorder::module = &module;
  std::u16string kr = widen(ZQK_RES_TECH_DIR "KRfilter.so");
  int before = ZQKBaseLiveHandles();
  void* host = UTLoadLibraryNP(kr.c_str(), 0);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(LoadRecorder::seen.back().entryPoint, "KRProc");
  EXPECT_EQ(Win32VGetHandleUserData(host, 0), &module);
  EXPECT_EQ(ZQKBaseLiveHandles(), before + 1);
  Win32VDestroyHandle(host);

  // A library the callback loaded itself serves strings through its host
  // handle, and freeing the handle leaves the callback's module loaded.
  void* own = dlopen(ZQK_RES_TECH_DIR "zqklode.dll", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(own, nullptr);
  LoadRecorder::module = own;
  host = UTLoadLibraryNP(path.c_str(), 0);
  ASSERT_NE(host, nullptr);
  char16_t text[64];
  ASSERT_GT(SNLoadStringW(host, 500, text, 64), 0);
  EXPECT_EQ(std::u16string(text), u"de f\u00FCnfhundert");
  EXPECT_EQ(SNFreeLibrary(host), 1);
  EXPECT_EQ(ZQKBaseLiveHandles(), before);
  EXPECT_NE(dlsym(own, "ZQKModuleGetString"), nullptr);
  dlclose(own);

  // Any other status refuses the load with the bail-out of 18.
  for (uint32_t status : {0u, 3u, 0xFFFFFFFFu}) {
    LoadRecorder::answer = status;
    try {
      UTLoadLibraryNP(path.c_str(), 0);
      ADD_FAILURE() << "status " << status << " loaded";
    } catch (const BailOutException& e) {
      EXPECT_EQ(e.code(), 0xE0000012u);
    }
  }
  LoadRecorder::answer = 3;
  EXPECT_THROW(UTGetLOHandle("de"), BailOutException);
  void* block;
  UTGetGlobalData(UTGD_THREADDATA, &block);
  EXPECT_EQ(static_cast<UTThreadData*>(block)->hLocLibrary, nullptr);
}

TEST_F(LoadCallback, LocalisationLibraryThroughTheCallback) {
  LoadRecorder::install(2);
  int module = 0;
  LoadRecorder::module = &module;
  void* host = UTGetLOHandle("de");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Win32VGetHandleUserData(host, 0), &module);
  ASSERT_EQ(LoadRecorder::seen.size(), 1u);
  EXPECT_EQ(LoadRecorder::seen[0].path, ZQK_RES_TECH_DIR "zqklode.dll");
  // The stand-in host reads strings of dlopen handles only: hand the slot
  // back before anything loads a string through it.
  void* block;
  UTGetGlobalData(UTGD_THREADDATA, &block);
  static_cast<UTThreadData*>(block)->hLocLibrary = nullptr;
  Win32VDestroyHandle(host);
}

TEST_F(LoadCallback, PathsTooLongForTheNarrowCopyAreRefused) {
  LoadRecorder::install(1);
  std::u16string path = u"/" + std::u16string(300, u'a') + u".dll";
  EXPECT_EQ(UTLoadLibraryNP(path.c_str(), 0), nullptr);
  EXPECT_TRUE(LoadRecorder::seen.empty());
  EXPECT_EQ(UTLoadLibraryNP(nullptr, 0), nullptr);
  EXPECT_EQ(UTFreeLibraryNP(nullptr), 18u);
}

TEST(EntryPoints, ByFileNamePrefix) {
  struct Row {
    const char* path;
    const char* entry;
  };
  const Row rows[] = {
      {"/opt/zqk/KRfilter.so", "KRProc"},
      {"/opt/zqk/krfilter.so", "KRProc"},
      {"kR", "KRProc"},
      {"/x/KF1.dll", "KfGetRtns"},
      {"/x/koxwpage.dll", "C_NoOp"},
      {"/x/kox.dll", ""},
      {"/x/KA.dll", "ImportFile"},
      {"/x/kj9", "ImportFile"},
      {"/x/Kuu", "ImportFile"},
      {"/x/zqkole32.dll", "OLEInitOLENP"},
      {"/x/ZQKOLE", "OLEInitOLENP"},
      {"/x/zqkol.dll", ""},
      {"/x/K", ""},
      {"k", ""},
      {"/kr/file.dll", ""},
      {"/x/", ""},
      {"", ""},
      {"/x/KB.dll", ""},
  };
  for (const Row& r : rows) EXPECT_STREQ(UTGetEntryPointNP(r.path), r.entry) << r.path;
  EXPECT_STREQ(UTGetEntryPointNP(nullptr), "");
}

// Counts the "Data.Anno" lock operations of the built-in lock table.
struct AnnoLocks {
  static inline int locks = 0, unlocks = 0;
  static inline void* anno = nullptr;
  static inline const SYSLockTable* inner = nullptr;
  static void* create(const char* n) {
    void* h = inner->Create(n);
    if (!std::strcmp(n, "Data.Anno")) anno = h;
    return h;
  }
  static void lock(void* h) {
    if (h == anno) ++locks;
    inner->Lock(h);
  }
  static void unlock(void* h) {
    if (h == anno) ++unlocks;
    inner->Unlock(h);
  }
};

TEST_F(ResourcesTest, AnnotationLibraryIsSharedUnderItsLock) {
  void* t = nullptr;
  ASSERT_EQ(SYSGetGlobalData(25, &t), 0);
  static SYSLockTable builtin = *static_cast<SYSLockTable*>(t);
  AnnoLocks::inner = &builtin;
  static const SYSLockTable counting = {AnnoLocks::create, builtin.Destroy, AnnoLocks::lock, AnnoLocks::unlock};
  ZQKBaseSetLockTable(&counting);
  ASSERT_EQ(foundation::UTInitGlobals(), 0u);
  ASSERT_NE(AnnoLocks::anno, nullptr);

  void* h = UTGetAnnoHandle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(UTGetAnnoHandle(), h);
  EXPECT_EQ(foundation::annoLibrary(), h);
  std::thread([h] { EXPECT_EQ(UTGetAnnoHandle(), h); }).join();
  UTReleaseAnno();
  EXPECT_EQ(foundation::annoLibrary(), nullptr);

  // A refused load is caught: null, the code reaches the host, the lock is free.
  LoadRecorder::install(3);
  ZQKBaseResetExceptions();
  EXPECT_EQ(UTGetAnnoHandle(), nullptr);
  EXPECT_EQ(ZQKBaseLastException(), 0xE0000012u);
  ASSERT_EQ(LoadRecorder::seen.size(), 1u);
  EXPECT_EQ(LoadRecorder::seen[0].path, ZQK_RES_TECH_DIR "zqkanno.dll");
  EXPECT_EQ(AnnoLocks::locks, 5);
  EXPECT_EQ(AnnoLocks::unlocks, 5);

  foundation::dllLoadCallback() = nullptr;
  {
    ScopedEnv none("ZQK_TECH_DIR", makeTempDir("noanno") + "/");
    EXPECT_EQ(UTGetAnnoHandle(), nullptr);
  }
  EXPECT_EQ(foundation::UTFinalDeInit(), 0u);
  ZQKBaseSetLockTable(nullptr);
}

}  // namespace
}  // namespace zqk::test
