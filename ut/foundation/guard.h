// Bail-outs and the export guard.
//
// Deep code abandons an operation with UTBailOutEx, which throws a
// BailOutException carrying the structured code 0xE0000000 | (code &
// 0x0FFFFFFF). Every exported function that may meet one runs its body inside
// guardExport: the guard catches everything, hands the exception code to the
// host's SNTranslateException and returns the result the body had recorded
// before the exception (its initial value when none was recorded). A
// std::bad_alloc is translated as the bail-out of the out-of-memory code 13.
// No C++ exception crosses the C interface.
#ifndef ZQK_FOUNDATION_GUARD_H
#define ZQK_FOUNDATION_GUARD_H

#include <cstdint>
#include <new>
#include <utility>

#include "zqkut/uterr.h"

extern "C" void SNTranslateException(uint32_t code);

namespace zqk {

class BailOutException {
 public:
  explicit BailOutException(uint32_t exceptionCode) : code_(exceptionCode) {}
  // The structured exception code (0xE0000000 | low 28 bits of the UTERR).
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// Throws the bail-out of a UTERR code, without a debug line.
[[noreturn]] void bailOut(uint32_t code);

// Hands the exception being handled to the host; call only inside a catch.
inline void translateCurrentException() noexcept {
  try {
    throw;
  } catch (const BailOutException& e) {
    SNTranslateException(e.code());
  } catch (const std::bad_alloc&) {
    SNTranslateException(UT_BAILOUT_EXCEPTION(UTERR_NOMEMORY));
  } catch (...) {
    SNTranslateException(UT_BAILOUT_EXCEPTION(UTERR_GENERAL));
  }
}

// Runs body(result) where result starts at initial and holds the value the
// export returns if an exception ends the body. body returns the export's
// normal result.
template <typename R, typename Body>
R guardExport(R initial, Body&& body) noexcept {
  R result = initial;
  try {
    return std::forward<Body>(body)(result);
  } catch (...) {
    translateCurrentException();
  }
  return result;
}

// The same for exports without a result.
template <typename Body>
void guardExportVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    translateCurrentException();
  }
}

}  // namespace zqk

#endif
