// The Lister plug-in interface as the file manager calls it: plain C functions
// with the Windows calling convention, exported under their undecorated names.
#pragma once
#include <windows.h>

constexpr int kListerForceShow = 0x10;  // show flag: the user asked for this plug-in explicitly

constexpr int kListerCommandCopy = 1;
constexpr int kListerCommandNewParams = 2;
constexpr int kListerCommandSetPercent = 4;

constexpr int kListerOk = 0;
constexpr int kListerError = 1;

struct ListDefaultParamStruct {
    int size;
    DWORD pluginInterfaceVersionLow;
    DWORD pluginInterfaceVersionHi;
    char defaultIniName[MAX_PATH];
};

extern "C" {
HWND __stdcall ListLoad(HWND parentWin, char* fileToLoad, int showFlags);
HWND __stdcall ListLoadW(HWND parentWin, WCHAR* fileToLoad, int showFlags);
int __stdcall ListLoadNext(HWND parentWin, HWND listWin, char* fileToLoad, int showFlags);
int __stdcall ListLoadNextW(HWND parentWin, HWND listWin, WCHAR* fileToLoad, int showFlags);
void __stdcall ListCloseWindow(HWND listWin);
void __stdcall ListGetDetectString(char* detectString, int maxLength);
int __stdcall ListSendCommand(HWND listWin, int command, int parameter);
void __stdcall ListSetDefaultParams(ListDefaultParamStruct* params);
int __stdcall ListNotificationReceived(HWND listWin, int message, WPARAM wParam, LPARAM lParam);
HBITMAP __stdcall ListGetPreviewBitmap(char* fileToLoad, int width, int height, char* contentBuf, int contentBufLength);
HBITMAP __stdcall ListGetPreviewBitmapW(WCHAR* fileToLoad, int width, int height, char* contentBuf, int contentBufLength);
}

// Function pointer types for hosts that load the DLL at run time.
using ListLoadWProc = HWND(__stdcall*)(HWND, WCHAR*, int);
using ListLoadNextWProc = int(__stdcall*)(HWND, HWND, WCHAR*, int);
using ListCloseWindowProc = void(__stdcall*)(HWND);
using ListGetDetectStringProc = void(__stdcall*)(char*, int);
using ListSendCommandProc = int(__stdcall*)(HWND, int, int);
using ListGetPreviewBitmapWProc = HBITMAP(__stdcall*)(WCHAR*, int, int, char*, int);
