// The picture (control 1001): the latest frame drawn at the logic's zoom
// with StretchDIBits, every frame pixel a sharp square of window pixels
// when enlarged, smoothed when a large frame is drawn smaller. The control
// takes the size the picture is shown at, from its top left corner. It
// tells its owner where the pointer moves over it (the pixel inspector).
#pragma once

#include <windows.h>

#include <functional>

#include "base/frame.h"
#include "win32/dib.h"

namespace tavrin::win32 {

class PictureControl {
public:
    // (x, y) in the control's pixels; (-1, -1) when the pointer has left it.
    using PointerMoved = std::function<void(int x, int y)>;

    PictureControl() = default;
    ~PictureControl();
    PictureControl(const PictureControl&) = delete;
    PictureControl& operator=(const PictureControl&) = delete;

    // Takes over the drawing of `control` (a static of the dialog).
    void attach(HWND control, PointerMoved onPointer);
    void show(const Frame& frame, double zoom);
    bool empty() const { return dib_.bits.empty(); }
    HWND hwnd() const { return control_; }
    int shownWidth() const { return shownWidth_; }
    int shownHeight() const { return shownHeight_; }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc);

    HWND control_ = nullptr;
    PointerMoved onPointer_;
    Dib dib_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
    bool smooth_ = false;
    bool tracking_ = false;  // a WM_MOUSELEAVE is asked for
};

}  // namespace tavrin::win32
