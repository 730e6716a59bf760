/*
 * Shows a modal information box, in Romanian unless the state is null or flagged as not Romanian.
 */
#include "viewer/not_available.h"

#include "viewer/viewer_state.h"

void ShowNotAvailable(HWND window, const ViewerState* state, const wchar_t* romanian, const wchar_t* english) {
    const bool romanianText = state && !state->notRomanian;
    MessageBoxW(window, romanianText ? romanian : english, L"Quorva2", MB_ICONINFORMATION);
}
