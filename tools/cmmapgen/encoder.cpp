// Map-program encoder. A program first sets a background (all zero as the
// interpreter starts, the identity, one value everywhere, or a copy of a
// base map), then writes the entries that differ from it. The writes are
// chosen by dynamic programming over the 256 positions: at each position the
// write index either already points there or costs a two-byte index opcode,
// and a run of entries is written by the cheapest opcode that produces it
// (one value, a list, an ascending run, a constant run, or a run sharing its
// high byte).
#include "encoder.h"

#include <array>
#include <limits>
#include <map>

#include "text/mapprogram.h"

namespace cmmapgen {
namespace {

using zqk::text::MapOp;

constexpr int kN = 256;
constexpr uint32_t kMaxRun = 255;  // run opcodes carry an 8-bit count
constexpr int kInf = std::numeric_limits<int>::max() / 2;

struct Step {
  int cost = kInf;
  int from = -1;      // previous position
  bool fromAt = false;  // whether the index pointed at it
  bool skip = false;  // the entry is already right
  MapOp op = MapOp::put;
};

// Writes table[i..j) with op (and the index opcode first when needed).
void emitRun(std::vector<uint8_t>& out, const uint16_t* t, int i, int j, MapOp op, bool needIndex) {
  if (needIndex) {
    out.push_back(uint8_t(MapOp::setIndex));
    out.push_back(uint8_t(i));
  }
  auto u16 = [&](uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  };
  uint8_t n = uint8_t(j - i);
  out.push_back(uint8_t(op));
  switch (op) {
    case MapOp::put:
      u16(t[i]);
      break;
    case MapOp::list:
      out.push_back(n);
      for (int k = i; k < j; ++k) u16(t[k]);
      break;
    case MapOp::ascending:
    case MapOp::repeat:
      out.push_back(n);
      u16(t[i]);
      break;
    case MapOp::sameHigh:
      out.push_back(n);
      out.push_back(uint8_t(t[i] >> 8));
      for (int k = i; k < j; ++k) out.push_back(uint8_t(t[k]));
      break;
    default:
      break;
  }
}

// The writes after a background: returns their bytes.
std::vector<uint8_t> encodeWrites(const uint16_t* t, const uint16_t* background) {
  // best[i][at]: cheapest way to have entries 0..i-1 right, with the write
  // index at i (at = 1) or elsewhere (at = 0).
  std::array<std::array<Step, 2>, kN + 1> best{};
  best[0][0].cost = 0;  // the index starts at 1, not 0
  for (int i = 0; i < kN; ++i) {
    for (int at = 0; at < 2; ++at) {
      const Step& s = best[i][at];
      if (s.cost >= kInf) continue;
      if (t[i] == background[i]) {
        // Leaving entry i alone: the index is at i + 1 only at the start.
        int nextAt = (i == 0 && at == 0) ? 1 : 0;
        Step& d = best[i + 1][nextAt];
        if (s.cost < d.cost) d = {s.cost, i, bool(at), true, MapOp::put};
      }
      int lead = at ? 0 : 2;
      bool asc = true, same = true, hi = true;
      for (int j = i + 1; j <= kN && uint32_t(j - i) <= kMaxRun; ++j) {
        int n = j - i;
        if (n > 1) {
          asc = asc && t[j - 1] == uint16_t(t[i] + (n - 1));
          same = same && t[j - 1] == t[i];
          hi = hi && (t[j - 1] >> 8) == (t[i] >> 8);
        }
        int cost = 2 + 2 * n;
        MapOp op = MapOp::list;
        if (n == 1) cost = 3, op = MapOp::put;
        if (hi && 3 + n < cost) cost = 3 + n, op = MapOp::sameHigh;
        if ((asc || same) && 4 < cost) cost = 4, op = asc ? MapOp::ascending : MapOp::repeat;
        Step& d = best[j][1];
        int total = s.cost + lead + cost;
        if (total < d.cost) d = {total, i, bool(at), false, op};
      }
    }
  }
  int at = best[kN][1].cost <= best[kN][0].cost ? 1 : 0;
  std::vector<std::pair<int, int>> path;  // (position, at) from the end
  for (int i = kN; i > 0;) {
    path.push_back({i, at});
    const Step& s = best[i][at];
    at = s.fromAt;
    i = s.from;
  }
  std::vector<uint8_t> out;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Step& s = best[it->first][it->second];
    if (!s.skip) emitRun(out, t, s.from, it->first, s.op, !s.fromAt);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> encodeMap(const uint16_t table[256], const uint16_t* base, uint32_t baseId) {
  std::vector<uint8_t> best;
  bool have = false;
  auto tryBackground = [&](std::vector<uint8_t> head, const uint16_t* background) {
    std::vector<uint8_t> body = encodeWrites(table, background);
    head.insert(head.end(), body.begin(), body.end());
    if (!have || head.size() < best.size()) best = std::move(head), have = true;
  };

  std::array<uint16_t, kN> zero{}, ident{}, fill{};
  for (int i = 0; i < kN; ++i) ident[i] = uint16_t(i);
  tryBackground({}, zero.data());
  tryBackground({uint8_t(MapOp::identity)}, ident.data());
  std::map<uint16_t, int> counts;
  for (int i = 0; i < kN; ++i) ++counts[table[i]];
  uint16_t common = 0;
  int most = -1;
  for (auto [v, c] : counts)
    if (c > most) most = c, common = v;
  fill.fill(common);
  tryBackground({uint8_t(MapOp::fill), uint8_t(common >> 8), uint8_t(common)}, fill.data());
  if (base)
    tryBackground({uint8_t(MapOp::copyMap), uint8_t(baseId >> 24), uint8_t(baseId >> 16), uint8_t(baseId >> 8),
                   uint8_t(baseId)},
                  base);
  return best;
}

}  // namespace cmmapgen
