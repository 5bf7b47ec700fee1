// The context's operations on its model list beside the definitions: the preprocess entry and the
// clearing of the warning lists (the model edge-set pass is in geo_context_edgels.cpp).
#include <cstdint>

#include "engine/geo_context.h"
#include "models/geo_model.h"

void CGeoContext::RunPreprocess() { Preprocess(0); }

void CGeoContext::ClearWarnings() {
  for (m_models.SetCursor(m_models.GetFirst()); m_models.GetCursor() != m_models.GetSentinel();
       m_models.SetCursor(m_models.GetCursor()->next)) {
    m_models.GetCursor()->payload->GetWarnings().SetSize(0, true, false);
  }
  m_settings.ClearWarnings();
}
