/*
 * Builds settings tables on demand and hands them out as shared pointers from one locked holder.
 * Acquire fills an empty slot and arranges for the release; ReleaseAll empties the slots, after
 * which Acquire can build again. Creation counts outlast a release.
 */
#include "simpleshape/shape_class_tables.h"

#include <array>
#include <cstdlib>

#include "foundation/queued_lock.h"
#include "zor/events.h"

namespace {

constexpr std::size_t kTableCount = static_cast<std::size_t>(ShapeTable::kCount);

struct CHolder {
  std::array<std::shared_ptr<CControlTypeTable>, kTableCount> tables;
  std::array<std::int64_t, kTableCount> creations{};
  bool hooked = false;
  bool exitRegistered = false;
};

// The creation lock and the holder it guards; both live for the whole process.
CQueuedLock::LockWord g_creationLock{nullptr};
CHolder& Holder() {
  // Allocated once and never deleted, so that ReleaseAll can still use it while the process exits.
  static CHolder* holder = new CHolder();
  return *holder;
}

zor::ZorInt64 ReleaseAtShutdown(zor::ZorInt64, zor::ZorId, void*) {
  CShapeClassTables::ReleaseAll();
  return 0;
}

void ReleaseAtExit() { CShapeClassTables::ReleaseAll(); }

std::size_t Slot(ShapeTable which) { return static_cast<std::size_t>(which); }

}  // namespace

std::shared_ptr<CControlTypeTable> CShapeClassTables::Acquire(ShapeTable which, const CShapeTableRecipe& recipe) {
  CQueuedLockGuard lock(g_creationLock);
  CHolder& holder = Holder();
  std::shared_ptr<CControlTypeTable>& held = holder.tables[Slot(which)];
  if (held != nullptr) return held;
  auto table = std::make_shared<CControlTypeTable>(recipe.kind, 0, recipe.queryType);
  recipe.registerParameters(table.get());
  table->Finalize();
  // Stored only after registration and Finalize, so an exception from the recipe leaves the slot
  // empty for the next attempt.
  held = std::move(table);
  ++holder.creations[Slot(which)];
  if (!holder.hooked) {
    holder.hooked = zor::HookEvent(zor::kDefault, zor::kEventShutdown, &ReleaseAtShutdown, nullptr);
  }
  if (!holder.exitRegistered) holder.exitRegistered = std::atexit(&ReleaseAtExit) == 0;
  return held;
}

void CShapeClassTables::ReleaseAll() {
  CQueuedLockGuard lock(g_creationLock);
  CHolder& holder = Holder();
  if (holder.hooked) {
    zor::HookEvent(zor::kDefault, zor::kEventShutdown | zor::kEventUnhook, &ReleaseAtShutdown, nullptr);
    // Lets the next Acquire hook the event again. The exit registration stays in force, hence
    // exitRegistered is not cleared.
    holder.hooked = false;
  }
  for (std::shared_ptr<CControlTypeTable>& table : holder.tables) table.reset();
}

std::int64_t CShapeClassTables::CreationCount(ShapeTable which) {
  CQueuedLockGuard lock(g_creationLock);
  return Holder().creations[Slot(which)];
}

bool CShapeClassTables::IsHeld(ShapeTable which) {
  CQueuedLockGuard lock(g_creationLock);
  return Holder().tables[Slot(which)] != nullptr;
}
