// Storage handles: their GetInfo answers, the Open operation by kind, the
// named methods, enumerators, class ids, CopyTo, the stream kinds of IOOpen,
// IOCreate and IOSetInfo, handles that are no storage of ours, and children
// used after their document closed.
#include <filesystem>

#include "helpers.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

// A child spec with an 8-bit name (the storage's own Open operation) or a
// UTF-16 one (IOOpen, IOCreate).
O2ChildSpec childSpec(IOHandle* parent, const std::string& name, bool wide) {
  // Neither branch writes a terminator; the zeroed spec supplies it, so the name must be shorter
  // than the field.
  O2ChildSpec cs{};
  cs.parent = parent;
  if (wide) {
    // The name field is addressed as 16-bit units here, so "Made" takes 8 bytes instead of 4.
    for (size_t i = 0; i < name.size(); ++i) reinterpret_cast<char16_t*>(cs.name)[i] = static_cast<char16_t>(name[i]);
  } else {
    std::memcpy(cs.name, name.data(), name.size());
  }
  return cs;
}

TEST(O2Storage, GetInfoAnswers) {
  auto d = createMem();
  Handle sub, s;
  ASSERT_EQ(createStorage(d->root, u"Sub", sub), 0);
  // Root and child run through the same checks. For the yes/no ids the return code is the answer,
  // 0 for yes and -10 for no, which is why they are asked with a null buffer.
  for (IOHandle* h : {d->root, sub.h}) {
    const bool root = h == d->root;
    uint32_t kind = 0;
    EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &kind), 0);
    EXPECT_EQ(kind, 34u);
    EXPECT_EQ(h->GetInfo(h, IOINFO_ISSTORAGE, nullptr), 0);
    EXPECT_EQ(h->GetInfo(h, IOINFO_ISROOT, nullptr), root ? 0 : -10);
    EXPECT_EQ(h->GetInfo(h, IOINFO_ISCHILD, nullptr), root ? -10 : 0);
    EXPECT_EQ(h->GetInfo(h, IOINFO_SEEK64, nullptr), -10);
    EXPECT_EQ(h->GetInfo(h, 9, nullptr), -10);
    void* source = nullptr;
    EXPECT_EQ(h->GetInfo(h, IOINFO_SOURCE, &source), 0);
    // The root's source is the memory file beneath the document; a child directly under the root
    // answers with the root's handle.
    EXPECT_EQ(source, root ? static_cast<void*>(d->mem->handle()) : static_cast<void*>(d->root));
    // Other ids go to the document's file.
    uint32_t size = 0;
    EXPECT_EQ(h->GetInfo(h, IOINFO_SIZE, &size), 0);
    EXPECT_EQ(size, d->mem->bytes.size());
    // Read and the seeks do nothing.
    uint32_t got = 77;
    char buf[4];
    EXPECT_EQ(h->Read(h, buf, 4, &got), 0);
    // The 77 set above survives, so the return code 0 alone does not tell a caller that nothing
    // was read.
    EXPECT_EQ(got, 77u);
    EXPECT_EQ(h->Seek(h, 0, 5), 0);
  }
  char16_t name[IONAMEW_UNITS];
  EXPECT_EQ(sub.h->GetInfo(sub, IOINFO_FULLNAMEW, name), 0);
  EXPECT_EQ(std::u16string(name), u"Sub");
  EXPECT_EQ(d->root->GetInfo(d->root, IOINFO_FULLNAMEW, name), -7);  // the memory file's answer
}

TEST(O2Storage, NamesAreCutTo31UnitsOnCreateAndOnOpen) {
  auto d = createMem();
  std::u16string longName(40, u'n');
  // Cycling through the alphabet makes the cut visible: the 31st unit, i = 30, is 'E'.
  for (int i = 0; i < 40; ++i) longName[i] = static_cast<char16_t>(u'A' + i % 26);
  Handle s, again;
  ASSERT_EQ(createStream(d->root, longName, s), 0);
  O2Property* e = O2StreamFromHandle(s)->entry;
  EXPECT_EQ(std::u16string(e->entry.name), longName.substr(0, 31));
  // The length counts bytes and includes the terminator: (31 + 1) x 2 = 64.
  EXPECT_EQ(e->entry.nameLength, 64u);
  // These 33 units differ from the first name only past the cut, so they collide with the existing
  // entry and give -6.
  EXPECT_EQ(createStream(d->root, longName.substr(0, 31) + u"zz", again), -6);
  EXPECT_EQ(openStream(d->root, longName, again), 0);
  EXPECT_EQ(openStream(d->root, longName.substr(0, 31), again), 0);
  auto kids = children(d->root);
  // A single child shows that the refused create left no entry behind.
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(std::u16string(kids[0].name), longName.substr(0, 31));
}

TEST(O2Storage, OpenOperationByKind) {
  auto d = createMem();
  Handle s, sub;
  ASSERT_EQ(createStream(d->root, u"Strm", s), 0);
  writeAll(s, pattern(10, 1));
  ASSERT_EQ(createStorage(d->root, u"Stor", sub), 0);
  // With this operation the create kinds also open a child that exists, and "strm" and "STOR"
  // match without regard to case. A child of the other type is treated like a missing one: both
  // give -1.
  struct Row { uint32_t kind; const char* name; IOERR rc; uint32_t gotKind; } rows[] = {
      {IOSPEC_CHILDSTREAM, "Strm", 0, 33},   {IOSPEC_CREATESTREAM, "strm", 0, 33},
      {IOSPEC_CHILDSTORAGE, "Stor", 0, 34},  {IOSPEC_CREATESTORAGE, "STOR", 0, 34},
      {IOSPEC_CHILDSTREAM, "Missing", -1, 0}, {IOSPEC_CHILDSTORAGE, "Strm", -1, 0},
      {IOSPEC_CHILDSTREAM, "Stor", -1, 0},
  };
  for (const auto& r : rows) {
    O2ChildSpec cs = childSpec(d->root, r.name, false);
    Handle child;
    // Open is not passed the handle it is called on, so the parent has to travel in the spec.
    IOERR rc = d->root->Open(child.out(), r.kind, &cs, IOOPEN_READ);
    EXPECT_EQ(rc, r.rc) << r.kind << " " << r.name;
    if (rc == 0) {
      EXPECT_EQ(child.kind(), r.gotKind) << r.name;
    } else {
      // out() cleared the pointer before the call, and a failed open must not put anything there.
      EXPECT_EQ(child.h, nullptr);
    }
  }
  // Other kinds are IOOpen's: a memory block.
  uint8_t bytes[3] = {1, 2, 3};
  Handle other;
  // A null spec gives -4, while a kind that nobody handles gives -2. In the last call the out
  // pointer is null and bytes is far too short to be a child spec, so the null pointer has to be
  // refused before the spec is read.
  EXPECT_EQ(d->root->Open(other.out(), IOSPEC_CHILDSTREAM, nullptr, 1), -4);
  EXPECT_EQ(d->root->Open(other.out(), 100, bytes, 1), -2);
  EXPECT_EQ(d->root->Open(nullptr, IOSPEC_CHILDSTREAM, bytes, 1), -4);
}

TEST(O2Storage, NamedMethodsAndMissingChildren) {
  auto d = createMem();
  Handle s;
  // The named methods use different codes for a missing child: -1 for a stream, -4 for a storage.
  // The Open operation gives -1 for a missing stream and for a storage name it cannot match.
  EXPECT_EQ(openStream(d->root, u"None", s), -1);
  EXPECT_EQ(openStorage(d->root, u"None", s), -4);
  EXPECT_EQ(sm(d->root)->OpenStream(d->root, nullptr, nullptr, 0, 0, s.out()), -4);
  EXPECT_EQ(sm(d->root)->CreateStream(d->root, u"X", 0, 0, 0, nullptr), -4);
  ASSERT_EQ(createStream(d->root, u"X", s), 0);
  // Rename finds only entries of a type no file of ours holds.
  EXPECT_EQ(sm(d->root)->Rename(d->root, u"X", u"Y"), -4);
  // The refused rename must leave the old name in place.
  EXPECT_EQ(openStream(d->root, u"X", s), 0);
  for (auto slot : {sm(d->root)->Reserved0, sm(d->root)->Reserved1, sm(d->root)->Reserved5, sm(d->root)->Reserved12})
    EXPECT_EQ(slot(d->root), 0);
  O2StatRecord st;
  // The fill pattern shows which fields Stat writes: reserved turns to 0, while type still reads
  // 0x5A5A5A5A.
  std::memset(&st, 0x5A, sizeof st);
  EXPECT_EQ(sm(d->root)->Stat(d->root, &st, 0), 0);
  EXPECT_EQ(st.reserved, 0u);
  EXPECT_EQ(st.type, 0x5A5A5A5Au) << "other fields keep what the caller put there";
}

TEST(O2Storage, NextFillsTheRecordsItHas) {
  auto d = createMem();
  Handle s;
  // The loop reuses s, so afterwards it holds "B", and the 20 bytes below go into that stream.
  for (const char16_t* name : {u"C", u"A", u"B"}) ASSERT_EQ(createStream(d->root, name, s), 0);
  writeAll(s, pattern(20, 1));
  O2StorageEnum* e = nullptr;
  ASSERT_EQ(sm(d->root)->EnumElements(d->root, 0, nullptr, 0, &e), 0);
  O2StatRecord r[5];
  // Records past the fetched count must keep this pattern, which the checks of r[3] and r[4] rely
  // on.
  std::memset(r, 0x33, sizeof r);
  uint32_t fetched = 9;
  // Five are asked for and three exist, yet the result is 0: a caller must go by fetched, not by
  // the return code.
  EXPECT_EQ(e->methods->Next(e, 5, r, &fetched), 0);
  EXPECT_EQ(fetched, 3u);
  // In entry order: C, A, B.
  EXPECT_EQ(std::u16string(r[0].name), u"C");
  EXPECT_EQ(std::u16string(r[2].name), u"B");
  const uint64_t size = r[2].size;
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(r[1].type, O2TYPE_STREAM);
  EXPECT_NE(r[1].accessTime, 0u);
  EXPECT_EQ(r[3].type, 0x33333333u);
  EXPECT_EQ(r[4].type, 0x33333333u);
  // The end is no error either; it shows as 0 records with result 0.
  EXPECT_EQ(e->methods->Next(e, 5, r, &fetched), 0);
  EXPECT_EQ(fetched, 0u);
  // A null record array is answered with 1, whereas asking for zero records succeeds.
  EXPECT_EQ(e->methods->Next(e, 5, nullptr, &fetched), 1);
  EXPECT_EQ(e->methods->Next(e, 0, r, &fetched), 0);
  EXPECT_EQ(e->methods->Reserved0(e), 0);
  // Children made later are not in it.
  ASSERT_EQ(createStream(d->root, u"D", s), 0);
  EXPECT_EQ(e->methods->Next(e, 5, r, &fetched), 0);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->methods->Release(e), 0);
}

TEST(O2Storage, NamesOf32UnitsAreTerminatedWhenHandedOut) {
  // A name field of 32 units without a terminator, as another writer may
  // leave it.
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"x", s), 0);
  s.reset();
  uint8_t raw[kDirEntrySize];
  // Entry 1 is "x", the first child made; entry 0 is the root.
  ASSERT_EQ(O2DirectoryReadRaw(&d->doc()->directory, 1, raw), kO2Ok);
  // Fills the whole field, from 'a' round to 'f' at i = 31, leaving no room for a zero unit.
  for (int i = 0; i < 32; ++i) O2Store16(raw + 2 * i, 'a' + i % 26, kLittleEndianMark);
  // 64 is also the length of a 31-unit name with its terminator, so the length field alone does
  // not reveal that the terminator is absent.
  O2Store16(raw + kEntryNameLength, 64, kLittleEndianMark);
  ASSERT_EQ(O2DirectoryWriteRaw(&d->doc()->directory, 1, raw), kO2Ok);
  O2StorageEnum* e = nullptr;
  ASSERT_EQ(sm(d->root)->EnumElements(d->root, 0, nullptr, 0, &e), 0);
  O2StatRecord r;
  // Nonzero filler makes a missing terminator visible: the string would run on into 0x4141 units
  // and come out longer than 32.
  std::memset(&r, 0x41, sizeof r);
  uint32_t fetched = 0;
  EXPECT_EQ(e->methods->Next(e, 1, &r, &fetched), 0);
  EXPECT_EQ(fetched, 1u);
  // All 32 units are handed out, with the terminator placed after them instead of over the last
  // one.
  EXPECT_EQ(std::u16string(r.name).size(), 32u);
  e->methods->Release(e);
}

TEST(O2Storage, ClassIdsReachTheFileAtOnce) {
  const uint8_t one[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t two[16] = {0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x90, 0x80, 1, 1, 1, 1, 2, 2, 2, 2};
  auto d = createMem();
  Handle sub;
  ASSERT_EQ(createStorage(d->root, u"Sub", sub), 0);
  // Looks at the memory file's bytes directly, not through the document, so a value still waiting
  // in memory would not pass. For n = 1 the entry starts at 1024 + 128 = 1152.
  auto fileClassId = [&](uint32_t n) {
    // Entries 0-3 share directory sector 1, at byte (1 + 1) x 512.
    const uint8_t* at = d->mem->bytes.data() + 1024 + 128 * n + kEntryClassId;
    return std::vector<uint8_t>(at, at + 16);
  };
  ASSERT_EQ(IOSetInfo(d->root, IOSPEC_DOCUMENT, 1, const_cast<uint8_t*>(one)), 0);
  // The root is entry 0 and "Sub", the first child made, is entry 1, so the two class ids land in
  // different entries.
  EXPECT_EQ(fileClassId(0), std::vector<uint8_t>(one, one + 16));
  ASSERT_EQ(sm(sub)->SetClass(sub, two), 0);
  EXPECT_EQ(fileClassId(1), std::vector<uint8_t>(two, two + 16));
  uint8_t got[16];
  ASSERT_EQ(sub.h->GetInfo(sub, IOINFO_CLASSID, got), 0);
  EXPECT_EQ(std::memcmp(got, two, 16), 0);
  // Other ids and kinds do nothing.
  EXPECT_EQ(IOSetInfo(d->root, IOSPEC_CREATESTORAGE, 2, const_cast<uint8_t*>(two)), 0);
  EXPECT_EQ(IOSetInfo(nullptr, IOSPEC_DOCUMENT, 2, nullptr), 0);
  // Id 1 on a handle that is no storage is an error, -4, unlike the ignored combinations above it.
  EXPECT_EQ(IOSetInfo(d->mem->handle(), IOSPEC_DOCUMENT, 1, const_cast<uint8_t*>(two)), -4);
  // A read-only document cannot take it.
  Bytes file = d->mem->bytes;
  // Opened without a mode argument, the copy of the file is read-only, and both ways of setting
  // the class then give -1.
  auto ro = openMem(file);
  ASSERT_EQ(ro->rc, 0);
  EXPECT_EQ(IOSetInfo(ro->root, IOSPEC_DOCUMENT, 1, const_cast<uint8_t*>(two)), -1);
  EXPECT_EQ(sm(ro->root)->SetClass(ro->root, two), -1);
  // The refused class does not show: the entry keeps the file's class.
  ASSERT_EQ(ro->root->GetInfo(ro->root, IOINFO_CLASSID, got), 0);
  EXPECT_EQ(std::memcmp(got, one, 16), 0);
}

TEST(O2Storage, ClosingAWritableDocumentWritesPendingEntries) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"S", s), 0);
  // The entry is reached through the open stream, so this pointer is used before s is closed.
  O2Property* e = O2StreamFromHandle(s)->entry;
  const uint64_t time = 0x01D0C0FFEE000000ull;
  O2PropertySetModifyTime(e, time);  // pending: no write yet
  uint8_t raw[kDirEntrySize];
  // Byte 1024 + 128 is the start of entry 1, the stream "S".
  std::memcpy(raw, d->mem->bytes.data() + 1024 + 128, sizeof raw);
  // The upper half of the 64-bit time lies at offset 4. It is still 0, so the setter has changed
  // the entry in memory but not the file.
  EXPECT_EQ(O2Load32(raw + kEntryModifyTime + 4, kLittleEndianMark), 0u);
  s.reset();
  // Closing the root is what writes the pending entry; the check below expects 0x01D0C0FF in the
  // upper half.
  d->root->Close(d->root);
  d->root = nullptr;
  // The memory file outlives the document, so its bytes can still be read after the close.
  std::memcpy(raw, d->mem->bytes.data() + 1024 + 128, sizeof raw);
  EXPECT_EQ(O2Load32(raw + kEntryModifyTime + 4, kLittleEndianMark), static_cast<uint32_t>(time >> 32));
}

// A source document: streams around the cutoff and a nested storage.
std::unique_ptr<MemDoc> sourceDocument() {
  // Small and Leaf stay below the 4,096-byte cutoff, Exact sits right on it and so is stored as a
  // regular stream, Big lies above it, and Empty has no data. The checks are EXPECT because this
  // function returns a value.
  auto d = createMem();
  Handle s, sub, inner;
  EXPECT_EQ(createStream(d->root, u"Small", s), 0);
  writeAll(s, pattern(100, 1));
  EXPECT_EQ(createStream(d->root, u"Big", s), 0);
  writeAll(s, pattern(9000, 2));
  EXPECT_EQ(createStream(d->root, u"Empty", s), 0);
  EXPECT_EQ(createStorage(d->root, u"Sub", sub), 0);
  EXPECT_EQ(createStream(sub, u"Exact", s), 0);
  writeAll(s, pattern(4096, 3));
  EXPECT_EQ(createStorage(sub, u"Inner", inner), 0);
  EXPECT_EQ(createStream(inner, u"Leaf", s), 0);
  writeAll(s, pattern(1, 4));
  return d;
}

TEST(O2Storage, CopyToCopiesTheTree) {
  auto src = sourceDocument();
  auto dst = createMem();
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, dst->root), 0);
  // Taken from the source once and used for both comparisons, so the second one shows that the
  // failed repeat changed nothing in the destination.
  Tree want = ourTree(src->root);
  expectSameTree(ourTree(dst->root), want, "copy");
  // Copying again: every name is taken, nothing is overwritten.
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, dst->root), -1);
  expectSameTree(ourTree(dst->root), want, "copy again");
  // Into itself or into a storage below it: refused.
  Handle sub, inner;
  ASSERT_EQ(openStorage(src->root, u"Sub", sub), 0);
  ASSERT_EQ(openStorage(sub, u"Inner", inner), 0);
  // A copy into its own subtree would keep finding the elements it had just made. Such a call is
  // turned down with -4, whereas -1 above means that the copy ran into taken names.
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, src->root), -4);
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, inner), -4);
  EXPECT_EQ(sm(sub)->CopyTo(sub, 0, nullptr, nullptr, sub), -4);
  // A sibling storage of the same document is a fine destination.
  Handle other;
  ASSERT_EQ(createStorage(src->root, u"Other", other), 0);
  // Neither storage contains the other, so sharing a document is no obstacle.
  EXPECT_EQ(sm(sub)->CopyTo(sub, 0, nullptr, nullptr, other), 0);
  Tree copied = ourTree(other);
  // Exact, Inner and Inner/Leaf: the copy takes what is inside Sub, not Sub itself.
  EXPECT_EQ(copied.size(), 3u);
  EXPECT_TRUE(copied["Inner/Leaf"].data == pattern(1, 4));
  // A destination that is no storage of ours.
  Handle s;
  ASSERT_EQ(openStream(src->root, u"Small", s), 0);
  // A stream handle and a null destination get the same -4 as a copy into itself.
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, s), -4);
  EXPECT_EQ(sm(src->root)->CopyTo(src->root, 0, nullptr, nullptr, nullptr), -4);
}

TEST(O2Storage, CopyToStopsOnACyclicTree) {
  // Sub's child tree holds Sub itself: a storage that contains itself.
  auto d = createMem();
  Handle sub, s;
  ASSERT_EQ(createStorage(d->root, u"Sub", sub), 0);
  ASSERT_EQ(createStream(sub, u"S", s), 0);
  writeAll(s, pattern(10, 1));
  s.reset();
  // Entries are numbered in the order they were made: the root is 0, Sub is 1 and "S" is 2.
  O2Property* subEntry = O2StorageFromHandle(sub)->entry;
  uint8_t raw[kDirEntrySize];
  ASSERT_EQ(O2DirectoryReadRaw(&d->doc()->directory, 2, raw), kO2Ok);  // "S", Sub's only child
  // Makes Sub the right sibling of "S". Sub's child tree then holds "S" and Sub, and a walk
  // downwards would go Sub/Sub/Sub without end.
  O2Store32(raw + kEntryRight, subEntry->index, kLittleEndianMark);
  ASSERT_EQ(O2DirectoryWriteRaw(&d->doc()->directory, 2, raw), kO2Ok);
  sub.reset();
  // A fresh open of the bytes reads the changed links from the file instead of relying on entries
  // the first document has in memory.
  auto cyclic = openMem(d->mem->bytes);
  ASSERT_EQ(cyclic->rc, 0);
  auto dst = createMem();
  // The copy reports -1 but keeps what it made before it stopped, as the checks below show.
  EXPECT_EQ(sm(cyclic->root)->CopyTo(cyclic->root, 0, nullptr, nullptr, dst->root), -1);
  Tree t = ourTree(dst->root);
  EXPECT_EQ(t.count("Sub/S"), 1u);
  EXPECT_EQ(t.count("Sub/Sub"), 1u);
  // Besides Sub, Sub/S and Sub/Sub at most one more element may appear, which bounds how far the
  // copy followed the loop.
  EXPECT_LE(t.size(), 4u);
}

TEST(O2Storage, ChildrenOfAClosedDocumentAnswerMinusOne) {
  auto d = createMem();
  Handle sub, s;
  ASSERT_EQ(createStorage(d->root, u"Sub", sub), 0);
  ASSERT_EQ(createStream(sub, u"S", s), 0);
  O2StorageEnum* e = nullptr;
  ASSERT_EQ(sm(sub)->EnumElements(sub, 0, nullptr, 0, &e), 0);
  // sub, s and the enumerator are still open here. They outlive the document and must remain
  // callable and closable.
  d->root->Close(d->root);
  d->root = nullptr;
  uint32_t kind = 0, fetched = 0;
  O2StatRecord r;
  // Even the kind, which needs no data from the file, is refused once the document is closed.
  EXPECT_EQ(sub.h->GetInfo(sub, IOINFO_KIND, &kind), -1);
  EXPECT_EQ(openStream(sub, u"S", s), -1);
  Handle again;
  EXPECT_EQ(createStream(sub, u"T", again), -1);
  EXPECT_EQ(e->methods->Next(e, 1, &r, &fetched), -1);
  // Release still succeeds, because the enumerator has to be freed whatever became of its
  // document.
  EXPECT_EQ(e->methods->Release(e), 0);
  // Passing s makes out() close the old stream first, so this line also runs a Close after the
  // document has gone.
  ASSERT_EQ(createStream(sub, u"S", s), -1);
}

TEST(O2Storage, StreamsOfAClosedDocumentAnswerMinusOne) {
  auto d = createMem();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"S", s), 0);
  writeAll(s, pattern(10, 1));
  // The stream is left open across this close; s closes it at the end of the test.
  d->root->Close(d->root);
  d->root = nullptr;
  uint32_t got = 0, pos = 0;
  char buf[4];
  EXPECT_EQ(s.h->Read(s, buf, 4, &got), -1);
  EXPECT_EQ(s.h->Write(s, buf, 4, &got), -1);
  EXPECT_EQ(s.h->Seek(s, 0, 0), -1);
  EXPECT_EQ(s.h->Tell(s, &pos), -1);
  EXPECT_EQ(s.h->GetInfo(s, IOINFO_SIZE, &pos), -1);
  // The stream's own method table returns the underlying code, where the IOHandle calls above turn
  // the same state into -1.
  EXPECT_EQ(tm(s)->Read(s, buf, 4, &got), static_cast<int32_t>(kO2InvalidState));
}

TEST(O2Storage, StreamKindsOfOpenCreateAndTheirParents) {
  auto d = createMem();
  // IOCreate kinds 33 and 34 make children by UTF-16 name.
  O2ChildSpec strm = childSpec(d->root, "Made", true), stor = childSpec(d->root, "Folder", true);
  Handle a, b;
  // The parent handle comes from the spec, since IOCreate is a free function and is given no
  // storage.
  ASSERT_EQ(IOCreate(a.out(), IOSPEC_CREATESTREAM, &strm, IOOPEN_READ | IOOPEN_WRITE), 0);
  EXPECT_EQ(a.kind(), 33u);
  writeAll(a, pattern(5, 1));
  ASSERT_EQ(IOCreate(b.out(), IOSPEC_CREATESTORAGE, &stor, IOOPEN_READ | IOOPEN_WRITE), 0);
  EXPECT_EQ(b.kind(), 34u);
  // out() closes the first handle before the call, but the child remains in the document, so its
  // name is still taken: -6.
  EXPECT_EQ(IOCreate(a.out(), IOSPEC_CREATESTREAM, &strm, 3), -6);
  // IOOpen kinds 11, 12, 33 and 34 open them.
  struct Row { uint32_t kind; O2ChildSpec* spec; IOERR rc; } rows[] = {
      {IOSPEC_CHILDSTREAM, &strm, 0}, {IOSPEC_CREATESTREAM, &strm, 0}, {IOSPEC_CHILDSTORAGE, &stor, 0},
      {IOSPEC_CREATESTORAGE, &stor, 0}, {IOSPEC_CHILDSTREAM, &stor, -1}, {IOSPEC_CHILDSTORAGE, &strm, -4}};
  // A child of the wrong type gets different codes here: a storage opened as a stream gives -1, a
  // stream opened as a storage gives -4.
  for (const auto& r : rows) {
    Handle h;
    EXPECT_EQ(IOOpen(h.out(), r.kind, r.spec, IOOPEN_READ), r.rc) << r.kind;
    // With IOOPEN_NOSNIFF nothing opens and the out pointer stays.
    IOHandle* sentinel = reinterpret_cast<IOHandle*>(0x77);
    // A plain pointer and not a Handle, which would try to close the made-up address at the end of
    // its scope.
    IOHandle* out = sentinel;
    // The result is 0 although nothing was opened, so a caller using this flag cannot take 0 to
    // mean that it has a handle.
    EXPECT_EQ(IOOpen(&out, r.kind, r.spec, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
    EXPECT_EQ(out, sentinel);
  }
  // A parent that is no storage of ours is refused before anything of it is
  // used: a stream of ours, a memory file, a closed-over null.
  O2ChildSpec bad = childSpec(a.h, "x", true), foreign = childSpec(d->mem->handle(), "x", true),
              none = childSpec(nullptr, "x", true);
  for (O2ChildSpec* cs : {&bad, &foreign, &none}) {
    Handle h;
    // A refused parent gives -1 from IOOpen but -4 from IOCreate.
    EXPECT_EQ(IOOpen(h.out(), IOSPEC_CHILDSTREAM, cs, IOOPEN_READ), -1);
    EXPECT_EQ(IOOpen(h.out(), IOSPEC_CREATESTORAGE, cs, IOOPEN_READ), -1);
    EXPECT_EQ(IOCreate(h.out(), IOSPEC_CREATESTREAM, cs, 3), -4);
    // Calling through a valid root does not help: the parent that counts is the one in the spec.
    EXPECT_EQ(d->root->Open(h.out(), IOSPEC_CHILDSTREAM, cs, IOOPEN_READ), -1);
  }
  EXPECT_EQ(IOOpen(a.out(), IOSPEC_CHILDSTREAM, nullptr, 1), -4);
}

TEST(O2Storage, DocumentKindsOfOpenAndCreate) {
  std::string dir = makeTempDir("kinds");
  // Temporary files made under TMPDIR now land in dir, where the count at the end of the test
  // looks for them.
  ScopedEnv env("TMPDIR", dir);
  std::string path = dir + "/made.cfb";
  O2DocumentSpec spec{};
  // Copies the ASCII path unit by unit; the zeroed spec terminates it.
  for (size_t i = 0; i < path.size(); ++i) spec.path[i] = static_cast<char16_t>(path[i]);
  {
    Handle root, s;
    ASSERT_EQ(IOCreate(root.out(), IOSPEC_DOCUMENT, &spec, IOOPEN_READ | IOOPEN_WRITE), 0);
    EXPECT_EQ(root.kind(), 34u);
    ASSERT_EQ(createStream(root, u"S", s), 0);
    writeAll(s, pattern(10, 1));
  }
  // The block above has closed the document by now, so olefile reads the finished file.
  EXPECT_EQ(olefileTree(path).size(), 1u);
  {
    Handle root;
    IOHandle* sentinel = reinterpret_cast<IOHandle*>(0x99);
    IOHandle* out = sentinel;
    EXPECT_EQ(IOOpen(&out, IOSPEC_DOCUMENT, &spec, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
    EXPECT_EQ(out, sentinel);
    // The same spec without IOOPEN_NOSNIFF opens the document for real, and the child made above
    // is found again.
    ASSERT_EQ(IOOpen(root.out(), IOSPEC_DOCUMENT, &spec, IOOPEN_READ), 0);
    EXPECT_EQ(children(root).size(), 1u);
  }
  // A file that is no compound file: the open fails and leaves *out, and
  // the file it opened is closed again.
  std::string junk = dir + "/junk.bin";
  writeFile(junk, std::string(2000, 'j'));
  O2DocumentSpec junkSpec{};
  for (size_t i = 0; i < junk.size(); ++i) junkSpec.path[i] = static_cast<char16_t>(junk[i]);
  IOHandle* sentinel = reinterpret_cast<IOHandle*>(0x99);
  IOHandle* out = sentinel;
  // Unlike the IOOPEN_NOSNIFF case, which also leaves the pointer alone, this returns an error,
  // -4.
  EXPECT_EQ(IOOpen(&out, IOSPEC_DOCUMENT, &junkSpec, IOOPEN_READ | IOOPEN_WRITE), -4);
  EXPECT_EQ(out, sentinel);
  // IOCreate kind 35 with delete on close: a temporary that goes away.
  O2DocumentSpec tempSpec{};
  {
    Handle root;
    // The inner block matters: root is closed at its end, and the file has to be gone before the
    // directory is counted.
    ASSERT_EQ(IOCreate(root.out(), IOSPEC_DOCUMENT, &tempSpec, IOOPEN_DELETEONCLOSE), 0);
  }
  size_t left = 0;
  // Adds 1 for a name that begins with "OLE"; rfind with position 0 tests just the prefix.
  // made.cfb and junk.bin remain in dir and do not count.
  for (const auto& e : std::filesystem::directory_iterator(dir)) left += e.path().filename().string().rfind("OLE", 0) == 0;
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace zqk::test
