// UTGetKLPXPath: the toolkit directory, as the host gives it.
#include "zqkut/globals.h"

extern "C" uint32_t SNGetTechDir(char16_t* buf, uint32_t size);

extern "C" ZQKAPI uint32_t UTGetKLPXPath(char16_t* buf, uint32_t size) { return SNGetTechDir(buf, size); }
