// Counts the allocations this process makes while a watch is armed: operator new always, and
// malloc, calloc and realloc too where no sanitizer owns them.
#pragma once

#include <cstddef>

// Counts from construction to destruction; a nested pause stops counting for its lifetime.
class AllocationWatch {
  public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
    size_t count() const;
};

class AllocationPause {
  public:
    AllocationPause();
    ~AllocationPause();
    AllocationPause(const AllocationPause&) = delete;
    AllocationPause& operator=(const AllocationPause&) = delete;

  private:
    bool was_armed_;
};
