// The calling thread's Windows-style "last error" (GetLastError and
// SetLastError). Platform wrappers record a failed POSIX call with
// setLastErrorFromErrno, which goes through the single errno mapping below,
// so every service reports the same Windows error number for the same errno.
#ifndef ZQK_PLATFORM_LASTERROR_H
#define ZQK_PLATFORM_LASTERROR_H

#include <cstdint>

namespace zqk::platform {

// The Windows error numbers the platform layer reports.
namespace winerr {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kTooManyOpenFiles = 4;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kNotSameDevice = 17;
constexpr uint32_t kWriteProtect = 19;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kSharingViolation = 32;
constexpr uint32_t kLockViolation = 33;
constexpr uint32_t kHandleEof = 38;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kUnexpectedNetError = 59;
constexpr uint32_t kFileExists = 80;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kBrokenPipe = 109;
constexpr uint32_t kOpenFailed = 110;
constexpr uint32_t kBufferOverflow = 111;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kModNotFound = 126;
constexpr uint32_t kProcNotFound = 127;
constexpr uint32_t kNegativeSeek = 131;
constexpr uint32_t kSeekOnDevice = 132;
constexpr uint32_t kDirNotEmpty = 145;
constexpr uint32_t kNotLocked = 158;
constexpr uint32_t kBusy = 170;
constexpr uint32_t kAlreadyExists = 183;
constexpr uint32_t kFilenameExcedRange = 206;
constexpr uint32_t kFileTooLarge = 223;
constexpr uint32_t kArithmeticOverflow = 534;
constexpr uint32_t kOperationAborted = 995;
constexpr uint32_t kIoDevice = 1117;
constexpr uint32_t kCantResolveFilename = 1921;
}  // namespace winerr

// GetLastError: the last error recorded on the calling thread (0 at start).
uint32_t lastError();

// SetLastError.
void setLastError(uint32_t error);

// The Windows error number for an errno value; 0 for 0, ERROR_GEN_FAILURE for
// a value without a closer match.
uint32_t windowsErrorFromErrno(int err);

// setLastError(windowsErrorFromErrno(err)). Call it right after the failing
// call, before anything else can change errno.
void setLastErrorFromErrno(int err);

}  // namespace zqk::platform

#endif
