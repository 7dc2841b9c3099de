// Sector chains (internal): the in-memory list of the sector numbers of one
// stream, mini stream or table, with reads and writes of byte ranges across
// it. A regular chain holds sectors of the file; a mini chain holds mini
// sectors of the mini stream, which lives in the container chain that the
// mini-to-container callback reaches.
//
// Reads fill the bytes they do not deliver with 0xFF and stop at the data's
// length (code 11 when the request reaches it). Every sector number taken
// from a chain is range-checked by the block manager before it is read. A
// chain that holds fewer sectors than its length needs reads short (6).
#ifndef ZQK_UT_OLE2_CHAIN_H
#define ZQK_UT_OLE2_CHAIN_H

#include "ole2/block.h"

namespace zqk::ole2 {

struct O2Chain;

// What a chain asks of its owner.
struct O2ChainCallbacks {
  // Appends count free sectors (mini sectors for a mini chain) to chain.
  O2Result (*extend)(void* context, uint32_t owner, O2Chain* chain, uint32_t count);
  void* extendContext;
  uint32_t owner;  // the entry number, or a marker for the layer's own chains
  // Byte length of the data, or null: used x block size.
  uint32_t (*length)(void* context);
  void* lengthContext;
  // Container sector that holds a mini sector (-1 when none).
  uint32_t (*miniToContainer)(void* context, uint32_t miniSector);
  void* miniContext;
};

struct O2Chain {
  O2Vec<uint32_t> sectors;
  O2BlockManager* blocks;
  O2ChainCallbacks callbacks;
  uint32_t mini;
  uint32_t invariant;  // printed by the dump
};

[[nodiscard]] O2Result O2ChainInit(O2Chain* chain, O2BlockManager* blocks, const O2ChainCallbacks* callbacks,
                                   bool mini);
[[nodiscard]] O2Result O2ChainAppend(O2Chain* chain, uint32_t sector);
void O2ChainFree(O2Chain* chain);
void O2ChainRemoveAt(O2Chain* chain, uint32_t index);
void O2ChainDropLast(O2Chain* chain, uint32_t n);
inline uint32_t O2ChainCount(const O2Chain* chain) { return chain ? chain->sectors.size : 0; }
// The sector at index, or -1 out of range.
inline uint32_t O2ChainGetAt(const O2Chain* chain, uint32_t i) {
  return chain && i < chain->sectors.size ? chain->sectors.data[i] : kFreeSector;
}
// -1 for an empty chain.
inline uint32_t O2ChainGetLast(const O2Chain* chain) {
  return chain && chain->sectors.size ? chain->sectors.back() : kFreeSector;
}
// Last index holding sector, or -1.
uint32_t O2ChainFind(const O2Chain* chain, uint32_t sector);
uint32_t O2ChainByteLength(const O2Chain* chain);
void O2ChainDump(const O2Chain* chain, FILE* out, const char* caption);

// Reads length bytes at offset into buffer; *got bytes delivered. 0, 11 when
// the request reached the end of the data, else the failing code.
[[nodiscard]] O2Result O2ChainRead(O2Chain* chain, uint32_t offset, void* buffer, uint32_t length, uint32_t* got);
// Writes length bytes at offset, extending the chain first as far as
// needed; *put bytes written. A failing extend writes nothing.
[[nodiscard]] O2Result O2ChainWrite(O2Chain* chain, uint32_t offset, const void* buffer, uint32_t length,
                                    uint32_t* put);

}  // namespace zqk::ole2

#endif
