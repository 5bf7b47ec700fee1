// The host library stand-in: everything an application or a module uses.
#pragma once
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/imaging.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/types.h"
