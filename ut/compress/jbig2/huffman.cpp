// Huffman decoding of JBIG2 (ITU-T T.88 Annex B): the fifteen standard
// tables B.1 to B.15, prefix code assignment (B.3), code trees, value
// decoding (B.4), the most-significant-bit-first bit reader and the symbol
// ID table of a Huffman-coded text region (7.4.3.1.7).
//
// Values are formed in 64 bits and refused (-1) when they leave 32 bits. A
// bit sequence that is no code of its table ends the decoding with -9 at
// once (reading on could only reach the end of the input).
#include <cstdlib>
#include <cstring>

#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

namespace {

using L = IOJbig2HuffLine;
// {RANGELOW, PREFLEN, RANGELEN, code}; codes are assigned on first use.
// Placeholder lines (PREFLEN 0) stand where a table has no lower range or
// no upper range.
L kB1[] = {{0, 1, 4, 0}, {16, 2, 8, 0}, {272, 3, 16, 0}, {0, 0, 0, 0}, {65808, 3, 32, 0}};
// With an OOB line at the end, the last three rows are fixed by position: lower range, upper
// range, OOB. The zero row here fills the lower slot, so 75 stays the upper range.
L kB2[] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}, {3, 4, 3, 0}, {11, 5, 6, 0},
           {0, 0, 0, 0}, {75, 6, 32, 0}, {0, 6, 0, 0}};
L kB3[] = {{-256, 8, 8, 0}, {0, 1, 0, 0},     {1, 2, 0, 0},   {2, 3, 0, 0}, {3, 4, 3, 0},
           {11, 5, 6, 0},   {-257, 8, 32, 0}, {75, 7, 32, 0}, {0, 6, 0, 0}};
L kB4[] = {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}, {4, 4, 3, 0}, {12, 5, 6, 0}, {0, 0, 0, 0}, {76, 5, 32, 0}};
L kB5[] = {{-255, 7, 8, 0}, {1, 1, 0, 0}, {2, 2, 0, 0},     {3, 3, 0, 0},
           {4, 4, 3, 0},    {12, 5, 6, 0}, {-256, 7, 32, 0}, {76, 6, 32, 0}};
L kB6[] = {{-2048, 5, 10, 0}, {-1024, 4, 9, 0}, {-512, 4, 8, 0},    {-256, 4, 7, 0}, {-128, 5, 6, 0},
           {-64, 5, 5, 0},    {-32, 4, 5, 0},   {0, 2, 7, 0},       {128, 3, 7, 0},  {256, 3, 8, 0},
           {512, 4, 9, 0},    {1024, 4, 10, 0}, {-2049, 6, 32, 0}, {2048, 6, 32, 0}};
L kB7[] = {{-1024, 4, 9, 0}, {-512, 3, 8, 0}, {-256, 4, 7, 0},  {-128, 5, 6, 0},    {-64, 5, 5, 0},
           {-32, 4, 5, 0},   {0, 4, 5, 0},    {32, 5, 5, 0},    {64, 5, 6, 0},      {128, 4, 7, 0},
           {256, 3, 8, 0},   {512, 3, 9, 0},  {1024, 3, 10, 0}, {-1025, 5, 32, 0}, {2048, 5, 32, 0}};
L kB8[] = {{-15, 8, 3, 0}, {-7, 9, 1, 0},  {-5, 8, 1, 0},   {-3, 9, 0, 0},   {-2, 7, 0, 0},   {-1, 4, 0, 0},
           {0, 2, 1, 0},   {2, 5, 0, 0},   {3, 6, 0, 0},    {4, 3, 4, 0},    {20, 6, 1, 0},   {22, 4, 4, 0},
           {38, 4, 5, 0},  {70, 5, 6, 0},  {134, 5, 7, 0},  {262, 6, 7, 0},  {390, 7, 8, 0},  {646, 6, 10, 0},
           {-16, 9, 32, 0}, {1670, 9, 32, 0}, {0, 2, 0, 0}};
L kB9[] = {{-31, 8, 4, 0},  {-15, 9, 2, 0},  {-11, 8, 2, 0},  {-7, 9, 1, 0},   {-5, 7, 1, 0},   {-3, 4, 1, 0},
           {-1, 3, 1, 0},   {1, 3, 1, 0},    {3, 5, 1, 0},    {5, 6, 1, 0},    {7, 3, 5, 0},    {39, 6, 2, 0},
           {43, 4, 5, 0},   {75, 4, 6, 0},   {139, 5, 7, 0},  {267, 5, 8, 0},  {523, 6, 8, 0},  {779, 7, 9, 0},
           {1291, 6, 11, 0}, {-32, 9, 32, 0}, {3339, 9, 32, 0}, {0, 2, 0, 0}};
L kB10[] = {{-21, 7, 4, 0},  {-5, 8, 0, 0},   {-4, 7, 0, 0},    {-3, 5, 0, 0},    {-2, 2, 2, 0},   {2, 5, 0, 0},
            {3, 6, 0, 0},    {4, 7, 0, 0},    {5, 8, 0, 0},     {6, 2, 6, 0},     {70, 5, 5, 0},   {102, 6, 5, 0},
            {134, 6, 6, 0},  {198, 6, 7, 0},  {326, 6, 8, 0},   {582, 6, 9, 0},   {1094, 6, 10, 0}, {2118, 7, 11, 0},
            {-22, 8, 32, 0}, {4166, 8, 32, 0}, {0, 2, 0, 0}};
L kB11[] = {{1, 1, 0, 0},  {2, 2, 1, 0},  {4, 4, 0, 0},  {5, 4, 1, 0},  {7, 5, 1, 0}, {9, 5, 2, 0},  {13, 6, 2, 0},
            {17, 7, 2, 0}, {21, 7, 3, 0}, {29, 7, 4, 0}, {45, 7, 5, 0}, {77, 7, 6, 0}, {0, 0, 0, 0}, {141, 7, 32, 0}};
L kB12[] = {{1, 1, 0, 0},  {2, 2, 0, 0},  {3, 3, 1, 0},  {5, 5, 0, 0},  {6, 5, 1, 0},  {8, 6, 1, 0},  {10, 7, 0, 0},
            {11, 7, 1, 0}, {13, 7, 2, 0}, {17, 7, 3, 0}, {25, 7, 4, 0}, {41, 8, 5, 0}, {0, 0, 0, 0}, {73, 8, 32, 0}};
L kB13[] = {{1, 1, 0, 0},  {2, 3, 0, 0},  {3, 4, 0, 0},  {4, 5, 0, 0},  {5, 4, 1, 0},  {7, 3, 3, 0},  {15, 6, 1, 0},
            {17, 6, 2, 0}, {21, 6, 3, 0}, {29, 6, 4, 0}, {45, 6, 5, 0}, {77, 7, 6, 0}, {0, 0, 0, 0}, {141, 7, 32, 0}};
// The values stop at -2 and 2, so both range slots are placeholders. Without them roleOf would
// treat the rows for 1 and 2 as ranges.
L kB14[] = {{-2, 3, 0, 0}, {-1, 3, 0, 0}, {0, 1, 0, 0}, {1, 3, 0, 0}, {2, 3, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
L kB15[] = {{-24, 7, 4, 0}, {-8, 6, 2, 0}, {-4, 5, 1, 0}, {-2, 4, 0, 0},    {-1, 3, 0, 0},  {0, 1, 0, 0}, {1, 3, 0, 0},
            {2, 4, 0, 0},   {3, 5, 1, 0},  {5, 6, 2, 0},  {9, 7, 4, 0},     {-25, 7, 32, 0}, {25, 7, 32, 0}};

// N comes from the array itself, so the count includes the placeholder rows that roleOf relies on.
// The table points at the array and does not copy it.
template <size_t N>
constexpr IOJbig2HuffTable table(uint32_t htoob, L (&lines)[N]) {
  return {htoob, static_cast<uint32_t>(N), lines};
}

const IOJbig2HuffTable* standardTables() {
  // The static initializer runs once, so the codes are in place before a caller can see a table.
  static const IOJbig2HuffTable* tables = [] {
    static IOJbig2HuffTable t[15] = {table(0, kB1),  table(1, kB2),  table(1, kB3),  table(0, kB4),  table(0, kB5),
                                     table(0, kB6),  table(0, kB7),  table(1, kB8),  table(1, kB9),  table(1, kB10),
                                     table(0, kB11), table(0, kB12), table(0, kB13), table(0, kB14), table(0, kB15)};
    // The cast is valid because the kB arrays are not const; the codes are written straight into
    // them.
    for (IOJbig2HuffTable& x : t) IOJbig2HuffAssignCodes(const_cast<IOJbig2HuffLine*>(x.lines), static_cast<int32_t>(x.count));
    return t;
  }();
  return tables;
}

// Which role a line plays by its position.
enum class Role { plain, lower, upper, oob };
// Counts from the end of the table. In B.1 (5 lines, no OOB) index 4 is upper, 3 is lower and 0 to
// 2 are plain; in B.2 (8 lines, OOB) 7 is OOB, 6 upper and 5 lower.
Role roleOf(const IOJbig2HuffTable* t, uint32_t i) {
  const uint32_t n = t->count;
  if (t->htoob) {
    if (i == n - 1) return Role::oob;
    if (i == n - 2) return Role::upper;
    if (i == n - 3) return Role::lower;
  } else {
    if (i == n - 1) return Role::upper;
    if (i == n - 2) return Role::lower;
  }
  return Role::plain;
}

[[nodiscard]] IOERR IOJbig2HuffLoadByte(IOCompressStream* s, IOJbig2State* st) {
  uint8_t b;
  IOERR r = jbig2GetByte(s, &b);
  if (r != 0) return r;
  // Stored only after a successful read: on failure hIndex stays at 8, so no stale bits are handed
  // out.
  st->hByte = b;
  st->hIndex = 0;
  return 0;
}

}  // namespace

const IOJbig2HuffTable* IOJbig2StandardTable(int n) { return n >= 1 && n <= 15 ? &standardTables()[n - 1] : nullptr; }

// Lines of equal length get consecutive codes in index order, and each length starts where the
// shorter ones leave off. B.1 has lengths 1, 2, 3, 0, 3: the first codes are 0, (0+1)*2 = 2 and
// (2+1)*2 = 6, giving 0, 10, 110 and 111. Lines with length 0 or above 32 keep their code field.
void IOJbig2HuffAssignCodes(IOJbig2HuffLine* lines, int32_t count) {
  uint32_t lenCount[33] = {};
  for (int32_t i = 0; i < count; ++i)
    if (lines[i].prefLen > 0 && lines[i].prefLen <= 32) ++lenCount[lines[i].prefLen];
  // 64 bits wide because lengths that overfill the code space can push the sum beyond 32 bits; the
  // store below keeps the low 32.
  uint64_t firstCode = 0;
  for (int32_t len = 1; len <= 32; ++len) {
    if (len > 1) firstCode = (firstCode + lenCount[len - 1]) * 2;
    uint64_t code = firstCode;
    for (int32_t i = 0; i < count; ++i)
      if (lines[i].prefLen == len) lines[i].code = static_cast<int32_t>(static_cast<uint32_t>(code++));
  }
}

// Inserts one code of `length` bits; false when it collides with another
// code (the tree is then left as it was up to the collision).
bool IOJbig2HuffAddCode(IOJbig2HuffTree* t, int32_t length, uint32_t code, int32_t index) {
  uint32_t node = 0;
  for (int32_t b = length - 1; b >= 0; --b) {
    // A leaf on the way down means a shorter code is a prefix of this one. Nodes added below are
    // fresh, so a collision can only show up before this call has added anything.
    if (t->nodes[node].value >= 0) return false;
    const uint32_t bit = (code >> b) & 1u;
    uint32_t next = t->nodes[node].child[bit];
    if (next == 0) {
      if (t->used == t->capacity) return false;
      next = t->used++;
      t->nodes[next] = {-1, {0, 0}};
      t->nodes[node].child[bit] = next;
    }
    node = next;
  }
  // The end node must be unused: a value there means a duplicate code, a child means this code is
  // a prefix of a longer one.
  if (t->nodes[node].value >= 0 || t->nodes[node].child[0] != 0 || t->nodes[node].child[1] != 0) return false;
  t->nodes[node].value = index;
  return true;
}

// Codes must be assigned beforehand. Leaves hold line indices, not values, so decoding needs a
// table with the same lines in the same order. The caller frees the result; null stands for both
// too many nodes and no memory.
IOJbig2HuffTree* IOJbig2HuffBuildTree(const IOJbig2HuffTable* table) {
  // A code of length l adds at most l nodes.
  uint64_t capacity = 1;
  // An upper bound, since shared prefixes share nodes: B.1 reserves 1+1+2+3+3 = 10 and uses 7.
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->lines[i].prefLen > 0) capacity += static_cast<uint32_t>(table->lines[i].prefLen);
  if (capacity > (1u << 26)) return nullptr;
  // The struct already contains one node, hence capacity - 1. The memory is not cleared; each node
  // is set when it is taken into use.
  auto* t = static_cast<IOJbig2HuffTree*>(
      std::malloc(sizeof(IOJbig2HuffTree) + sizeof(IOJbig2HuffNode) * (capacity - 1)));
  if (t == nullptr) return nullptr;
  t->capacity = static_cast<uint32_t>(capacity);
  t->used = 1;
  t->nodes[0] = {-1, {0, 0}};
  for (uint32_t i = 0; i < table->count; ++i) {
    const IOJbig2HuffLine& l = table->lines[i];
    if (l.prefLen <= 0 || l.prefLen > 32) continue;
    // A colliding code (lengths that overfill the code space) is left out.
    (void)IOJbig2HuffAddCode(t, l.prefLen, static_cast<uint32_t>(l.code), static_cast<int32_t>(i));
  }
  return t;
}

void IOJbig2HuffFreeTree(IOJbig2HuffTree* tree) { std::free(tree); }

IOERR IOJbig2HuffGetBit(IOCompressStream* s, uint32_t* bit) {
  IOJbig2State* st = jbig2State(s);
  // The byte is loaded only when its first bit is wanted, so finishing a byte takes nothing
  // further from the input.
  if (st->hIndex >= 8) {
    IOERR r = IOJbig2HuffLoadByte(s, st);
    if (r != 0) return r;
  }
  *bit = (st->hByte >> (7 - st->hIndex)) & 1u;
  ++st->hIndex;
  return 0;
}

// Zero bits give 0 without touching the input. On an error *value is not written, and the bits
// read so far are gone.
IOERR IOJbig2HuffGetBits(IOCompressStream* s, uint32_t n, uint32_t* value) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t b;
    IOERR r = IOJbig2HuffGetBit(s, &b);
    if (r != 0) return r;
    v = v << 1 | b;
  }
  *value = static_cast<uint32_t>(v);
  return 0;
}

// Drops the unread bits of the current byte and does nothing if none are left. The next bit read
// then fetches a new byte.
void jbig2HuffAlign(IOCompressStream* s) { jbig2State(s)->hIndex = 8; }

IOERR IOJbig2HuffDecode(IOCompressStream* s, const IOJbig2HuffTree* tree, const IOJbig2HuffTable* table,
                        int32_t* value, uint32_t* oob) {
  *oob = 0;
  uint32_t node = 0;
  // A tree without codes has a bare root, so the first bit read ends in the error below.
  while (tree->nodes[node].value < 0) {
    uint32_t bit;
    IOERR r = IOJbig2HuffGetBit(s, &bit);
    if (r != 0) return r;
    node = tree->nodes[node].child[bit];
    if (node == 0) return IOERR_EOF;  // no code of this table
  }
  const uint32_t i = static_cast<uint32_t>(tree->nodes[node].value);
  const IOJbig2HuffLine& l = table->lines[i];
  const Role role = roleOf(table, i);
  // OOB is a success with no range bits to read, so callers have to test *oob before using *value.
  if (role == Role::oob) {
    *oob = 1;
    *value = -1;
    return 0;
  }
  uint32_t extra = 0;
  if (l.rangeLen > 0) {
    IOERR r = IOJbig2HuffGetBits(s, static_cast<uint32_t>(l.rangeLen), &extra);
    if (r != 0) return r;
  }
  // The lower range counts downward from its start. In B.3, 3 in the range bits gives -257 - 3 =
  // -260 on the lower line and 75 + 3 = 78 on the upper. With 32 range bits either can leave the
  // 32-bit range, hence the check.
  const int64_t v = role == Role::lower ? int64_t{l.rangeLow} - extra : int64_t{l.rangeLow} + extra;
  if (v < INT32_MIN || v > INT32_MAX) return IOERR_FAIL;
  *value = static_cast<int32_t>(v);
  return 0;
}

// Only the tree belongs to the choice; the table is shared and static. An earlier tree is
// overwritten, not freed, so call jbig2FreeChoice before choosing again.
IOERR jbig2ChooseTable(HuffChoice* c, int n) {
  c->table = IOJbig2StandardTable(n);
  if (c->table == nullptr) return IOERR_FAIL;
  c->tree = IOJbig2HuffBuildTree(c->table);
  return c->tree != nullptr ? 0 : IOERR_NOMEMORY;
}

void jbig2FreeChoice(HuffChoice* c) {
  IOJbig2HuffFreeTree(c->tree);
  // Cleared so that a second call frees null, which is harmless.
  c->tree = nullptr;
}

// Works in two stages: 35 short lengths define a run code, and that code then spells out the
// prefix length of every symbol. On success the state owns the lines and the tree.
IOERR IOJbig2SymbolIdTable(IOCompressStream* s, uint32_t numSyms) {
  IOJbig2State* st = jbig2State(s);
  // 35 run-code lengths of 4 bits, from whole bytes, high nibble first.
  IOJbig2HuffLine runLines[35] = {};
  jbig2HuffAlign(s);
  for (uint32_t i = 0; i < 35; ++i) {
    uint32_t v;
    IOERR r = IOJbig2HuffGetBits(s, 4, &v);
    if (r != 0) return r;
    runLines[i] = {static_cast<int32_t>(i), static_cast<int32_t>(v), 0, 0};
  }
  // No alignment here: 35 * 4 = 140 bits end in the middle of the 18th byte, and the run codes go
  // on from there.
  IOJbig2HuffAssignCodes(runLines, 35);
  // As a table: 35 plain lines, then placeholders for the range lines.
  IOJbig2HuffLine runTableLines[37];
  std::memcpy(runTableLines, runLines, sizeof runLines);
  runTableLines[35] = runTableLines[36] = {0, 0, 0, 0};
  const IOJbig2HuffTable runTable = {0, 37, runTableLines};
  IOJbig2HuffTree* runTree = IOJbig2HuffBuildTree(&runTable);
  if (runTree == nullptr) return IOERR_NOMEMORY;

  // calloc leaves the two extra lines with length 0, which makes them the range placeholders. The
  // 64-bit sum keeps the + 2 from wrapping.
  auto* lines = static_cast<IOJbig2HuffLine*>(std::calloc(uint64_t{numSyms} + 2, sizeof(IOJbig2HuffLine)));
  if (lines == nullptr) {
    IOJbig2HuffFreeTree(runTree);
    return IOERR_NOMEMORY;
  }
  IOERR r = 0;
  uint32_t i = 0;
  // -1 means no length has been read yet, so a repeat code in first place is refused.
  int32_t previous = -1;
  while (i < numSyms && r == 0) {
    int32_t code;
    uint32_t oob;
    if ((r = IOJbig2HuffDecode(s, runTree, &runTable, &code, &oob)) != 0) break;
    uint32_t repeat = 1, extra = 0;
    int32_t len = code;
    // Codes 0 to 31 are lengths themselves. 32 repeats the previous length 3 to 6 times, 33 writes
    // 3 to 10 zeros and 34 writes 11 to 138. For example, 5 followed by 32 with extra bits 2 gives
    // 1 + 5 = 6 symbols of length 5.
    if (code == 32) {
      if (previous < 0) {
        r = IOERR_FAIL;
        break;
      }
      if ((r = IOJbig2HuffGetBits(s, 2, &extra)) != 0) break;
      repeat = 3 + extra;
      len = previous;
    } else if (code == 33) {
      if ((r = IOJbig2HuffGetBits(s, 3, &extra)) != 0) break;
      repeat = 3 + extra;
      len = 0;
    } else if (code == 34) {
      if ((r = IOJbig2HuffGetBits(s, 7, &extra)) != 0) break;
      repeat = 11 + extra;
      len = 0;
    }
    // A run must end within the symbols, or the loop below would write beyond them. The loop
    // condition keeps i below numSyms, so the subtraction cannot wrap.
    if (repeat > numSyms - i) {
      r = IOERR_FAIL;
      break;
    }
    for (uint32_t k = 0; k < repeat; ++k) lines[i++] = {0, len, 0, 0};
    // Zero runs count too: a 32 after 33 or 34 repeats length 0.
    previous = len;
  }
  IOJbig2HuffFreeTree(runTree);
  if (r != 0) {
    std::free(lines);
    return r;
  }
  jbig2HuffAlign(s);
  // With no range bits, decoding a line yields its rangeLow, which is the symbol's index.
  for (uint32_t k = 0; k < numSyms; ++k) lines[k].rangeLow = static_cast<int32_t>(k);
  IOJbig2HuffAssignCodes(lines, static_cast<int32_t>(numSyms));
  // This table may go out of scope because the tree keeps only indices. Decoding IDs later takes a
  // table over symbolIdLines with the same count, numSyms + 2.
  const IOJbig2HuffTable idTable = {0, numSyms + 2, lines};
  // Handed to the state before the tree is built, so the lines still have an owner if that fails.
  st->symbolIdLines = lines;
  st->symbolIdTree = IOJbig2HuffBuildTree(&idTable);
  return st->symbolIdTree != nullptr ? 0 : IOERR_NOMEMORY;
}

}  // namespace zqk::compress
