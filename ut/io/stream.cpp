// Shared answers of the slots a stream class cannot serve.
#include "io/stream.h"

namespace zqk::io::unsupported {

IOERR close(IOHandle*) { return IOERR_UNSUPPORTED; }
// *got keeps its old value rather than becoming 0, so callers must test the result before using
// the count.
IOERR read(IOHandle*, void*, uint32_t, uint32_t*) { return IOERR_UNSUPPORTED; }
IOERR write(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_UNSUPPORTED; }
IOERR seek(IOHandle*, uint16_t, int32_t) { return IOERR_UNSUPPORTED; }
IOERR tell(IOHandle*, uint32_t*) { return IOERR_UNSUPPORTED; }
// Refuses every id without touching out, so a probe that passes null, as createSpill does with
// IOINFO_SEEK64, simply reads as "no".
IOERR getInfo(IOHandle*, uint32_t, void*) { return IOERR_UNSUPPORTED; }
IOERR open(IOHandle**, uint32_t, void*, uint32_t) { return IOERR_UNSUPPORTED; }
IOERR seek64(IOHandle*, uint16_t, int64_t) { return IOERR_UNSUPPORTED; }
IOERR tell64(IOHandle*, uint64_t*) { return IOERR_UNSUPPORTED; }

}  // namespace zqk::io::unsupported
