// CArray2D: a growable array viewed as rows x columns cells through a table of row pointers.
// Plain cells live in a CGrowArray, object cells in a CObjArray. The shape can change while the
// cells of the rows and columns that remain keep their values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

template <typename T>
using CArray2DStorage =
    std::conditional_t<std::is_trivially_copyable_v<T>, CGrowArray<T>, CObjArray<T>>;

template <typename T>
class CArray2D : public CArray2DStorage<T> {
  using Storage = CArray2DStorage<T>;

 public:
  // No rows, no cells, no row table.
  CArray2D() noexcept = default;

  // rows x columns cells (a negative dimension is taken as 0).
  CArray2D(std::int64_t rows, std::int64_t columns)
      : Storage(CellCount(rows, columns)), m_rows(rows < 0 ? 0 : rows), m_columns(columns < 0 ? 0 : columns) {
    RebuildRowPointers();
  }

  // rows x columns cells, each set to fill.
  CArray2D(std::int64_t rows, std::int64_t columns, const T& fill) : CArray2D(rows, columns) {
    this->Fill(fill);
  }

  CArray2D(const CArray2D& other) : Storage() { Assign(other); }
  CArray2D& operator=(const CArray2D& other) {
    Assign(other);
    return *this;
  }

  ~CArray2D() override { ReleaseRowTable(); }

  // The cells and the shape of source.
  void Assign(const CArray2D& source) {
    if (&source == this) return;
    Storage::Assign(source);
    m_rows = source.m_rows;
    m_columns = source.m_columns;
    RebuildRowPointers();
  }

  // Changes the shape to rows x columns. With keepContents every cell (r, c) with r below both the
  // old and the new rows and c below both the old and the new columns keeps its value; the cells
  // are moved inside the one block, and only a growth beyond the capacity reallocates. Without
  // keepContents (or with 0 rows) the cells are undefined afterwards.
  void SetDimensions(std::int64_t rows, std::int64_t columns, bool keepContents) {
    if (rows < 0) rows = 0;
    if (columns < 0) columns = 0;
    const std::int64_t total = CellCount(rows, columns);
    if (!keepContents || rows == 0) {
      if (total > this->m_capacity) {
        this->GrowCapacity(total, false);
      } else if (total == 0) {
        this->SetCapacity(0, true);
      }
      this->m_size = total;
    } else if (total <= this->m_size) {
      RelayoutRows(rows, columns);
      this->SetSize(total, true, true);
    } else {
      this->SetSize(total, true, true);
      RelayoutRows(rows, columns);
    }
    m_rows = rows;
    m_columns = columns;
    RebuildRowPointers();
  }

  // Recomputes the row table: row i starts at cell i x columns. The table is reused while the
  // rows fit in it and released when there are no rows.
  void RebuildRowPointers() {
    if (m_rows < 1) {
      ReleaseRowTable();
      return;
    }
    if (m_rows > m_rowTableCapacity) {
      T** table = static_cast<T**>(
          grow_array_detail::AllocateBytes(grow_array_detail::ByteCount(m_rows, sizeof(T*))));
      grow_array_detail::FreeBytes(m_rowTable);
      m_rowTable = table;
      m_rowTableCapacity = m_rows;
    }
    for (std::int64_t r = 0; r < m_rows; ++r) m_rowTable[r] = this->m_data + r * m_columns;
  }
  void BuildRowPointers() { RebuildRowPointers(); }

  // Every cell of rows x columns becomes value.
  void Fill(const T& value) {
    const std::int64_t total = m_rows * m_columns;
    for (std::int64_t i = 0; i < total; ++i) this->m_data[i] = value;
  }

  // Cell and row addresses; no bounds test.
  T* At(std::int64_t row, std::int64_t column) noexcept { return m_rowTable[row] + column; }
  const T* At(std::int64_t row, std::int64_t column) const noexcept { return m_rowTable[row] + column; }
  T* GetCell(std::int64_t row, std::int64_t column) noexcept { return At(row, column); }
  T* Row(std::int64_t row) noexcept { return m_rowTable[row]; }
  const T* Row(std::int64_t row) const noexcept { return m_rowTable[row]; }

  std::int64_t GetRows() const noexcept { return m_rows; }
  std::int64_t GetColumns() const noexcept { return m_columns; }
  std::int64_t GetRowTableCapacity() const noexcept { return m_rowTableCapacity; }
  T* const* GetRowTable() const noexcept { return m_rowTable; }

 protected:
  // rows x columns; a product that does not fit ends the process like a failed allocation.
  static std::int64_t CellCount(std::int64_t rows, std::int64_t columns) {
    if (rows <= 0 || columns <= 0) return 0;
    return grow_array_detail::CheckedMul(rows, columns);
  }

  // Moves the kept cells of each row from the row starts of the old column count to those of the
  // new one, while m_rows and m_columns still hold the old shape. Rows move towards the end (last
  // row first) when the rows grow longer and towards the start (first row first) when they grow
  // shorter; row 0 never moves.
  void RelayoutRows(std::int64_t newRows, std::int64_t newColumns) {
    const std::int64_t oldRows = m_rows;
    const std::int64_t oldColumns = m_columns;
    const std::int64_t keptColumns = newColumns < oldColumns ? newColumns : oldColumns;
    const std::int64_t keptRows = newRows < oldRows ? newRows : oldRows;
    if (newColumns == oldColumns || keptColumns == 0) return;
    T* cells = this->m_data;
    if (newColumns > oldColumns) {
      for (std::int64_t r = keptRows - 1; r >= 1; --r) {
        CopyRangeOverlapSafe(cells + r * newColumns, cells + r * oldColumns, keptColumns);
      }
    } else {
      for (std::int64_t r = 1; r < keptRows; ++r) {
        CopyRangeOverlapSafe(cells + r * newColumns, cells + r * oldColumns, keptColumns);
      }
    }
  }

  void ReleaseRowTable() noexcept {
    grow_array_detail::FreeBytes(m_rowTable);
    m_rowTable = nullptr;
    m_rowTableCapacity = 0;
  }

  std::int64_t m_rows = 0;
  std::int64_t m_columns = 0;
  T** m_rowTable = nullptr;
  std::int64_t m_rowTableCapacity = 0;
};

// The name other subsystems use for the same two-dimensional array.
template <typename T>
using CGrowArray2D = CArray2D<T>;

// The name of the stage tables for the same rows x columns table: their Resize is SetDimensions
// and their RebuildRowIndex is RebuildRowPointers.
template <typename T>
using CRowArray2D = CArray2D<T>;
