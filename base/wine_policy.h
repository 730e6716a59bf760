// Whether the viewer works around this Wine's slow or broken parts. Each
// workaround is chosen here at run time, so that a Windows user sees the
// viewer as designed.
#pragma once

// True when the process runs under Wine (ntdll exports wine_get_version).
bool RunningUnderWine();

// True when the workarounds for Wine apply: RunningUnderWine() unless a test
// forced an answer.
bool UseWineWorkarounds();

// Tests force either answer (0 off, 1 on) or go back to detecting it (-1).
void ForceWineWorkaroundsForTesting(int answer);
