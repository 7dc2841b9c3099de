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

TEST(RefCases, CoverEveryType) {
  std::set<uint32_t> types;
  for (const RefCase& c : refCases()) types.insert(c.type);
  for (uint32_t t : {2u, 3u, 4u, 5u, 6u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u}) EXPECT_TRUE(types.count(t)) << "no reference stream of type " << t;
}

INSTANTIATE_TEST_SUITE_P(Encoders, RefTest, ::testing::ValuesIn(refCases()),
                         [](const ::testing::TestParamInfo<RefCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace zqk::test
