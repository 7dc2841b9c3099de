// Every stream that a real encoder made decodes to the encoder's input,
// however it is read, and Seek to the end finds the same size.
#include <gtest/gtest.h>

#include <set>

#include "textdec/textdec.h"

namespace zqk::test {
namespace {

class RefTest : public ::testing::TestWithParam<RefCase> {};

TEST_P(RefTest, DecodesToTheEncodersInput) {
  const RefCase& c = GetParam();
  Decoded o = decodeEveryWay(refStream(c), c.type);
  ASSERT_EQ(o.open, 0);
  EXPECT_EQ(o.end, IOERR_EOF);
  Bytes want = refPayload(c);
  ASSERT_EQ(o.out.size(), want.size());
  EXPECT_TRUE(o.out == want);
}

// A source that fails while the data goes on: the failure reaches the
// caller once, what came before it is a true prefix, and the data ends.
class BigRefTest : public ::testing::TestWithParam<RefCase> {};

// The reference streams longer than one input buffer.
std::vector<RefCase> bigRefCases() {
  std::vector<RefCase> v;
  for (const RefCase& c : refCases())
    if (refStream(c).size() > IOCOMPRESS_INPUTSIZE + 64) v.push_back(c);
  return v;
}

TEST_P(BigRefTest, SourceFailureEndsTheData) {
  const RefCase& c = GetParam();
  Bytes stream = refStream(c);
  MemSource src(stream);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), c.type), 0);
  src.failOn(MemSource::read, 1, IOERR_FAIL);  // the next refill
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 4096, &out), IOERR_FAIL);
  Bytes want = refPayload(c);
  ASSERT_LE(out.size(), want.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), want.begin()));
  uint8_t b;
  uint32_t got = 0;
  EXPECT_EQ(d.h()->Read(d.h(), &b, 1, &got), IOERR_EOF);
}

TEST(RefCases, CoverEveryType) {
  std::set<uint32_t> types;
  for (const RefCase& c : refCases()) types.insert(c.type);
  for (uint32_t t : {2u, 3u, 4u, 5u, 6u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u}) EXPECT_TRUE(types.count(t)) << "no reference stream of type " << t;
}

std::string caseName(const ::testing::TestParamInfo<RefCase>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Encoders, RefTest, ::testing::ValuesIn(refCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Encoders, BigRefTest, ::testing::ValuesIn(bigRefCases()), caseName);

}  // namespace
}  // namespace zqk::test
