#pragma once
// The reference-count protocol of every shared object of the picture library
// (rasters, palettes, vector layers, properties): the count starts at 0, each
// holder that stores a pointer adds 1, and a holder that lets go subtracts 1
// and deletes the object through its virtual destructor when the count was 1
// or less before the subtraction. So an object that nobody ever stored is
// deleted by the first release.

namespace shared_ref {

// Records one more holder of `object` (none is ignored) and hands it back.
template <class T>
T* Take(T* object) {
  if (object != nullptr) ++object->RefCount;
  return object;
}

// Lets go of `slot`'s object (none is ignored) and sets the slot to none.
// The slot is cleared before the object can be deleted, so a destructor that
// looks back at the holder never sees a dangling pointer.
template <class T>
void Release(T*& slot) {
  T* object = slot;
  slot = nullptr;
  if (object == nullptr) return;
  if (object->RefCount-- <= 1) delete object;
}

}  // namespace shared_ref
