// Keeps Wine's desktop process alive between test programs: a hidden window
// that waits until the session ends. Without it every program that opens a
// window pays Wine's desktop start-up again.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"quorva keep-alive", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    MSG msg;
    while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
