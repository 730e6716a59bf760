// The two Direct2D interfaces that draw SVG documents. mingw-w64 ships no
// d2d1_3.h or d2d1svg.h, so they are declared here from the documented
// interfaces, down to the slots this engine calls.
#pragma once
#include <d2d1_1.h>
#include <objidl.h>

// Only released by this engine; its own methods are never called.
MIDL_INTERFACE("86b88e4d-afa4-4d7b-88e4-68a51c4a0aec")
ID2D1SvgDocument : public ID2D1Resource{};
__CRT_UUID_DECL(ID2D1SvgDocument, 0x86b88e4d, 0xafa4, 0x4d7b, 0x88, 0xe4, 0x68, 0xa5, 0x1c, 0x4a, 0x0a, 0xec)

// ID2D1DeviceContext5 derives from ID2D1DeviceContext1 to 4, which add 3, 11,
// 2 and 7 methods in that order. None of them is called here, but their slots
// must exist so that CreateSvgDocument lands in vtable slot 115.
MIDL_INTERFACE("7836d248-68cc-4df6-b9e8-de991bf62eb7")
ID2D1DeviceContext5 : public ID2D1DeviceContext {
    // ID2D1DeviceContext1
    virtual void STDMETHODCALLTYPE UnusedContext1Slot0() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext1Slot1() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext1Slot2() = 0;
    // ID2D1DeviceContext2
    virtual void STDMETHODCALLTYPE UnusedContext2Slot0() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot1() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot2() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot3() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot4() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot5() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot6() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot7() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot8() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot9() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext2Slot10() = 0;
    // ID2D1DeviceContext3
    virtual void STDMETHODCALLTYPE UnusedContext3Slot0() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext3Slot1() = 0;
    // ID2D1DeviceContext4
    virtual void STDMETHODCALLTYPE UnusedContext4Slot0() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot1() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot2() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot3() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot4() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot5() = 0;
    virtual void STDMETHODCALLTYPE UnusedContext4Slot6() = 0;
    // ID2D1DeviceContext5
    virtual HRESULT STDMETHODCALLTYPE CreateSvgDocument(IStream* inputXmlStream, D2D1_SIZE_F viewportSize,
                                                        ID2D1SvgDocument** svgDocument) = 0;
    virtual void STDMETHODCALLTYPE DrawSvgDocument(ID2D1SvgDocument* svgDocument) = 0;
};
__CRT_UUID_DECL(ID2D1DeviceContext5, 0x7836d248, 0x68cc, 0x4df6, 0xb9, 0xe8, 0xde, 0x99, 0x1b, 0xf6, 0x2e, 0xb7)
