#include "driver/walk_order.h"

#include <new>

void OutputCursor::Take(const LineFilter& filter, const WalkNode& node, const WalkItem& item,
                        WalkState* tally, std::string* out) {
  if (!item.ran || !filter.Keeps(node, item)) return;
  const std::string& line = item.result.line;
  try {
    out->append(line);
  } catch (const std::bad_alloc&) {
    WriteOutputA(out->data(), static_cast<DWORD>(out->size()));
    out->clear();
    WriteOutputA(line.data(), static_cast<DWORD>(line.size()));
  }
  tally->Count(item.result);
}

void OutputCursor::Advance(const LineFilter& filter, WalkState* tally, std::string* out) {
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    WalkNode* node = frame.node;
    if (frame.slot < node->slots.size()) {
      WalkSlot& slot = node->slots[frame.slot];
      if (slot.child != nullptr) {
        frames_.push_back({slot.child.get(), 0, 0});
        continue;
      }
      if (!slot.run->done) return;
      // One item at a time: should the text run out of memory, the cursor
      // stands just after the last item taken.
      std::vector<WalkItem>& items = slot.run->items;
      for (; frame.item < items.size(); ++frame.item) Take(filter, *node, items[frame.item], tally, out);
      freed_ += items.size();
      slot.run.reset();
      ++frame.slot;
      frame.item = 0;
      continue;
    }
    if (!node->listed || !node->finished) return;
    if (node->hasOwn && frame.item == 0) {
      Take(filter, *node, node->own, tally, out);
      frame.item = 1;
    }
    frames_.pop_back();
    if (frames_.empty()) return;  // the root: the walk owns it
    Frame& parent = frames_.back();
    parent.node->slots[parent.slot].child.reset();
    ++freed_;
    ++parent.slot;
  }
}
