// How the Windows window's thread runs the calls other threads queue for it
// (win32/posted_calls.h): in order, and never ahead of the person's input
// and the painting while a capture keeps queuing. Painting stands in for
// input here: the system hands a thread both after its posted messages and
// before its timers. Cross-built with MinGW-w64 and run under Wine by
// scripts/windows-check.sh, on the X server of the window's checks (a
// window must be on a screen to be painted).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win32/posted_calls.h"

namespace tavrin::win32 {
namespace {

using namespace std::chrono_literals;

// A window on the screen whose thread runs a PostedCalls, and what it did,
// in order: "paint" for each painting, and what the calls add.
class CallsWindow {
public:
    CallsWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavrinPostedCallsTest";
        ::RegisterClassW(&wc);  // fails harmlessly for the second window
        window_ = ::CreateWindowExW(0, wc.lpszClassName, L"posted calls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                    200, 120, nullptr, nullptr, wc.hInstance, this);
        if (window_) {
            ::UpdateWindow(window_);
            calls.setWindow(window_);
            settle();
        }
    }
    ~CallsWindow()
    {
        calls.clear();
        if (window_)
            ::DestroyWindow(window_);
    }
    HWND hwnd() const { return window_; }

    // Runs the messages that come until none has come for a second: the
    // calls' timer, ticking every few milliseconds while it runs, has
    // stopped then.
    void settle()
    {
        while (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT) == WAIT_OBJECT_0)
            pumpWaiting();
    }
    // Runs one message, waiting for it; false when the window is gone.
    bool pumpOne()
    {
        MSG msg;
        if (::GetMessageW(&msg, nullptr, 0, 0) <= 0)
            return false;
        ::DispatchMessageW(&msg);
        return true;
    }
    void pumpWaiting()
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    // Asks for a painting, as a picture shown (or a click) would.
    void invalidate() { ::InvalidateRect(window_, nullptr, FALSE); }
    void note(const std::string& what) { events.push_back(what); }

    PostedCalls calls;
    std::vector<std::string> events;  // the window's thread only
    std::atomic<int> paints{0};

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        auto* self = reinterpret_cast<CallsWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            switch (message) {
            case kPostedCallsMessage: self->calls.runBatch(); return 0;
            case WM_TIMER:
                if (wParam == kPostedCallsTimer)
                    self->calls.runBatch();
                return 0;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                ::BeginPaint(hwnd, &ps);
                ::EndPaint(hwnd, &ps);
                self->events.push_back("paint");
                ++self->paints;
                return 0;
            }
            default: break;
            }
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND window_ = nullptr;
};

#define REQUIRE_WINDOW(w) \
    if (!(w).hwnd())      \
    GTEST_SKIP() << "no window could be made (error " << ::GetLastError() << "): is there an X server for Wine?"

// The first call after a quiet spell is run at once, ahead of the painting
// asked for with it: a lone report (a status text) shows without delay.
// One queued just after a batch ran waits behind the painting: a capture
// that keeps queuing never gets ahead of what the person does.
TEST(PostedCalls, AfterAQuietSpellACallRunsAtOnceWhileCallsKeepComingTheyWaitBehindPainting)
{
    CallsWindow w;
    REQUIRE_WINDOW(w);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a fresh window" : "quiet again");
        w.events.clear();
        w.calls.post([&] { w.note("first"); });
        w.invalidate();
        while (w.events.size() < 2 && w.pumpOne()) {
        }
        EXPECT_EQ(w.events, (std::vector<std::string>{"first", "paint"}));

        // As from the capture's thread, right after the window ran its batch.
        w.calls.post([&] { w.note("next"); });
        w.invalidate();
        while (w.events.size() < 4 && w.pumpOne()) {
        }
        EXPECT_EQ(w.events, (std::vector<std::string>{"first", "paint", "paint", "next"}));
        w.settle();
    }
}

// Calls come in the order they were queued, from several threads at once,
// and those a call queues follow it.
TEST(PostedCalls, EveryCallRunsOnceInTheOrderItsThreadQueuedIt)
{
    CallsWindow w;
    REQUIRE_WINDOW(w);
    constexpr int kThreads = 3, kEach = 5000;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<int> followers;
    std::atomic<int> ran{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                w.calls.post([&, t, i] {
                    seen[t].push_back(i);
                    if (i % 1000 == 0)
                        w.calls.post([&, i] { followers.push_back(i); });
                    ++ran;
                });
                if (i % 500 == 0)
                    std::this_thread::yield();
            }
        });
    }
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while ((ran < kThreads * kEach || followers.size() < std::size_t(kThreads * kEach / 1000)) &&
           std::chrono::steady_clock::now() < limit) {
        if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            w.pumpWaiting();
    }
    for (auto& p : producers)
        p.join();
    w.settle();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
    EXPECT_EQ(followers.size(), std::size_t(kThreads * kEach / 1000));
}

// Live view's pattern: a thread that queues its next report as soon as the
// last has run, for as long as it runs. The painting asked for meanwhile
// still comes, and soon: it is not left behind the reports.
TEST(PostedCalls, AThreadThatKeepsQueuingDoesNotHoldUpThePainting)
{
    CallsWindow w;
    REQUIRE_WINDOW(w);
    std::mutex mutex;
    std::condition_variable ranOne;
    int runs = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        while (!done) {
            int before = 0;
            {
                std::lock_guard lock(mutex);
                before = runs;
            }
            w.calls.post([&] {
                std::lock_guard lock(mutex);
                ++runs;
                ranOne.notify_all();
            });
            std::unique_lock lock(mutex);
            ranOne.wait_for(lock, 100ms, [&] { return runs > before || done; });
        }
    });
    // Under way first.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    auto runsSoFar = [&] {
        std::lock_guard lock(mutex);
        return runs;
    };
    while (runsSoFar() < 200 && std::chrono::steady_clock::now() < limit)
        w.pumpOne();
    const int paintsBefore = w.paints;
    const int runsBefore = runsSoFar();
    w.invalidate();
    while (w.paints == paintsBefore && std::chrono::steady_clock::now() < limit)
        w.pumpOne();
    const int runsUntilPainted = runsSoFar() - runsBefore;
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ranOne.notify_all();
    producer.join();
    w.settle();
    ASSERT_GT(w.paints, paintsBefore) << "never painted while calls kept coming (" << runsUntilPainted << " ran)";
    // Between a painting asked for and done, a few ticks' worth at most.
    EXPECT_LT(runsUntilPainted, 50);
}

}  // namespace
}  // namespace tavrin::win32
