/*
 * Puts a frame on the clipboard as one movable memory block that holds a bitmap header followed
 * directly by the pixel rows. The block is filled before the clipboard is opened, so other
 * programs are kept from it only briefly. Until the clipboard accepts the block it belongs to this
 * code, and each failing step after the allocation frees it.
 */
#include "win32/clipboard.h"

#include <cstring>

#include "win32/dib.h"
#include "win32/win_text.h"

namespace tavrin::win32 {
namespace {

bool fail(std::string* error, const char* what)
{
    // Read first, because building the message could overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    if (error)
        *error = std::string(what) + ": " + lastErrorText(code);
    return false;
}

}  // namespace

bool copyFrameToClipboard(HWND owner, const Frame& frame, std::string* error)
{
    if (frame.isNull()) {
        if (error)
            *error = "there is no picture";
        return false;
    }
    const Dib dib = dibFromFrame(frame, RowOrder::BottomUp);
    // At 24 bits there is no colour table, so the bits start right after the header.
    const std::size_t size = sizeof(BITMAPINFOHEADER) + dib.bits.size();
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory)
        return fail(error, "no memory for the picture");
    void* at = ::GlobalLock(memory);
    if (!at) {
        ::GlobalFree(memory);
        return fail(error, "no memory for the picture");
    }
    std::memcpy(at, &dib.info.bmiHeader, sizeof(BITMAPINFOHEADER));
    std::memcpy(static_cast<std::uint8_t*>(at) + sizeof(BITMAPINFOHEADER), dib.bits.data(), dib.bits.size());
    ::GlobalUnlock(memory);
    if (!::OpenClipboard(owner)) {
        ::GlobalFree(memory);
        return fail(error, "the clipboard is in use by another program");
    }
    ::EmptyClipboard();
    if (!::SetClipboardData(CF_DIB, memory)) {
        // The message is made before the two calls below, which could change the last error.
        const bool failed = fail(error, "the clipboard did not take the picture");
        ::CloseClipboard();
        ::GlobalFree(memory);
        return failed;
    }
    // The clipboard owns the memory now.
    ::CloseClipboard();
    return true;
}

}  // namespace tavrin::win32
