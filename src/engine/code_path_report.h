// The report of the code path that a preprocess or a find ran, made to the host at their end.
#pragma once

#include <cstdint>

class CGeoSearchSettings;

// The value reported: 26 when the third code-path flag of the settings is raised, else 24 for the
// second, 23 for the first, else the owner system's type (system inquiry 2009).
std::int64_t CodePathValue(const CGeoSearchSettings& settings);
// Hands CodePathValue to the host (control 15007 on the default system).
void ReportCodePath(const CGeoSearchSettings& settings);
