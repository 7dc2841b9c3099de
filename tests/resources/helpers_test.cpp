// Status and file-access callbacks, the header allocator, path helpers,
// cursor and colour helpers.
#include <cstring>
#include <vector>

#include "resources/res_support.h"

namespace zqk::test {
namespace {

struct Call {
  char which;
  uint32_t key;
  void* a;
  void* b;
  void* context;
};
std::vector<Call> gCalls;

template <char Which, uint32_t Result>
uint32_t statCallback(uint32_t key, void* a, void* b, void* context) {
  gCalls.push_back({Which, key, a, b, context});
  return Result;
}

std::vector<uint32_t> listKeys() {
  std::vector<uint32_t> keys;
  for (auto* n = static_cast<UTStatCallbackNode*>(foundation::statCallbacks()); n; n = n->next) keys.push_back(n->key);
  return keys;
}

TEST(StatCallbacks, KeptPerKeyAndCalledWithTheirContext) {
  ASSERT_EQ(foundation::UTInitGlobals(), 0u);
  int c1, c2, c3, a, b;
  EXPECT_EQ(UTStatCallback(1, &a, &b), 0u);  // empty list
  EXPECT_EQ(UTSetStatCallback(statCallback<'A', 11>, 1, &c1), 0u);
  EXPECT_EQ(UTSetStatCallback(statCallback<'B', 22>, 2, &c2), 0u);
  EXPECT_EQ(UTSetStatCallback(nullptr, 4, &c2), 0u);
  EXPECT_EQ(UTSetStatCallback(statCallback<'C', 33>, 1, &c3), 0u);  // replaces key 1 in place
  EXPECT_EQ(listKeys(), (std::vector<uint32_t>{1, 2, 4}));

  gCalls.clear();
  EXPECT_EQ(UTStatCallback(1, &a, &b), 33u);
  EXPECT_EQ(UTStatCallback(2, &b, nullptr), 22u);
  EXPECT_EQ(UTStatCallback(3, &a, &b), 0u);  // no such key
  EXPECT_EQ(UTStatCallback(4, &a, &b), 0u);  // key without a callback
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].which, 'C');
  EXPECT_EQ(gCalls[0].key, 1u);
  EXPECT_EQ(gCalls[0].a, &a);
  EXPECT_EQ(gCalls[0].b, &b);
  EXPECT_EQ(gCalls[0].context, &c3);
  EXPECT_EQ(gCalls[1].which, 'B');
  EXPECT_EQ(gCalls[1].context, &c2);

  // Shut-down frees the nodes (the leak checker watches).
  EXPECT_EQ(foundation::UTFinalDeInit(), 0u);
  EXPECT_EQ(foundation::statCallbacks(), nullptr);
  EXPECT_EQ(UTStatCallback(1, &a, &b), 0u);
}

uint32_t gAccessAnswer;
uint32_t accessFn(uint32_t request, void* record, void* buffer, uint32_t size, void* context) {
  gCalls.push_back({'F', request, record, buffer, context});
  EXPECT_EQ(size, 512u);
  return gAccessAnswer;
}

TEST(FileAccess, AnswersOfTheCallback) {
  EXPECT_EQ(UTGetFileAccess(1, nullptr, nullptr, 512, nullptr), 25u);
  UTFileAccessCallback none{0, nullptr, nullptr};
  EXPECT_EQ(UTGetFileAccess(1, nullptr, nullptr, 512, &none), 25u);
  int record, context;
  char16_t password[256];
  UTFileAccessCallback cb{7, accessFn, &context};
  struct Row {
    uint32_t answer, result;
  };
  for (Row r : {Row{0, 0}, Row{20, 20}, Row{25, 25}, Row{1, 25}, Row{18, 25}, Row{0xFFFFFFFF, 25}}) {
    gAccessAnswer = r.answer;
    gCalls.clear();
    EXPECT_EQ(UTGetFileAccess(1, &record, password, 512, &cb), r.result) << r.answer;
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].key, 1u);
    EXPECT_EQ(gCalls[0].a, &record);
    EXPECT_EQ(gCalls[0].b, password);
    EXPECT_EQ(gCalls[0].context, &context);
  }
}

void* headerOf(void* block) {
  void* p;
  std::memcpy(&p, static_cast<char*>(block) - 8, 8);
  return p;
}

TEST(GlobalAlloc, HeaderHoldsTheBlockAcrossReallocation) {
  auto* p = static_cast<char*>(UTGlobalAllocPtrFunc(16));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(headerOf(p), p - 8);
  std::memcpy(p, "0123456789abcdef", 16);
  // Grow until the block moves; the header follows it every time.
  for (uint32_t size = 64; size <= (1u << 22); size *= 4) {
    auto* q = static_cast<char*>(UTGlobalReAllocPtrFunc(p, size));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(headerOf(q), q - 8) << size;
    EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
    q[size - 1] = 1;
    p = q;
  }
  // A size whose header would pass 32 bits is refused; the block stays.
  EXPECT_EQ(UTGlobalReAllocPtrFunc(p, 0xFFFFFFF8u), nullptr);
  EXPECT_EQ(UTGlobalReAllocPtrFunc(p, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  EXPECT_EQ(UTGlobalAllocPtrFunc(0xFFFFFFF8u), nullptr);
  EXPECT_EQ(UTGlobalAllocPtrFunc(0xFFFFFFFFu), nullptr);
  UTGlobalFreePtrFunc(p);

  EXPECT_EQ(UTGlobalReAllocPtrFunc(nullptr, 8), nullptr);
  UTGlobalFreePtrFunc(nullptr);
  void* zero = UTGlobalAllocPtrFunc(0);
  ASSERT_NE(zero, nullptr);
  UTGlobalFreePtrFunc(zero);
  // A block whose header was cleared is not reallocated.
  char fake[16] = {};
  EXPECT_EQ(UTGlobalReAllocPtrFunc(fake + 8, 32), nullptr);
}

TEST(Paths, FileNamePartAndContainerTest) {
  struct Row {
    const char* path;
    size_t name;  // offset of the file name
  };
  for (Row r : {Row{"/opt/zqk/file.txt", 9}, Row{"file.txt", 0}, Row{"/file", 1}, Row{"dir/", 4}, Row{"", 0},
                Row{"a\\b:c", 0}}) {
    std::string s = r.path;
    EXPECT_EQ(UTGetFileNameFromPath(s.data()), s.data() + r.name) << r.path;
    EXPECT_EQ(UTStripFileNameFromPath(s.data()), s.data() + r.name) << r.path;
  }
  EXPECT_EQ(UTGetFileNameFromPath(nullptr), nullptr);

  struct Arc {
    const char16_t* name;
    uint32_t length;
    char16_t c;
    int32_t want;
  };
  for (Arc a : {Arc{u"dir/", 4, u'/', 1}, Arc{u"dir/", 3, u'/', 0}, Arc{u"dir/", 3, u'r', 1}, Arc{u"x", 1, u'x', 1},
                Arc{u"x", 0, u'x', 0}, Arc{nullptr, 3, u'x', 0}}) {
    EXPECT_EQ(UTArcIsContainer(a.name, a.length, a.c), a.want) << a.length;
  }
  // Length 0 must not look before the name: the unit there would match.
  char16_t guard[2] = {u'/', u'a'};
  EXPECT_EQ(UTArcIsContainer(guard + 1, 0, u'/'), 0);
}

TEST(Ui, CursorsAndColours) {
  UTSetCursor(0);
  void* arrow = UTSetCursor(2);
  void* wait = UTSetCursor(3);
  void* own1 = UTSetCursor(4);
  void* own2 = UTSetCursor(99);
  EXPECT_EQ(UTSetCursor(1), arrow);  // 99 and 1 both give the arrow
  EXPECT_EQ(UTSetCursor(0), arrow);
  std::vector<void*> all{arrow, wait, own1, own2};
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_NE(all[i], nullptr);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
  }
  for (uint32_t c : {0u, 0xFFu, 0x00FF8040u, 0xFFFFFFFFu}) EXPECT_EQ(UTSO2GDIColor(c), c);
}

}  // namespace
}  // namespace zqk::test
