// The editor's run-time classes, made by name (pages, panes, views, the document): registered by
// reference, so that a program linking the library statically keeps every one of them.
#pragma once

// Registers them all (idempotent); the editor's windows call it before they make a class by name.
void RegisterEditorClasses();
