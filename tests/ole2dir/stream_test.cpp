// Stream handles: reads and seeks at the end of the data, 64-bit seeks,
// writes across the cutoff, GetInfo answers, the stream methods, copies,
// streams of a reopened document and of a read-only one.
#include "helpers.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

// A new five-byte stream is left at position 5 by its write, so the read starts at the end. It
// succeeds with no bytes, and got starts at 9 to prove that Read stores the zero.
TEST(O2Stream, ReadsAndSeeksAtTheEndOfTheData) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"Five", s), 0);
  writeAll(s, pattern(5, 1));
  char buf[10];
  uint32_t got = 9, pos = 0;
  EXPECT_EQ(s.h->Read(s, buf, 10, &got), 0);
  EXPECT_EQ(got, 0u);
  // The rows run in order on one handle, so a row's starting position is the pos of the row before
  // it. A failed seek can still move: an offset past the end lands on the size, as the last row
  // goes from 0 to 5, and one before the start lands on 0. The -4 and -8 answers leave the
  // position alone. Relative rows trace as 5 - 2 = 3 from the end, then 3 + 1 = 4 from the current
  // position.
  struct Row { int kind; uint16_t origin; int64_t offset; IOERR rc; uint32_t pos; } rows[] = {
      {32, 0, 5, 0, 5},         {32, 0, 6, -1, 5},       {32, 0, -1, -1, 0},        {32, 2, -2, 0, 3},
      {32, 1, 1, 0, 4},         {32, 3, 0, -4, 4},       {64, 0, 2, 0, 2},          {64, 2, 0, 0, 5},
      {64, 0, 0x100000000ll, -8, 5}, {64, 1, 0xFFFFFFFFll, -8, 5}, {64, 0, -7, -1, 0}, {64, 0, 6, -1, 5},
  };
  for (const auto& r : rows) {
    IOERR rc = r.kind == 32 ? s.h->Seek(s, r.origin, static_cast<int32_t>(r.offset)) : s.h->Seek64(s, r.origin, r.offset);
    EXPECT_EQ(rc, r.rc) << r.kind << " " << r.origin << " " << r.offset;
    ASSERT_EQ(s.h->Tell(s, &pos), 0);
    EXPECT_EQ(pos, r.pos) << r.kind << " " << r.origin << " " << r.offset;
  }
  uint64_t pos64 = 0;
  EXPECT_EQ(s.h->Tell64(s, &pos64), 0);
  EXPECT_EQ(pos64, 5u);
  EXPECT_EQ(s.h->Tell(s, nullptr), -4);
  // The method answers -9 at exactly the size; the operation answers 0.
  EXPECT_EQ(tm(s)->Seek(s, 0, 2, nullptr), -9);
  EXPECT_EQ(tm(s)->Seek(s, 0x100000002ll, 0, nullptr), 0) << "the method uses the low 32 bits";
  ASSERT_EQ(s.h->Tell(s, &pos), 0);
  EXPECT_EQ(pos, 2u);
}

TEST(O2Stream, AWriteAcrossTheCutoffGoesToRegularSectors) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"Big", s), 0);
  // The entry is held across the write so that the same object can be checked before and after its
  // data is stored.
  O2Property* e = O2StreamFromHandle(s)->entry;
  EXPECT_EQ(e->entry.start, kEndOfChain) << "a new stream starts at end of chain";
  Bytes data = pattern(5000, 2);
  writeAll(s, data);
  EXPECT_FALSE(e->chain->mini);
  // The start in the directory entry has to name the first sector of the chain, since a later open
  // finds the data through it.
  EXPECT_EQ(e->entry.start, O2ChainGetAt(e->chain, 0));
  EXPECT_EQ(e->entry.size, 5000u);
  uint32_t size = 0;
  uint64_t size64 = 0;
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SIZE, &size), 0);
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SIZE64, &size64), 0);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(size64, 5000u);
  // The handle is given up before the document's bytes are taken and read back independently.
  s.reset();
  Tree t = olefileTree(saveBytes(d->mem->bytes, "big.cfb"));
  EXPECT_TRUE(t["Big"].data == data);
}

TEST(O2Stream, GetInfoAnswers) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"Name", s), 0);
  uint32_t kind = 0;
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, 33u);
  for (uint32_t id : {4u, 7u, 8u, 24u}) EXPECT_EQ(s.h->GetInfo(s, id, nullptr), -10) << id;
  // These ids get a valid pointer, so the -4 is about the id and not about a missing buffer. The
  // next group answers 0 even with a null pointer.
  for (uint32_t id : {0u, 1u, 5u, 20u, 21u, 22u, 25u, 27u}) EXPECT_EQ(s.h->GetInfo(s, id, &kind), -4) << id;
  for (uint32_t id : {3u, 6u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 19u}) EXPECT_EQ(s.h->GetInfo(s, id, nullptr), 0) << id;
  void* p = nullptr;
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SPEC, &p), 0);
  auto* spec = static_cast<O2ChildSpec*>(p);
  EXPECT_EQ(spec->parent, d->root);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(spec->name)), u"Name");
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SOURCE, &p), 0);
  // The source is the storage object behind the root handle, while the spec's parent above is the
  // handle itself.
  EXPECT_EQ(p, static_cast<void*>(O2StorageFromHandle(d->root)));
  char16_t name[IONAMEW_UNITS];
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_FULLNAMEW, name), 0);
  EXPECT_EQ(std::u16string(name), u"Name");
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SIZE, nullptr), -4);
  EXPECT_EQ(tm(s)->GetInfo(s, IOINFO_KIND, &kind), 0);
}

TEST(O2Stream, MethodSlots) {
  auto d = createMem();
  Handle a, b;
  ASSERT_EQ(createStream(d->root, u"A", a), 0);
  ASSERT_EQ(createStream(d->root, u"B", b), 0);
  Bytes data = pattern(100, 3);
  uint32_t put = 0, got = 0;
  EXPECT_EQ(tm(a)->Write(a, data.data(), 100, &put), 0);
  EXPECT_EQ(put, 100u);
  EXPECT_EQ(tm(a)->Reserved2(a), 0);
  EXPECT_EQ(tm(a)->reserved4, nullptr);
  // The internal read reports the end of the data.
  ASSERT_EQ(a.h->Seek(a, 0, 90), 0);
  uint8_t buf[20];
  // Ten bytes remain after position 90, so the method delivers 100 - 90 = 10 and still reports the
  // end of the data. Callers must look at the count before they treat this code as a failure.
  EXPECT_EQ(tm(a)->Read(a, buf, 20, &got), static_cast<int32_t>(kO2EndOfFile));
  EXPECT_EQ(got, 10u);
  // CopyTo with more than there is copies what there is.
  ASSERT_EQ(a.h->Seek(a, 0, 0), 0);
  uint64_t read = 0, written = 0;
  EXPECT_EQ(tm(a)->CopyTo(a, b, 4096, &read, &written), 0);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(written, 100u);
  // The copy leaves b behind the bytes it received, so it is rewound before reading.
  ASSERT_EQ(b.h->Seek(b, 0, 0), 0);
  EXPECT_TRUE(readAll(b) == data);
  EXPECT_EQ(tm(a)->CopyTo(a, b, 0, &read, &written), 0);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(tm(a)->CopyTo(a, d->root, 10, &read, &written), -4) << "the destination is no stream";
  // Stat and the class id.
  const uint8_t cls[16] = {9, 9, 9, 9, 8, 8, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(tm(a)->SetClass(a, cls), 0);
  EXPECT_EQ(tm(a)->SetClass(a, nullptr), -4);
  O2StatRecord st;
  // The non-zero fill makes the later check of reserved meaningful: a zero there must have been
  // written by Stat.
  std::memset(&st, 0x77, sizeof st);
  EXPECT_EQ(tm(a)->Stat(a, &st), 0);
  EXPECT_EQ(std::u16string(st.name), u"A");
  EXPECT_EQ(st.type, O2TYPE_STREAM);
  EXPECT_EQ(std::memcmp(st.classId, cls, 16), 0);
  EXPECT_EQ(st.reserved, 0u);
  EXPECT_EQ(tm(a)->Stat(a, nullptr), -4);
  // The dump shows the stream.
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  EXPECT_EQ(tm(a)->Dump(a, out, "STREAM"), 0);
  // open_memstream guarantees text and length only after a flush or close, so the stream is closed
  // before they are used. The buffer belongs to the caller, which frees it.
  std::fclose(out);
  std::string dump(text, length);
  free(text);
  EXPECT_NE(dump.find("dwOffset: 100"), std::string::npos);
  EXPECT_NE(dump.find("Raw stream data"), std::string::npos);
  EXPECT_NE(dump.find("Directory Manager"), std::string::npos);
  EXPECT_NE(dump.find("\tSTREAM\n"), std::string::npos);
  EXPECT_EQ(tm(a)->Dump(a, nullptr, "x"), static_cast<int32_t>(kO2BadParameter));
  EXPECT_EQ(tm(a)->Release(a), 0);
  // The method has already released the stream, so the wrapper must not keep the handle.
  a.h = nullptr;
}

TEST(O2Stream, NewStreamsReadBackTheirOwnBytesAfterReopening) {
  auto d = createMem();
  // At 4095 bytes the third stream is one byte short of the format's usual 4096-byte cutoff, so it
  // is the largest size that still goes to mini sectors.
  Bytes one = pattern(100, 4), two = pattern(100, 5), three = pattern(4095, 6);
  {
    Handle a, b, c;
    ASSERT_EQ(createStream(d->root, u"One", a), 0);
    ASSERT_EQ(createStream(d->root, u"Two", b), 0);
    ASSERT_EQ(createStream(d->root, u"Three", c), 0);
    // Interleaved writes: the mini chains cross.
    for (size_t at = 0; at < 100; at += 25) {
      // With the usual 64-byte mini sectors, both streams fill 50 bytes of their first sector in
      // two rounds. The third round passes 64 bytes, so each needs another sector after the other
      // stream's first one, and neither chain is contiguous.
      writeAll(a, Bytes(one.begin() + at, one.begin() + at + 25));
      writeAll(b, Bytes(two.begin() + at, two.begin() + at + 25));
    }
    writeAll(c, three);
  }
  // The bytes are copied after the inner block has destroyed its handles, so the reopened document
  // sees finished streams.
  Bytes file = d->mem->bytes;
  auto again = openMem(file);
  ASSERT_EQ(again->rc, 0);
  Tree t = ourTree(again->root);
  EXPECT_TRUE(t["One"].data == one);
  EXPECT_TRUE(t["Two"].data == two);
  EXPECT_TRUE(t["Three"].data == three);
  // Read-only: writes fail and change nothing.
  Handle s;
  ASSERT_EQ(openStream(again->root, u"One", s), 0);
  // The starting value of 5 shows that a refused write still sets the count to 0. The write
  // counter below shows that nothing reached the underlying memory.
  uint32_t put = 5;
  EXPECT_EQ(s.h->Write(s, "x", 1, &put), -1);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(again->mem->writes, 0);
  expectSameTree(olefileTree(saveBytes(file, "three.cfb")), t, "olefile");
}

TEST(O2Stream, WritesInTheMiddleKeepTheSize) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"S", s), 0);
  Bytes data = pattern(6000, 7);
  writeAll(s, data);
  // The patch covers bytes 1000 to 1299 of 6000. The size must stay at 6000 and not shrink to
  // 1300, where the write ends, and the bytes on both sides of the patch must survive.
  ASSERT_EQ(s.h->Seek(s, 0, 1000), 0);
  Bytes patch = pattern(300, 8);
  writeAll(s, patch);
  std::copy(patch.begin(), patch.end(), data.begin() + 1000);
  uint32_t size = 0;
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SIZE, &size), 0);
  EXPECT_EQ(size, 6000u);
  ASSERT_EQ(s.h->Seek(s, 0, 0), 0);
  EXPECT_TRUE(readAll(s) == data);
}

}  // namespace
}  // namespace zqk::test
