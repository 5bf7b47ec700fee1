/*
 * Fills the results window's list from one result: it reduces the images to distinct ids, lays out
 * the columns, hides those not wanted and then adds the rows.
 */
#include "editor/results/results_session.h"

#include <algorithm>

#include "editor/core/result_columns.h"
#include "editor/results/results_frame.h"

void CResultsSession::FillResults(ZorId result, CResultsFrame& window, const ZorInt64 indexRecord[2],
                                  const std::vector<CResultsImage>* images) {
  // Each id is kept once, in order of first appearance. Images (3, 1) and (3, 2) give image ids
  // {3} and document ids {1, 2}.
  std::vector<ZorId> imageIds, documentIds;
  if (images != nullptr) {
    for (const CResultsImage& image : *images) {
      if (std::find(imageIds.begin(), imageIds.end(), image.image) == imageIds.end()) imageIds.push_back(image.image);
      if (std::find(documentIds.begin(), documentIds.end(), image.document) == documentIds.end())
        documentIds.push_back(image.document);
    }
  }
  CResultColumns columns(0, imageIds.empty() ? 0 : 1, 0);
  CResultControl& list = window.List();
  UpdateResultColumnsLayout(columns, list, false);
  std::vector<ZorInt64> shown;  // the column types the images ask for: none without images
  columns.ShowColumnsForIds(shown);
  columns.SetColumnVisible(u"Time (ms)", false);
  columns.SetColumnVisible(u"Document", false);
  columns.SetColumnVisible(u"Frame #", false);
  // Empty id lists are passed as null, the same as when no images were given.
  FillResultRow(columns, list, result, nullptr, 0.0, zwin::CString(kResultsImageNameKey), nullptr, indexRecord[0],
                imageIds.empty() ? nullptr : &imageIds, documentIds.empty() ? nullptr : &documentIds);
}
