// The one place through which a value of a geometric context or of its models is set, read,
// checked or asked about: the index names the context itself (Z_CONTEXT), one model, or every
// model (0x40000000), and the exchange goes to the context's own settings or to the models.
#pragma once

#include <cstdint>

class CGeoContext;

// Modes as the exchanges take them (128 control, 64 inquire, 16 default, 1 supported, 3 check);
// answers the status (0 done, 1 changed, 2 not supported, 3 invalid value, 5 read-only, 6
// write-only). A model index that names no model answers 2 and touches nothing.
int ExchangeContextValue(CGeoContext* context, std::int64_t type, std::int64_t index, double* value,
                         std::int32_t mode);

// Whether a setting of the index (the context, a model or every model) is held in other units than
// the caller's, so that its answer to an application is rounded for the caller (the stored form,
// and what a save writes, stay as they are).
bool IsConvertedSetting(std::int64_t type, std::int64_t index);
