// The kinds of model window the launchers open, with the main view and the dialog options each
// runs with.
#pragma once
#include <cstdint>

#include "editor/core/editor_state.h"

struct CEditorWindowKind {
  const char16_t* caption;
  std::uint32_t viewTemplate;  // the main view's dialog template
  const char* viewClass;       // the main view's run-time class
  ZorInt64 functionCode;       // the opening call, for the thread error report
  std::uint8_t controlMode;
  std::uint8_t openButton;
  std::uint8_t resizable;
  std::uint8_t imageTabWithResults;
  std::uint8_t hideCancel;
};

inline constexpr std::uint32_t kLayoutTemplate = 2033;
inline constexpr std::uint32_t kModelListTemplate = 2036;
inline constexpr std::uint32_t kMaskPageTemplate = 2005;

inline constexpr CEditorWindowKind kModelsContextWindow{
    u"Models Context", kLayoutTemplate, "CLayoutManager", kOpenedByControl, 1, 1, 1, 1, 0};
inline constexpr CEditorWindowKind kModelsContextInquireWindow{
    u"Models Context Inquire", kLayoutTemplate, "CLayoutManager", kOpenedByInquire, 0, 1, 0, 0, 1};
inline constexpr CEditorWindowKind kModelsControlWindow{
    u"Models Control", kModelListTemplate, "CModelControl", kOpenedByControl, 1, 1, 0, 0, 0};
inline constexpr CEditorWindowKind kModelsControlInquireWindow{
    u"Models Control Inquire", kModelListTemplate, "CModelControl", kOpenedByInquire, 0, 1, 0, 0, 1};
inline constexpr CEditorWindowKind kModelMaskingWindow{
    u"Model Masking", kMaskPageTemplate, "CModelControlMask", kOpenedByMask, 0, 1, 0, 0, 0};

// The kind a launcher opens: the context window or a model's, in its inquire form or not.
inline const CEditorWindowKind& ModelWindowKind(bool contextWindow, bool inquire) {
  if (contextWindow) return inquire ? kModelsContextInquireWindow : kModelsContextWindow;
  return inquire ? kModelsControlInquireWindow : kModelsControlWindow;
}
