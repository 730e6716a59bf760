// Scoped GDI objects, device contexts and selections: a function that makes
// them cannot leak one on an early return, and never ends in a ladder of
// DeleteObject calls.
#pragma once
#include <windows.h>

// Deletes the object in its destructor unless Release() handed it on.
template <typename T>
class ScopedGdiObj {
public:
    explicit ScopedGdiObj(T object = nullptr) : object_(object) {}
    ~ScopedGdiObj() {
        if (object_) DeleteObject(object_);
    }
    ScopedGdiObj(const ScopedGdiObj&) = delete;
    ScopedGdiObj& operator=(const ScopedGdiObj&) = delete;
    T get() const { return object_; }
    operator T() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T Release() {
        T object = object_;
        object_ = nullptr;
        return object;
    }

private:
    T object_;
};
using ScopedBitmap = ScopedGdiObj<HBITMAP>;
using ScopedPen = ScopedGdiObj<HPEN>;
using ScopedBrush = ScopedGdiObj<HBRUSH>;
using ScopedFont = ScopedGdiObj<HFONT>;
using ScopedRegion = ScopedGdiObj<HRGN>;

// A memory DC (CreateCompatibleDC), deleted with DeleteDC. Selections made in
// it must be undone first: declare ScopedSelectObject after it.
class AutoDeleteDC {
public:
    explicit AutoDeleteDC(HDC dc) : dc_(dc) {}
    ~AutoDeleteDC() {
        if (dc_) DeleteDC(dc_);
    }
    AutoDeleteDC(const AutoDeleteDC&) = delete;
    AutoDeleteDC& operator=(const AutoDeleteDC&) = delete;
    HDC get() const { return dc_; }
    operator HDC() const { return dc_; }

private:
    HDC dc_;
};

// A window's (or the screen's, for null) DC, given back with ReleaseDC.
class ScopedGetDC {
public:
    explicit ScopedGetDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~ScopedGetDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;
    HDC get() const { return dc_; }
    operator HDC() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a DC and puts the previous one back on leaving.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~ScopedSelectObject() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};
