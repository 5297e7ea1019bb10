/*
 * Centres a window on a point, then pushes it back inside a monitor's work area without resizing,
 * restacking or activating it. The two entry points differ in the point and in whose monitor is
 * used.
 */
#include "win32/window_placement.h"

#include <algorithm>

namespace tavrin::win32 {
namespace {

RECT workAreaOf(HWND window)
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcWork;
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// `window` with its centre at (x, y), kept inside `area` where it fits.
void placeCentre(HWND window, int x, int y, const RECT& area)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    int left = x - w / 2, top = y - h / 2;
    // The left edge wins when the window is too wide: width 1000 centred in 0 to 800 gives -100,
    // then -200, then 0.
    left = std::max(int(area.left), std::min(left, int(area.right) - w));
    top = std::max(int(area.top), std::min(top, int(area.bottom) - h));
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void centreOnWorkArea(HWND window)
{
    const RECT area = workAreaOf(window);
    placeCentre(window, (area.left + area.right) / 2, (area.top + area.bottom) / 2, area);
}

void centreOverOwner(HWND window, HWND owner)
{
    RECT o{};
    if (!owner || !::GetWindowRect(owner, &o)) {
        centreOnWorkArea(window);
        return;
    }
    placeCentre(window, (o.left + o.right) / 2, (o.top + o.bottom) / 2, workAreaOf(owner));
}

}  // namespace tavrin::win32
