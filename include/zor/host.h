// The host library stand-in's C++ API, all of it: for the module and the tests (applications use
// the C interface, zor/zor.h).
#pragma once
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/imaging.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/types.h"
