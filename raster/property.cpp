/*
 * Manages blocks of bytes and the slot array that shares them, taking one reference for each
 * stored slot and releasing it on clearing.
 */
#include "raster/property.h"

#include <cstring>
#include <utility>

#include "base/memory.h"
#include "raster/shared_ref.h"

Property::~Property() {
  MemFree(Data);
  Data = nullptr;
  Size = 0;
  Name.Erase();
}

bool Property::AssignData(const void* bytes, uint32_t size) {
  // The old block goes first, so the source bytes must not lie inside it.
  MemFree(Data);
  Data = nullptr;
  Size = 0;
  if (size == 0) return true;
  Data = static_cast<uint8_t*>(MemAlloc(size));
  if (Data == nullptr) return false;
  // Without source bytes the new block is filled with zeros.
  if (bytes != nullptr)
    std::memcpy(Data, bytes, size);
  else
    std::memset(Data, 0, size);
  Size = size;
  return true;
}

void PropertyList::Add(Property* property) {
  if (property == nullptr) return;
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i] == nullptr) {
      Items[i] = shared_ref::Take(property);
      return;
    }
  }
  std::size_t bytes = 0;
  // Refuses growth at the largest count, where Count++ would overflow, and when the array's byte
  // size cannot be represented.
  if (Count == INT32_MAX ||
      !CheckedBytes(static_cast<uint64_t>(Count) + 1, sizeof(Property*), bytes))
    return;
  auto* grown = static_cast<Property**>(MemRealloc(Items, bytes));
  if (grown == nullptr) return;
  Items = grown;
  Items[Count++] = shared_ref::Take(property);
}

void PropertyList::Clear() {
  for (int32_t i = 0; i < Count; ++i) shared_ref::Release(Items[i]);
  MemFree(Items);
  Items = nullptr;
  Count = 0;
}

void PropertyList::Swap(PropertyList& other) noexcept {
  std::swap(Count, other.Count);
  std::swap(Items, other.Items);
}
