#pragma once
// The drawing objects of a vector layer: the abstract VectorObject and the
// group VectorList, which owns its children as a singly linked chain.

#include <cstdint>
#include <cstdio>

#include "base/dyn_string.h"
#include "vecimage/geometry.h"
#include "vecimage/ps_feature.h"
#include "vecimage/ps_state.h"

class VectorList;

class VectorObject {
 public:
  VectorObject() = default;
  VectorObject(const VectorObject&) = delete;
  VectorObject& operator=(const VectorObject&) = delete;

  // The object's PostScript; the state may be null (nothing applied then).
  virtual String ToPS(PsState* state);
  // Writes ToPS(state) to file when it is not empty.
  virtual void WriteTo(std::FILE* file, PsState* state);
  // Grows box by the object; objects without a measurable extent add nothing.
  virtual void UpdateBBox(BBox& box) const;
  // Passes every point of the object through map.
  virtual void Transform(PointTransformer& map);
  // ORs in the prolog procedures the object's PostScript needs.
  virtual void Features(PsFeature& flags);
  // Crossing count of the point for even-odd tests: a multiple of 4 outside,
  // a remainder of 2 inside, odd on a border. 0 for objects without an area.
  virtual std::int32_t HitTest(float x, float y) const;
  // A new standalone copy (not in any list).
  virtual VectorObject* Duplicate() const = 0;
  virtual ~VectorObject();

  VectorObject* NextObject = nullptr;
  VectorList* OwnerList = nullptr;
};

// A group of objects. The list owns its children and deletes them with
// itself; an object belongs to at most one list at a time.
class VectorList : public VectorObject {
 public:
  VectorList() = default;
  ~VectorList() override;

  String ToPS(PsState* state) override;
  // Nothing for a null file, else every child's WriteTo in order.
  void WriteTo(std::FILE* file, PsState* state) override;
  void UpdateBBox(BBox& box) const override;
  void Transform(PointTransformer& map) override;
  void Features(PsFeature& flags) override;
  // A new list of the duplicates of every child, in order.
  VectorObject* Duplicate() const override;

  // Takes ownership of obj and links it at the end. Refused (false, obj
  // stays the caller's) for null, for an object that already belongs to a
  // list, and for this list or any list that contains it.
  bool Append(VectorObject* obj);
  // Moves every child of other behind this list's children, leaving other
  // empty. Nothing happens when other is this list or contains it.
  void MoveFrom(VectorList& other);
  // Exchanges the children of the two lists. Nothing happens when one of
  // them contains the other.
  void SwapChildren(VectorList& other);
  // Deletes every child; the list is empty afterwards.
  void Clear();

  VectorObject* FirstChild = nullptr;
  VectorObject* LastChild = nullptr;
  std::int32_t ChildCount = 0;

 protected:
  // Appends the duplicate of every child of source (used by Duplicate).
  void AppendDuplicatesOf(const VectorList& source);
  // Takes over source's whole chain, leaving source empty; this list must be
  // empty and must not lie inside source.
  void TakeChainOf(VectorList& source);

 private:
  // True when this list is list or lies somewhere inside it.
  bool IsWithin(const VectorList& list) const;
  // Makes this list the owner of every child.
  void ClaimChildren();
};
