#include "win32/picture_control.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cmath>

namespace tavrin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1001;

}  // namespace

PictureControl::~PictureControl()
{
    if (control_ && ::IsWindow(control_))
        ::RemoveWindowSubclass(control_, proc, kSubclassId);
}

void PictureControl::attach(HWND control, PointerMoved onPointer)
{
    control_ = control;
    onPointer_ = std::move(onPointer);
    if (control_)
        ::SetWindowSubclass(control_, proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void PictureControl::show(const Frame& frame, double zoom)
{
    if (!control_)
        return;
    dib_ = dibFromFrame(frame, RowOrder::TopDown);
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
    shownWidth_ = int(std::lround(frame.width * zoom));
    shownHeight_ = int(std::lround(frame.height * zoom));
    smooth_ = zoom < 1.0;
    RECT r{};
    ::GetClientRect(control_, &r);
    if (r.right != shownWidth_ || r.bottom != shownHeight_)
        ::SetWindowPos(control_, nullptr, 0, 0, shownWidth_, shownHeight_,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(control_, SW_SHOWNA);
    ::InvalidateRect(control_, nullptr, FALSE);
}

void PictureControl::paint(HDC dc)
{
    if (dib_.bits.empty())
        return;
    // Enlarged by whole factors: each pixel copied. Made smaller: halftone,
    // which averages the pixels that fall together.
    ::SetStretchBltMode(dc, smooth_ ? HALFTONE : COLORONCOLOR);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    ::StretchDIBits(dc, 0, 0, shownWidth_, shownHeight_, 0, 0, frameWidth_, frameHeight_, dib_.bits.data(),
                    &dib_.info, DIB_RGB_COLORS, SRCCOPY);
}

LRESULT CALLBACK PictureControl::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<PictureControl*>(data);
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(hwnd, proc, kSubclassId);
        self->control_ = nullptr;
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT PictureControl::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        if (dib_.bits.empty())
            break;
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(control_, &ps);
        paint(dc);
        ::EndPaint(control_, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        if (!dib_.bits.empty())
            return 1;  // the picture covers it all
        break;
    case WM_NCHITTEST:
        // A static lets the pointer through to the dialog; this one takes it.
        return HTCLIENT;
    case WM_MOUSEMOVE:
        if (!tracking_) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, control_, 0};
            tracking_ = ::TrackMouseEvent(&track) != 0;
        }
        if (onPointer_)
            onPointer_(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSELEAVE:
        tracking_ = false;
        if (onPointer_)
            onPointer_(-1, -1);
        return 0;
    default: break;
    }
    return ::DefSubclassProc(control_, message, wParam, lParam);
}

}  // namespace tavrin::win32
