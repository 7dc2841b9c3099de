// Id lists of the option block (bounds, overflow, drain order) and the
// address slots of blocks that come from or go to a file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "options/optiondata.h"
#include "options/optiontable.h"

using namespace zqk::options;

namespace {

std::unique_ptr<UTOptionData> newBlock() {
  auto d = std::make_unique<UTOptionData>();
  std::memset(d.get(), 0, sizeof(UTOptionData));
  d->size = UT_OPTIONDATA_SIZE;
  return d;
}

std::vector<uint32_t> drain(UTOptionData& d) {
  std::vector<uint32_t> seen;
  drainPending(d, [&](uint32_t id) { seen.push_back(id); });
  return seen;
}

TEST(OptionLists, MarksOnceAndDrainsLastFirst) {
  auto d = newBlock();
  EXPECT_EQ(markChanged(*d, 5), Mark::Added);
  EXPECT_EQ(markChanged(*d, 9), Mark::Added);
  EXPECT_EQ(markChanged(*d, 7), Mark::Added);
  EXPECT_EQ(markChanged(*d, 9), Mark::Present);
  EXPECT_EQ(d->pendingCount, 3u);
  EXPECT_EQ(d->setHereCount, 3u);
  EXPECT_TRUE(isSetHere(*d, 7));
  EXPECT_FALSE(isSetHere(*d, 8));
  EXPECT_EQ(drain(*d), (std::vector<uint32_t>{7, 9, 5}));
  EXPECT_EQ(d->pendingCount, 0u);
  EXPECT_TRUE(drain(*d).empty());
  EXPECT_EQ(d->setHereCount, 3u);  // draining never touches the set-here list
}

TEST(OptionLists, IdsMarkedWhileDrainingAreReported) {
  auto d = newBlock();
  markChanged(*d, 1);
  std::vector<uint32_t> seen;
  drainPending(*d, [&](uint32_t id) {
    seen.push_back(id);
    if (id == 1) markChanged(*d, 2);
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
}

TEST(OptionLists, FullSetHereListRefusesNewIds) {
  auto d = newBlock();
  for (uint32_t id = 1; id <= kListSlots; ++id) ASSERT_EQ(markChanged(*d, id), Mark::Added);
  d->pendingCount = 0;
  EXPECT_FALSE(setHereTakes(*d, 1000));
  EXPECT_TRUE(setHereTakes(*d, 17));
  EXPECT_EQ(markChanged(*d, 1000), Mark::Full);
  EXPECT_EQ(d->setHereCount, kListSlots);
  EXPECT_EQ(d->pendingCount, 0u);  // a refused id is not marked pending either
  EXPECT_EQ(markSetHere(*d, 1000), Mark::Full);
  EXPECT_EQ(markChanged(*d, 17), Mark::Present);  // known ids are still marked pending
  EXPECT_EQ(d->pendingCount, 1u);
}

TEST(OptionLists, FullPendingListOverflowsToEverySetHereId) {
  auto d = newBlock();
  // 200 ids set here and pending, then 20 of them broadcast and 25 more
  // pending ids than the list holds.
  for (uint32_t id = 1; id <= kListSlots; ++id) markChanged(*d, id);
  d->pendingCount = 0;
  for (uint32_t id = 1; id <= kListSlots; ++id) markPending(*d, id);
  EXPECT_FALSE(pendingOverflowed(*d));
  markPending(*d, 5000);
  EXPECT_TRUE(pendingOverflowed(*d));
  EXPECT_TRUE(isPending(*d, 12345));
  markPending(*d, 5001);  // stays overflowed
  EXPECT_EQ(d->pendingCount, kPendingOverflow);

  std::vector<uint32_t> seen = drain(*d);
  ASSERT_EQ(seen.size(), kListSlots);
  EXPECT_EQ(seen.front(), kListSlots);
  EXPECT_EQ(seen.back(), 1u);
  EXPECT_EQ(d->pendingCount, 0u);
}

TEST(OptionBlock, LoadedBlockLosesAddressesAndBadCounts) {
  // A block as a file might hold it: every byte 0xA5, so every address slot
  // points nowhere and both counts are far beyond the lists.
  auto d = newBlock();
  std::memset(d.get(), 0xA5, sizeof(UTOptionData));
  resetLoadedBlock(*d);
  const uint8_t* b = blockBytes(*d);
  for (const ByteRange& r : kAddressSlots)
    for (uint32_t i = 0; i < r.width; ++i) ASSERT_EQ(b[r.offset + i], 0) << "offset " << r.offset + i;
  EXPECT_EQ(d->printAliases.count, 0u);
  EXPECT_EQ(d->displayAliases.count, 0u);
  EXPECT_EQ(load<uint32_t>(*d, fieldOffset(3)), 0u);                          // owned block size
  EXPECT_EQ(load<uint32_t>(*d, fieldOffset(78) + layout::kOwnedBSize), 0u);   // owned block size
  EXPECT_EQ(load<uint32_t>(*d, fieldOffset(0x52787)), 0u);                    // node count
  EXPECT_EQ(load<uint64_t>(*d, fieldOffset(35) + layout::kCopySelector), 0u);
  EXPECT_EQ(d->setHereCount, kListSlots);
  EXPECT_TRUE(pendingOverflowed(*d));
  // Fields without addresses keep the file's bytes.
  EXPECT_EQ(load<uint32_t>(*d, fieldOffset(0x52A34)), 0xA5A5A5A5u);
  // The lists are usable: draining reports the 200 set-here slots.
  EXPECT_EQ(drain(*d).size(), kListSlots);
  EXPECT_EQ(markChanged(*d, 1), Mark::Full);

  // A count within the lists is kept as it stands.
  auto e = newBlock();
  e->pendingCount = 3;
  e->setHereCount = 4;
  resetLoadedBlock(*e);
  EXPECT_EQ(e->pendingCount, 3u);
  EXPECT_EQ(e->setHereCount, 4u);
}

TEST(OptionBlock, StoredImageCarriesZerosForAddresses) {
  auto d = newBlock();
  int local = 0;
  store<void*>(*d, fieldOffset(UTOPT_TEMPFILEFUNC), &local);
  store<void*>(*d, fieldOffset(78), &local);
  store<uint32_t>(*d, fieldOffset(78) + layout::kOwnedBSize, 4);
  d->displayAliases.count = 1;
  d->displayAliases.names[0] = d->displayAliases.nameViews[0] = reinterpret_cast<char16_t*>(&local);
  store<uint32_t>(*d, fieldOffset(0x52A34), 18);
  markChanged(*d, 0x52A34);

  std::vector<uint8_t> image(UT_OPTIONDATA_SIZE);
  storedImage(*d, image.data());
  for (const ByteRange& r : kAddressSlots)
    for (uint32_t i = 0; i < r.width; ++i) ASSERT_EQ(image[r.offset + i], 0) << "offset " << r.offset + i;
  for (uint32_t i = 0; i < sizeof(UTFontAliasTable); ++i) ASSERT_EQ(image[fieldOffset(0x52784) + i], 0);
  // Everything else is the block byte for byte, the original untouched.
  UTOptionData back;
  std::memcpy(&back, image.data(), sizeof back);
  EXPECT_EQ(back.size, UT_OPTIONDATA_SIZE);
  EXPECT_EQ(load<uint32_t>(back, fieldOffset(78) + layout::kOwnedBSize), 4u);
  EXPECT_EQ(load<uint32_t>(back, fieldOffset(0x52A34)), 18u);
  EXPECT_TRUE(isSetHere(back, 0x52A34));
  EXPECT_EQ(load<void*>(*d, fieldOffset(UTOPT_TEMPFILEFUNC)), &local);
  EXPECT_EQ(d->displayAliases.count, 1u);
}

}  // namespace
