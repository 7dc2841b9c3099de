// The generic list's and iterator's operations (internal view). Callers go
// through the slots that ZQKListInitialize and ZQKListIteratorInitialize
// install; these names are what the slots hold.
#ifndef ZQK_UT_LIST_H
#define ZQK_UT_LIST_H

#include "zqkut/list.h"

extern "C" {

int32_t ZQKListInsert(ZQKList* list, const void* data, uint32_t size);
void ZQKListDestroy(ZQKList* list);
int32_t ZQKListMakeElement(ZQKList* list, const void* data, uint32_t size, ZQKListElement* out);
int32_t ZQKListRemoveAt(ZQKList* list, uint32_t index);
void ZQKListDump(ZQKList* list, FILE* stream, const char* title);
int32_t ZQKListGetElementAt(ZQKList* list, uint32_t index, ZQKListElement* out);
int32_t ZQKListGetAt(ZQKList* list, uint32_t index, void** data);
int32_t ZQKListFind(ZQKList* list, const void* data, uint32_t size, void** dataOut, uint32_t* indexOut);
int32_t ZQKListAppend(ZQKList* list, const void* data, uint32_t size);
int32_t ZQKListGetLastElement(ZQKList* list, ZQKListElement* out);
int32_t ZQKListGetLast(ZQKList* list, void** data);
void ZQKListSetFreeCallback(ZQKList* list, ZQKListFreeFn fn);
void ZQKListSetDumpCallback(ZQKList* list, ZQKListDumpFn fn);
int32_t ZQKListRegisterIterator(ZQKList* list, ZQKListIterator* iterator);
uint32_t ZQKListGetCount(ZQKList* list);
int32_t ZQKListTruncate(ZQKList* list, int32_t index);
int32_t ZQKListUnregisterIterator(ZQKList* list, ZQKListIterator* iterator);

int32_t ZQKListIteratorIsFirst(ZQKListIterator* it);
int32_t ZQKListIteratorIsLast(ZQKListIterator* it);
int32_t ZQKListIteratorFirst(ZQKListIterator* it, void** data);
int32_t ZQKListIteratorLast(ZQKListIterator* it, void** data);
int32_t ZQKListIteratorNext(ZQKListIterator* it, void** data);
int32_t ZQKListIteratorPrev(ZQKListIterator* it, void** data);
void ZQKListIteratorDestroy(ZQKListIterator* it);
void ZQKListIteratorMarkDirty(ZQKListIterator* it);
void ZQKListIteratorMarkOrphaned(ZQKListIterator* it);
void ZQKListIteratorRefresh(ZQKListIterator* it);

}  // extern "C"

#endif
