// The templates of the model pages' small dialogs (shape properties, merge, automatic model and
// properties), as tables in dialog units, with the ids of their controls.
#pragma once
#include "platform/ui/resources.h"
#include "platform/ui/zwin.h"

inline constexpr zwin::UINT kCrossPropertiesTemplate = 2008;
inline constexpr zwin::UINT kRectanglePropertiesTemplate = 2009;
inline constexpr zwin::UINT kRingPropertiesTemplate = 2010;
inline constexpr zwin::UINT kSquarePropertiesTemplate = 2011;
inline constexpr zwin::UINT kMergeModelsTemplate = 2021;
inline constexpr zwin::UINT kAutomaticModelTemplate = 2041;
inline constexpr zwin::UINT kCirclePropertiesTemplate = 2047;
inline constexpr zwin::UINT kPropertiesTemplate = 2048;

// The shape dialogs: the hidden static whose rectangle is the sketch's drawing area, and the
// "Preview" group box around it.
inline constexpr int kPreviewFrameId = 1132;
inline constexpr int kPreviewGroupId = 1133;

// The merge dialog's two lists.
inline constexpr int kMergeFirstListId = 1198;
inline constexpr int kMergeSecondListId = 1199;

// The automatic-model dialog's displacement combos and its empty-model check box.
inline constexpr int kDisplacementXComboId = 1001;
inline constexpr int kDisplacementYComboId = 1002;
inline constexpr int kEmptyModelCheckId = 1016;

// The properties dialog's texts.
inline constexpr int kPropertiesKindId = 1123;
inline constexpr int kPropertiesOffsetXId = 1117;
inline constexpr int kPropertiesOffsetYId = 1118;
inline constexpr int kPropertiesSizeXId = 1119;
inline constexpr int kPropertiesSizeYId = 1120;
inline constexpr int kPropertiesReferenceXId = 1121;
inline constexpr int kPropertiesReferenceYId = 1122;

// Registers every template above in the editor's resource module (once).
void RegisterModelDialogTemplates();
// The template of an id above (null for another id).
const zwin::DialogTemplate* ModelDialogTemplate(zwin::UINT id);
