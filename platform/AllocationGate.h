#pragma once
// A test hook every heap allocation of the module asks before it allocates,
// so a test can make any one of them fail. Without a gate (the default)
// every allocation may go ahead.
namespace platform {

using AllocationGate = bool (*)();
void SetAllocationGate(AllocationGate gate);
bool AllocationPermitted();

}  // namespace platform
