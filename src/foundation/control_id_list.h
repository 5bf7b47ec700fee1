// CControlIdList: the list of the control types whose value a user set explicitly on an object.
// An inquiry of a setting whose type is not in the list answers Z_DEFAULT. A type is held at most
// once when it only ever joins through Add.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"

class CControlIdList : public CLinkedList<std::int64_t> {
 public:
  CControlIdList() = default;

  // Whether the type is in the list (a walk from the first node).
  bool Contains(std::int64_t type) const noexcept {
    for (Node* node = GetFirst(); node != GetSentinel(); node = node->next) {
      if (node->payload == type) return true;
    }
    return false;
  }

  // Appends the type unless it is already there.
  void Add(std::int64_t type) {
    if (!Contains(type)) AppendPayload(type);
  }

  // Removes the first node that holds the type; its previous node becomes the cursor. Without
  // such a node the cursor ends on the sentinel and nothing else changes.
  void Remove(std::int64_t type) noexcept {
    Node* node = GetFirst();
    while (node != GetSentinel() && node->payload != type) node = node->next;
    SetCursor(node);
    RemoveAtCursor();
  }
};
