/*
 * Carries out the operations of a drawing tree whose groups own their children through a singly
 * linked chain. Plain objects get neutral defaults, and a group passes each call to its children
 * in chain order, handing one export state along so that a child's output can depend on its
 * predecessors. Append, MoveFrom, SwapChildren and TakeChainOf change the chain, and they must
 * keep FirstChild, LastChild, ChildCount and every child's OwnerList in agreement. IsWithin guards
 * the first three against ownership cycles.
 */
#include "vecimage/vector_object.h"

#include <utility>

String VectorObject::ToPS(PsState*) { return String(); }

void VectorObject::WriteTo(std::FILE* file, PsState* state) {
  // Returning before ToPS also leaves the export state untouched when nothing can be written.
  if (file == nullptr) return;
  String text = ToPS(state);
  if (text.Length() != 0) std::fwrite(text.Text(), 1, text.Length(), file);
}

void VectorObject::UpdateBBox(BBox&) const {}

void VectorObject::Transform(PointTransformer&) {}

void VectorObject::Features(PsFeature&) {}

std::int32_t VectorObject::HitTest(float, float) const { return 0; }

VectorObject::~VectorObject() {
  NextObject = nullptr;
  OwnerList = nullptr;
}

VectorList::~VectorList() { Clear(); }

void VectorList::Clear() {
  VectorObject* child = FirstChild;
  // The list is emptied before the first delete, so it never points at a destroyed child.
  FirstChild = LastChild = nullptr;
  ChildCount = 0;
  while (child != nullptr) {
    // The link is read first because the child's destructor clears it and its memory is then gone.
    VectorObject* next = child->NextObject;
    delete child;
    child = next;
  }
}

String VectorList::ToPS(PsState* state) {
  String text;
  for (VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    text += child->ToPS(state);
  }
  return text;
}

void VectorList::WriteTo(std::FILE* file, PsState* state) {
  if (file == nullptr) return;
  for (VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    child->WriteTo(file, state);
  }
}

void VectorList::UpdateBBox(BBox& box) const {
  for (const VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    child->UpdateBBox(box);
  }
}

void VectorList::Transform(PointTransformer& map) {
  for (VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    child->Transform(map);
  }
}

void VectorList::Features(PsFeature& flags) {
  for (VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    child->Features(flags);
  }
}

VectorObject* VectorList::Duplicate() const {
  auto* copy = new VectorList;
  copy->AppendDuplicatesOf(*this);
  return copy;
}

void VectorList::AppendDuplicatesOf(const VectorList& source) {
  for (const VectorObject* child = source.FirstChild; child != nullptr;
       child = child->NextObject) {
    // A duplicate belongs to no list, which Append requires before it takes ownership.
    Append(child->Duplicate());
  }
}

bool VectorList::IsWithin(const VectorList& list) const {
  // Climbs the owners starting with this list itself, so a list counts as lying within itself.
  for (const VectorList* up = this; up != nullptr; up = up->OwnerList) {
    if (up == &list) return true;
  }
  return false;
}

bool VectorList::Append(VectorObject* obj) {
  if (obj == nullptr || obj->OwnerList != nullptr) return false;
  // A list appended into itself or into one of its own members would own
  // itself: a cycle that no destructor could end.
  if (auto* group = dynamic_cast<VectorList*>(obj); group != nullptr && IsWithin(*group)) {
    return false;
  }
  obj->OwnerList = this;
  // The new last child must end the chain, because each walk stops at null.
  obj->NextObject = nullptr;
  if (LastChild == nullptr) {
    FirstChild = obj;
  } else {
    LastChild->NextObject = obj;
  }
  LastChild = obj;
  ++ChildCount;
  return true;
}

void VectorList::ClaimChildren() {
  for (VectorObject* child = FirstChild; child != nullptr; child = child->NextObject) {
    child->OwnerList = this;
  }
}

void VectorList::TakeChainOf(VectorList& source) {
  FirstChild = source.FirstChild;
  LastChild = source.LastChild;
  ChildCount = source.ChildCount;
  source.FirstChild = source.LastChild = nullptr;
  source.ChildCount = 0;
  ClaimChildren();
}

void VectorList::MoveFrom(VectorList& other) {
  if (other.FirstChild == nullptr || other.ChildCount == 0) return;
  // Joining the chain of a list that contains this one would make this list its own descendant.
  if (IsWithin(other)) return;
  VectorObject* first = other.FirstChild;
  for (VectorObject* child = first; child != nullptr; child = child->NextObject) {
    // Owners change before the chains are joined, while the walk still covers just the moved
    // children. With 2 children here and 3 there, three owners change and the count becomes 5.
    child->OwnerList = this;
  }
  if (LastChild == nullptr) {
    FirstChild = first;
  } else {
    LastChild->NextObject = first;
  }
  LastChild = other.LastChild;
  ChildCount += other.ChildCount;
  other.FirstChild = other.LastChild = nullptr;
  other.ChildCount = 0;
}

void VectorList::SwapChildren(VectorList& other) {
  if (&other == this || IsWithin(other) || other.IsWithin(*this)) return;
  std::swap(FirstChild, other.FirstChild);
  std::swap(LastChild, other.LastChild);
  std::swap(ChildCount, other.ChildCount);
  // The swap exchanged just the ends and counts, so the children still name their former lists as
  // owners.
  ClaimChildren();
  other.ClaimChildren();
}
