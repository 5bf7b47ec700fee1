#include "find/model_cell_grid.h"

void CModelCellGrid::Reset() {
  m_sources[0] = m_sources[1] = m_sources[2] = nullptr;
  for (std::int64_t row = 0; row < m_cells.GetRows(); ++row) {
    for (std::int64_t column = 0; column < m_cells.GetColumns(); ++column) {
      CModelGridCell* cell = m_cells.At(row, column);
      delete[] cell->entries;
      cell->entries = nullptr;
      cell->count = 0;
    }
  }
  m_cells.SetDimensions(0, 0, false);
  m_pairA[0] = m_pairA[1] = 1.0;
  m_valueA = 0;
  for (double& value : m_fiveValues) value = 0.0;
  m_cellScale[0] = m_cellScale[1] = 1.0;
  m_cellOffset[0] = m_cellOffset[1] = 0.0;
  m_pairB[0] = m_pairB[1] = 1.0;
  m_valuesB[0] = m_valuesB[1] = m_valuesB[2] = 0;
  m_signedValue = 1;
  m_floatValue = 1.0f;
  m_scales[0] = m_scales[1] = 1.0;
}
