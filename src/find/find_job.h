// The second search mode's find job; its vote of the target is in find/target_vote.h.
#pragma once

#include <cstdint>

#include "find/target_vote.h"

