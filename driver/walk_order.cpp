#include "driver/walk_order.h"

void OutputCursor::Take(const LineFilter& filter, const WalkNode& node, const WalkItem& item,
                        WalkState* tally, std::string* out) {
  if (!item.ran || !filter.Keeps(node, item)) return;
  tally->Count(item.result);
  out->append(item.result.line);
}

void OutputCursor::Advance(const LineFilter& filter, WalkState* tally, std::string* out) {
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    WalkNode* node = frame.node;
    if (frame.slot < node->slots.size()) {
      WalkSlot& slot = node->slots[frame.slot];
      if (slot.child != nullptr) {
        frames_.push_back({slot.child.get(), 0});
        continue;
      }
      if (!slot.run->done) return;
      for (const WalkItem& item : slot.run->items) Take(filter, *node, item, tally, out);
      slot.run.reset();
      ++frame.slot;
      continue;
    }
    if (!node->listed || !node->finished) return;
    if (node->hasOwn) Take(filter, *node, node->own, tally, out);
    frames_.pop_back();
    if (frames_.empty()) return;  // the root: the walk owns it
    Frame& parent = frames_.back();
    parent.node->slots[parent.slot].child.reset();
    ++parent.slot;
  }
}
