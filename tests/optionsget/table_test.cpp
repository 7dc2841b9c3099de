// Every id of the option table: its default as the global set answers it, a
// valid value stored in a delta and read back, the width a short buffer is
// told, and the values that are refused.
#include <cstring>
#include <string>
#include <vector>

#include "platform/tempfile.h"
#include "zqkut/charset.h"
#include "support.h"

using namespace optest;
using namespace zqk::options;

namespace {

using Bytes = std::vector<uint8_t>;

// The width follows the argument's type, so the types in the tables matter: 4006u gives four
// bytes, uint16_t{0x1234} two. Padding is copied too, so a structure passed here has to be zeroed
// first if its whole image is to be compared.
template <typename T>
Bytes bytesOf(const T& v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

Bytes u32s(std::initializer_list<uint32_t> v) {
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

// The flag decides whether the end of the text is part of the value: "block" gives five bytes
// without it and six with it.
Bytes textBytes(const std::string& s, bool nul) {
  Bytes b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}

// Neighbouring bytes differ by 7 modulo 256, so a copy that is shifted or repeats a byte shows up.
// Seed 84 starts 85, 92, 99.
Bytes pattern(uint32_t n, uint32_t seed) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + 1);
  return b;
}

// Bit options that answer 0 or 1 rather than their masked bits.
bool answersBoolean(uint32_t id) {
  // Both the expected defaults and the expected read-back of a stored 1 consult this list, so an
  // id that changes its way of answering is changed here once.
  for (uint32_t b : {0x42B65u, 0x52906u, 0x52907u, 0x5290Bu, 0x52911u, 0x52913u, 0x527E4u})
    if (b == id) return true;
  return false;
}

std::string systemTemp() {
  char buf[260];
  zqk::platform::systemTempDirectory(buf, sizeof buf);
  return buf;
}

// The structure starts zeroed and the copy stops one byte short of the name field, so the name
// keeps its NUL and the bytes behind it compare equal.
Bytes fontBytes(const char* face, uint32_t size, uint16_t flags) {
  UTOptionFont f{};
  std::strncpy(f.face, face, sizeof f.face - 1);
  f.size = size;
  f.flags = flags;
  return bytesOf(f);
}

Bytes aliasQueryCount() {
  UTFontAliasRequest r{};
  r.flags = UTFA_QUERY_COUNT;
  return bytesOf(r);
}

// What the global set answers for an option after the defaults; empty when
// the defaults do not hold the option.
Bytes expectedDefault(const OptionInfo& o) {
  // An empty result is not an empty value: the caller takes it to mean that the read must fail
  // with UTERR_GENERAL.
  const Default& d = o.def;
  switch (d.kind) {
    case DefaultKind::None:
    case DefaultKind::Regional:
      return {};
    case DefaultKind::Values:
      if (o.kind == Kind::Bit) {
        // With a default word of 7 and a mask of 4 this leaves 4, which is the answer of a plain
        // bit option; an option that answers a boolean gives 1 instead.
        uint32_t bits = d.values[0] & o.mask;
        return bytesOf(answersBoolean(o.id) ? uint32_t(bits != 0) : bits);
      }
      // The table keeps defaults as 32-bit words, so a two-byte option takes the low half of the
      // first one.
      if (o.width == 2) return bytesOf(static_cast<uint16_t>(d.values[0]));
      return Bytes(reinterpret_cast<const uint8_t*>(d.values), reinterpret_cast<const uint8_t*>(d.values) + 4 * d.count);
    case DefaultKind::Text:
      // This option's answer is its whole 12-byte record, so its default is twelve zero bytes
      // rather than the table's text.
      if (o.kind == Kind::LangSuffix) return Bytes(12, 0);
      return textBytes(d.text, true);
    case DefaultKind::Font:
      return fontBytes("Arial", 20, 0);
    case DefaultKind::TempDir:
      if (o.kind == Kind::TempDir) {
        TempDirRecord r = tempDirRecord(1, systemTemp());
        r.unused = 0;
        return bytesOf(r);
      }
      return textBytes(systemTemp(), true);
    case DefaultKind::Zero:
      return Bytes(o.width, 0);
    case DefaultKind::MarkOnly:
      if (o.kind == Kind::AliasTable) return aliasQueryCount();  // empty tables: count 0
      if (o.kind == Kind::FuncPtr) return Bytes(8, 0);
      if (o.kind == Kind::Bit) {  // the spreadsheet word's default 7
        // The word is shared by several options and each sees only its own bits: a mask of 2 gives
        // 2, or 1 for a boolean, while a mask of 8 gives 0.
        uint32_t bits = 7u & o.mask;
        return bytesOf(answersBoolean(o.id) ? uint32_t(bits != 0) : bits);
      }
      return Bytes(o.width, 0);
  }
  return {};
}

TEST_F(OptionsTest, EveryIdAnswersItsDefault) {
  for (const OptionInfo& o : kOptions) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << o.id);
    Bytes want = expectedDefault(o);
    Bytes out(8192);
    // An alias option reads its request from the buffer it answers in, so the buffer has to hold a
    // count query and be exactly as wide as one.
    if (o.kind == Kind::AliasTable) out = aliasQueryCount();
    uint32_t n = static_cast<uint32_t>(out.size());
    uint32_t rc = UTGetGlobalOption(o.id, out.data(), &n);
    if (want.empty()) {
      EXPECT_EQ(rc, UTERR_GENERAL);  // held by no set
      continue;
    }
    if (o.id == UTOPT_CHARSET) {  // none stored: the substitute set, and 25
      ASSERT_EQ(rc, UTERR_NOTFOUND);
      want = bytesOf(UTGetUnknownCharSet(0x00030100));
    } else {
      ASSERT_EQ(rc, UTERR_OK);
    }
    // The call has replaced the buffer size in n by the width of the answer. Cutting the buffer to
    // it makes a wrong length fail as well as a wrong byte.
    out.resize(n);
    EXPECT_EQ(out, want);
  }
}

// Only the address matters: the sample stores the eight bytes of this pointer and expects the same
// eight back.
uint32_t fakeCreator() { return 0; }

// A valid value of each option, and what reading it back answers.
struct Sample {
  // The size handed to the store is kept apart from value.size() because the two often differ:
  // texts ending in a NUL are stored with size 0, and 0x155F4 gets 260 for an eight-byte text.
  Bytes value;
  uint32_t size;
  Bytes expected;
};

// Ids with a limited range or a special read-back are answered first, and the rest fall through to
// a value chosen by kind. A kind without a case gives an empty sample, which the caller's
// assertion rejects, so a new kind needs a case here or in the test itself.
Sample sampleFor(const OptionInfo& o, const std::string& dir) {
  const uint32_t id = o.id;
  switch (id) {
    case 2: case 0x52779: return {bytesOf(4006u), 4, bytesOf(4006u)};
    // These two do not echo what was stored: a 1 reads back as 36.
    case 7: case 44: return {bytesOf(1u), 4, bytesOf(36u)};
    case 8: return {u32s({1, 2, 3, 4}), 16, u32s({1, 2, 3, 4})};
    case 112: return {u32s({5, 100, 200, 7}), 16, u32s({5, 100, 200, 7})};
    case UTOPT_CHARSET: return {bytesOf(0x00020100u), 4, bytesOf(0x00020100u)};
    case UTOPT_TIMEZONE: return {bytesOf(int32_t{-5}), 4, bytesOf(int32_t{-5})};
    case UTOPT_FONTSCALING: return {bytesOf(150u), 4, bytesOf(150u)};
    case 0x528A3: return {bytesOf(3u), 4, bytesOf(3u)};
    case 0x52B63: return {bytesOf(0xABCD0000u), 4, bytesOf(0xABCD0000u)};
    case 74: return {textBytes("hello74", false), 7, textBytes("hello74", false)};
    case 0x155F4: {
      // The read asks for the full 260 bytes, so the expected text is padded with zeros to that
      // length.
      Bytes want = textBytes("text155", false);
      want.resize(260, 0);
      return {textBytes("text155", true), 260, want};
    }
    case UTOPT_ARCHIVEOUTPUT: return {textBytes(dir, true), 0, textBytes(dir, true)};
    case UTOPT_TEMPDIR: {
      TempDirRecord r = tempDirRecord(1, dir);
      TempDirRecord want = r;
      want.unused = 0;  // not the caller's to set
      return {bytesOf(r), 264, bytesOf(want)};
    }
    case 84: return {pattern(24, 84), 24, pattern(24, 84)};
    case UTOPT_LANGSUFFIX: {
      // The record is a four-byte number, then the text, then zeros: 4 + 2 + 6 bytes make the 12.
      Bytes v = bytesOf(7u);
      Bytes s = textBytes("de", false);
      v.insert(v.end(), s.begin(), s.end());
      v.resize(12, 0);
      return {v, 12, v};
    }
    case UTOPT_TEMPFILEFUNC: {
      auto fn = &fakeCreator;
      return {bytesOf(fn), 8, bytesOf(fn)};
    }
    default:
      break;
  }
  switch (o.kind) {
    case Kind::U32:
    case Kind::I32: {
      // Part of the id goes into the value, so a store that lands in another option's field is
      // likely to be noticed: 0x52905 stores 0x5A002905.
      uint32_t v = 0x5A000000u | (id & 0xFFFF);
      return {bytesOf(v), 4, bytesOf(v)};
    }
    case Kind::U16: return {bytesOf(uint16_t{0x1234}), 2, bytesOf(uint16_t{0x1234})};
    case Kind::U32s:
    case Kind::Bytes: return {pattern(o.width, id & 0xFF), o.width, pattern(o.width, id & 0xFF)};
    case Kind::Font: return {fontBytes("Tahoma", 12, 3), 46, fontBytes("Tahoma", 12, 3)};
    case Kind::Text: return {textBytes("text", true), 0, textBytes("text", true)};
    // Ten bytes are stored and ten must come back, so the answer's width is the stored length and
    // not that of the field.
    case Kind::Sized: return {pattern(10, id), 10, pattern(10, id)};
    case Kind::Bit: {
      // The caller stores 1 for "on" whatever the bit's position: with a mask of 4, a stored 1
      // reads back as 4, or as 1 for a boolean option.
      uint32_t want = answersBoolean(id) ? 1 : o.mask;
      return {bytesOf(1u), 4, bytesOf(want)};
    }
    case Kind::OwnedSizePtr:
    case Kind::OwnedPtrSize: return {textBytes("block", false), 5, textBytes("block", false)};
    default: return {};
  }
}

// Stores a valid value of every id in a fresh delta, reads it back, then
// reads it with a buffer one byte short.
TEST_F(OptionsTest, EveryIdStoresAndReadsBackAValidValue) {
  const std::string dir = usableDir();
  for (const OptionInfo& o : kOptions) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << o.id);
    // A new delta for each id keeps one option's store from hiding a fault in the next, and makes
    // the checks of the lists below speak of this id alone.
    Delta d = makeDelta(nullptr);
    Bytes answer;
    switch (o.kind) {
      // There is no value whose buffer could be made too short, so this case leaves the loop
      // before the common checks at its end.
      case Kind::NoField: {
        ASSERT_EQ(UTSetOption(d.get(), o.id, nullptr, 0), UTERR_OK);
        uint32_t n = 5;
        EXPECT_EQ(UTGetOption(d.get(), o.id, nullptr, &n), UTERR_OK);
        EXPECT_EQ(n, 5u);  // answers 0 and writes nothing
        EXPECT_EQ(UTGetOption(d.get(), o.id, nullptr, nullptr), UTERR_OK);
        continue;
      }
      case Kind::AliasTable: {
        UTFontAliasRequest add{};
        add.flags = UTFA_EDIT_ADD;
        // Eight bytes are three UTF-16 characters and their terminator.
        std::memcpy(add.name, u"Foo", 8);
        std::memcpy(add.aliases, u"Bar", 8);
        ASSERT_EQ(UTSetOption(d.get(), o.id, &add, sizeof add), UTERR_OK);
        UTFontAliasRequest q{};
        q.flags = UTFA_QUERY_LIST;
        std::memcpy(q.name, u"Foo", 8);
        uint32_t n = sizeof q;
        ASSERT_EQ(UTGetOption(d.get(), o.id, &q, &n), UTERR_OK);
        EXPECT_EQ(std::u16string(q.aliases), u"Bar");
        // The filled-in request is kept whole because the short read below needs a request in its
        // buffer, not filler bytes.
        answer = bytesOf(q);
        break;
      }
      case Kind::CopyArea: {
        Bytes src = pattern(78, 35);
        CopyAreaValue v{src.data(), 1};
        ASSERT_EQ(UTSetOption(d.get(), o.id, &v, 0), UTERR_OK);
        answer = getBytes(d.get(), o.id);
        // The 96 bytes are an address in the first eight, the number 1 at byte 8, the 78 copied
        // bytes from 16 to 93, and two zero bytes.
        ASSERT_EQ(answer.size(), 96u);
        const uint8_t* area = reinterpret_cast<const uint8_t*>(&d->data) + o.offset + 16;
        EXPECT_EQ(std::memcmp(answer.data(), &area, 8), 0);  // aimed at the set's own area
        EXPECT_EQ(answer[8], 1);
        EXPECT_EQ(Bytes(answer.begin() + 16, answer.begin() + 94), src);
        EXPECT_EQ(answer[94] | answer[95], 0);
        break;
      }
      case Kind::NodeChain: {
        // The second node is declared first because the first one takes its address.
        ChainNode second = chainNode('b'), first = chainNode('a', &second);
        ChainValue v{2, &first};
        ASSERT_EQ(UTSetOption(d.get(), o.id, &v, 0), UTERR_OK);
        answer = getBytes(d.get(), o.id);
        ASSERT_EQ(answer.size(), 16u);
        ChainNode* own;
        // The answer is a count at byte 0 and the address of the first node at byte 8; the address
        // is copied out because the answer is a plain byte vector.
        std::memcpy(&own, answer.data() + 8, 8);
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own, &first);  // the set's own nodes
        EXPECT_EQ(answer[0], 2);
        EXPECT_EQ(own->data[0], 'a');
        ASSERT_NE(own->next, nullptr);
        EXPECT_EQ(own->next->data[255], 'b');
        EXPECT_EQ(own->next->next, nullptr);
        break;
      }
      default: {
        Sample s = sampleFor(o, dir);
        ASSERT_FALSE(s.value.empty());
        ASSERT_EQ(UTSetOption(d.get(), o.id, s.value.data(), s.size), UTERR_OK);
        uint32_t rc = 0;
        answer = getBytes(d.get(), o.id, &rc, o.id == 0x155F4 ? 260 : 8192);
        EXPECT_EQ(rc, UTERR_OK);
        EXPECT_EQ(answer, s.expected);
        break;
      }
    }
    EXPECT_EQ(UTCheckOptionTrack(&d->data, o.id), 1);
    EXPECT_EQ(pendingOf(d.get()).back(), o.id);
    if (o.id == 0x155F4) continue;  // a bounded copy of the size asked for: never 46

    // One byte short: 46, the width needed, nothing written.
    uint32_t need = static_cast<uint32_t>(answer.size());
    ASSERT_GT(need, 0u);
    // The buffer really has the full width and only n claims one byte less, so a write that
    // ignores n changes the filler and is caught without leaving the vector.
    Bytes out(need, 0xEE);
    if (o.kind == Kind::AliasTable) out = answer;
    Bytes before = out;
    uint32_t n = need - 1;
    EXPECT_EQ(UTGetOption(d.get(), o.id, out.data(), &n), UTERR_BUFFERTOOSMALL);
    EXPECT_EQ(n, need);
    EXPECT_EQ(out, before);
  }
}

// Values refused with their codes leave the field, both lists and the
// global set as they were.
TEST_F(OptionsTest, RefusedValuesChangeNothing) {
  const std::string missing = usableDir() + "/missing";
  Bytes full(264, 'x');
  std::memcpy(full.data() + 4, "\x01\0\0\0", 4);  // name type 1, a path without its end
  // Each row is tried on the delta and then on the global set, and both must refuse it with the
  // same code.
  struct Case {
    uint32_t id;
    Bytes value;
    uint32_t code;
  } cases[] = {
      {UTOPT_TIMEZONE, bytesOf(int32_t{97}), UTERR_BADARG},
      {UTOPT_TIMEZONE, bytesOf(int32_t{-97}), UTERR_BADARG},
      {UTOPT_TIMEZONE, bytesOf(int32_t{61441}), UTERR_BADARG},
      {UTOPT_CHARSET, bytesOf(0x12345678u), UTERR_BADARG},
      {UTOPT_TEMPDIR, bytesOf(tempDirRecord(9, usableDir())), UTERR_BADTEMPDIR},
      {UTOPT_TEMPDIR, bytesOf(tempDirRecord(1, missing)), UTERR_BADTEMPDIR},
      {UTOPT_TEMPDIR, bytesOf(tempDirRecord(2, "")), UTERR_BADTEMPDIR},
      {UTOPT_TEMPDIR, bytesOf(tempDirRecordW(u"/no/such/dir")), UTERR_BADTEMPDIR},
      {UTOPT_TEMPDIR, full, UTERR_BADTEMPDIR},
      {UTOPT_ARCHIVEOUTPUT, textBytes(missing, true), UTERR_BADTEMPDIR},
  };
  Delta d = makeDelta(global());
  auto snapshot = [&] {
    // Both data blocks are copied whole, so a change to a field, a count or an id list shows.
    // Blocks they point to are compared by address only.
    Bytes b(sizeof(UTOptionData) * 2);
    std::memcpy(b.data(), &d->data, sizeof(UTOptionData));
    std::memcpy(b.data() + sizeof(UTOptionData), &global()->data, sizeof(UTOptionData));
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << c.id);
    Bytes before = snapshot();
    EXPECT_EQ(UTSetOption(d.get(), c.id, c.value.data(), static_cast<uint32_t>(c.value.size())), c.code);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(UTSetOption(global(), c.id, c.value.data(), static_cast<uint32_t>(c.value.size())), c.code);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(OptionsTest, UnknownIdsAndNullSets) {
  uint32_t v = 1, n = 4;
  for (uint32_t id : {0u, 11u, 46u, 0x52B04u, 0xFFFFFFFFu}) {
    EXPECT_EQ(UTGetOption(global(), id, &v, &n), UTERR_GENERAL) << id;
    EXPECT_EQ(UTSetOption(global(), id, &v, 4), UTERR_GENERAL) << id;
  }
  // The refused stores above must not have queued their ids.
  EXPECT_EQ(global()->data.pendingCount, 0u);
  EXPECT_EQ(UTGetOption(nullptr, 4, &v, &n), UTERR_NOMEMORY);
  EXPECT_EQ(UTSetOption(nullptr, 4, &v, 4), UTERR_NOMEMORY);
  EXPECT_EQ(UTGetOption(global(), 4, &v, nullptr), UTERR_BADARG);
  EXPECT_EQ(UTSetOption(global(), 4, nullptr, 4), UTERR_BADARG);
  // The width is both input and output, so it is set again: the refusal that follows must come
  // from the null buffer and not from a leftover size.
  n = 4;
  EXPECT_EQ(UTGetOption(global(), 4, nullptr, &n), UTERR_BADARG);
}

}  // namespace
