/*
 * Serves byte strings through the IOHandle function table, builds zip images in memory and
 * collects member contents for comparison. An image from ZipWriter::build can be held by a
 * BytesSource, opened with openArchive and openMember, and read with drain. The slot functions
 * share the position in the BytesSource, so a seek moves the next read. build records offsets into
 * its image, which put16 and put32 can use to change fields afterwards.
 */
#include "zip/zip_support.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_env.h"

namespace zqk::test {
namespace {

// Works because handle is the first member of BytesSource, so both share one address; a field
// placed before it would make this cast point at the wrong place.
BytesSource* of(IOHandle* h) { return reinterpret_cast<BytesSource*>(h); }

IOERR srcClose(IOHandle*) { return 0; }
IOERR srcRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  BytesSource* s = of(h);
  *got = 0;
  // The counter is raised before the comparison, so the default failRead of 0 does not match the
  // first or later calls. A failing call is counted but leaves position alone.
  if (++s->reads == s->failRead) return s->failCode;
  if (s->position >= s->bytes.size()) return IOERR_EOF;
  // A short read still returns 0; the end is reported by the next call. With 10 bytes and maxRead
  // 4, large reads deliver 4, 4 and 2, then IOERR_EOF with nothing.
  uint64_t n = std::min<uint64_t>(std::min<uint64_t>(count, s->maxRead), s->bytes.size() - s->position);
  std::memcpy(buffer, s->bytes.data() + s->position, n);
  s->position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}
IOERR srcWrite(IOHandle*, const void*, uint32_t, uint32_t* put) {
  if (put) *put = 0;
  return IOERR_UNSUPPORTED;
}
IOERR srcSeekTo(BytesSource* s, uint16_t origin, int64_t offset) {
  ++s->seeks;
  int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(s->position) : static_cast<int64_t>(s->bytes.size());
  if (origin > 2 || base + offset < 0) return IOERR_FAIL;
  s->position = static_cast<uint64_t>(base + offset);
  return 0;
}
IOERR srcSeek(IOHandle* h, uint16_t origin, int32_t offset) { return srcSeekTo(of(h), origin, offset); }
IOERR srcTell(IOHandle* h, uint32_t* p) {
  *p = static_cast<uint32_t>(of(h)->position);
  return 0;
}
IOERR srcGetInfo(IOHandle* h, uint32_t id, void* out) {
  BytesSource* s = of(h);
  switch (id) {
    case IOINFO_SEEK64: return s->wide ? 0 : IOERR_UNSUPPORTED;
    case IOINFO_SIZE: *static_cast<uint32_t*>(out) = static_cast<uint32_t>(s->bytes.size()); return 0;
    case IOINFO_SIZE64: *static_cast<uint64_t*>(out) = s->bytes.size(); return 0;
    case IOINFO_KIND: *static_cast<uint32_t*>(out) = 99; return 0;
    default: return IOERR_BADINFOID;
  }
}
IOERR srcSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  if (!of(h)->wide) return IOERR_UNSUPPORTED;
  return srcSeekTo(of(h), origin, offset);
}
IOERR srcTell64(IOHandle* h, uint64_t* p) {
  if (!of(h)->wide) return IOERR_UNSUPPORTED;
  *p = of(h)->position;
  return 0;
}

std::string escapeForUnzip(const std::string& name) {
  std::string e;
  for (char c : name) {
    // The backslash keeps unzip from reading the character as a pattern: a[1] becomes a\[1\]. A
    // single quote closes the shell quoting, adds a literal quote and reopens it, so the caller
    // must supply the outer quotes.
    if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '?') e += '\\';
    if (c == '\'') {
      e += "'\\''";
      continue;
    }
    e += c;
  }
  return e;
}

std::string fromHex(const std::string& hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

void append16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void append32(std::string* s, uint32_t v) {
  append16(s, static_cast<uint16_t>(v & 0xFFFF));
  append16(s, static_cast<uint16_t>(v >> 16));
}

}  // namespace

BytesSource::BytesSource(std::string data, bool wideSource) : bytes(std::move(data)), wide(wideSource) {
  handle = {srcClose, srcRead, srcWrite, srcSeek, srcTell, srcGetInfo, IOOpen, srcSeek64, srcTell64};
}

IOERR openArchive(IOHandle* source, IOHandle** archive) {
  *archive = source;
  return IOOpen(archive, IOSPEC_ZIP, nullptr, IOOPEN_READ);
}

IOERR openMember(IOHandle* archive, const std::string& name, IOHandle** member) {
  // The name is stored inside the spec, so the buffer grows with it; the copy below includes the
  // terminating null.
  std::vector<unsigned char> spec(IOZIPMEMBERSPEC_SIZE(name.size()));
  auto* ms = reinterpret_cast<IOZipMemberSpec*>(spec.data());
  ms->archive = archive;
  std::memcpy(ms->name, name.c_str(), name.size() + 1);
  return archive->Open(member, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ);
}

// sizes needs at least one nonzero entry, because the index is taken modulo its length and zeros
// alone request no data. {3, 0, 5} asks for 3, 0, 5, 3 and so on.
IOERR drain(IOHandle* member, std::string* out, const std::vector<uint32_t>& sizes) {
  out->clear();
  std::vector<char> buf;
  for (size_t i = 0;; ++i) {
    uint32_t n = sizes[i % sizes.size()];
    buf.resize(n ? n : 1);
    uint32_t got = 0;
    IOERR e = member->Read(member, buf.data(), n, &got);
    // Checked before the append, which would otherwise read beyond the requested piece. Bytes are
    // then kept before the code is examined, so those arriving with IOERR_EOF or an error are not
    // lost.
    if (got > n) return IOERR_FAIL;
    out->append(buf.data(), got);
    if (e == IOERR_EOF) return 0;
    if (e != 0) return e;
    if (got == 0 && n != 0) return IOERR_FAIL;  // no progress without the end
  }
}

std::string unzipMember(const std::string& archive, const std::string& name) {
  std::string out;
  int rc = runCommand("unzip -p '" + archive + "' '" + escapeForUnzip(name) + "'", &out);
  if (rc != 0) throw std::runtime_error("unzip -p failed for " + name);
  return out;
}

const std::string& peerDir() {
  static const std::string dir = ZQK_ZIP_PEERS;
  return dir;
}

const std::vector<PeerMember>& peerMembers() {
  // Runs on the first call; if it throws, the next call tries again. Fields are split by tabs, and
  // the hex form keeps a tab inside a name from splitting the line.
  static const std::vector<PeerMember> members = [] {
    std::vector<PeerMember> v;
    std::istringstream in(readFile(peerDir() + "/manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::istringstream f(line);
      std::string archive, hex, expect;
      std::getline(f, archive, '\t');
      std::getline(f, hex, '\t');
      std::getline(f, expect, '\t');
      v.push_back({archive, fromHex(hex), expect == "ok"});
    }
    // An empty list would let a loop over the members pass without testing anything.
    if (v.empty()) throw std::runtime_error("empty manifest");
    return v;
  }();
  return members;
}

// The directory grows separately in dir because it must follow the last member. For one stored
// member "a" holding "hi", the local record takes 30 + 1 + 2 = 33 bytes, the directory starts at
// 33 and takes 46 + 1 = 47, endOffset is 80 and the image is 102 bytes long. members_ is kept, so
// a second call builds again and replaces the offsets.
std::string ZipWriter::build(const std::string& comment) {
  std::string img, dir;
  localOffsets.clear();
  directoryOffsets.clear();
  for (const Member& m : members_) {
    const std::string packed = m.method == 8 ? deflateRaw(m.data) : m.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    const size_t local = img.size();
    localOffsets.push_back(local);
    const uint32_t lsize = m.zeroLocalSizes ? 0 : static_cast<uint32_t>(packed.size());
    const uint32_t lfull = m.zeroLocalSizes ? 0 : static_cast<uint32_t>(m.data.size());
    append32(&img, 0x04034B50);
    append16(&img, 20);
    append16(&img, m.flags);
    append16(&img, m.method);
    append32(&img, 0);  // time, date
    append32(&img, m.zeroLocalSizes ? 0 : crc);
    append32(&img, lsize);
    append32(&img, lfull);
    append16(&img, static_cast<uint16_t>(m.name.size()));
    append16(&img, static_cast<uint16_t>(m.extra.size()));
    img += m.name + m.extra + packed;
    // Bit 3 announces a data descriptor after the packed bytes. It depends on flags alone, so
    // zeroLocalSizes by itself does not add one.
    if (m.flags & 8) {
      append32(&img, 0x08074B50);
      append32(&img, crc);
      append32(&img, static_cast<uint32_t>(packed.size()));
      append32(&img, static_cast<uint32_t>(m.data.size()));
    }
    directoryOffsets.push_back(dir.size());
    append32(&dir, 0x02014B50);
    append16(&dir, 20);
    append16(&dir, 20);
    append16(&dir, m.flags);
    append16(&dir, m.method);
    append32(&dir, 0);
    append32(&dir, crc);
    append32(&dir, static_cast<uint32_t>(packed.size()));
    append32(&dir, static_cast<uint32_t>(m.data.size()));
    append16(&dir, static_cast<uint16_t>(m.name.size()));
    append16(&dir, static_cast<uint16_t>(m.extra.size()));
    append16(&dir, static_cast<uint16_t>(m.comment.size()));
    append16(&dir, 0);  // disk
    append16(&dir, 0);  // internal attributes
    append32(&dir, 0);  // external attributes
    append32(&dir, static_cast<uint32_t>(local));
    dir += m.name + m.extra + m.comment;
  }
  const size_t dirStart = img.size();
  // Until here these offsets counted from the start of dir; adding dirStart makes them offsets
  // into the image.
  for (size_t& o : directoryOffsets) o += dirStart;
  img += dir;
  endOffset = img.size();
  append32(&img, 0x06054B50);
  append16(&img, 0);
  append16(&img, 0);
  append16(&img, static_cast<uint16_t>(members_.size()));
  append16(&img, static_cast<uint16_t>(members_.size()));
  append32(&img, static_cast<uint32_t>(dir.size()));
  append32(&img, static_cast<uint32_t>(dirStart));
  append16(&img, static_cast<uint16_t>(comment.size()));
  img += comment;
  return img;
}

// Overwrites in place without a bounds check, so at + 1 must lie inside the string. With at =
// endOffset + 10 it changes the total entry count in the end record.
void put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string* s, size_t at, uint32_t v) {
  put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

std::string deflateRaw(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw DEFLATE without the zlib header and checksum, as zip members
  // need.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace zqk::test
