#pragma once
// Named blocks of bytes that travel with a picture from a reader to a writer
// without the library looking inside (the JPEG reader keeps the Exif block in
// one named "Exif"). Properties are shared between copies of a picture by
// reference count (raster/shared_ref.h).

#include <cstdint>

#include "base/dyn_string.h"

class Property {
 public:
  Property() = default;
  // Frees the block and erases the name; a holder deletes a property through
  // this destructor when it lets go of the last reference.
  virtual ~Property();
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  // Replaces the block by a copy of `size` bytes of `bytes`. On an allocation
  // failure the property is left without data and false is returned.
  bool AssignData(const void* bytes, uint32_t size);

  int16_t RefCount = 0;
  uint8_t* Data = nullptr;  // from MemAlloc, owned; none when empty
  uint32_t Size = 0;
  String Name;
};

// The slots of named blocks a picture record holds. Each stored property
// carries one reference from the list; a slot may be empty.
class PropertyList {
 public:
  PropertyList() = default;
  // The destructor form of clearing: releases every slot.
  ~PropertyList() { Clear(); }
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;

  // Stores `property` in the first empty slot, or in a new slot at the end;
  // none is ignored. The property gains a reference only when it was stored:
  // when the slot array cannot grow nothing changes. Adding a property that is
  // already present stores it a second time.
  void Add(Property* property);
  // Releases every stored property and frees the slot array; the list then
  // has no slots.
  void Clear();
  void Swap(PropertyList& other) noexcept;

  int32_t Count = 0;
  Property** Items = nullptr;  // from MemAlloc; Count slots
};
