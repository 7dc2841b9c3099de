// Bail-outs through the export guard, the system error mapping from errno
// to Windows errors to toolkit codes, and the error string ids.
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/guard.h"
#include "platform/lasterror.h"
#include "zqkbase.h"
#include "zqkut.h"

namespace {

// Returns the code carried by the exception, or 0 if nothing was thrown. The two cannot be
// confused, since a thrown code has 0xE in its top four bits.
uint32_t caughtCode(uint32_t code, const char* text, uint32_t number) {
  try {
    UTBailOutEx(code, text, number);
  } catch (const zqk::BailOutException& e) {
    return e.code();
  }
  return 0;
}

TEST(BailOut, CodeAndDebugLine) {
  ZQKBaseCaptureDebug(1);
  // 18 is 0x12, and the top four bits are replaced by 0xE. A null text writes no debug line,
  // whatever the number, while an empty text further down does write one.
  EXPECT_EQ(caughtCode(18, nullptr, 5), 0xE0000012u);
  EXPECT_STREQ(ZQKBaseTakeDebug(), "");
  EXPECT_EQ(caughtCode(0xF0000012u, nullptr, 0), 0xE0000012u);  // top bits cleared
  // The low 28 bits survive: 0x1FFFFFFF becomes 0x0FFFFFFF and then 0xEFFFFFFF.
  EXPECT_EQ(caughtCode(0x1FFFFFFFu, nullptr, 0), 0xEFFFFFFFu);
  EXPECT_EQ(caughtCode(15, "bad name", 7), 0xE000000Fu);
  EXPECT_STREQ(ZQKBaseTakeDebug(), "UTBailOut bad name 7\n");
  EXPECT_EQ(caughtCode(0, "", 0xFFFFFFFFu), 0xE0000000u);
  // Only the newest line is there, because taking the text also empties the capture.
  EXPECT_STREQ(ZQKBaseTakeDebug(), "UTBailOut  -1\n");  // the number goes through "%d"
  ZQKBaseCaptureDebug(0);
  EXPECT_EQ(UTPushBailOut(), 1);
  UTPopBailOut();
}

// A stand-in export: records a result, then fails deep inside its work.
[[noreturn]] void deepWork(int depth, uint32_t code) {
  // Throws from the innermost call, so the exception has to unwind every level above it. The depth
  // must not start below 0, or the recursion never gets here.
  if (depth == 0) UTBailOutEx(code, "deep", 9);
  deepWork(depth - 1, code);
}

// The value given to guardExport is what returns if the body fails before recording anything.
// Writing to result replaces it, so here the caller gets recorded and not UTERR_GENERAL.
uint32_t testExport(uint32_t recorded, uint32_t code) {
  return zqk::guardExport<uint32_t>(UTERR_GENERAL, [&](uint32_t& result) -> uint32_t {
    result = recorded;
    deepWork(20, code);
  });
}

TEST(ExportGuard, BailOutReachesTheHostAndTheRecordedResultReturns) {
  // The exception count and last code outlast a single test, so they are cleared before being
  // counted.
  ZQKBaseResetExceptions();
  ZQKBaseCaptureDebug(1);
  EXPECT_EQ(testExport(46, 30), 46u);
  EXPECT_EQ(ZQKBaseLastException(), 0xE000001Eu);
  EXPECT_EQ(ZQKBaseExceptionCount(), 1u);
  EXPECT_STREQ(ZQKBaseTakeDebug(), "UTBailOut deep 9\n");
  ZQKBaseCaptureDebug(0);
  // The bail-out of a string function ends an export the same way.
  uint32_t r = zqk::guardExport<uint32_t>(7, [](uint32_t&) -> uint32_t { return UTwsstrcmp(nullptr, "x"); });
  // Nothing was recorded before the failure, so the default of 7 comes back. The null string
  // raised code 15, and the count goes on from the first export.
  EXPECT_EQ(r, 7u);
  EXPECT_EQ(ZQKBaseLastException(), 0xE000000Fu);
  EXPECT_EQ(ZQKBaseExceptionCount(), 2u);
}

TEST(ExportGuard, EveryExceptionIsCaught) {
  struct Row {
    void (*raise)();
    uint32_t code;
  };
  // Running out of memory has a code of its own, other foreign exceptions share 0x12, even a
  // thrown int, and a bail-out keeps its code.
  const Row rows[] = {
      {[] { throw std::bad_alloc(); }, 0xE000000Du},
      {[] { throw std::runtime_error("x"); }, 0xE0000012u},
      {[] { throw 5; }, 0xE0000012u},
      {[] { zqk::bailOut(0x900); }, 0xE0000900u},
  };
  for (const Row& row : rows) {
    ZQKBaseResetExceptions();
    EXPECT_EQ(zqk::guardExport<int32_t>(-3, [&](int32_t&) -> int32_t {
                row.raise();
                return 0;
              }),
              -3);
    EXPECT_EQ(ZQKBaseLastException(), row.code);
    ZQKBaseResetExceptions();
    zqk::guardExportVoid([&] { row.raise(); });
    EXPECT_EQ(ZQKBaseLastException(), row.code);
    EXPECT_EQ(ZQKBaseExceptionCount(), 1u);
  }
  // Without an exception the body's own result comes back.
  ZQKBaseResetExceptions();
  // On a normal return the returned 4 wins over the recorded 9; the recorded value matters only
  // after an exception.
  EXPECT_EQ(zqk::guardExport<int32_t>(-3, [](int32_t& r) { r = 9; return 4; }), 4);
  EXPECT_EQ(ZQKBaseExceptionCount(), 0u);
}

TEST(SystemError, WindowsErrorsMapToToolkitCodes) {
  // Many errors share one code, and 18 is also the answer for values without a mapping, such as
  // 0xFFFFFFFF.
  const std::pair<uint32_t, uint32_t> rows[] = {
      {0, 0},       {1, 15},   {87, 15},  {123, 15}, {124, 15}, {159, 15},  {160, 15}, {161, 15},
      {2, 323},     {3, 323},  {4, 323},  {6, 257},  {8, 30},   {14, 30},   {38, 31},  {59, 1282},
      {110, 7},     {111, 46}, {122, 46}, {126, 25}, {127, 25}, {158, 260}, {5, 18},   {80, 18},
      {0xFFFFFFFF, 18}, {31, 18},
  };
  for (const auto& [win, code] : rows) {
    zqk::platform::setLastError(win);
    EXPECT_EQ(zqk::platform::lastError(), win);
    EXPECT_EQ(UTGetSystemError(), code) << win;
  }
}

TEST(SystemError, ErrnoGoesThroughOneMapping) {
  const std::pair<int, uint32_t> rows[] = {
      {0, 0},         {ENOENT, 323}, {ENOTDIR, 323}, {EMFILE, 323}, {ENFILE, 323}, {EBADF, 257},
      {ENOMEM, 30},   {EINVAL, 15},  {EACCES, 18},   {EPERM, 18},   {EEXIST, 18},  {ENOSPC, 18},
      {ENETDOWN, 1282}, {ECONNRESET, 1282}, {EIO, 18}, {12345, 18},
  };
  for (const auto& [err, code] : rows) {
    zqk::platform::setLastErrorFromErrno(err);
    // The errno value is stored as a Windows error first and translated to a toolkit code only
    // when asked. ENOENT becomes 2 and then 323; the unknown 12345 becomes 31 and then 18.
    EXPECT_EQ(zqk::platform::lastError(), zqk::platform::windowsErrorFromErrno(err));
    EXPECT_EQ(UTGetSystemError(), code) << err;
  }
  EXPECT_EQ(zqk::platform::windowsErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(zqk::platform::windowsErrorFromErrno(EACCES), 5u);
  EXPECT_EQ(zqk::platform::windowsErrorFromErrno(12345), 31u);
}

TEST(SystemError, LastErrorIsPerThread) {
  zqk::platform::setLastError(38);
  uint32_t other = 1;
  // The new thread starts with 0, and its own 6 must not replace the 38 set outside, which maps to
  // 31. The join comes before other is read, so there is no race on it.
  std::thread([&] { other = zqk::platform::lastError(); zqk::platform::setLastError(6); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(UTGetSystemError(), 31u);
}

TEST(ErrorStrings, Ids) {
  // 0x14395 is the common answer for codes without a string of their own. Pairs such as 1599 and
  // 1600 or 3848 and 3849 mark where a run of known codes ends.
  const std::pair<uint32_t, uint32_t> rows[] = {
      {0, 0x14394},     {1, 0x143C4},     {2, 0x143C7},     {3, 0x143C8},     {8, 0x14395},
      {18, 0x14395},    {13, 0x143A8},    {41, 0x143CC},    {43, 0x143CE},    {52, 0x14395},
      {102, 0x143DB},   {960, 0x143DB},   {977, 0x143EC},   {978, 0x1446D},   {1598, 0x1444F},
      {1599, 0x1444E},  {1600, 0x14395},  {1557, 0x14395},  {3840, 0x14492},  {3848, 0x1449A},
      {3849, 0x14395},  {12345, 0x14395}, {0x900, 0x1445B}, {832, 0x144A5},   {0xFFFFFFFF, 0x14395},
  };
  for (const auto& [code, id] : rows) EXPECT_EQ(UTErrorStringId(code), id) << code;
  // Every id lies in the localisation table's range and carries the flag.
  for (uint32_t code = 0; code < 4000; ++code) {
    uint32_t id = UTErrorStringId(code);
    // Both limits are reached by the table above, by codes 0 and 832, so the range cannot be
    // narrowed.
    EXPECT_GE(id, 0x14394u);
    EXPECT_LE(id, 0x144A5u);
  }
}

}  // namespace
