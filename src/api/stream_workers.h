// Sizes of exchange streams for the recorded path of the save, restore and stream entries.
#pragma once
#include "zor/types.h"

// The stream size of the exchange stream in the block, opened for reading with the module's
// object-type name (or, `withTypeName` false, with the legacy signature alone) and the version
// Z_DEFAULT; 0 when it does not open.
zor::ZorInt64 MeasureExchangeBlock(const void* block, bool withTypeName);

class CDxfDrawing;

// The bytes a successful reading of the DXF text in the block (ended by 0xFF or a 0 byte) into the
// drawing consumed; 0 when the reading fails or there is no block.
zor::ZorInt64 MeasureDxfBlock(CDxfDrawing& drawing, const void* block);
