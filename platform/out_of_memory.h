// The end of a program whose memory runs out: an allocation that fails ends it with
// run-time error 203, through its end handlers as any run-time error does, instead of an
// abort (an uncaught std::bad_alloc, or none at all when even the exception could not be
// allocated).
#pragma once

namespace dos {

// Installs that as the new handler, with a reserve of memory that it gives back first, so
// that the report and the end handlers have memory to run in. location names the place
// in the report ("Runtime error 203 at <location>."). A program makes one at namespace
// scope, first of its static objects, so that their allocations are covered too:
//   __attribute__((init_priority(101))) const dos::HeapExhaustedEnd heap_end("...");
class HeapExhaustedEnd {
 public:
  explicit HeapExhaustedEnd(const char* location);
};

}  // namespace dos
