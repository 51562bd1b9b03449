// The C entry point: nothing thrown inside ever crosses it. The one symbol the
// shared library exports; the engine is built with hidden visibility (on
// Windows, recmgr.def names the one export).
#include <new>

#include "engine.h"
#include "recmgr.h"

#ifdef _WIN32
#define RECMGR_EXPORT
#else
#define RECMGR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" RECMGR_EXPORT int16_t RecordManagerCall(uint16_t operation, void* positionBlock, void* dataBuffer,
                                                   uint32_t* dataLength, void* keyBuffer, uint8_t keyLength,
                                                   int8_t keyNumber) {
  try {
    return recmgr::Dispatch(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                            keyNumber);
  } catch (const std::bad_alloc&) {
    return RM_DISK_FULL;
  } catch (...) {
    return RM_IO_ERROR;
  }
}
