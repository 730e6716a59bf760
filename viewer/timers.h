// Timers and their periods of the viewer window.
#pragma once
#include <windows.h>

constexpr UINT_PTR kTimerWheelZoom = 1;       // 16 ms
constexpr UINT_PTR kTimerMediaProgress = 2;   // 250 ms
constexpr UINT_PTR kTimerOfficeWatchdog = 3;  // 250 ms, gives up after 45 s
constexpr UINT_PTR kTimerHighlight = 4;       // 180 ms, one shot
constexpr UINT_PTR kTimerGifFrame = 5;        // the frame's delay
constexpr UINT_PTR kTimerMetadata = 6;        // 60 ms
constexpr UINT_PTR kTimerTextFill = 7;        // as soon as the queue is idle, until the text view is full

constexpr UINT kMediaProgressPeriod = 250;
constexpr UINT kOfficeWatchdogPeriod = 250;
constexpr DWORD kOfficeTimeoutMs = 45000;
constexpr UINT kMetadataPeriod = 60;
