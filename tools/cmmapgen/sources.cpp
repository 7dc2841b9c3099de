// Source tables from glibc iconv(3) and ICU. Each byte (or lead and trail
// pair) is converted on its own into UTF-16: a result of exactly one unit
// outside the surrogates gives the entry; anything else (an invalid or
// incomplete sequence, two units, a composed sequence) gives 0xFFFF. A byte
// that is only the start of a sequence is a lead byte of a double-byte set.
#include "sources.h"

#include <errno.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <memory>

namespace cmmapgen {
namespace {

// incomplete is kept apart from invalid because it marks a byte as a possible lead byte.
enum class Result { ok, invalid, incomplete };

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Judges one sequence independently of earlier calls. unit is written only for Result::ok, so
  // callers must check the result before using it.
  virtual Result decode(const uint8_t* bytes, size_t n, uint16_t& unit) = 0;
};

Result oneUnit(size_t producedBytes, const uint16_t* buf, uint16_t& unit) {
  // Two bytes are one unit. A character beyond U+FFFF gives a surrogate pair, 4 bytes, and no
  // output gives 0; both are invalid.
  if (producedBytes != 2 || (buf[0] >= 0xD800 && buf[0] <= 0xDFFF)) return Result::invalid;
  unit = buf[0];
  return Result::ok;
}

class IconvDecoder : public Decoder {
 public:
  explicit IconvDecoder(iconv_t cd) : cd_(cd) {}
  ~IconvDecoder() override { iconv_close(cd_); }
  Result decode(const uint8_t* bytes, size_t n, uint16_t& unit) override {
    // Returns the converter to its initial state, since an earlier sequence may have left a shift
    // or a held character behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uint16_t buf[8];
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    char* out = reinterpret_cast<char*>(buf);
    size_t inLeft = n, outLeft = sizeof buf;
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == size_t(-1))
      return errno == EINVAL ? Result::incomplete : Result::invalid;
    // Sets that compose (1255, 1258) hold a base character back until the
    // next one: flush it.
    if (iconv(cd_, nullptr, nullptr, &out, &outLeft) == size_t(-1)) return Result::invalid;
    if (inLeft != 0) return Result::invalid;
    return oneUnit(sizeof buf - outLeft, buf, unit);
  }

 private:
  iconv_t cd_;
};

class IcuDecoder : public Decoder {
 public:
  explicit IcuDecoder(UConverter* c) : c_(c) {}
  ~IcuDecoder() override { ucnv_close(c_); }
  Result decode(const uint8_t* bytes, size_t n, uint16_t& unit) override {
    ucnv_reset(c_);
    UChar buf[8];
    UChar* out = buf;
    const char* in = reinterpret_cast<const char*>(bytes);
    UErrorCode err = U_ZERO_ERROR;
    // The true argument marks the end of the input, so a lone lead byte is reported as truncated
    // instead of being held for a later call.
    ucnv_toUnicode(c_, &out, buf + 8, &in, in + n, nullptr, true, &err);
    if (err == U_TRUNCATED_CHAR_FOUND) return Result::incomplete;
    if (U_FAILURE(err)) return Result::invalid;
    return oneUnit(size_t(out - buf) * 2, reinterpret_cast<uint16_t*>(buf), unit);
  }

 private:
  UConverter* c_;
};

std::unique_ptr<Decoder> openDecoder(const ManifestEntry& e, std::string* error) {
  if (e.kind == SourceKind::glibc) {
    // Naming the byte order keeps glibc from writing a byte order mark, which would count as an
    // extra unit.
    iconv_t cd = iconv_open("UTF-16LE", e.name.c_str());
    if (cd == iconv_t(-1)) {
      *error = "glibc has no converter " + e.name;
      return nullptr;
    }
    return std::make_unique<IconvDecoder>(cd);
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(e.name.c_str(), &err);
  if (U_FAILURE(err) || !c) {
    *error = "ICU has no converter " + e.name;
    return nullptr;
  }
  // By default ICU substitutes U+FFFD for bad bytes and carries on, which oneUnit would accept;
  // stopping turns them into errors.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return std::make_unique<IcuDecoder>(c);
}

// Later overrides win where ranges overlap: 80-9F:same followed by 85:2026 leaves byte 85 at 2026.
void applyOverrides(const ManifestEntry& e, Table& t) {
  for (const Override& o : e.overrides)
    for (uint32_t b = o.lo; b <= o.hi; ++b) t[b] = o.same ? uint16_t(b) : o.code;
}

}  // namespace

bool sourceMaps(const ManifestEntry& e, std::vector<SourceMap>& out, std::string* error) {
  SourceMap single{e.id, {}};
  if (e.kind == SourceKind::identity || e.kind == SourceKind::privateUse) {
    // A private-use source maps byte 0x41 to 0xF041, for example.
    for (uint32_t b = 0; b < 256; ++b) single.table[b] = uint16_t(e.kind == SourceKind::identity ? b : 0xF000 + b);
    applyOverrides(e, single.table);
    out.push_back(single);
    return true;
  }
  std::unique_ptr<Decoder> d = openDecoder(e, error);
  if (!d) return false;
  std::vector<uint8_t> leads;
  for (uint32_t b = 0; b < 256; ++b) {
    uint8_t byte = uint8_t(b);
    uint16_t u = 0xFFFF;
    Result r = d->decode(&byte, 1, u);
    single.table[b] = r == Result::ok ? u : 0xFFFF;
    bool allowed = e.leads.empty();
    for (auto [lo, hi] : e.leads) allowed = allowed || (b >= lo && b <= hi);
    if (r == Result::incomplete && e.dbcs && allowed) leads.push_back(byte);
  }
  // Overrides touch only this single-byte map; the lead maps below come straight from the
  // converter.
  applyOverrides(e, single.table);
  out.push_back(single);
  for (uint8_t lead : leads) {
    // The lead is OR-ed into the id, whose low byte must be zero for the ids to stay distinct:
    // 0x30000 with lead 0x81 gives 0x30081.
    SourceMap m{e.id | lead, {}};
    bool any = false;
    for (uint32_t t = 0; t < 256; ++t) {
      uint8_t pair[2] = {lead, uint8_t(t)};
      uint16_t u = 0xFFFF;
      m.table[t] = d->decode(pair, 2, u) == Result::ok ? u : 0xFFFF;
      any = any || m.table[t] != 0xFFFF;
    }
    // A lead byte without a single valid trail byte gets no map.
    if (any) out.push_back(m);
  }
  return true;
}

}  // namespace cmmapgen
