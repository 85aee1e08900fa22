/*
 * Turns long thin lines of a residual plane into chains of direction codes and back, and codes the
 * plane's gaps with those chains in between. When writing, PrepareResidualChains must run first:
 * it lifts the chains out, sorts them and leaves their start pixels set, so that
 * WriteMergedResidualGaps can send a chain behind the gap that lands on its start.
 * FreeResidualChains then releases the list and can restore the pixels. When reading,
 * ReadMergedResidualGaps advances a cursor by gaps and draws a chain at a marker. Both directions
 * depend on the same ChainStepTable.
 */
#include "formats/qkg_chains.h"

#include <utility>

#include "formats/qkg_residual.h"

// The order within a row is part of the coded data: a trace takes the first entry that lands on a
// set pixel and sends its index, so reordering makes existing chains decode to other pixels. Row 0
// also serves SetNeighbours as the list of the eight adjacent offsets.
const QkgChainStep ChainStepTable[9][8] = {
    {{1, 0, 1}, {1, 1, 2}, {0, 1, 3}, {-1, 1, 4}, {-1, 0, 5}, {-1, -1, 6}, {0, -1, 7}, {1, -1, 8}},
    {{1, 0, 1}, {1, 1, 2}, {1, -1, 8}, {2, 0, 1}, {0, 1, 3}, {0, -1, 7}, {2, 1, 2}, {2, -1, 8}},
    {{1, 1, 2}, {1, 0, 1}, {0, 1, 3}, {2, 2, 2}, {1, -1, 8}, {-1, 1, 4}, {2, 1, 2}, {1, 2, 2}},
    {{0, 1, 3}, {1, 1, 2}, {-1, 1, 4}, {1, 0, 1}, {-1, 0, 5}, {0, 2, 3}, {1, 2, 2}, {-1, 2, 4}},
    {{-1, 1, 4}, {0, 1, 3}, {-1, 0, 5}, {1, 1, 2}, {-1, -1, 6}, {-2, 2, 4}, {-1, 2, 4}, {-2, 1, 4}},
    {{-1, 0, 5}, {-1, 1, 4}, {-1, -1, 6}, {0, 1, 3}, {0, -1, 7}, {-2, 0, 5}, {-2, 1, 4}, {-2, -1, 6}},
    {{-1, -1, 6}, {0, -1, 7}, {-1, 0, 5}, {-1, 1, 4}, {1, -1, 8}, {-2, -2, 6}, {-1, -2, 6}, {-2, -1, 6}},
    {{0, -1, 7}, {-1, -1, 6}, {1, -1, 8}, {1, 0, 1}, {-1, 0, 5}, {0, -2, 7}, {-1, -2, 6}, {1, -2, 8}},
    {{1, -1, 8}, {1, 0, 1}, {0, -1, 7}, {1, 1, 2}, {-1, -1, 6}, {2, -2, 8}, {1, -2, 8}, {2, -1, 8}},
};

namespace {

// Coordinates are signed and 64 bits wide so that a step left of or above the plane is seen as
// negative here, before the cast to unsigned.
bool Inside(const QkgPlane& plane, std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && x < static_cast<std::int64_t>(plane.Width) &&
         y < static_cast<std::int64_t>(plane.Height);
}

bool IsSet(const QkgPlane& plane, std::int64_t x, std::int64_t y) {
  return Inside(plane, x, y) &&
         plane.Get(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) != 0;
}

int SetNeighbours(const QkgPlane& plane, std::int64_t x, std::int64_t y) {
  int n = 0;
  for (int code = 0; code < 8; ++code) {
    const QkgChainStep& step = ChainStepTable[0][code];
    n += IsSet(plane, x + step.Dx, y + step.Dy) ? 1 : 0;
  }
  return n;
}

}  // namespace

// Example: with (0,0), (1,0) and (3,0) set, a trace from (0,0) takes code 1, then code 4 of row 1,
// which jumps the gap at (2,0), and ends with Count 3 and codes 1, 4, 1.
void TraceResidualChain(QkgPlane& plane, QkgChainTracer& tracer, std::int64_t x, std::int64_t y) {
  // Codes is not cleared, so entries from Count on may be left from an earlier trace.
  tracer.Count = 0;
  tracer.X = x;
  tracer.Y = y;
  int state = 0;
  while (IsSet(plane, x, y) && tracer.Count < kQkgLongestChain) {
    // Clearing the pixel keeps the trace from turning back on itself, and ends the loop when no
    // code finds a successor, since x and y then still name this pixel.
    plane.Clear(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    ++tracer.Count;
    tracer.Codes[tracer.Count - 1] = 1;
    for (int code = 1; code <= 8; ++code) {
      const QkgChainStep& step = ChainStepTable[state][code - 1];
      if (IsSet(plane, x + step.Dx, y + step.Dy)) {
        tracer.Codes[tracer.Count - 1] = static_cast<std::uint8_t>(code);
        x += step.Dx;
        y += step.Dy;
        state = step.Next;
        break;
      }
    }
  }
  tracer.X = x;
  tracer.Y = y;
}

void DrawResidualChain(QkgPlane& plane, std::int64_t x, std::int64_t y, std::uint32_t count,
                       const std::uint8_t* codes) {
  if (count == 0) return;
  // A position outside the plane is only not drawn; the walk goes on and may come back inside.
  if (Inside(plane, x, y)) plane.Set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  int state = 0;
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    if (codes[i] < 1 || codes[i] > 8) return;
    const QkgChainStep& step = ChainStepTable[state][codes[i] - 1];
    x += step.Dx;
    y += step.Dy;
    if (Inside(plane, x, y)) plane.Set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    state = step.Next;
  }
}

namespace {

// Draws back what a trace from (x, y) took out.
void DrawTrace(QkgPlane& plane, const QkgChainTracer& tracer, std::int64_t x, std::int64_t y) {
  DrawResidualChain(plane, x, y, tracer.Count, tracer.Codes.data());
}

}  // namespace

// Each candidate line is traced from both ends, because the preferred direction at a branch can
// make the two traces differ in length. The plane is restored between traces, so that both start
// from the same pixels.
QkgChain* CollectResidualChains(QkgPlane& plane) {
  QkgChain* list = nullptr;
  if (plane.Empty()) return list;
  QkgChainTracer first;
  QkgChainTracer second;
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(plane.Height); ++y) {
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(plane.Width); ++x) {
      // Exactly one set neighbour marks a line end. Isolated pixels and closed rings have none, so
      // they stay in the plane as ordinary gaps.
      if (!IsSet(plane, x, y) || SetNeighbours(plane, x, y) != 1) continue;
      TraceResidualChain(plane, first, x, y);
      DrawTrace(plane, first, x, y);
      std::int64_t farX = first.X, farY = first.Y;
      TraceResidualChain(plane, second, farX, farY);
      const QkgChainTracer* kept = &second;
      std::int64_t startX = farX, startY = farY;
      // The second trace's pixels must go back before the first is repeated; on the restored plane
      // it takes the same path again and leaves its pixels cleared.
      if (second.Count < first.Count) {
        DrawTrace(plane, second, farX, farY);
        TraceResidualChain(plane, first, x, y);
        kept = &first;
        startX = x;
        startY = y;
      }
      // At the shortest kept length, 26, the count takes 9 bits as a run value (25 has 5 digits: 4
      // ones, a zero, 4 low bits) and the codes 78.
      if (kept->Count < kQkgShortestKeptChain) {
        DrawTrace(plane, *kept, startX, startY);
        continue;
      }
      QkgChain* chain = new QkgChain;
      chain->X = static_cast<std::uint16_t>(startX);
      chain->Y = static_cast<std::uint16_t>(startY);
      chain->Count = static_cast<std::uint16_t>(kept->Count);
      chain->Codes.assign(kept->Codes.begin(), kept->Codes.begin() + kept->Count);
      chain->Next = list;
      list = chain;
    }
  }
  // Prepending and starting from far ends leave the list out of raster order, while the gap writer
  // compares only the head of the list.
  ListSort(list, ChainOrderYX);
  return list;
}

// The list is null afterwards; without draw the plane is not touched.
void FreeResidualChains(QkgPlane& plane, QkgChain*& list, bool draw) {
  while (list != nullptr) {
    QkgChain* next = list->Next;
    if (draw) DrawResidualChain(plane, list->X, list->Y, list->Count, list->Codes.data());
    delete list;
    list = next;
  }
}

bool ChainOrderYX(const QkgChain& a, const QkgChain& b) {
  return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
}

void ListSort(QkgChain*& list, bool (*inOrder)(const QkgChain&, const QkgChain&)) {
  if (list == nullptr || inOrder == nullptr) return;
  // Only the contents move, so the links and the pointer walking the list stay valid during a
  // pass.
  auto swapPayload = [](QkgChain& a, QkgChain& b) {
    std::swap(a.X, b.X);
    std::swap(a.Y, b.Y);
    std::swap(a.Count, b.Count);
    std::swap(a.Codes, b.Codes);
  };
  // One pass of at most `pairs` adjacent comparisons; returns how many were made.
  auto pass = [&](std::uint32_t pairs) {
    std::uint32_t compared = 0;
    for (QkgChain* a = list; a->Next != nullptr && compared < pairs; a = a->Next, ++compared) {
      if (!inOrder(*a, *a->Next)) swapPayload(*a, *a->Next);
    }
    return compared;
  };
  // The first pass returns the number of pairs it compared, 3 for four chains; passes of 2 and 1
  // follow. The number of passes is fixed in advance, so a predicate that is false for equal
  // elements cannot make it loop forever.
  for (std::uint32_t pairs = pass(32767); pairs > 1;) pass(--pairs);
}

QkgChain* PrepareResidualChains(QkgPlane& residual) {
  QkgChain* chains = CollectResidualChains(residual);
  // Drop a chain on the bottom-right pixel (the reader stops there).
  for (QkgChain** link = &chains; *link != nullptr;) {
    // The link refers to the pointer that leads to this chain, so the first one is unlinked like
    // any other; after a removal it stays put and the successor is tested next.
    QkgChain* chain = *link;
    if (chain->X == residual.Width - 1 && chain->Y == residual.Height - 1) {
      *link = chain->Next;
      DrawResidualChain(residual, chain->X, chain->Y, chain->Count, chain->Codes.data());
      delete chain;
    } else {
      link = &chain->Next;
    }
  }
  // Without its start pixel set, a chain would have no gap leading to it and could not be sent.
  for (QkgChain* chain = chains; chain != nullptr; chain = chain->Next) {
    residual.Set(chain->X, chain->Y);
  }
  return chains;
}

void WriteMergedResidualGaps(QkgBitWriter& writer, const QkgPlane& residual,
                             const QkgMergedCode& code, const QkgChain* chains) {
  ForEachResidualGap(residual, [&](std::uint64_t gap, std::uint32_t x, std::uint32_t y) {
    if (code.Mode == 0) {
      WriteRunValue(writer, static_cast<std::int64_t>(gap));
      return;
    }
    EncodeGapSymbol(code.Escape(), code.LimitIndex, gap, code.Records.data(), writer);
    // If the head never matched, the chains behind it would not be sent either; this is why the
    // list must be sorted and its starts set.
    if (code.Mode == 2 && chains != nullptr && chains->X == x && chains->Y == y) {
      PutSymbolCode(writer, code.Records[0]);
      WriteRunValue(writer, chains->Count);
      // The unused last code is sent too, as the reader takes as many codes as the count says.
      for (std::uint8_t c : chains->Codes) writer.Put(3, static_cast<std::uint32_t>(c - 1));
      chains = chains->Next;
    }
  });
}

bool ReadMergedResidualGaps(QkgBitReader& reader, QkgPlane& residual, const QkgMergedCode* code,
                            const QkgLengthMap& map, std::int64_t* endX, std::int64_t* endY) {
  // The end positions are left unwritten for an empty plane.
  if (residual.Empty()) return false;
  QkgResidualCursor cursor(residual);
  bool coded = code != nullptr && code->Mode != 0;
  int baseBits = coded ? QkgEscapeBaseBits(code->LimitIndex) : 0;
  std::vector<std::uint8_t> codes;
  bool going = true;
  // Stops damaged data from setting pixels out of the zeros supplied after its end.
  while (going && !reader.Exhausted()) {
    if (!coded) {
      going = cursor.Advance(ReadRunValue(reader));
      continue;
    }
    std::int64_t gap = DecodeGapSymbol(code->Escape(), baseBits, map, code->Records.data(), reader);
    if (gap >= 0) {
      going = cursor.Advance(static_cast<std::uint64_t>(gap));
      continue;
    }
    // The chain marker: a chain from the pixel the last gap set. No writer
    // makes one longer than 500 pixels, so a longer count is damage.
    std::uint64_t count = ReadRunValue(reader);
    if (code->Mode != 2 || count > kQkgLongestChain) {
      going = cursor.Advance(0);
      continue;
    }
    codes.resize(static_cast<std::size_t>(count));
    for (auto& c : codes) c = static_cast<std::uint8_t>(reader.Get(3) + 1);
    // Drawing does not move the cursor: the next gap counts from the chain's start pixel, not from
    // its far end. A count of 0 draws nothing.
    DrawResidualChain(residual, cursor.X(), cursor.Y(), static_cast<std::uint32_t>(count),
                      codes.data());
  }
  if (endX != nullptr) *endX = cursor.X();
  if (endY != nullptr) *endY = cursor.LastRow();
  return cursor.EndedWell();
}
