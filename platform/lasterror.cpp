// Thread-local last error and the errno to Windows error mapping.
#include "platform/lasterror.h"

#include <cerrno>

namespace zqk::platform {
namespace {

thread_local uint32_t tLastError = winerr::kSuccess;

}  // namespace

uint32_t lastError() { return tLastError; }

void setLastError(uint32_t error) { tLastError = error; }

uint32_t windowsErrorFromErrno(int err) {
  using namespace winerr;
  switch (err) {
    case 0: return kSuccess;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EPERM:
    case EACCES:
    case EISDIR: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EXDEV: return kNotSameDevice;
    case EROFS: return kWriteProtect;
    case ETXTBSY: return kSharingViolation;
    // Locks are the only non-blocking calls of the platform layer.
    case EAGAIN:
    case ENOLCK: return kLockViolation;
    case ENOSYS:
    case ENOTSUP: return kNotSupported;
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ETIMEDOUT:
    case ESTALE:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO: return kUnexpectedNetError;
    case EEXIST: return kFileExists;
    case EINVAL:
    case EFAULT: return kInvalidParameter;
    case EPIPE: return kBrokenPipe;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case ESPIPE: return kSeekOnDevice;
    case ENOTEMPTY: return kDirNotEmpty;
    case EBUSY: return kBusy;
    case ENAMETOOLONG: return kFilenameExcedRange;
    case EFBIG: return kFileTooLarge;
    case EOVERFLOW: return kArithmeticOverflow;
    case EINTR: return kOperationAborted;
    case EIO: return kIoDevice;
    case ELOOP: return kCantResolveFilename;
    default: return kGenFailure;
  }
}

void setLastErrorFromErrno(int err) { tLastError = windowsErrorFromErrno(err); }

}  // namespace zqk::platform
