// Test doubles of the COM objects that callers hand to the stream layer: an
// IStream over bytes in memory and an IStorage of named streams and child
// storages, both counting their references and calls, with answers that a
// test injects per method and call (S_FALSE with a partial count, E_PENDING,
// a failure on the n-th call, a reference handed over with a failure).
// Shared with the fuzz target of kind 36, so it uses no test framework.
//
// Every object starts with one reference, its owner's (the test's, or the
// parent storage's for what it holds). OpenStream gives a new stream object
// over the element's bytes with one reference for the caller; OpenStorage
// hands out the child storage itself with an added reference. Objects are
// never freed by Release: the test reads their counts afterwards.
#ifndef ZQK_TESTS_COM_COM_DOUBLES_H
#define ZQK_TESTS_COM_COM_DOUBLES_H

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <algorithm>
#include <vector>

#include "zqkut/com.h"

namespace zqk::test::com {

using Bytes = std::vector<uint8_t>;

// Injected answers of one method, by call number (1 = the first call; 0 =
// every call without an answer of its own).
struct Script {
  struct Answer {
    HRESULT result = S_OK;
    uint32_t moved = UINT32_MAX;     // Read/Write: bytes really moved, at most what was asked
    uint32_t reported = UINT32_MAX;  // what the count says; UINT32_MAX: the bytes moved
    bool handOut = false;            // Open*: give the object even with this result
  };
  std::map<int, Answer> answers;
  int calls = 0;

  void at(int call, Answer a) { answers[call] = a; }
  // Counts the call; the injected answer, or null.
  const Answer* take() {
    ++calls;
    auto it = answers.find(calls);
    if (it == answers.end()) it = answers.find(0);
    return it == answers.end() ? nullptr : &it->second;
  }
};

// The COM face of a double: the interface the library holds, then the
// double it belongs to.
template <class I, class Owner>
struct Face {
  I com;
  Owner* self;
};

struct Counted {
  int refs = 1;
  int overReleased = 0;  // Release calls that found no reference
  int unexpected = 0;    // calls of slots the library must not use
  uint32_t addRef() { return static_cast<uint32_t>(++refs); }
  uint32_t release() {
    if (refs == 0) {
      ++overReleased;
      return 0;
    }
    return static_cast<uint32_t>(--refs);
  }
};

struct MemIStream : Counted {
  Face<IStream, MemIStream> face;  // what the library holds
  std::shared_ptr<Bytes> bytes;
  uint64_t pos = 0;
  Script read, write, seek;
  struct SeekCall {
    int64_t move;
    uint32_t origin;
    bool wantedPosition;
  };
  std::vector<SeekCall> seeks;

  explicit MemIStream(std::shared_ptr<Bytes> b = std::make_shared<Bytes>());
  MemIStream(const MemIStream&) = delete;
  MemIStream& operator=(const MemIStream&) = delete;
  IStream* com() { return &face.com; }
  static MemIStream* of(IStream* s) { return reinterpret_cast<Face<IStream, MemIStream>*>(s)->self; }
};

struct MemIStorage : Counted {
  Face<IStorage, MemIStorage> face;
  GUID clsid{};
  std::map<std::u16string, std::shared_ptr<Bytes>> streams;
  std::map<std::u16string, std::unique_ptr<MemIStorage>> storages;
  std::vector<std::unique_ptr<MemIStream>> opened;  // every stream object handed out
  Script openStream, openStorage, stat;
  std::map<int, Script::Answer> openedReads;  // the read answers of every stream handed out
  struct OpenCall {
    std::u16string name;
    uint32_t mode;
  };
  std::vector<OpenCall> opens;  // OpenStream and OpenStorage calls in order
  std::vector<uint32_t> statFlags;

  MemIStorage();
  MemIStorage(const MemIStorage&) = delete;
  MemIStorage& operator=(const MemIStorage&) = delete;
  IStorage* com() { return &face.com; }
  static MemIStorage* of(IStorage* s) { return reinterpret_cast<Face<IStorage, MemIStorage>*>(s)->self; }
  Bytes& addStream(const std::u16string& name, Bytes data = {}) {
    streams[name] = std::make_shared<Bytes>(std::move(data));
    return *streams[name];
  }
  MemIStorage& addStorage(const std::u16string& name) {
    storages[name] = std::make_unique<MemIStorage>();
    return *storages[name];
  }
  // References and misuse over this storage, its children and every stream
  // object it handed out: true when each count is back at its owner's one
  // (stream objects at none) and nothing was released twice or misused.
  bool balanced() const {
    if (refs != 1 || overReleased || unexpected) return false;
    for (const auto& s : opened)
      if (s->refs != 0 || s->overReleased || s->unexpected) return false;
    for (const auto& [name, child] : storages)
      if (!child->balanced()) return false;
    return true;
  }
};

namespace detail {

constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kInvalidFunction = static_cast<HRESULT>(0x80030001u);

inline HRESULT moveBytes(MemIStream* m, Script& script, void* to, const void* from, uint32_t cb, uint32_t* pcb,
                         bool reading) {
  const Script::Answer* a = script.take();
  Bytes& b = *m->bytes;
  uint64_t n = cb;
  if (reading) n = m->pos < b.size() ? std::min<uint64_t>(cb, b.size() - m->pos) : 0;
  if (a && a->moved < n) n = a->moved;
  if (reading) {
    if (n) std::memcpy(to, b.data() + m->pos, n);
  } else {
    if (m->pos + n > b.size()) b.resize(m->pos + n);
    if (n) std::memcpy(b.data() + m->pos, from, n);
  }
  m->pos += n;
  if (pcb) *pcb = a && a->reported != UINT32_MAX ? a->reported : static_cast<uint32_t>(n);
  return a ? a->result : S_OK;
}

inline const IStreamVtbl kStreamTable = {
    [](IStream* s, const IID*, void** ppv) -> HRESULT {
      ++MemIStream::of(s)->unexpected;
      if (ppv) *ppv = nullptr;
      return E_NOINTERFACE;
    },
    [](IStream* s) -> uint32_t { return MemIStream::of(s)->addRef(); },
    [](IStream* s) -> uint32_t { return MemIStream::of(s)->release(); },
    [](IStream* s, void* pv, uint32_t cb, uint32_t* pcb) -> HRESULT {
      MemIStream* m = MemIStream::of(s);
      return moveBytes(m, m->read, pv, nullptr, cb, pcb, true);
    },
    [](IStream* s, const void* pv, uint32_t cb, uint32_t* pcb) -> HRESULT {
      MemIStream* m = MemIStream::of(s);
      return moveBytes(m, m->write, nullptr, pv, cb, pcb, false);
    },
    [](IStream* s, int64_t move, uint32_t origin, uint64_t* newPos) -> HRESULT {
      MemIStream* m = MemIStream::of(s);
      m->seeks.push_back({move, origin, newPos != nullptr});
      if (const Script::Answer* a = m->seek.take()) return a->result;
      int64_t base = origin == STREAM_SEEK_SET   ? 0
                     : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                 : static_cast<int64_t>(m->bytes->size());
      if (origin > STREAM_SEEK_END || base + move < 0) return kInvalidFunction;
      m->pos = static_cast<uint64_t>(base + move);
      if (newPos) *newPos = m->pos;
      return S_OK;
    },
    [](IStream* s, uint64_t) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s, IStream*, uint64_t, uint64_t*, uint64_t*) -> HRESULT {
      return ++MemIStream::of(s)->unexpected, kNotImpl;
    },
    [](IStream* s, uint32_t) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s, uint64_t, uint64_t, uint32_t) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s, uint64_t, uint64_t, uint32_t) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s, STATSTG*, uint32_t) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
    [](IStream* s, IStream**) -> HRESULT { return ++MemIStream::of(s)->unexpected, kNotImpl; },
};

template <class Child>
HRESULT openElement(MemIStorage* st, Script& script, const OLECHAR* name, uint32_t mode, Child** out);

inline const IStorageVtbl kStorageTable = {
    [](IStorage* s, const IID*, void** ppv) -> HRESULT {
      ++MemIStorage::of(s)->unexpected;
      if (ppv) *ppv = nullptr;
      return E_NOINTERFACE;
    },
    [](IStorage* s) -> uint32_t { return MemIStorage::of(s)->addRef(); },
    [](IStorage* s) -> uint32_t { return MemIStorage::of(s)->release(); },
    [](IStorage* s, const OLECHAR*, uint32_t, uint32_t, uint32_t, IStream**) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, const OLECHAR* name, void*, uint32_t mode, uint32_t, IStream** out) -> HRESULT {
      MemIStorage* st = MemIStorage::of(s);
      return openElement(st, st->openStream, name, mode, out);
    },
    [](IStorage* s, const OLECHAR*, uint32_t, uint32_t, uint32_t, IStorage**) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, const OLECHAR* name, IStorage*, uint32_t mode, SNB, uint32_t, IStorage** out) -> HRESULT {
      MemIStorage* st = MemIStorage::of(s);
      return openElement(st, st->openStorage, name, mode, out);
    },
    [](IStorage* s, uint32_t, const IID*, SNB, IStorage*) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, const OLECHAR*, IStorage*, const OLECHAR*, uint32_t) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, uint32_t) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s, uint32_t, void*, uint32_t, IEnumSTATSTG**) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, const OLECHAR*) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s, const OLECHAR*, const OLECHAR*) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s, const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) -> HRESULT {
      return ++MemIStorage::of(s)->unexpected, kNotImpl;
    },
    [](IStorage* s, const CLSID*) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s, uint32_t, uint32_t) -> HRESULT { return ++MemIStorage::of(s)->unexpected, kNotImpl; },
    [](IStorage* s, STATSTG* st, uint32_t flag) -> HRESULT {
      MemIStorage* m = MemIStorage::of(s);
      m->statFlags.push_back(flag);
      if (const Script::Answer* a = m->stat.take()) return a->result;
      st->pwcsName = nullptr;
      st->type = STGTY_STORAGE;
      st->clsid = m->clsid;
      return S_OK;
    },
};

inline IStream* handOut(MemIStorage* st, const std::shared_ptr<Bytes>& bytes) {
  st->opened.push_back(std::make_unique<MemIStream>(bytes));
  st->opened.back()->read.answers = st->openedReads;
  return st->opened.back()->com();
}
inline IStorage* handOut(MemIStorage*, MemIStorage* child) {
  child->addRef();
  return child->com();
}

template <class Child>
HRESULT openElement(MemIStorage* st, Script& script, const OLECHAR* name, uint32_t mode, Child** out) {
  *out = nullptr;
  std::u16string n(name);
  st->opens.push_back({n, mode});
  const Script::Answer* a = script.take();
  if (a && !a->handOut) return a->result;
  HRESULT result = a ? a->result : S_OK;
  if constexpr (std::is_same_v<Child, IStream>) {
    auto it = st->streams.find(n);
    if (it == st->streams.end()) return STG_E_FILENOTFOUND;
    *out = handOut(st, it->second);
  } else {
    auto it = st->storages.find(n);
    if (it == st->storages.end()) return STG_E_FILENOTFOUND;
    *out = handOut(st, it->second.get());
  }
  return result;
}

}  // namespace detail

inline MemIStream::MemIStream(std::shared_ptr<Bytes> b) : face{{&detail::kStreamTable}, this}, bytes(std::move(b)) {}
inline MemIStorage::MemIStorage() : face{{&detail::kStorageTable}, this} {}

}  // namespace zqk::test::com

#endif
