// Graphic lists that a drawing fills before handing their graphics to the caller's list: the mark
// of the drawing that fills a list, and the copy of one list's graphics into another.
#include <map>
#include <mutex>
#include <vector>

#include "host/graphics_access.h"
#include "host/internal.h"
#include "zor/graphics.h"

namespace zor {
namespace {

struct DrawMarks {
  std::mutex mutex;
  std::map<ZorId, ZorInt64> codes;
};

DrawMarks& TheMarks() {
  // Never deleted, so the marks can still be used while the process exits.
  static DrawMarks* marks = new DrawMarks();
  return *marks;
}

}  // namespace

ZorInt64 InquireGraphicListDrawCode(ZorId graphicList) {
  ZOR_COUNT_CALL(1766);
  if (detail::FindGraphicList(graphicList) == nullptr) return 0;
  DrawMarks& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  const auto it = marks.codes.find(graphicList);
  // Zero stands both for a list without a mark and for an identifier that is no list.
  return it == marks.codes.end() ? 0 : it->second;
}

bool MarkGraphicListDraw(ZorId graphicList, ZorInt64 functionCode) {
  ZOR_COUNT_CALL(1798);
  if (detail::FindGraphicList(graphicList) == nullptr) return false;
  DrawMarks& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  marks.codes[graphicList] = functionCode;
  return true;
}

bool UnmarkGraphicListDraw(ZorId graphicList) {
  ZOR_COUNT_CALL(1798);
  DrawMarks& marks = TheMarks();
  std::lock_guard lock(marks.mutex);
  // Erased before the list is looked up, so the mark of a list already freed goes too. The result
  // tells whether the list exists, not whether it was marked.
  marks.codes.erase(graphicList);
  return detail::FindGraphicList(graphicList) != nullptr;
}

bool CopyGraphicList(ZorId source, ZorId destination) {
  ZOR_COUNT_CALL(1991);
  detail::GraphicList* from = detail::FindGraphicList(source);
  detail::GraphicList* to = detail::FindGraphicList(destination);
  if (from == nullptr || to == nullptr) return false;
  if (from == to) return true;
  std::vector<std::vector<GraphicRecord>> graphics;
  {
    // The graphics are copied out under the source's lock, which is released before AppendGraphic
    // takes the destination's. Two opposite copies therefore cannot deadlock.
    std::lock_guard lock(from->mutex);
    for (std::size_t g = 0; g < from->graphicStarts.size(); ++g) {
      const std::size_t first = from->graphicStarts[g];
      // With starts 0 and 4 and 6 records, the graphics are records 0 to 3 and 4 to 5.
      const std::size_t end = g + 1 < from->graphicStarts.size() ? from->graphicStarts[g + 1] : from->records.size();
      graphics.emplace_back(from->records.begin() + static_cast<std::ptrdiff_t>(first),
                            from->records.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  // Appending one by one keeps the graphics separate, with a change notice for each.
  for (std::vector<GraphicRecord>& records : graphics) detail::AppendGraphic(destination, *to, std::move(records));
  return true;
}

}  // namespace zor
