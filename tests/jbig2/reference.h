// jbig2dec as the reference decoder of whole JBIG2 files: the pages it
// completes, in the same layout as the page reader's.
#ifndef ZQK_TESTS_JBIG2_REFERENCE_H
#define ZQK_TESTS_JBIG2_REFERENCE_H

#include <cstdint>
#include <vector>

#include "fuzz/jbig2_page.h"

namespace zqk::test {

// False when jbig2dec reports a fatal error before any page completes.
bool referenceDecode(const std::vector<uint8_t>& file, bool embedded, std::vector<jbig2page::Page>* pages);

}  // namespace zqk::test

#endif
