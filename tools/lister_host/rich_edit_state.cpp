/*
 * Reads a rich edit control's length, text and selection through window messages. The messages
 * carry raw pointers, so the control must belong to this process.
 */
#include "tools/lister_host/rich_edit_state.h"

#include <algorithm>

LRESULT RichEditLength(HWND control) {
    GETTEXTLENGTHEX length = {GTL_NUMCHARS | GTL_PRECISE, 1200};
    return SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
}

std::wstring RichEditText(HWND control) {
    const LRESULT count = RichEditLength(control);
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(count, 0)) + 1, L'\0');
    GETTEXTEX request{};
    // The size is in bytes and includes the terminator: 5 characters give 6 elements, 12 bytes.
    request.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    request.flags = GT_DEFAULT;
    request.codepage = 1200;
    const LRESULT copied = SendMessageW(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                                        reinterpret_cast<LPARAM>(text.data()));
    // Cuts the terminator and any unused tail.
    text.resize(static_cast<size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

CHARRANGE RichEditSelection(HWND control) {
    CHARRANGE range{};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}
