/*
 * Hands out small file numbers for Win32 handles, each number being a slot index plus kFirst. The
 * public methods hold mutex_ throughout and copy entries in or out, so no pointer into slots_
 * outlives the lock. Nothing here closes a handle: that stays with the caller, also when Add
 * fails.
 */
#include "platform/host/win32/handle_table.h"

#include <utility>

#include "platform/host/host_errors.h"

namespace vostrel {

int HandleTable::Add(const OpenHandle& entry, std::wstring path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lowest free number goes first: with 3, 4 and 5 open and 4 removed, the next Add returns 4.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = entry;
      paths_[i] = std::move(path);
      return kFirst + static_cast<int>(i);
    }
  }
  if (slots_.size() >= kMaxOpen) return -kTooManyOpen;
  slots_.emplace_back(entry);
  paths_.push_back(std::move(path));
  return kFirst + static_cast<int>(slots_.size() - 1);
}

// Takes no lock itself, so the caller must hold mutex_; growth of slots_ can leave the pointer
// dangling.
OpenHandle* HandleTable::Slot(int fd) {
  if (fd < kFirst || static_cast<size_t>(fd - kFirst) >= slots_.size()) return nullptr;
  std::optional<OpenHandle>& slot = slots_[static_cast<size_t>(fd - kFirst)];
  return slot ? &*slot : nullptr;
}

bool HandleTable::Find(int fd, OpenHandle* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const OpenHandle* entry = const_cast<HandleTable*>(this)->Slot(fd);
  if (entry == nullptr) return false;
  *out = *entry;
  return true;
}

bool HandleTable::PathOf(int fd, std::wstring* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const_cast<HandleTable*>(this)->Slot(fd) == nullptr) return false;
  *out = paths_[static_cast<size_t>(fd - kFirst)];
  return true;
}

bool HandleTable::SetLease(int fd, HANDLE lease) {
  std::lock_guard<std::mutex> lock(mutex_);
  OpenHandle* entry = Slot(fd);
  if (entry == nullptr) return false;
  entry->lease = lease;
  return true;
}

bool HandleTable::Remove(int fd, OpenHandle* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  OpenHandle* entry = Slot(fd);
  if (entry == nullptr) return false;
  *out = *entry;
  // Emptied, not erased: erasing would shift later entries and change their numbers.
  slots_[static_cast<size_t>(fd - kFirst)].reset();
  paths_[static_cast<size_t>(fd - kFirst)] = std::wstring();
  return true;
}

}  // namespace vostrel
