#pragma once
// How the C heap grows, for programs whose one large allocation is a picture
// of many separately allocated rows.

namespace dos {

// Makes the heap's next growth one large piece and asks the kernel to back
// it with transparent huge pages, so that tens of megabytes of fresh rows
// cost a few dozen page faults instead of thousands. Pages are still only
// committed when touched, and nothing depends on the request being granted:
// where the C library or the kernel offers no such thing (or the heap is not
// the C library's, as under a sanitizer) this does nothing. Call once, early.
void PrepareHeapForLargePictures();

}  // namespace dos
