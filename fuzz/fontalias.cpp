// Reads the font-alias file form from the input into both tables of a set,
// checks that writing them back and reading again gives the same entries,
// then runs edits and queries named by the input's first bytes, a deep copy
// and the frees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "options/fontalias.h"
#include "zqkut.h"

using namespace zqk::options;

namespace {

UTOptionSet* newSet() { return static_cast<UTOptionSet*>(std::calloc(1, sizeof(UTOptionSet))); }

void destroy(UTOptionSet* s) {
  UTFreeFontAliases(s);
  std::free(s);
}

bool sameEntries(const UTFontAliasTable& a, const UTFontAliasTable& b) {
  if (a.count != b.count) return false;
  for (uint32_t i = 0; i < a.count; ++i) {
    if (std::u16string_view(a.nameViews[i]) != std::u16string_view(b.nameViews[i])) return false;
    if (std::u16string_view(a.aliasViews[i]) != std::u16string_view(b.aliasViews[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UTOptionSet* set = newSet();
  UTOptionSet* again = newSet();
  UTOptionSet* copy = newSet();
  if (!set || !again || !copy) std::abort();

  (void)parseFontAliases({data, size}, set->data.displayAliases, set->data.printAliases);
  if (set->data.displayAliases.count > 100 || set->data.printAliases.count > 100) std::abort();

  std::vector<uint8_t> bytes;
  serialiseFontAliases(set->data.displayAliases, set->data.printAliases, bytes);
  if (parseFontAliases(bytes, again->data.displayAliases, again->data.printAliases) != 0) std::abort();
  if (!sameEntries(set->data.displayAliases, again->data.displayAliases) ||
      !sameEntries(set->data.printAliases, again->data.printAliases))
    std::abort();

  // Edits and queries: each group of 4 input bytes gives the operation, an
  // index and one-letter texts.
  static const uint32_t kEdits[] = {UTFA_EDIT_ADD, UTFA_EDIT_REMOVE, UTFA_EDIT_REMOVEINDEX, UTFA_EDIT_CLEAR};
  static const uint32_t kQueries[] = {UTFA_QUERY_COUNT, UTFA_QUERY_LIST, UTFA_QUERY_ENTRY, UTFA_QUERY_FIND};
  UTFontAliasRequest req;
  for (size_t i = 0; i + 4 <= size && i < 64 * 4; i += 4) {
    std::memset(&req, 0, sizeof req);
    bool isQuery = data[i] & 0x10;
    req.flags = isQuery ? kQueries[data[i] & 3] : kEdits[data[i] & 3];
    req.index = data[i + 1] % 104;
    req.name[0] = static_cast<char16_t>('A' + (data[i + 2] & 7));
    if (data[i + 3] & 8) req.aliases[0] = static_cast<char16_t>('a' + (data[i + 3] & 7));
    UTFontAliasTable& t = (data[i] & 8) ? set->data.printAliases : set->data.displayAliases;
    if (isQuery)
      UTQueryFontAlias(&req, &t);
    else
      UTEditFontAlias(&req, &t, 0);
  }
  if (UTCopyFontAliases(copy, set) != 0 || !sameEntries(copy->data.displayAliases, set->data.displayAliases))
    std::abort();

  destroy(set);
  destroy(again);
  destroy(copy);
  return 0;
}
