// Replays the fuzz corpus of the compound-file opener (its regression inputs
// among them) under the test build's sanitizers: each image opens or fails
// cleanly, and every stream of an image that opens reads without fault.
#include <filesystem>

#include "support.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

class O2Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(O2Corpus, OpensOrFailsCleanly) {
  Bytes file = readBytes(GetParam());
  for (uint32_t mode : {kO2ModeKeepFile | kO2ModeReadOnly, kO2ModeKeepFile}) {
    auto d = openMem(file, mode);
    if (d->rc != 0) {
      EXPECT_EQ(d->root, nullptr);
      continue;
    }
    for (const Entry& e : entries(d->doc())) {
      if (e.type != kEntryStream) continue;
      StreamChain c(d->doc(), e);
      Bytes buf(std::min<uint32_t>(e.size, 1u << 20));
      uint32_t got = 0;
      if (c.rc == kO2Ok) (void)O2ChainRead(&c.chain, 0, buf.data(), static_cast<uint32_t>(buf.size()), &got);
      EXPECT_LE(got, buf.size());
    }
  }
}

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(ZQK_SOURCE_DIR "/fuzz/corpus/ole2_open"))
    files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, O2Corpus, ::testing::ValuesIn(corpus()), [](const auto& info) {
  std::string name = std::filesystem::path(info.param).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace zqk::test
