// The first pass of a search-mode-1 find: the candidate stage over the target's segments, then
// the level search of the context's segment matcher.
#include "engine/geo_context.h"
#include "settings/search_settings.h"
#include "find/candidate_stage.h"
#include "find/search_target_record.h"
#include "find/segment_matcher.h"

bool CGeoContext::SearchFirstPass(CTargetEdgeSet& target, CObjArray<COccurrenceRecord>& records) {
  if (m_levelSearch == nullptr) return false;
  CSearchTargetRecord record;
  CandidateStage(target, record, m_modelSearchRecords, m_models);
  m_settings.CheckDeadline();
  // A target without segments, or no time left, ends the pass.
  if (!record.IsReady() || m_settings.IsTimedOut()) return false;
  m_levelSearch->Run(target, record, m_modelPrepData.get(), records);
  return true;
}
