// Host callbacks: the status-callback list (one node per key, in the order
// the keys were first set) and the caller's file-access callback.
#include <cstdlib>

#include "foundation/globals.h"
#include "zqkut/resources.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

UTStatCallbackNode*& listHead() { return reinterpret_cast<UTStatCallbackNode*&>(statCallbacks()); }

void freeStatList() {
  UTStatCallbackNode* node = listHead();
  listHead() = nullptr;
  while (node) {
    UTStatCallbackNode* next = node->next;
    std::free(node);
    node = next;
  }
}

}  // namespace
}  // namespace zqk::foundation

using namespace zqk::foundation;

extern "C" {

ZQKAPI uint32_t UTSetStatCallback(UTStatCallbackFn callback, uint32_t key, void* context) {
  UTStatCallbackNode** link = &listHead();
  for (; *link; link = &(*link)->next) {
    if ((*link)->key == key) {
      (*link)->callback = callback;
      (*link)->context = context;
      return UTERR_OK;
    }
  }
  auto* node = static_cast<UTStatCallbackNode*>(std::malloc(sizeof(UTStatCallbackNode)));
  if (!node) return UTERR_NOMEMORY;
  *node = UTStatCallbackNode{callback, key, context, nullptr};
  *link = node;
  setStatListFree(freeStatList);
  return UTERR_OK;
}

ZQKAPI uint32_t UTStatCallback(uint32_t key, void* a, void* b) {
  for (UTStatCallbackNode* node = listHead(); node; node = node->next)
    if (node->key == key && node->callback) return node->callback(key, a, b, node->context);
  return 0;
}

ZQKAPI uint32_t UTGetFileAccess(uint32_t request, void* record, void* buffer, uint32_t size,
                                UTFileAccessCallback* callback) {
  if (!callback || !callback->function) return UTERR_NOTFOUND;
  uint32_t r = callback->function(request, record, buffer, size, callback->context);
  return (r == UTERR_OK || r == 20) ? r : static_cast<uint32_t>(UTERR_NOTFOUND);
}

}  // extern "C"
