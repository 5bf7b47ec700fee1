// The column set of the editor's results list. Its columns, widths and rows come with the
// results list; until then a document holds none.
#pragma once

class CResultColumns {
 public:
  virtual ~CResultColumns() = default;
};
