// Small inquiries that many editor pages share: a value with its default resolved, whether every
// model holds the same value of a setting, two tests on one model, the context of pages that sit
// deep in nested windows, and passing notifications and refreshes up the window tree.
#pragma once
#include "platform/mfc/afxwin.h"
#include "zorkel/zorkel.h"

class CDoc;

// ZkelInquire; an answer of Z_DEFAULT is asked again with type + Z_DEFAULT, whose answer (and
// written value) is returned.
ZorInt64 InquireResolvingDefault(ZorId object, ZorInt64 index, ZorInt64 type, void* out);
// Whether every model of the document's context answers the same value to type (compared as
// doubles, a default answer differing from any explicit one). When true and out is given, out
// receives model 0's value in the caller's type: the element type that type names, a double when
// it names none; when false out is left alone. A context without models answers false.
bool AllModelsHaveSameValue(const CDoc& document, ZorInt64 type, void* out);
// An automatic-definition model that holds no definition yet.
bool IsEmptyAutoDefineModelAt(ZorId context, ZorInt64 index);
// A model that passed its own checks (a model that cannot tell counts as valid).
bool IsModelValidAt(ZorId context, ZorInt64 index);

// The document of the view behind a window, or null.
CDoc* DocumentOfWindow(zwin::HWND window);
// The context of a page of the synthetic-model tabs (two steps above the page, or above its tab
// container); 0 when a step finds no window or no document.
ZorId GetSynthPageContextId(const zwin::CWnd& page);
// The selected model of the document of the page's parent; -1 when there is none.
ZorInt64 GetSynthPageModelIndex(const zwin::CWnd& page);
// The context of the pane four steps above the page; 0 when a step finds no window or no document.
ZorId GetOwningPaneContextId(const zwin::CWnd& page);
// Refresh(true) on the settings page three steps above the page, when there is one.
void NotifyGrandparentRefresh(const zwin::CWnd& page);

// The notifications that many pages pass to their parent page unchanged.
enum class CPageNotification { kValueApplied, kValueEdited };
// Calls the notification on the parent window's settings-page interface (nothing when the parent
// is no settings page).
void ForwardToParentPage(const zwin::CWnd& page, CPageNotification notification);
