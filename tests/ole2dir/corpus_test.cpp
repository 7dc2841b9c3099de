// Replays the corpus of the storage fuzz target (and the compound-file
// opener's) through the target's own entry point under the test build's
// sanitizers: each image opens or fails cleanly, and the walk, the writes
// and the copy of an image that opens run without fault.
#include <algorithm>
#include <filesystem>

#include "fuzz/ole2_storage.cpp"
#include "helpers.h"

namespace zqk::test {
namespace {

class O2StorageCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(O2StorageCorpus, WalksCleanly) {
  Bytes file = readBytes(GetParam());
  EXPECT_EQ(LLVMFuzzerTestOneInput(file.data(), file.size()), 0);
  // Both passes, whatever the last byte says.
  file.push_back(file.empty() || (file.back() & 1) ? 0 : 1);
  EXPECT_EQ(LLVMFuzzerTestOneInput(file.data(), file.size()), 0);
}

std::vector<std::string> corpus() {
  std::vector<std::string> files;
  for (const char* dir : {ZQK_SOURCE_DIR "/fuzz/corpus/ole2_storage", ZQK_SOURCE_DIR "/fuzz/corpus/ole2_open"})
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, O2StorageCorpus, ::testing::ValuesIn(corpus()), [](const auto& info) {
  std::string path = info.param;
  std::string name = std::filesystem::path(path).parent_path().filename().string() + "_" +
                     std::filesystem::path(path).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace zqk::test
