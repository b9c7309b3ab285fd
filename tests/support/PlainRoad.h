#pragma once
// Test-only: while a guard lives, every factory, slice decoder and core made
// takes the module's plain code, as on a processor without SSE2. Make the
// guard before the codec; it puts the switch back as it was, also when an
// assertion returns early.
#include "dct/DCTFactory.h"

namespace testsupport {

class PlainRoad {
 public:
  // on false leaves the switch as it is (a guard further out still holds).
  explicit PlainRoad(bool on = true) : was_(PlainRoadForced()) { ForcePlainRoadForTesting(on || was_); }
  ~PlainRoad() { ForcePlainRoadForTesting(was_); }
  PlainRoad(const PlainRoad&) = delete;
  PlainRoad& operator=(const PlainRoad&) = delete;

 private:
  bool was_;
};

}  // namespace testsupport
