// Kind 36, the data of an embedded object, over wrapped COM storages and
// compound-file storages: the package header walk with its limits, the
// "CONTENTS" classes, refusals, and the signature test on the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/support.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test::com {
namespace {

// The class id decides which stream is opened: kPackage goes with "\x01Ole10Native" and a header
// to walk, kContentsA and kContentsB with "CONTENTS", whose bytes are the object's data as they
// stand.
constexpr GUID kPackage = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kContentsA = {0xB801CA65, 0xA1FC, 0x11D0, {0x85, 0xAD, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kContentsB = {0x62B1F4A0, 0xA0C5, 0x4122, {0x8E, 0xCE, 0x57, 0xDF, 0x88, 0xC9, 0x7C, 0x33}};
constexpr GUID kOther = {0x00020810, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Little-endian fields of a native-data header, in order.
struct Writer {
  Bytes b;
  Writer& u16(uint16_t v) { return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  Writer& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Writer& str(const std::string& s) { return raw(Bytes(s.begin(), s.end())); }
  Writer& raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
};

// Byte i is i * 13 + 5 modulo 256: 5, 18, 31 and so on. As 13 is odd, the values repeat only after
// 256 bytes, so data taken from a slightly wrong offset does not compare equal.
Bytes payloadBytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  return b;
}

// A package header of type 2: label, path, 2 bytes, marker, temporary path,
// data size, data, and trailing bytes as the Packager appends them.
Bytes package(const Bytes& data, const std::string& label = "a", const std::string& path = "b") {
  Writer w;
  // With the defaults the label is at 6, the path at 8, the marker at 12, the length 4 at 14,
  // "tmp" and its zero byte at 18, the data size at 22 and the data at 26. The length counts the
  // zero byte.
  w.u32(0).u16(2).str(label).raw({0}).str(path).raw({0}).u16(0).u16(3).u32(4).str("tmp").raw({0});
  // The eight zero bytes after the data make the stream longer than the payload, so a reader that
  // runs to the end of the stream instead of using the stated size fails the comparison.
  w.u32(static_cast<uint32_t>(data.size())).raw(data).u32(0).u32(0);
  return w.b;
}

// Kind 36 over a wrapped COM storage; the data read whole, or the result.
struct ComResult {
  IOERR rc;
  Bytes data;
  uint32_t kind = 0;
  bool balanced = false;
  bool storageKept = false;
};

ComResult openOverCom(MemIStorage& st, uint32_t flags = IOOPEN_READ) {
  ComResult r{};
  IOHandle* wrapper = wrapStorage(st);
  IOHandle* io = wrapper;
  // IOOpen takes the storage through io and on success puts the new handle there, so wrapper keeps
  // the original for the comparison and for its own Close.
  r.rc = IOOpen(&io, IOSPEC_OLENATIVE, nullptr, flags);
  if (r.rc == 0) {
    r.kind = kindOf(io);
    if (r.kind != 34) r.data = readAll(io);
    EXPECT_EQ(io->Close(io), 0);
  } else {
    r.storageKept = io == wrapper;
  }
  // The wrapper stays the caller's on both paths and is closed after the handle opened over it.
  // balanced() is asked last, once both are gone.
  wrapper->Close(wrapper);
  r.balanced = st.balanced();
  return r;
}

TEST(OleNative, PackageHeaderWalk) {
  const Bytes five = {'h', 'e', 'l', 'l', 'o'};
  const Bytes big = payloadBytes(3000);
  // The example layout: type 2, a one-character label at 6 and path at 8,
  // 2 bytes, marker 3, L 0, data size 5: the data is at 22 to 26.
  Bytes example = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).u32(0).u32(5).raw(five).b;
  // A type other than 2 has no label, no path and no two bytes after them: the marker is at 6, the
  // length 2 at 8, "x" and its zero byte at 12, the data size at 14, the data at 18.
  Bytes otherType = Writer().u32(0).u16(5).u16(3).u32(2).str("x").raw({0}).u32(5).raw(five).b;
  Bytes noLabelEnd = Writer().u32(0).u16(2).raw(Bytes(1100, 'L')).b;
  Bytes noPathEnd = Writer().u32(0).u16(2).str("lab").raw({0}).raw(Bytes(1100, 'P')).b;
  // Well formed, but the temporary path runs from 18 to 1117 and puts the data size at 1118,
  // beyond the 1,024 bytes a header may use.
  Bytes longTemp = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).u32(1100).raw(Bytes(1100, 't')).u32(5).raw(five).b;
  // The temporary path starts at 18, and 18 + 0xFFFFFFF8 is 10 in 32 bits, inside the header
  // again. A walk that adds in 32 bits would carry on from there instead of refusing.
  Bytes wrapL = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).u32(0xFFFFFFF8u).u32(5).raw(five).b;
  Bytes marker4 = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(4).u32(0).u32(5).raw(five).b;
  Bytes size0 = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).u32(0).u32(0).raw(five).b;
  Bytes sizeBeyond = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).u32(0).u32(6).raw(five).b;
  Bytes cutInMarker = Writer().u32(0).u16(2).str("a").raw({0}).str("b").raw({0}).u16(0).u16(3).b;
  // The data would start at 16, and 16 + 0xFFFFFFFF is 15 in 32 bits, which a wrapped end check
  // would accept in this stream of 21 bytes.
  Bytes hugeBeyond = Writer().u32(0).u16(7).u16(3).u32(0).u32(0xFFFFFFFFu).raw(five).b;
  struct Case {
    const char* what;
    // Null where the bytes are built further down: the loop then takes bigPackage for an expected
    // success and six for an expected failure.
    const Bytes* native;
    IOERR rc;
    Bytes data;
  } cases[] = {
      {"the example", &example, 0, five},
      {"another type: the marker at 6", &otherType, 0, five},
      {"a payload beyond the first 1,024 bytes", nullptr, 0, big},
      {"six bytes", nullptr, -1, {}},
      {"a label without its zero byte", &noLabelEnd, -1, {}},
      {"a path without its zero byte", &noPathEnd, -1, {}},
      {"a header that ends after 1,024 bytes", &longTemp, -1, {}},
      {"a length that wraps 32 bits", &wrapL, -1, {}},
      {"marker 4", &marker4, -1, {}},
      {"data size 0", &size0, -1, {}},
      {"data size beyond the stream", &sizeBeyond, -1, {}},
      {"data size 4 GiB - 1", &hugeBeyond, -1, {}},
      {"cut inside the length", &cutInMarker, -1, {}},
  };
  // The longer names move the data to 51, so it ends at 3051 and most of it lies outside the 1,024
  // bytes searched for the header.
  const Bytes bigPackage = package(big, "payload.bin", "C:\\x\\payload.bin");
  const Bytes six = {1, 2, 3, 4, 2, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemIStorage st;
    st.clsid = kPackage;
    const Bytes* native = c.native ? c.native : c.rc == 0 ? &bigPackage : &six;
    st.addStream(u"\x01Ole10Native", *native);
    ComResult r = openOverCom(st);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(r.kind, c.rc == 0 ? 8u : 0u);  // the range over the native data answers
    EXPECT_EQ(r.storageKept, c.rc != 0);
    EXPECT_TRUE(r.balanced);
    EXPECT_EQ(st.opens.size(), 1u);
    EXPECT_EQ(st.opens[0].mode, STGM_READ | STGM_SHARE_EXCLUSIVE);
  }
}

TEST(OleNative, ClassesAndRefusals) {
  const Bytes contents = payloadBytes(77);
  for (const GUID& id : {kContentsA, kContentsB}) {
    MemIStorage st;
    st.clsid = id;
    st.addStream(u"CONTENTS", contents);
    ComResult r = openOverCom(st, IOOPEN_READ | IOOPEN_WRITE);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.data, contents);
    EXPECT_EQ(r.kind, 10u);  // the wrapped CONTENTS stream answers
    EXPECT_TRUE(r.balanced);
    ASSERT_EQ(st.opens.size(), 1u);
    EXPECT_EQ(st.opens[0].mode, STGM_READ | STGM_SHARE_EXCLUSIVE);  // read-only whatever was asked
  }
  struct Case {
    const char* what;
    GUID id;
    bool withStream;
    bool statFails;
    bool readFails;
    IOERR rc;
  } cases[] = {
      {"another class", kOther, true, false, false, -1},
      {"no CONTENTS stream", kContentsA, false, false, false, -1},
      {"no native-data stream", kPackage, false, false, false, -1},
      {"no class id", kPackage, true, true, false, -4},
      {"the header read fails", kPackage, true, false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemIStorage st;
    st.clsid = c.id;
    // The stream name follows the class id, so kOther gets a "CONTENTS" stream and its case fails
    // for the class alone.
    if (c.withStream) st.addStream(c.id.Data1 == kPackage.Data1 ? u"\x01Ole10Native" : u"CONTENTS", package(contents));
    // A class id that cannot be read gives -4, as does a handle that is no storage; a storage with
    // a readable class but no usable object gives -1.
    if (c.statFails) st.stat.at(0, {E_FAIL});
    if (c.readFails) st.openedReads[1] = {E_FAIL, 0};
    ComResult r = openOverCom(st);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_TRUE(r.storageKept);
    EXPECT_TRUE(r.balanced);
  }
  // Handles that are no storage.
  uint8_t block[8] = {};
  IOMemSpec ms{sizeof ms, block, 8, nullptr, 8};
  IOHandle* mem = nullptr;
  ASSERT_EQ(IOOpen(&mem, IOSPEC_MEMORY, &ms, IOOPEN_READ), 0);
  IOHandle* io = mem;
  EXPECT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), -4);
  EXPECT_EQ(io, mem);
  MemIStream s;
  IOHandle* hs = wrapStream(s);
  io = hs;
  EXPECT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), -4);
  EXPECT_EQ(io, hs);
  io = nullptr;
  EXPECT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), -4);
  hs->Close(hs);
  mem->Close(mem);
  EXPECT_EQ(s.refs, 1);
}

// The same classes on storages of a compound file, whose Open operation
// takes the 8-bit names.
TEST(OleNative, CompoundFileStorages) {
  std::string path = makeTempDir("o2") + "/objects.ole";
  std::u16string wide(path.begin(), path.end());
  IOHandle* root = nullptr;
  ASSERT_EQ(O2StgCreateStorageEx(wide.c_str(), 2, 0, 0, nullptr, nullptr, nullptr, &root), 0);
  auto* m = reinterpret_cast<O2StorageHandle*>(root)->methods;
  const Bytes contents = payloadBytes(5000);
  // Compound files usually keep streams under 4,096 bytes in mini sectors: the 5,000 bytes lie
  // above that limit, the package of 26 + 2,000 + 8 = 2,034 bytes below it.
  const Bytes data = payloadBytes(2000);
  struct Object {
    const char16_t* name;
    GUID id;
    const char16_t* stream;
    Bytes bytes;
    IOERR rc;
    Bytes want;
    uint32_t kind;
  } objects[] = {
      {u"contents", kContentsB, u"CONTENTS", contents, 0, contents, 33},
      {u"package", kPackage, u"\x01Ole10Native", package(data), 0, data, 8},
      {u"other", kOther, u"CONTENTS", contents, -1, {}, 0},
      {u"damaged", kPackage, u"\x01Ole10Native", Bytes(1100, 0x41), -1, {}, 0},
  };
  // The 0x41 bytes of "damaged" give type 0x4141, which is not 2, so the marker is expected at 6,
  // where 0x4141 stands instead of 3.
  for (const Object& o : objects) {
    SCOPED_TRACE(std::string(o.name, o.name + std::char_traits<char16_t>::length(o.name)));
    IOHandle* st = nullptr;
    ASSERT_EQ(m->CreateStorage(root, o.name, 2, 0, 0, &st), 0);
    auto* sm = reinterpret_cast<O2StorageHandle*>(st)->methods;
    ASSERT_EQ(sm->SetClass(st, reinterpret_cast<const uint8_t*>(&o.id)), 0);
    IOHandle* s = nullptr;
    ASSERT_EQ(sm->CreateStream(st, o.stream, 2, 0, 0, &s), 0);
    uint32_t put = 0;
    ASSERT_EQ(s->Write(s, o.bytes.data(), static_cast<uint32_t>(o.bytes.size()), &put), 0);
    s->Close(s);
    IOHandle* io = st;
    EXPECT_EQ(st->Open(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), o.rc);
    if (o.rc == 0) {
      EXPECT_EQ(kindOf(io), o.kind);
      EXPECT_EQ(readAll(io), o.want);
      EXPECT_EQ(io->Close(io), 0);
    } else {
      EXPECT_EQ(io, st);
    }
    st->Close(st);
  }
  root->Close(root);
}

}  // namespace
}  // namespace zqk::test::com
