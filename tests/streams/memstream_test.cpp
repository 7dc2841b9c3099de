// Memory streams (kind 22): reads, growth onto an owned block, seeks, GetInfo
// and the 4 GiB bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/memstream.h"
#include "zqkut/iostreams.h"

namespace {

using zqk::io::IOMemStream;

// IOOpen compares the first field with the size of the record, so it has to be sizeof(IOMemSpec).
// Passing a block as owned hands it to the stream, while null leaves data with the caller. EXPECT
// is used because ASSERT needs a void function, so a failed open returns null here.
IOHandle* openMem(void* data, uint32_t size, uint32_t capacity, void* owned = nullptr) {
  IOMemSpec spec{sizeof(IOMemSpec), data, size, owned, capacity};
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_MEMORY, &spec, 0), 0);
  return h;
}

// Valid only for handles opened as IOSPEC_MEMORY. The stream object stays put when its data block
// grows, so the pointer may be kept across writes.
IOMemStream* mem(IOHandle* h) { return reinterpret_cast<IOMemStream*>(h); }

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

TEST(MemStream, ReadStopsAtTheEndWithoutEof) {
  auto buf = counting(100);
  IOHandle* h = openMem(buf.data(), 100, 100);
  uint8_t out[150];
  uint32_t got = 0;
  EXPECT_EQ(h->Read(h, out, 150, &got), 0);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(std::memcmp(out, buf.data(), 100), 0);
  // Preset to a value the read must overwrite. At the end the result is 0 rather than IOERR_EOF,
  // so a reading loop has to stop on a count of 0.
  got = 9;
  EXPECT_EQ(h->Read(h, out, 150, &got), 0);
  EXPECT_EQ(got, 0u);
  h->Close(h);
}

TEST(MemStream, WritePastTheCallersCapacityMovesToAnOwnedBlock) {
  auto buf = counting(100);
  const auto before = buf;
  IOHandle* h = openMem(buf.data(), 100, 100);
  // 95 + 10 = 105 passes the capacity of 100 by five bytes, which forces the move.
  ASSERT_EQ(h->Seek(h, 0, 95), 0);
  const uint8_t ten[10] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, ten, 10, &put), 0);
  EXPECT_EQ(put, 10u);
  EXPECT_EQ(buf, before);  // the caller's memory is left as it was
  IOMemStream* m = mem(h);
  ASSERT_NE(m->owned, nullptr);
  EXPECT_EQ(m->base, m->owned);
  // The first owned block has 1,024 bytes, although 105 x 3 / 2 would give only 157.
  EXPECT_EQ(m->capacity, 1024u);
  EXPECT_EQ(m->size, 105u);
  EXPECT_EQ(std::memcmp(m->base, buf.data(), 95), 0);
  EXPECT_EQ(std::memcmp(m->base + 95, ten, 10), 0);
  h->Close(h);  // frees the owned block, never the caller's
}

TEST(MemStream, GrowthRuleFromNothing) {
  IOHandle* h = openMem(nullptr, 0, 0);
  IOMemStream* m = mem(h);
  std::vector<uint8_t> data(2000, 0x5A);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, data.data(), 10, &put), 0);
  EXPECT_EQ(m->capacity, 1024u);
  ASSERT_EQ(h->Write(h, data.data(), 1014, &put), 0);  // exactly fills the block
  EXPECT_EQ(m->capacity, 1024u);
  ASSERT_EQ(h->Write(h, data.data(), 6, &put), 0);  // needs 1,030 bytes
  // An owned block that is too small grows to one and a half times the need: 1,030 x 3 / 2 =
  // 1,545.
  EXPECT_EQ(m->capacity, 1545u);
  EXPECT_EQ(m->size, 1030u);
  uint32_t p = 0;
  EXPECT_EQ(h->Tell(h, &p), 0);
  EXPECT_EQ(p, 1030u);
  h->Close(h);
}

TEST(MemStream, HandedOverBlockGrowsByHalf) {
  auto* block = static_cast<uint8_t*>(std::malloc(16));
  std::memcpy(block, "0123456789abcdef", 16);
  // The block is passed both as data and as owned, so the stream takes it over and the test must
  // not free it. Since a block is already owned, the 1,024-byte start does not apply.
  IOHandle* h = openMem(block, 16, 16, block);
  ASSERT_EQ(h->Seek(h, 2, 0), 0);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, "XY", 2, &put), 0);
  IOMemStream* m = mem(h);
  EXPECT_EQ(m->capacity, 27u);  // 18 x 3 / 2
  EXPECT_EQ(std::memcmp(m->base, "0123456789abcdefXY", 18), 0);
  h->Close(h);
}

TEST(MemStream, SeekTable) {
  struct Case {
    uint16_t origin;
    int32_t offset;
    uint32_t from;
    IOERR result;
    uint32_t after;
  };
  // Position 100, just behind the last byte, is legal and 101 is not. A refused seek keeps the old
  // position, and the unknown origin 3 succeeds without moving.
  const Case cases[] = {
      {2, 0, 17, 0, 100},           {2, 1, 17, IOERR_FAIL, 17},   {0, 101, 17, IOERR_FAIL, 17},
      {2, -100, 17, 0, 0},          {2, -101, 17, IOERR_FAIL, 17}, {1, -1, 0, IOERR_FAIL, 0},
      {1, 5, 17, 0, 22},            {0, 100, 3, 0, 100},          {3, 50, 17, 0, 17},
      {0, INT32_MIN, 17, IOERR_FAIL, 17},
  };
  auto buf = counting(100);
  for (const Case& c : cases) {
    // A fresh stream for each row keeps a position from leaking into the next one.
    IOHandle* h = openMem(buf.data(), 100, 100);
    ASSERT_EQ(h->Seek(h, 0, static_cast<int32_t>(c.from)), 0);
    EXPECT_EQ(h->Seek(h, c.origin, c.offset), c.result) << c.origin << " " << c.offset;
    uint32_t p = 0;
    EXPECT_EQ(h->Tell(h, &p), 0);
    EXPECT_EQ(p, c.after) << c.origin << " " << c.offset;
    h->Close(h);
  }
}

TEST(MemStream, GetInfoAndOpen) {
  auto buf = counting(10);
  IOHandle* h = openMem(buf.data(), 10, 10);
  uint32_t v = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 22u);
  for (uint32_t id : {4u, 8u, 9u, 24u}) EXPECT_EQ(h->GetInfo(h, id, &v), IOERR_UNSUPPORTED) << id;
  for (uint32_t id : {1u, 2u, 11u, 14u, 23u}) EXPECT_EQ(h->GetInfo(h, id, &v), IOERR_FAIL) << id;
  EXPECT_EQ(h->Seek64(h, 0, 0), IOERR_UNSUPPORTED);
  // Its Open operation opens any kind, as IOOpen does.
  IOMemSpec spec{sizeof(IOMemSpec), buf.data(), 10, nullptr, 10};
  IOHandle* h2 = nullptr;
  ASSERT_EQ(h->Open(&h2, IOSPEC_MEMORY, &spec, 0), 0);
  h2->Close(h2);
  h->Close(h);
}

TEST(MemStream, BadRecordSizeLeavesOutAlone) {
  uint8_t b[4];
  IOMemSpec spec{39, b, 4, nullptr, 4};
  // A marker that is never dereferenced; it shows that a refused open does not write to the
  // handle.
  IOHandle* h = reinterpret_cast<IOHandle*>(0x1);
  EXPECT_EQ(IOOpen(&h, IOSPEC_MEMORY, &spec, 0), IOERR_BADARG);
  EXPECT_EQ(IOOpen(&h, IOSPEC_MEMORY, nullptr, 0), IOERR_BADARG);
  EXPECT_EQ(h, reinterpret_cast<IOHandle*>(0x1));
}

TEST(MemStream, GrowthPastFourGiBIsRefusedNotWrapped) {
  // A stream that claims nearly 4 GiB of contents: the cursor moves to its
  // end without touching memory, and a write that would pass 4 GiB - 1 must
  // fail with -3 instead of wrapping to a small block.
  uint8_t tiny[16] = {};
  // Only 16 bytes really exist behind the claimed size, so nothing here may read or copy the
  // contents.
  IOHandle* h = openMem(tiny, 0xFFFFFFF0u, 0xFFFFFFF0u);
  ASSERT_EQ(h->Seek(h, 2, 0), 0);
  uint8_t data[32] = {};
  uint32_t put = 5;
  // 0xFFFFFFF0 + 32 is 0x100000010, which 32 bits would cut to 16. The refusal has to come before
  // any change to the block, size or cursor.
  EXPECT_EQ(h->Write(h, data, 32, &put), IOERR_NOMEMORY);
  EXPECT_EQ(put, 0u);
  IOMemStream* m = mem(h);
  EXPECT_EQ(m->owned, nullptr);
  EXPECT_EQ(m->base, tiny);
  EXPECT_EQ(m->size, 0xFFFFFFF0u);
  uint32_t p = 0;
  h->Tell(h, &p);
  EXPECT_EQ(p, 0xFFFFFFF0u);
  h->Close(h);
}

}  // namespace
