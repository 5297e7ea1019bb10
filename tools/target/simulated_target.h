// A target on a pseudo-terminal, of any profile: answers the screen request
// (0x35 by default) and the palette request (0x41) on the master side, or
// streams frame after frame unasked, each after its sync bytes, while the
// host opens the slave side as its serial port. The line settings are the
// host's business: the target never changes them, so a host that leaves the
// line cooked sees its bytes altered exactly as it would on a real tty.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/target_profile.h"
#include "tools/target/jpeg_frames.h"
#include "tools/target/target_screen.h"

namespace tavrin {

// A pause in the middle of an exchange: after `after` bytes, nothing for
// `length`, then the rest.
struct TargetPause {
    std::size_t after = 0;
    std::chrono::milliseconds length{200};
};

// Bytes lost on the line: after `after` bytes, the next `count` never arrive
// (they take their time on the wire all the same).
struct TargetDrop {
    std::size_t after = 0;
    std::size_t count = 1;
};

// Misbehaviours to try the host against. Byte counts run through a whole
// exchange: the screen's bytes, then the palette's.
struct TargetFaults {
    bool silent = false;                     // never answer
    std::optional<std::size_t> stopAfter;    // send this many bytes, then fall silent
    std::optional<std::size_t> hangUpAfter;  // send this many bytes, then hang up
    std::vector<TargetPause> pauses;         // in order of `after`
    std::size_t staleBytes = 0;              // bytes left waiting before the host opens
    std::size_t extraBytes = 0;              // each screen answer this many bytes too long
    bool echo = false;                       // send each request byte back before answering
    bool twice = false;                      // send each answer twice
    std::size_t burstBytes = 0;              // this many noise bytes after each answer, unasked
    std::chrono::milliseconds trickle{0};    // send the screen one byte at a time, this far apart
    std::vector<TargetDrop> drops;           // in order of `after`
    // A host that falls behind loses bytes, as behind a UART without flow
    // control: what does not fit into the line's buffer is dropped, not
    // waited for. (Otherwise the target waits until the host reads.)
    bool dropWhenFull = false;
    // Misbehave in this exchange only (from 1: the screen request and the
    // palette request after it); answer every other one properly.
    std::optional<std::size_t> onlyExchange;
    // Misbehave in every this many-th exchange (or streamed frame) only:
    // the N-th, the 2N-th, ...
    std::optional<std::size_t> everyExchange;

    // JPEG frames (format jpeg). Each frame: [sync] [length prefix] JPEG.
    bool cutShort = false;          // only the first half of the JPEG is sent; the rest never comes
    bool badSegmentLength = false;  // a comment segment's length is one too long: the chain breaks
    std::ptrdiff_t lengthOff = 0;   // the length prefix says this many bytes more (or fewer) than the JPEG holds
    bool endMarkerInApp = false;    // a trap, not a fault: FF D9 inside an APP segment of a valid JPEG
    std::size_t junkAfter = 0;      // this many bytes after the JPEG's end, before the next marker or SOI
    bool corruptScan = false;       // a restart marker where none belongs amid the scan: libjpeg warns
};

struct TargetOptions {
    TargetScreen screen;     // in the profile's formats
    std::uint32_t baud = 0;  // pace answers as a line of this rate would; 0 = as fast as possible
    TargetFaults faults;
    TargetProfile profile = vgaTarget();
    // Bytes of line noise before the sync marker (never the marker itself):
    // what a host that searches for the marker must skip. Before each
    // answer; for a target that streams, before its first frame only (a
    // frame must be followed by the next one's marker at once).
    std::size_t junkBeforeSync = 0;
    // How a JPEG target's frames are encoded from screen.picture.
    JpegFrameLayout jpegLayout;
};

class SimulatedTarget {
public:
    explicit SimulatedTarget(TargetOptions options);
    ~SimulatedTarget();
    SimulatedTarget(const SimulatedTarget&) = delete;
    SimulatedTarget& operator=(const SimulatedTarget&) = delete;

    // False when no pseudo-terminal could be made; error() says why.
    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    // What the target is doing, in words, for a test whose host side went
    // wrong: its port (or why it has none), whether it serves, how its
    // serving ended, and the requests it saw and answered. "/dev/pts/3:
    // serving; 1 screen request seen, 1 screen and 1 palette answered, 0
    // stray bytes".
    std::string state() const;
    // The slave device the host opens, such as /dev/pts/3.
    const std::string& devicePath() const { return devicePath_; }

    // Serves requests on the calling thread until stop() or a hang-up.
    void serve();
    // Serves on a thread of its own until stop() or destruction.
    void start();
    // Ends serving, also from a signal handler (it only writes to an eventfd).
    void stop();

    std::size_t screensServed() const { return screensServed_.load(); }
    std::size_t palettesServed() const { return palettesServed_.load(); }
    // Screen requests seen, answered or not.
    std::size_t exchanges() const { return exchanges_.load(); }
    // Bytes that came down the line and were no request: a host's status
    // text sent to the port by mistake, an echo of a cooked line, noise.
    std::size_t strayBytes() const { return strayBytes_.load(); }
    // Bytes lost on the way: dropped by a fault, or by a host that fell
    // behind (TargetFaults::dropWhenFull).
    std::size_t droppedBytes() const { return droppedBytes_.load(); }

private:
    enum class Sent { All, Stopped, HungUp };
    enum class Phase { NotStarted, Serving, Stopped, HungUp, Failed };
    // Serves requests until stopped, a hang-up or a failure.
    void answerRequests();
    // Notes an error of the pseudo-terminal that ends serving.
    void noteFailure(const char* what, int error);
    void noteFailure(const std::string& why);
    // A JPEG target's frame, its length prefix first, with the faults of
    // its exchange, after `out`; false (and a failure) when libjpeg fails.
    bool appendJpegFrame(std::vector<std::uint8_t>& out, const TargetFaults& faults);
    // Sends one answer whose first byte after `lead` bytes of junk and sync
    // marker is byte `first` of the exchange.
    Sent sendAnswer(const std::uint8_t* data, std::size_t size, std::size_t first, bool screen,
                    const TargetFaults& faults, std::size_t lead = 0);
    // Sends one whole answer (junk, sync, the bytes, the faults' additions)
    // and counts it; false when serving must end.
    bool answer(bool screen);
    // Streams frames unasked until stopped.
    void stream();
    void ignoreInput();
    // The faults of exchange `exchange`: all of them, or none.
    const TargetFaults& faultsFor(std::size_t exchange) const;
    // Writes all of `data`, waiting for room; with `dropWhenFull`, what does
    // not fit now is dropped (TargetFaults::dropWhenFull).
    bool writeAll(const std::uint8_t* data, std::size_t size, bool dropWhenFull = false);
    bool waitUntil(std::chrono::steady_clock::time_point when);
    void hangUp();

    TargetOptions options_;
    int master_ = -1;
    int slaveHold_ = -1;  // keeps the tty alive between host opens
    int stopEvent_ = -1;
    std::string devicePath_;
    std::string error_;
    std::thread thread_;
    std::atomic<std::size_t> screensServed_{0};
    std::atomic<std::size_t> palettesServed_{0};
    std::atomic<std::size_t> exchanges_{0};  // screen requests seen (frames begun, streaming), answered or not
    std::atomic<std::size_t> strayBytes_{0};
    std::atomic<std::size_t> droppedBytes_{0};
    std::atomic<Phase> phase_{Phase::NotStarted};
    std::atomic<bool> failed_{false};  // failure_ is written, once, before this is set
    std::string failure_;              // the error that ended serving: "writing: Input/output error"
    std::vector<std::uint8_t> screenAnswer_, paletteAnswer_;  // what each request is answered with
    std::vector<std::uint8_t> answerLead_;                    // the noise and sync marker before an answer
    std::vector<std::uint8_t> framedScreen_;                  // the screen's answer after its noise and sync marker
    std::vector<std::uint8_t> frameGap_;                      // a JPEG target's junk after a frame (junkAfter)
    std::vector<std::uint8_t> streamedScreen_;                // a streamed frame after the first: marker and bytes
    std::vector<std::uint8_t> heard_;                         // the latest bytes from the host, to match requests
};

}  // namespace tavrin
