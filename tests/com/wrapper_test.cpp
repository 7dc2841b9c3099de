// COM stream and storage wrappers (kinds 10, 14) and IOObjectOpen over the
// memory doubles: references back where they started, results mapped as the
// wrappers promise, the access-mode table, and children wrapped in turn.
#include <gtest/gtest.h>

#include <cstring>

#include "com/support.h"
#include "zqkut.h"

namespace zqk::test::com {
namespace {

using Answer = Script::Answer;

// Byte i is i * 37 + 11 modulo 256, so neighbouring offsets hold different values: offset 0 gives
// 11, offset 100 gives 127.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

O2ChildSpec childSpec(IOHandle* parent, const char* name) {
  O2ChildSpec cs{};
  cs.parent = parent;
  // Copies the terminator too, so name may have at most 255 characters to fit the 256 bytes of
  // cs.name.
  std::memcpy(cs.name, name, std::strlen(name) + 1);
  return cs;
}

TEST(ComStream, ReadsFromTheStartAndGivesItsReferenceBack) {
  MemIStream s(std::make_shared<Bytes>(pattern(300)));
  // A position other than 0 makes the rewind visible: without it the first byte read would be 127
  // instead of 11.
  s.pos = 100;
  IOHandle* h = wrapStream(s);
  ASSERT_NE(h, nullptr);
  // One reference is the test's own, the other the wrapper's; Close gives back only the second.
  EXPECT_EQ(s.refs, 2);
  ASSERT_EQ(s.seeks.size(), 1u);
  EXPECT_EQ(s.seeks[0].move, 0);
  EXPECT_EQ(s.seeks[0].origin, STREAM_SEEK_SET);
  EXPECT_FALSE(s.seeks[0].wantedPosition);
  uint8_t buf[16];
  uint32_t got = 0;
  ASSERT_EQ(h->Read(h, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 16u);
  EXPECT_EQ(0, std::memcmp(buf, s.bytes->data(), 16));
  EXPECT_EQ(h->Close(h), 0);
  EXPECT_EQ(s.refs, 1);
  EXPECT_EQ(s.overReleased + s.unexpected, 0);
  // The caller's stream still works after the wrapper is gone.
  uint32_t n = 0;
  EXPECT_EQ(s.com()->lpVtbl->Read(s.com(), buf, 4, &n), S_OK);
  EXPECT_EQ(n, 4u);
}

TEST(ComStream, ReadAndWriteResults) {
  struct Case {
    const char* what;
    bool write;
    // The scripted answer: the result, then the bytes moved, then, where given, a count to report
    // in place of the true one. The request is 64 bytes, so a reported 1000 must come out as 64.
    Answer answer;
    IOERR rc;
    uint32_t count;
  } cases[] = {
      {"read S_OK", false, {S_OK}, 0, 64},
      {"read S_FALSE with 10 bytes", false, {S_FALSE, 10}, -1, 10},
      {"read E_PENDING with 3 bytes", false, {E_PENDING, 3}, -1, 3},
      {"read E_FAIL with nothing", false, {E_FAIL, 0}, -1, 0},
      {"read count reported beyond the request", false, {S_OK, 64, 1000}, 0, 64},
      {"write S_OK", true, {S_OK}, 0, 64},
      {"write S_FALSE with 7 bytes", true, {S_FALSE, 7}, -1, 7},
      {"write E_PENDING with nothing", true, {E_PENDING, 0}, -1, 0},
      {"write count reported beyond the request", true, {S_OK, 64, 99999}, 0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemIStream s(std::make_shared<Bytes>(pattern(200)));
    (c.write ? s.write : s.read).at(1, c.answer);
    IOHandle* h = wrapStream(s, IOOPEN_READ | IOOPEN_WRITE);
    uint8_t buf[64] = {};
    // A value that no case expects, so a wrapper that left count alone would show; even a failure
    // that moved nothing must set it to 0.
    uint32_t count = 12345;
    IOERR rc = c.write ? h->Write(h, buf, sizeof buf, &count) : h->Read(h, buf, sizeof buf, &count);
    // S_FALSE is a success code in COM, yet the wrapper turns it into -1. The count still tells
    // how much was moved, so callers can use it after an error as well.
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(h->Close(h), 0);
    EXPECT_EQ(s.refs, 1);
  }
}

TEST(ComStream, FailureOnTheNthReadReachesTheCallerOnce) {
  MemIStream s(std::make_shared<Bytes>(pattern(100)));
  s.read.at(3, {E_FAIL, 0});
  IOHandle* h = wrapStream(s);
  uint8_t buf[10];
  uint32_t got = 0;
  std::vector<IOERR> results;
  for (int i = 0; i < 5; ++i) results.push_back(h->Read(h, buf, sizeof buf, &got));
  EXPECT_EQ(results, (std::vector<IOERR>{0, 0, -1, 0, 0}));
  // Four reads of 10 bytes went through. The failed one moved nothing, and the wrapper did not
  // repeat it by itself, which would have hidden the -1.
  EXPECT_EQ(s.pos, 40u);
  h->Close(h);
  EXPECT_EQ(s.refs, 1);
}

TEST(ComStream, SeekAndTell) {
  MemIStream s(std::make_shared<Bytes>(pattern(100)));
  IOHandle* h = wrapStream(s);
  // Drops the rewind that wrapping made, so the indexes below start with the test's own seeks.
  s.seeks.clear();
  EXPECT_EQ(h->Seek(h, 0, 50), 0);
  EXPECT_EQ(h->Seek(h, 1, -5), 0);
  EXPECT_EQ(h->Seek(h, 2, -10), 0);
  EXPECT_EQ(h->Seek(h, 3, 0), -4);
  ASSERT_EQ(s.seeks.size(), 3u);  // origin 3 never reaches the stream
  EXPECT_EQ(s.seeks[1].move, -5);
  EXPECT_EQ(s.seeks[1].origin, STREAM_SEEK_CUR);
  EXPECT_EQ(s.seeks[2].origin, STREAM_SEEK_END);
  for (const auto& c : s.seeks) EXPECT_FALSE(c.wantedPosition);
  uint32_t at = 0;
  EXPECT_EQ(h->Tell(h, &at), 0);
  // The seeks led to 50, then 50 - 5 = 45, then 100 - 10 = 90; the refused origin 3 moved nothing.
  EXPECT_EQ(at, 90u);
  // Tell is built on the stream's Seek from the current position, the one call here that asks for
  // the resulting position.
  EXPECT_TRUE(s.seeks.back().wantedPosition);
  EXPECT_EQ(s.seeks.back().origin, STREAM_SEEK_CUR);
  EXPECT_EQ(h->Seek(h, 1, -1000), -1);  // the stream refuses a position before 0
  // A position a 32-bit answer cannot hold is refused, not cut.
  s.pos = (5ull << 30) + 7;
  // Cut to 32 bits, the position would be 2^30 + 7 = 1073741831. The 1 stored here must survive,
  // as a refused Tell leaves the caller's variable alone.
  at = 1;
  EXPECT_EQ(h->Tell(h, &at), -1);
  EXPECT_EQ(at, 1u);
  // Back to a position that fits, so that the -1 from Tell below comes from the scripted failure
  // and not from the range check.
  s.pos = 0;
  // Number 0 makes both calls below fail, not a single numbered one.
  s.seek.at(0, {E_PENDING});
  EXPECT_EQ(h->Seek(h, 0, 0), -1);
  EXPECT_EQ(h->Tell(h, &at), -1);
  h->Close(h);
  EXPECT_EQ(s.refs, 1);
}

TEST(ComWrappers, GetInfoAnswers) {
  MemIStream s;
  MemIStorage st;
  // Sixteen different bytes, so a swapped or shifted field shows when the raw ids are compared.
  st.clsid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  IOHandle* hs = wrapStream(s);
  IOHandle* hg = wrapStorage(st);
  void* p = nullptr;
  // The pointer is lent: no reference is added for the caller to release, or the counts at the end
  // of the test would not be back at their start.
  EXPECT_EQ(hs->GetInfo(hs, IOINFO_OSOBJECT, &p), 0);
  EXPECT_EQ(p, s.com());
  EXPECT_EQ(hg->GetInfo(hg, IOINFO_OSOBJECT, &p), 0);
  EXPECT_EQ(p, st.com());
  // Filled with a non-null value so that null proves the wrapper wrote the answer. A wrapper
  // opened straight from a COM object has no record, unlike the children opened from a storage.
  p = &p;
  EXPECT_EQ(hs->GetInfo(hs, IOINFO_SPEC, &p), 0);
  EXPECT_EQ(p, nullptr);
  p = &p;
  EXPECT_EQ(hg->GetInfo(hg, IOINFO_SPEC, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kindOf(hs), 10u);
  EXPECT_EQ(kindOf(hg), 14u);
  char name[300];
  uint8_t id[16] = {};
  struct Row {
    uint32_t id;
    IOERR stream, storage;
  } rows[] = {{IOINFO_BASENAME, -2, -2}, {IOINFO_ISSTORAGE, -10, 0}, {IOINFO_FULLNAME, -7, -2},
              {IOINFO_SEEK64, -7, -7},   {IOINFO_SIZE, -7, -7},      {IOINFO_SOURCE, -7, -7},
              {99, -7, -7}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(hs->GetInfo(hs, r.id, name), r.stream);
    EXPECT_EQ(hg->GetInfo(hg, r.id, name), r.storage);
  }
  EXPECT_EQ(hs->GetInfo(hs, IOINFO_CLASSID, id), -7);
  EXPECT_EQ(hg->GetInfo(hg, IOINFO_CLASSID, id), 0);
  EXPECT_EQ(0, std::memcmp(id, &st.clsid, 16));
  // A single entry: neither wrapping nor the rows above called Stat. STATFLAG_NONAME keeps Stat
  // from allocating a name that the wrapper would have to free.
  EXPECT_EQ(st.statFlags, std::vector<uint32_t>{STATFLAG_NONAME});
  st.stat.at(0, {E_FAIL});
  EXPECT_EQ(hg->GetInfo(hg, IOINFO_CLASSID, id), -1);
  // A storage wrapper moves no bytes.
  uint32_t got = 77;
  EXPECT_EQ(hg->Read(hg, name, 10, &got), -1);
  EXPECT_EQ(hg->Write(hg, name, 10, &got), -1);
  // Unlike the stream wrapper, a storage wrapper leaves the count as it was, so the count means
  // nothing until the result has been checked.
  EXPECT_EQ(got, 77u);
  EXPECT_EQ(hg->Seek(hg, 0, 0), -1);
  EXPECT_EQ(hg->Tell(hg, &got), -1);
  hs->Close(hs);
  hg->Close(hg);
  EXPECT_EQ(s.refs, 1);
  EXPECT_TRUE(st.balanced());
}

TEST(ObjectOpen, ModeTableAndChildren) {
  struct Case {
    uint32_t flags;
    IOERR rc;
    uint32_t mode;
  } cases[] = {
      {IOOPEN_READ, 0, STGM_READ | STGM_SHARE_EXCLUSIVE},
      {IOOPEN_WRITE, 0, STGM_WRITE | STGM_SHARE_EXCLUSIVE},
      {IOOPEN_READ | IOOPEN_WRITE, 0, STGM_READWRITE | STGM_SHARE_EXCLUSIVE},
      {IOOPEN_READ | IOOPEN_NOSNIFF, 0, STGM_READ | STGM_SHARE_EXCLUSIVE},
      {0, -4, 0},
      {IOOPEN_NOSNIFF, -4, 0},
  };
  for (const Case& c : cases) {
    for (uint32_t kind : {IOSPEC_CHILDSTREAM, IOSPEC_CHILDSTORAGE}) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " kind " << kind);
      // A fresh storage for each pair, so opens holds what this one call did.
      MemIStorage st;
      st.addStream(u"data", pattern(40));
      // Stream and storage share the name "data", so only the kind passed to Open decides which
      // one is returned.
      st.addStorage(u"data").addStream(u"inner", pattern(5));
      IOHandle* parent = wrapStorage(st);
      O2ChildSpec cs = childSpec(parent, "data");
      IOHandle* child = reinterpret_cast<IOHandle*>(&cs);  // must stay as it is on failure
      IOERR rc = parent->Open(&child, kind, &cs, c.flags);
      EXPECT_EQ(rc, c.rc);
      if (rc == 0) {
        ASSERT_EQ(st.opens.size(), 1u);
        EXPECT_EQ(st.opens[0].mode, c.mode);
        EXPECT_EQ(st.opens[0].name, u"data");
        EXPECT_EQ(kindOf(child), kind == IOSPEC_CHILDSTREAM ? 10u : 14u);
        IOSpec* rec = nullptr;
        ASSERT_EQ(child->GetInfo(child, IOINFO_SPEC, &rec), 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->kind, kind);
        EXPECT_EQ(rec->magic, IOSPEC_MAGIC);
        EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<O2ChildSpec*>(IOSPEC_DATA(rec))->name), "data");
        if (kind == IOSPEC_CHILDSTORAGE) {
          // The child storage opens its own children.
          O2ChildSpec inner = childSpec(child, "inner");
          IOHandle* grand = nullptr;
          ASSERT_EQ(child->Open(&grand, IOSPEC_CHILDSTREAM, &inner, IOOPEN_READ), 0);
          EXPECT_EQ(kindOf(grand), 10u);
          uint8_t buf[8];
          uint32_t got = 0;
          // Five of the eight bytes asked for is still a success: the result follows the stream's
          // own answer, not a comparison of the count with the request.
          EXPECT_EQ(grand->Read(grand, buf, sizeof buf, &got), 0);
          EXPECT_EQ(got, 5u);
          grand->Close(grand);
        }
        child->Close(child);
      } else {
        EXPECT_TRUE(st.opens.empty());
        EXPECT_EQ(child, reinterpret_cast<IOHandle*>(&cs));
      }
      parent->Close(parent);
      EXPECT_TRUE(st.balanced());
    }
  }
}

TEST(ObjectOpen, FailuresReleaseExactlyOnce) {
  struct Case {
    const char* what;
    uint32_t kind;
    const char* name;
    // The fourth value of an answer hands out the object along with the result. S_FALSE counts as
    // a failure, so the opener must release that object itself, or balanced() fails.
    Answer answer;
    bool inject;
    IOERR rc;
  } cases[] = {
      {"missing stream", IOSPEC_CHILDSTREAM, "nothere", {}, false, -1},
      {"missing storage", IOSPEC_CHILDSTORAGE, "nothere", {}, false, -1},
      {"stream refused", IOSPEC_CHILDSTREAM, "s", {E_FAIL}, true, -1},
      {"storage pending", IOSPEC_CHILDSTORAGE, "g", {E_PENDING}, true, -1},
      {"stream handed over with S_FALSE", IOSPEC_CHILDSTREAM, "s", {S_FALSE, 0, 0, true}, true, -1},
      {"storage handed over with S_FALSE", IOSPEC_CHILDSTORAGE, "g", {S_FALSE, 0, 0, true}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemIStorage st;
    st.addStream(u"s", pattern(3));
    st.addStorage(u"g");
    (c.kind == IOSPEC_CHILDSTREAM ? st.openStream : st.openStorage).at(1, c.answer);
    IOHandle* parent = wrapStorage(st);
    O2ChildSpec cs = childSpec(parent, c.name);
    IOHandle* child = nullptr;
    EXPECT_EQ(IOObjectOpen(&child, c.kind, &cs, IOOPEN_READ), c.rc);
    EXPECT_EQ(child, nullptr);
    parent->Close(parent);
    EXPECT_TRUE(st.balanced());
  }
}

TEST(ObjectOpen, NamesAndParents) {
  MemIStorage st;
  st.addStream(u"\x01Ole10Native", pattern(3));
  st.addStream(u"caf\u00e9", pattern(3));
  IOHandle* parent = wrapStorage(st);
  IOHandle* child = nullptr;
  // 8-bit names are text in the ANSI code page (1252 here).
  for (const char* name : {"\x01Ole10Native", "caf\xe9"}) {
    O2ChildSpec cs = childSpec(parent, name);
    ASSERT_EQ(IOObjectOpen(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ), 0) << name;
    child->Close(child);
  }
  // A name that fills its 256 bytes without a terminator.
  O2ChildSpec full{};
  full.parent = parent;
  // The name needs a zero byte within its 256 bytes; -17 sets this case apart from a missing
  // child, which gives -1.
  std::memset(full.name, 'a', sizeof full.name);
  child = nullptr;
  EXPECT_EQ(IOObjectOpen(&child, IOSPEC_CHILDSTREAM, &full, IOOPEN_READ), -17);
  // A parent that is no wrapped storage: a wrapped stream, a memory stream.
  MemIStream s;
  IOHandle* hs = wrapStream(s);
  uint8_t block[4] = {};
  IOMemSpec ms{sizeof ms, block, 4, nullptr, 4};
  IOHandle* mem = nullptr;
  ASSERT_EQ(IOOpen(&mem, IOSPEC_MEMORY, &ms, IOOPEN_READ), 0);
  for (IOHandle* p : {hs, mem, static_cast<IOHandle*>(nullptr)}) {
    // This name exists in st, so the parent alone is the reason for the -4.
    O2ChildSpec cs = childSpec(p, "caf\xe9");
    EXPECT_EQ(IOObjectOpen(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ), -4);
    EXPECT_EQ(IOObjectOpen(&child, IOSPEC_CHILDSTORAGE, &cs, IOOPEN_READ), -4);
  }
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(IOObjectOpen(&child, IOSPEC_CHILDSTREAM, nullptr, IOOPEN_READ), -4);
  // Every other kind is IOOpen's.
  ASSERT_EQ(parent->Open(&child, IOSPEC_MEMORY, &ms, IOOPEN_READ), 0);
  EXPECT_EQ(kindOf(child), 22u);
  child->Close(child);
  mem->Close(mem);
  hs->Close(hs);
  parent->Close(parent);
  EXPECT_TRUE(st.balanced());
  EXPECT_EQ(s.refs, 1);
  // A null object is refused, and kinds 10 and 14 have no record builder.
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_COMSTREAM, nullptr, IOOPEN_READ), -4);
  EXPECT_EQ(IOOpen(&h, IOSPEC_COMSTORAGE, nullptr, IOOPEN_READ), -4);
  IOSpec* rec = nullptr;
  EXPECT_EQ(IOAllocSpec(IOSPEC_COMSTREAM, s.com(), &rec), -2);
  EXPECT_EQ(IOAllocSpec(IOSPEC_COMSTORAGE, st.com(), &rec), -2);
}

}  // namespace
}  // namespace zqk::test::com
