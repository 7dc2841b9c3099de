// Test helper: a cabinet ("MSCF") taken apart independently of the library's
// own cabinet reader, so decoder and cabinet tests can feed a folder's data
// to a decoder stream and cut its output into files. Header only, so that
// any test folder can include it ("compress/cabfolder.h").
//
// cabFolders() parses the header, the folder and file entries (reserve
// fields included) and concatenates the packed bytes of each folder's data
// blocks (CFDATA payloads, in block order) — the bytes a folder stream
// presents to its decoder. Continued files keep their folder index
// (0xFFFD-0xFFFF).
#ifndef ZQK_TESTS_COMPRESS_CABFOLDER_H
#define ZQK_TESTS_COMPRESS_CABFOLDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace zqk::test {

struct CabFolder {
  uint16_t compression = 0;  // low 4 bits: 0 none, 1 MSZIP, 2 Quantum, 3 LZX
  uint16_t blocks = 0;
  std::vector<uint8_t> packed;    // the blocks' payloads, concatenated
  uint64_t unpackedSize = 0;      // sum of the blocks' unpacked sizes
};

struct CabFile {
  std::string name;  // as stored (8-bit)
  uint32_t size = 0;
  uint32_t offset = 0;  // in the folder's decoded data
  uint16_t folder = 0;
};

struct Cabinet {
  std::vector<CabFolder> folders;
  std::vector<CabFile> files;
};

// Parses cab; false (and *why) when any structure is cut short or absent.
inline bool cabFolders(const std::vector<uint8_t>& cab, Cabinet* out, std::string* why) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(cab[at] | cab[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
  auto fail = [&](const char* what) {
    *why = what;
    return false;
  };
  *out = Cabinet{};
  if (cab.size() < 36 || cab[0] != 'M' || cab[1] != 'S' || cab[2] != 'C' || cab[3] != 'F')
    return fail("no cabinet header");
  const uint32_t firstFile = u32(16);
  const uint16_t folderCount = u16(26);
  const uint16_t fileCount = u16(28);
  const uint16_t flags = u16(30);
  size_t at = 36;
  unsigned folderReserve = 0, blockReserve = 0;
  if (flags & 4) {
    if (cab.size() < at + 4) return fail("short reserve sizes");
    const uint16_t cabReserve = u16(at);
    folderReserve = cab[at + 2];
    blockReserve = cab[at + 3];
    at += 4 + cabReserve;
  }
  // Previous and next cabinet names and disks, NUL-terminated.
  for (unsigned strings = ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); strings > 0; --strings) {
    while (at < cab.size() && cab[at] != 0) ++at;
    if (at >= cab.size()) return fail("short cabinet names");
    ++at;
  }
  for (uint16_t f = 0; f < folderCount; ++f, at += 8 + folderReserve) {
    if (cab.size() < at + 8) return fail("short folder entry");
    CabFolder folder;
    uint32_t block = u32(at);
    folder.blocks = u16(at + 4);
    folder.compression = u16(at + 6);
    for (uint16_t b = 0; b < folder.blocks; ++b) {
      if (block > cab.size() || cab.size() - block < 8 + blockReserve) return fail("short data block header");
      const uint16_t packed = u16(block + 4);
      folder.unpackedSize += u16(block + 6);
      const size_t data = block + 8 + blockReserve;
      if (cab.size() - data < packed) return fail("short data block");
      folder.packed.insert(folder.packed.end(), cab.begin() + static_cast<long>(data),
                           cab.begin() + static_cast<long>(data + packed));
      block = static_cast<uint32_t>(data + packed);
    }
    out->folders.push_back(std::move(folder));
  }
  at = firstFile;
  for (uint16_t i = 0; i < fileCount; ++i) {
    if (at > cab.size() || cab.size() - at < 16) return fail("short file entry");
    CabFile file;
    file.size = u32(at);
    file.offset = u32(at + 4);
    file.folder = u16(at + 8);
    at += 16;
    while (at < cab.size() && cab[at] != 0) file.name += static_cast<char>(cab[at++]);
    if (at >= cab.size()) return fail("short file name");
    ++at;
    out->files.push_back(std::move(file));
  }
  return true;
}

}  // namespace zqk::test

#endif
