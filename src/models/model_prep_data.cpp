#include "models/model_prep_data.h"

#include "foundation/exceptions.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

CModelPrepData::CModelPrepData() = default;

CModelPrepData::CModelPrepData(CGeoSearchSettings&, CModelPtrList&, CSearchRecordList&, CEdgeSetList&) {
  RaiseNotAvailable();
}

CModelPrepData::~CModelPrepData() = default;

void CModelPrepData::UpdateFromContext() { RaiseNotAvailable(); }
void CModelPrepData::FillSegmentTable(CModelPtrList&) { RaiseNotAvailable(); }

void CModelPrepData::SetTableCapacity(std::int64_t n) {
  m_deferredLengths.SetCapacity(n, true);
  m_deferredLengths.SetSize(0, true, false);
}

void CModelPrepData::AddDeferredLength(double length) { m_deferredLengths.Append(length); }

double CModelPrepData::ScoreScale(std::int64_t, double) const { RaiseNotAvailable(); }

bool CModelPrepData::CountInAngleFilter(std::int64_t grid, double angle, double direction) const noexcept {
  if (grid < 0 || grid >= m_angleFilterGrids.GetSize()) return false;
  return m_angleFilterGrids[grid].CountAt(angle, direction) != 0;
}

bool CModelPrepData::CountInLengthFilter(std::int64_t grid, double length, double direction) const noexcept {
  if (grid < 0 || grid >= m_lengthFilterGrids.GetSize()) return false;
  return m_lengthFilterGrids[grid].CountAt(length, direction) != 0;
}

bool CModelPrepData::MaskHasCount(std::int64_t model, std::int64_t grid, std::int64_t row,
                                  std::int64_t column) const noexcept {
  if (model < 0 || model >= m_maskGrids.GetRows() || grid < 0 || grid >= m_maskGrids.GetColumns()) return false;
  const CBinGrid2D& mask = *m_maskGrids.At(model, grid);
  if (row < 0 || row >= mask.GetBinsY() || column < 0 || column >= mask.GetBinsX()) return false;
  return *mask.At(column, row) != 0;
}

std::uint32_t CModelPrepData::LengthBinMarker(std::int64_t bin) const noexcept {
  if (bin < 0 || bin >= m_binMarkers.GetSize()) return 0;
  return m_binMarkers[bin];
}

std::int64_t CModelPrepData::ModelCountInLengthBin(std::int64_t bin, std::int64_t model) const noexcept {
  if (bin < 0 || bin >= m_binFeatureCounts.GetSize()) return 0;
  const CGrowArray<std::int64_t>& counts = m_binFeatureCounts[bin];
  if (model < 0 || model >= counts.GetSize()) return 0;
  return counts[model];
}

std::int64_t CModelPrepData::ModelChainTotal(std::int64_t model) const noexcept {
  if (model < 0 || model >= m_featureTotals.GetSize()) return 0;
  return m_featureTotals[model];
}

void CModelPrepData::Clear() { RaiseNotAvailable(); }
void CModelPrepData::BuildLengthHistograms() { RaiseNotAvailable(); }
void CModelPrepData::BuildVotingTables(CModelPtrList&, CSearchRecordList&) { RaiseNotAvailable(); }
void CModelPrepData::SizeVotingTables(CSearchRecordList&) { RaiseNotAvailable(); }
void CModelPrepData::FillModelVotingTables(CModelSearchRecord&, CGeoModel&) { RaiseNotAvailable(); }
void CModelPrepData::MeasureChainGroups(CSearchRecordList&) { RaiseNotAvailable(); }
void CModelPrepData::BuildCorrespondenceLists(CModelPtrList&, CSearchRecordList&) { RaiseNotAvailable(); }
void CModelPrepData::ComputeScaleBounds(bool) { RaiseNotAvailable(); }
CGeoModel& CModelPrepData::ModelAt(std::int64_t) { RaiseNotAvailable(); }
CModelEdgeSet& CModelPrepData::EdgeSetAt(std::int64_t) { RaiseNotAvailable(); }
