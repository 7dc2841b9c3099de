// Threads storing into the global set while others read it: every stored
// value is there at the end, no list entry is lost, and readers never see a
// field half written.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace optest;
using namespace zqk::options;

namespace {

// Plain u32 options without value rules, pushes or a second name.
std::vector<uint32_t> plainIds() {
  std::vector<uint32_t> ids;
  for (const OptionInfo& o : kOptions) {
    bool named = o.sameFieldAs != 0;
    for (const OptionInfo& other : kOptions) named = named || other.sameFieldAs == o.id;
    bool special = o.id == UTOPT_FONTSCALING || o.id == 0x528A3 || o.id == 0x52B62 || o.id == 127;
    if (o.kind == Kind::U32 && o.store == Store::Compare && o.push == Push::None && !named && !special)
      ids.push_back(o.id);
  }
  return ids;
}

struct Tally {
  std::atomic<int> torn{0}, backwards{0}, failures{0};
};

// Writers (plain stores, a folded delta, a text of two lengths) against
// readers of the global set and of a delta chained to it.
void storeWhileReading(UTOptionSet* global, const std::vector<uint32_t>& ids, const std::vector<uint32_t>& folded,
                       uint32_t rounds, Tally& tally) {
  constexpr int kWriters = 4, kReaders = 3;
  const size_t perWriter = ids.size() / kWriters;
  const std::string longText(100, 'A'), shortText(20, 'B');
  std::atomic<bool> go{false}, done{false};

  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      Delta chained = makeDelta(nullptr, UTOPTSET_CHAINED);
      UTOptionSet* from = i == 0 ? chained.get() : global;
      std::map<uint32_t, uint32_t> last;
      while (!done.load()) {
        for (uint32_t id : ids) {
          uint32_t v = 0, n = 4;
          uint32_t rc = UTGetOption(from, id, &v, &n);
          if (rc == UTERR_GENERAL) continue;  // not stored yet
          if (rc != UTERR_OK || n != 4) ++tally.failures;
          if (v < last[id]) ++tally.backwards;
          last[id] = v;
        }
        char text[200];
        uint32_t n = sizeof text;
        if (UTGetOption(from, UTOPT_JOBNAME, text, &n) != UTERR_OK) continue;
        std::string got(text, n ? n - 1 : 0);
        if (got != longText && got != shortText) ++tally.torn;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (uint32_t r = 1; r <= rounds; ++r)
        for (size_t k = 0; k < perWriter; ++k)
          if (UTSetGlobalOption(ids[w * perWriter + k], &r, 4) != UTERR_OK) ++tally.failures;
    });
  }
  writers.emplace_back([&] {
    Delta d = makeDelta(nullptr);
    while (!go.load()) std::this_thread::yield();
    for (uint32_t r = 1; r <= rounds; ++r) {
      for (uint32_t id : folded) (void)setU32(d.get(), id, r);
      UTSetGlobalOptionSet(d.get());
    }
  });
  writers.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (uint32_t r = 0; r < 20 * rounds; ++r)
      if (UTSetGlobalOption(UTOPT_JOBNAME, (r % 2 ? shortText : longText).c_str(), 0) != UTERR_OK)
        ++tally.failures;
  });
  go = true;
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : readers) t.join();
}

TEST(OptionsConcurrency, StoresAndReadsOfTheGlobalSet) {
  constexpr uint32_t kRounds = 10;
  std::vector<uint32_t> ids = plainIds();
  ASSERT_GE(ids.size(), 110u);
  const std::vector<uint32_t> folded(ids.begin() + 100, ids.begin() + 110);
  ids.resize(100);
  std::vector<uint32_t> want(ids);
  want.insert(want.end(), folded.begin(), folded.end());
  want.push_back(UTOPT_JOBNAME);
  std::sort(want.begin(), want.end());

  for (int pass = 0; pass < 40; ++pass) {
    SCOPED_TRACE(pass);
    GlobalSet global(false);  // empty lists: first stores add their entries concurrently
    Tally tally;
    storeWhileReading(global.get(), ids, folded, kRounds, tally);
    EXPECT_EQ(tally.failures.load(), 0);
    EXPECT_EQ(tally.torn.load(), 0);
    EXPECT_EQ(tally.backwards.load(), 0);
    for (uint32_t id : want) {
      if (id == UTOPT_JOBNAME) continue;
      EXPECT_EQ(globalU32(id), kRounds) << id;
    }
    // Each stored id once in each list: nothing lost, nothing doubled.
    for (auto list : {setHereOf(global.get()), pendingOf(global.get())}) {
      std::sort(list.begin(), list.end());
      EXPECT_EQ(list, want);
    }
    EXPECT_EQ(optionsLock().depth.load(), 0);
  }
}

}  // namespace
