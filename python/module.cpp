// The Python module `tavrin`: captures from a target over a serial port with
// the same connection, exchange, decoding, saving and comparing code as
// tavrin-capture, for test benches written in Python.
//
//   import tavrin
//   with tavrin.Port("/dev/ttyUSB0", profile="lcd-320x240-rgb565") as p:
//       frame = p.capture()
//       for f in p.frames(count=100):   # as they come: .number, .time, .elapsed
//           ...
//   frame.rgb                      # numpy array, height x width x 3, uint8
//   frame.compare("golden.png", tolerance=2, mask="mask.png").matches
//
// A capture runs on a thread of its own while the calling thread waits
// without the GIL; the wait looks for signals every few tens of
// milliseconds, and a KeyboardInterrupt (or any signal handler's exception)
// triggers the capture's cancel signal, so the port is given back before
// the exception reaches the caller. Port.frames() takes frame after frame
// on a thread of its own (python/frame_run.h) and waits for each in the
// same way. Ports still open are given back at interpreter exit, and on
// SIGTERM and SIGHUP unless the program has its own way with them (see
// exitOnTerminatingSignals()); the threads the module starts take no
// signal, so that it reaches the main thread, where Python handles it
// (python/signal_routing.h).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "base/text_format.h"
#include "base/utf8.h"
#include "capture/check_output.h"
#include "capture/frame_decoder.h"
#include "capture/picture_compare.h"
#include "capture/texts.h"
#include "discovery/chip_table.h"
#include "discovery/detected_ports.h"
#include "discovery/port_text.h"
#include "export/compare_refusals.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "export/known_picture.h"
#include "export/raw_file.h"
#include "export/safe_file.h"
#include "link/profile_file.h"
#include "python/capture_session.h"
#include "python/frame_run.h"
#include "python/signal_routing.h"
#include "serial/port_error.h"

namespace py = pybind11;
using namespace tavrin;
using namespace tavrin::python;

namespace {

// The exception classes, made when the module is imported.
struct Errors {
    py::object error, portError, captureError, profileError, saveError, compareError;
};
Errors& errors()
{
    static Errors* e = new Errors;  // never destroyed: Python owns the classes
    return *e;
}

// Every text of the core is UTF-8; a byte that is not (a device's own
// words) is shown as U+FFFD rather than failing the call.
py::str toPy(const std::string& s)
{
    if (isValidUtf8(s))
        return py::str(s);
    return py::str(validUtf8(s));
}

// Raises `type`(message) with the given attributes set on it.
[[noreturn]] void raise(const py::object& type, const std::string& message, const py::dict& attributes = {})
{
    py::object e = type(toPy(message));
    for (auto item : attributes)
        py::setattr(e, item.first, item.second);
    PyErr_SetObject(type.ptr(), e.ptr());
    throw py::error_already_set();
}

// A path from str, bytes or os.PathLike. A name that is not valid UTF-8
// cannot be carried exactly into the core's file names, so it is refused
// rather than changed into another name.
std::string pathOf(const py::handle& path, const char* what)
{
    const py::object os = py::module_::import("os");
    py::bytes encoded;
    try {
        encoded = os.attr("fsencode")(path);
    } catch (py::error_already_set&) {
        throw py::type_error(std::string(what) + " must be a path (str, bytes or os.PathLike), not " +
                             std::string(py::str(py::type::of(path).attr("__name__"))));
    }
    std::string name = encoded;
    if (!isValidUtf8(name) || name.find('\0') != std::string::npos)
        throw py::value_error(std::string("the name \"") + std::string(py::str(path)) +
                              "\" is not valid UTF-8, so it cannot be used exactly as given; rename it or give it "
                              "another way");
    if (name.empty())
        throw py::value_error(std::string(what) + " is empty");
    return name;
}

bool isPath(const py::handle& o)
{
    return py::isinstance<py::str>(o) || py::isinstance<py::bytes>(o) || py::hasattr(o, "__fspath__");
}

// ---------------------------------------------------------------------------
// The target profile from profile=NAME|FILE and keyword keys.

// The keys whose values are bytes on the wire: a number given for one is a
// byte's value (0x35 is the byte 0x35), not hex digits read from its decimal
// text.
bool isByteKey(const std::string& key)
{
    return key == "screen_request" || key == "palette_request" || key == "sync";
}

std::string keyValueText(const std::string& key, const py::handle& value)
{
    const bool isBool = py::isinstance<py::bool_>(value);
    if (isBool && !isByteKey(key))
        throw py::type_error(key + " takes a number or a text, not a bool");
    if (isByteKey(key) && (isBool || py::isinstance<py::int_>(value))) {
        int overflow = 0;
        const long long byte = isBool ? -1 : PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (byte < 0 || byte > 255 || overflow != 0) {
            std::string dashed = key;
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            raise(errors().profileError,
                  refusal(dashed, std::string(py::str(value)),
                          fillText("a number is one byte's value, 0 to 255 (0x35 sends the byte 0x35)%1; several "
                                   "bytes as bytes, a list or hex text such as \"2A 52\"",
                                   isBool ? ", and True or False is no number here" : "")));
        }
        return hexBytesText({std::uint8_t(byte)});
    }
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    if (py::isinstance<py::int_>(value))
        return std::string(py::str(value));
    // size=(320, 240)
    if (key == "size" && (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value))) {
        const py::sequence s = value.cast<py::sequence>();
        if (s.size() == 2 && py::isinstance<py::int_>(s[0]) && py::isinstance<py::int_>(s[1]))
            return std::string(py::str(s[0])) + "x" + std::string(py::str(s[1]));
    }
    // screen_request=b"\x35", sync=[0x2A, 0x52]
    if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value) || py::isinstance<py::list>(value) ||
        py::isinstance<py::tuple>(value)) {
        const py::bytes b = py::module_::import("builtins").attr("bytes")(value);
        const std::string raw = b;
        if (raw.empty())
            return "none";
        std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
        return hexBytesText(bytes);
    }
    throw py::type_error(key + " takes a text or a number, not " +
                         std::string(py::str(py::type::of(value).attr("__name__"))));
}

TargetProfile profileOf(const py::object& profile, const py::kwargs& keys, const char* function)
{
    std::optional<std::string> nameOrFile;
    if (!profile.is_none()) {
        if (!isPath(profile))
            throw py::type_error(std::string("profile must be a profile's name or file, not ") +
                                 std::string(py::str(py::type::of(profile).attr("__name__"))));
        // A name is a text without a slash; a path-like object is always a file.
        nameOrFile = py::isinstance<py::str>(profile) ? profile.cast<std::string>() : pathOf(profile, "profile");
        if (!py::isinstance<py::str>(profile) && !namesProfileFile(*nameOrFile))
            nameOrFile = "./" + *nameOrFile;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto item : keys) {
        std::string key = item.first.cast<std::string>();
        std::replace(key.begin(), key.end(), '_', '-');
        const auto& known = profileKeys();
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            std::string names;
            for (std::string_view k : known)
                names += (names.empty() ? "" : ", ") + std::string(k);
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                 item.first.cast<std::string>() + "' (the profile's keys: " + names +
                                 ", with _ for -)");
        }
        if (item.second.is_none())
            continue;
        pairs.emplace_back(key, keyValueText(item.first.cast<std::string>(), item.second));
    }
    std::string error;
    const auto p = profileFrom(nameOrFile, pairs, &error);
    if (!p)
        raise(errors().profileError, error);
    return *p;
}

py::dict profileDict(const TargetProfile& p)
{
    py::dict d;
    for (const std::string& line : splitText(profileText(p), '\n')) {
        const std::size_t eq = line.find(" = ");
        if (eq != std::string::npos && eq > 0)
            d[toPy(line.substr(0, eq))] = toPy(line.substr(eq + 3));
    }
    return d;
}

std::optional<std::chrono::milliseconds> secondsOf(const std::optional<double>& s, const char* what, double least,
                                                   double most)
{
    if (!s)
        return std::nullopt;
    if (!std::isfinite(*s) || *s < least || *s > most)
        throw py::value_error(fillText("%1 needs a number of seconds from %2 to %3, not %4", what, least, most, *s));
    return std::chrono::milliseconds(std::llround(*s * 1000));
}

CaptureLimits limitsOf(const std::optional<double>& timeout, const std::optional<double>& silence)
{
    return {secondsOf(timeout, "timeout", 0.1, 24 * 3600), secondsOf(silence, "silence", 0.05, 3600)};
}

// ---------------------------------------------------------------------------
// Running a capture off the Python thread, interruptibly.

// The calls of runInterruptibly() under way, on every thread. At exit the
// interpreter ends a thread that still waits to take it back; ended inside
// such a call, that thread would take the process down with it, so the
// exit lets them leave first (their captures stopped by then).
class CallsUnderWay {
public:
    static CallsUnderWay& instance()
    {
        static auto* calls = new CallsUnderWay;  // never destroyed: used while the process exits
        return *calls;
    }
    void enter()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    void leave()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --count_;
        }
        none_.notify_all();
    }
    // Without the GIL: the calls need it to leave.
    void waitUntilNone(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        none_.wait_for(lock, limit, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable none_;
    int count_ = 0;
};

// Runs `work` on a thread of its own while this one waits without the GIL,
// looking for signals every 50 ms. When a signal handler raises (Ctrl+C:
// KeyboardInterrupt), `cancel` is triggered, the work is waited for (it ends
// at once and gives the port back), and the exception goes on.
template <typename Work> auto runInterruptibly(const CancelSignal& cancel, Work work) -> decltype(work())
{
    using Result = decltype(work());
    CallsUnderWay::instance().enter();
    struct Leave {
        ~Leave() { CallsUnderWay::instance().leave(); }
    } leave;
    std::optional<Result> result;
    std::exception_ptr failure;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // No signal for the program lands on it, where nothing would wake the
    // main thread to handle it.
    std::thread worker = threadWithoutSignals([&] {
        try {
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
    });
    std::optional<py::error_already_set> raised;
    for (;;) {
        bool finished = false;
        {
            py::gil_scoped_release released;
            std::unique_lock<std::mutex> lock(m);
            finished = cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
        if (finished)
            break;
        if (PyErr_CheckSignals() != 0) {
            raised.emplace();  // takes the exception the handler raised
            cancel.trigger();
            py::gil_scoped_release released;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done; });
            break;
        }
    }
    {
        py::gil_scoped_release released;
        worker.join();
    }
    if (raised)
        throw std::move(*raised);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// ---------------------------------------------------------------------------
// Frames and comparisons.

// A capture as the module's Frame class holds it (tavrin.Frame in Python).
struct CapturedFrame {
    std::shared_ptr<const RawFrame> raw;
    Frame image;  // the picture, or what arrived of a broken capture
    bool complete = false;
    std::optional<double> time;     // seconds since the epoch when the capture ended; None from a file
    std::optional<int> number;      // Port.frames(): from 1, the frames that came whole in the run
    std::optional<double> elapsed;  // Port.frames(): seconds after the run's first frame came

    int width() const { return raw->profile.width; }
    int height() const { return raw->profile.height; }
    bool paletteWhole() const { return raw->profile.indexed() && raw->paletteArrived == raw->palette.size(); }
};

py::array_t<std::uint8_t> rgbArray(const Frame& image)
{
    const auto h = py::ssize_t(image.height), w = py::ssize_t(image.width);
    py::array_t<std::uint8_t> a({h, w, py::ssize_t(3)});
    if (!image.rgb.empty())
        std::memcpy(a.mutable_data(), image.rgb.data(), image.rgb.size());
    return a;
}

py::object indicesOf(const CapturedFrame& f)
{
    if (!f.complete || !f.raw->profile.indexed())
        return py::none();
    const Frame indexed = indexedImage(*f.raw);
    if (!indexed.indexed())
        return py::none();
    py::array_t<std::uint8_t> a({py::ssize_t(indexed.height), py::ssize_t(indexed.width)});
    std::memcpy(a.mutable_data(), indexed.indices.data(), indexed.indices.size());
    return a;
}

py::object paletteOf(const CapturedFrame& f)
{
    if (!f.paletteWhole())
        return py::none();
    const std::vector<Rgb> colours = decodePalette(f.raw->profile, f.raw->palette.data());
    py::array_t<std::uint8_t> a({py::ssize_t(colours.size()), py::ssize_t(3)});
    std::uint8_t* out = a.mutable_data();
    for (const Rgb& c : colours) {
        std::memcpy(out, c.data(), 3);
        out += 3;
    }
    return a;
}

// The bytes as they arrived, laid out as a capture file: the screen's as
// far as they came, then the palette's when the screen is whole.
py::bytes rawOf(const CapturedFrame& f)
{
    const RawFrame& r = *f.raw;
    std::string bytes(r.screen.begin(), r.screen.begin() + std::ptrdiff_t(r.screenArrived));
    if (r.screenArrived == r.screen.size())
        bytes.append(r.palette.begin(), r.palette.begin() + std::ptrdiff_t(r.paletteArrived));
    return py::bytes(bytes);
}

void saveFrame(const CapturedFrame& f, const py::object& path, bool indexed)
{
    const std::string name = pathOf(path, "path");
    std::string error;
    bool saved = false;
    if (indexed && !f.raw->profile.indexed())
        throw py::value_error(
            fillText("indexed: a %1 frame has no palette indices to save", pixelFormatName(f.raw->profile.format)));
    if (indexed && !f.complete)
        raise(errors().saveError,
              fillText("%1 was not saved: only a whole capture has a palette to save with its indices", name));
    {
        py::gil_scoped_release released;
        if (f.complete) {
            const std::optional<std::vector<std::uint8_t>> encoded =
                indexed ? encodeIndexedImage(*f.raw, name, &error) : encodeScreenImage(f.image, name, &error);
            saved = encoded && saveFileBytes(*encoded, name, &error);
        } else {
            saved = saveScreenImage(f.image, name, &error);
        }
    }
    if (!saved)
        raise(errors().saveError, error, py::dict(py::arg("path") = toPy(name)));
}

void saveRaw(const CapturedFrame& f, const py::object& path)
{
    const std::string name = pathOf(path, "path");
    std::string error;
    bool saved = false;
    {
        py::gil_scoped_release released;
        saved = saveRawFrame(*f.raw, name, &error);
    }
    if (!saved)
        raise(errors().saveError, error, py::dict(py::arg("path") = toPy(name)));
}

// The most bytes a picture file to compare with may have.
constexpr std::int64_t kMostPictureBytes = std::int64_t(512) << 20;

Frame pictureFile(const std::string& path, const char* what)
{
    std::string reason;
    std::optional<std::vector<std::uint8_t>> bytes;
    {
        py::gil_scoped_release released;
        bytes = readRegularFile(path, kMostPictureBytes, &reason);
    }
    if (!bytes)
        raise(errors().compareError, fillText("the %1 %2 cannot be read: %3", what, path, reason));
    if (std::int64_t(bytes->size()) > kMostPictureBytes)
        raise(errors().compareError, fillText("the %1 %2 is larger than %3 bytes", what, path, kMostPictureBytes));
    const char* format = knownPictureFormat(*bytes);
    if (!format)
        raise(errors().compareError, fillText("the %1 %2 cannot be used: %3", what, path, kNotAKnownPicture));
    std::optional<Frame> picture;
    {
        py::gil_scoped_release released;
        picture = readKnownPicture(*bytes, &reason);
    }
    if (!picture)
        raise(errors().compareError,
              fillText("the %1 %2 is no %3 picture that can be read", what, path, asciiUpper(format)));
    return std::move(*picture);
}

// A picture from a path, a Frame, or a numpy array (height x width x 3 of
// uint8; for a mask also height x width, where values below 128, or False,
// leave pixels out).
Frame pictureOf(const py::handle& o, const char* what, bool mask)
{
    if (py::isinstance<CapturedFrame>(o))
        return o.cast<const CapturedFrame&>().image;
    if (isPath(o))
        return pictureFile(pathOf(o, what), what);
    if (!py::isinstance<py::array>(o))
        throw py::type_error(std::string("the ") + what + " must be a path, a Frame or a numpy array, not " +
                             std::string(py::str(py::type::of(o).attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(o);
    const bool boolean = a.dtype().kind() == 'b';
    if (!boolean && !a.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error(std::string("the ") + what + " array must be of uint8" + (mask ? " or bool" : "") +
                             ", not " + std::string(py::str(a.dtype())));
    if (boolean && !mask)
        throw py::type_error(std::string("the ") + what + " array must be of uint8, not bool");
    const bool grey = a.ndim() == 2;
    if (!(a.ndim() == 3 && a.shape(2) == 3) && !(grey && mask))
        throw py::value_error(std::string("the ") + what + " array must be height x width x 3" +
                              (mask ? " or height x width" : "") + ", not of shape " +
                              std::string(py::str(py::getattr(a, "shape"))));
    if (a.shape(0) < 1 || a.shape(1) < 1 || a.shape(0) > kMaxFrameSide || a.shape(1) > kMaxFrameSide)
        throw py::value_error(std::string("the ") + what + " array's sides must be 1 to " +
                              std::to_string(kMaxFrameSide));
    const auto c = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(a);
    const int h = int(a.shape(0)), w = int(a.shape(1));
    Frame image(w, h);
    const std::uint8_t* in = c.data();
    std::uint8_t* out = image.rgb.data();
    if (grey) {
        // A grey mask: each value as red, green and blue alike.
        for (std::size_t i = 0; i < image.pixelCount(); ++i) {
            const std::uint8_t v = boolean ? (in[i] ? 255 : 0) : in[i];  // True compares, False leaves out
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
    } else {
        std::memcpy(out, in, image.rgb.size());
        if (boolean)
            for (std::uint8_t& v : image.rgb)
                v = v ? 255 : 0;
    }
    return image;
}

struct Comparison {
    PictureComparison figures;
    int tolerance = 0;

    // As tavrin-capture --expect --json gives it: x, y, width, height.
    py::object bounds() const
    {
        if (figures.bounds.empty())
            return py::none();
        const PixelBox& b = figures.bounds;
        return py::make_tuple(b.x, b.y, b.width, b.height);
    }
    std::string text() const { return comparisonText(figures, tolerance); }
    // The members tavrin-capture --expect --json prints, by the same names.
    py::dict asDict() const
    {
        py::dict d;
        d["tolerance"] = tolerance;
        d["matches"] = figures.matches();
        d["compared"] = figures.compared;
        d["differing"] = figures.differing;
        d["largestDifference"] = figures.largestDifference;
        py::object box = py::none();
        if (!figures.bounds.empty()) {
            const PixelBox& b = figures.bounds;
            box = py::dict(py::arg("x") = b.x, py::arg("y") = b.y, py::arg("width") = b.width,
                           py::arg("height") = b.height);
        }
        d["bounds"] = box;
        return d;
    }
};

Comparison compareFrame(const CapturedFrame& f, const py::object& expected, int tolerance, const py::object& mask,
                        const py::object& diff)
{
    if (tolerance < 0 || tolerance > 255)
        throw py::value_error("tolerance must be 0 to 255, not " + std::to_string(tolerance));
    const std::optional<std::string> diffPath = diff.is_none() ? std::nullopt : std::optional(pathOf(diff, "diff"));
    // As tavrin-capture refuses --diff naming the --expect or --mask file:
    // the known-good picture and the mask are never written, by whatever name.
    if (diffPath) {
        const KeptFiles kept{isPath(expected) ? pathOf(expected, "expected picture") : std::string(),
                             !mask.is_none() && isPath(mask) ? pathOf(mask, "mask") : std::string()};
        KeptFile replaced = KeptFile::None;
        {
            py::gil_scoped_release released;
            replaced = kept.replacedBy(*diffPath);
        }
        if (replaced != KeptFile::None)
            raise(errors().compareError,
                  fillText("diff %1 names the same file as the %2 %3, which is never written; give the "
                           "difference picture a file of its own",
                           *diffPath, replaced == KeptFile::Expected ? "expected picture" : "mask",
                           replaced == KeptFile::Expected ? kept.expected : kept.mask),
                  py::dict(py::arg("path") = toPy(*diffPath)));
    }
    const Frame golden = pictureOf(expected, "expected picture", false);
    const Frame maskImage = mask.is_none() ? Frame() : pictureOf(mask, "mask", true);
    CompareOptions options;
    options.tolerance = tolerance;
    options.mask = mask.is_none() ? nullptr : &maskImage;
    std::string error;
    std::optional<PictureComparison> c;
    {
        py::gil_scoped_release released;
        c = comparePictures(f.image, golden, options, &error);
    }
    if (!c)
        raise(errors().compareError, error);
    // As tavrin-capture refuses such a mask: any picture would "match" it.
    if (options.mask && !maskComparesAny(maskImage))
        raise(errors().compareError,
              fillText("the mask%1 %2", isPath(mask) ? " " + pathOf(mask, "mask") : std::string(),
                       text::kMaskComparesNothing));
    if (diffPath) {
        bool saved = false;
        {
            py::gil_scoped_release released;
            saved = saveScreenImage(differencePicture(f.image, golden, options, *c), *diffPath, &error);
        }
        if (!saved)
            raise(errors().saveError, error, py::dict(py::arg("path") = toPy(*diffPath)));
    }
    return {*c, tolerance};
}

CapturedFrame frameOf(const CaptureResult& r)
{
    CapturedFrame f{r.frame, r.image, r.complete};
    f.time = std::chrono::duration<double>(r.endedAt.time_since_epoch()).count();
    return f;
}

CapturedFrame frameOf(TakenFrame&& taken)
{
    CapturedFrame f = frameOf(taken.result);
    f.number = taken.number;
    f.elapsed = std::chrono::duration<double>(taken.sinceFirst).count();
    return f;
}

// A warning of the logger "tavrin", as the retries are said.
void logWarning(const std::string& text)
{
    py::module_::import("logging").attr("getLogger")("tavrin").attr("warning")(toPy(text));
}

// ---------------------------------------------------------------------------
// Ports.

// Every PortError has the same attributes: .port, .reason, .errno (the
// system's error number, or None) and .report (check()'s, or None).
py::dict portErrorAttributes(const py::object& port, const std::string& reason, int osError = 0,
                             const py::object& report = py::none())
{
    return py::dict(py::arg("port") = port, py::arg("reason") = toPy(reason),
                    py::arg("errno") = osError ? py::object(py::int_(osError)) : py::object(py::none()),
                    py::arg("report") = report);
}

std::string portNameOf(const py::object& port)
{
    if (!port.is_none())
        return pathOf(port, "port");
    std::string why;
    const std::string found = defaultPort(&why);
    if (found.empty())
        raise(errors().portError, why, portErrorAttributes(py::none(), why));
    return found;
}

[[noreturn]] void raiseOpenFailure(const OpenFailure& f, const py::object& report = py::none())
{
    raise(errors().portError, fillText("cannot use port %1: %2", f.port, f.why),
          portErrorAttributes(toPy(f.port), f.why, f.osError, report));
}

void warnOf(const std::string& warning)
{
    // A warning filter may turn it into an exception.
    if (!warning.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, validUtf8(warning).c_str(), 2) != 0)
        throw py::error_already_set();
}

std::shared_ptr<CaptureSession> openSession(const std::string& port, const TargetProfile& profile)
{
    auto session = CaptureSession::create(profile);
    OpenFailure failure;
    std::string warning;
    bool opened = false;
    {
        py::gil_scoped_release released;
        opened = session->open(port, &failure, &warning);
    }
    warnOf(warning);
    if (!opened)
        raiseOpenFailure(failure);
    return session;
}

[[noreturn]] void raiseClosed(const CaptureSession& session)
{
    raise(errors().portError, fillText("port %1 is closed", session.portName()),
          portErrorAttributes(toPy(session.portName()), "closed"));
}

// The session's turn for one capture or check, or the exception that says
// why there is none.
CaptureSession::Turn turnOf(CaptureSession& session)
{
    CaptureSession::Refusal refusal{};
    // With the GIL: a close() holds the session only while it gives the port
    // back, and needs no GIL for that. A thread that gave the GIL up here
    // could be ended inside the module taking it back, were the interpreter
    // exiting meanwhile.
    std::optional<CaptureSession::Turn> turn = session.beginTurn(&refusal);
    if (turn)
        return std::move(*turn);
    if (refusal == CaptureSession::Refusal::Closed)
        raiseClosed(session);
    // A PortError, as a closed port is: test code tells it by .reason.
    raise(errors().portError, fillText("port %1 is busy with another capture", session.portName()),
          portErrorAttributes(toPy(session.portName()), "busy"));
}

// Runs `work(turn)` over the session on a thread of its own, interruptibly;
// the turn ends on that thread as soon as the work does, so that a close()
// waiting for it never needs this thread to run again.
template <typename Work> auto runTurn(CaptureSession& session, Work work)
{
    return runInterruptibly(session.cancel(), [&work, turn = turnOf(session)]() mutable {
        const CaptureSession::Turn held = std::move(turn);
        return work(held);
    });
}

// A capture that failed on the line is tried again up to `retries` times;
// each retry is logged (logger "tavrin", level WARNING) with why.
// How many more tries a capture may have; refused before any port is opened.
int retriesOf(const py::object& retries)
{
    if (py::isinstance<py::bool_>(retries) || !py::isinstance<py::int_>(retries))
        throw py::type_error("retries must be a whole number from 0 to 100");
    const long long n = retries.cast<long long>();
    if (n < 0 || n > 100)
        throw py::value_error(fillText("retries must be from 0 to 100, not %1", n));
    return int(n);
}

// CaptureError for a capture that did not complete, with `words` and how
// it ended.
[[noreturn]] void raiseCaptureError(const CaptureResult& r, const std::string& words)
{
    const std::size_t received = r.frame->screenArrived + r.frame->paletteArrived;
    raise(errors().captureError, words,
          py::dict(py::arg("end") = toPy(exchangeEndWord(r.report.end)), py::arg("bytes_received") = received,
                   py::arg("bytes_due") = rawFileBytes(r.frame->profile),
                   py::arg("partial") = r.frame->screenArrived ? py::cast(frameOf(r)) : py::object(py::none())));
}

CapturedFrame captureOver(CaptureSession& session, const CaptureLimits& limits, int retries = 0)
{
    CaptureResult r =
        runTurn(session, [&](const CaptureSession::Turn& turn) { return session.capture(turn, limits); });
    for (int attempt = 0; !r.complete && attempt < retries && !r.interrupted && failedOnTheLine(r.report.end);
         ++attempt) {
        logWarning(r.status + " " + fillText(text::kRetrying, attempt + 2, retries + 1));
        r = runTurn(session, [&](const CaptureSession::Turn& turn) { return session.capture(turn, limits); });
    }
    if (r.complete)
        return frameOf(r);
    raiseCaptureError(r, session.failureWords(r));
}

// How many frames Port.frames() is to give: None (until stopped), or a
// whole number of 1 or more. Refused before the run begins.
std::optional<int> countOf(const py::object& count)
{
    if (count.is_none())
        return std::nullopt;
    if (py::isinstance<py::bool_>(count) || !py::isinstance<py::int_>(count))
        throw py::type_error("count must be a whole number of 1 or more, or None");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow != 0 || n < 1 || n > std::numeric_limits<int>::max())
        throw py::value_error(fillText("count must be from 1 to %1, or None (until the loop stops), not %2",
                                       std::numeric_limits<int>::max(), std::string(py::str(count))));
    return int(n);
}

// Port.frames(): the frames as they come, from a run over the port (a
// FrameRun) that begins with the first frame asked for and ends when the
// count is reached, at close() (a generator's), when the object goes (a
// loop left by break or an exception), on Ctrl+C and on a failure.
class Frames {
public:
    Frames(std::shared_ptr<CaptureSession> session, const FramePlan& plan) : session_(std::move(session)), plan_(plan)
    {
    }

    CapturedFrame next()
    {
        if (over_)
            throw py::stop_iteration();
        if (inNext_)
            throw py::value_error("the frames are already being taken, on another thread");
        struct InNext {
            bool& flag;
            explicit InNext(bool& f) : flag(f) { flag = true; }
            ~InNext() { flag = false; }
        } inNext(inNext_);
        if (!run_) {
            over_ = true;  // a run that cannot begin is over, as a generator that raised
            CaptureSession::Turn turn = turnOf(*session_);
            run_ = std::make_unique<FrameRun>(session_, std::move(turn), plan_);
            over_ = false;
        }
        // The interpreter's exit lets this call leave before it ends the
        // thread (see CallsUnderWay).
        CallsUnderWay::instance().enter();
        struct Leave {
            ~Leave() { CallsUnderWay::instance().leave(); }
        } leave;
        try {
            for (;;) {
                FrameRunStep step;
                {
                    py::gil_scoped_release released;
                    step = run_->next(std::chrono::milliseconds(50));
                }
                for (const std::string& warning : step.warnings)
                    logWarning(warning);
                if (step.frame) {
                    ++taken_;
                    return frameOf(std::move(*step.frame));
                }
                if (step.end) {
                    finish();
                    if (step.end->kind == FrameRunEnd::Kind::Failed)
                        raiseCaptureError(step.end->result, step.end->words);
                    throw py::stop_iteration();
                }
                // Ctrl+C, or any signal handler's exception: the run stops
                // and gives the port back, then the exception goes on.
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
            }
        } catch (py::error_already_set&) {
            finish();
            throw;
        }
    }

    // Ends the run and gives the port back to the Port; harmless when over.
    void close()
    {
        over_ = true;
        finish();
    }

    std::string describe() const
    {
        const std::string state = !run_ ? (over_ ? "closed" : "not begun") : over_ ? "over" : "running";
        return fillText("<tavrin.Frames of %1: %2 taken, %3>", session_->portName(), taken_, state);
    }

private:
    void finish()
    {
        over_ = true;
        if (!run_)
            return;
        py::gil_scoped_release released;
        run_->stop();
    }

    const std::shared_ptr<CaptureSession> session_;
    FramePlan plan_;
    std::unique_ptr<FrameRun> run_;  // from the first frame asked for; stopped when destroyed
    bool over_ = false;
    bool inNext_ = false;
    int taken_ = 0;
};

class Port {
public:
    Port(const py::object& port, const py::object& profile, const py::kwargs& keys)
        : session_(openSession(portNameOf(port), profileOf(profile, keys, "Port"))), profile_(session_->profile()),
          name_(session_->portName()), device_(session_->devicePath())
    {
    }

    CapturedFrame capture(const std::optional<double>& timeout, const std::optional<double>& silence,
                          const py::object& retries)
    {
        const int tries = retriesOf(retries);
        return captureOver(*session_, limitsOf(timeout, silence), tries);
    }

    Frames frames(const py::object& count, const std::optional<double>& timeout, const std::optional<double>& silence,
                  const py::object& retries)
    {
        FramePlan plan;
        plan.count = countOf(count);
        plan.retries = retriesOf(retries);
        plan.limits = limitsOf(timeout, silence);
        return Frames(session_, plan);
    }

    // Stops a capture another thread runs over the port, waits for it, and
    // gives the port back; at once from several threads too.
    void close()
    {
        py::gil_scoped_release released;
        session_->close();
    }

    bool isOpen() const { return session_->isOpen(); }
    const TargetProfile& profile() const { return profile_; }
    const std::string& name() const { return name_; }
    const std::string& device() const { return device_; }

private:
    // For the Port's whole life: a close() only closes it, so a thread that
    // uses the Port never finds the session gone.
    const std::shared_ptr<CaptureSession> session_;
    TargetProfile profile_;
    std::string name_, device_;
};

// ---------------------------------------------------------------------------
// The port list.

struct PortRecord {
    std::string device;
    std::optional<std::string> byId;
    bool usb = false;
    std::optional<int> vendorId, productId, interface;
    std::optional<std::string> chip;
    std::optional<std::uint32_t> maxBaud;
    std::string driver, manufacturer, product, serialNumber;
    std::string rate;  // "ok", "too-slow", "maybe-too-slow", "unknown"
    std::optional<bool> canRun;
    std::uint32_t baud = 0;
    std::string problem;  // the rate problem in words, or empty
    std::string line;     // as --list prints it
};

// A text from the system (a USB device's words) as Python takes it.
std::string utf8(const std::string& s)
{
    return validUtf8(s);
}

std::vector<PortRecord> listPorts(const TargetProfile& profile, const DiscoveryRoots& roots)
{
    std::vector<PortRecord> records;
    for (const DetectedPort& p : detectPorts(roots)) {
        PortRecord r;
        r.device = utf8(p.devicePath);
        if (!p.stableName.empty())
            r.byId = utf8(p.stableName);
        r.usb = p.usb;
        if (p.vendorId)
            r.vendorId = *p.vendorId;
        if (p.productId)
            r.productId = *p.productId;
        if (p.interfaceNumber)
            r.interface = *p.interfaceNumber;
        r.driver = utf8(p.driver);
        r.manufacturer = utf8(p.manufacturer);
        r.product = utf8(p.product);
        r.serialNumber = utf8(p.serialNumber);
        const std::optional<ChipMatch> chip = findChipFor(p);
        if (chip) {
            r.chip = utf8(chip->names());
            r.maxBaud = chip->highestMaxBaud();
        }
        const RateCheck check = checkRate(chip, profile.baudRate);
        r.baud = profile.baudRate;
        switch (check.verdict) {
        case RateVerdict::Ok:
            r.rate = "ok";
            r.canRun = true;
            break;
        case RateVerdict::TooSlow:
            r.rate = "too-slow";
            r.canRun = false;
            break;
        case RateVerdict::MaybeTooSlow: r.rate = "maybe-too-slow"; break;
        case RateVerdict::Unknown: r.rate = "unknown"; break;
        }
        r.problem = utf8(rateProblemText(check));
        std::string line = portListLine(p);
        if (!r.problem.empty())
            line += "; " + r.problem;
        else if (check.verdict == RateVerdict::Ok)
            line += "; runs at " + formatBaud(profile.baudRate) + " baud";
        r.line = utf8(line);
        records.push_back(std::move(r));
    }
    return records;
}

py::object jsonLoads(const std::string& json)
{
    return py::module_::import("json").attr("loads")(toPy(json));
}

// ---------------------------------------------------------------------------
// Where the module finds the shipped profiles, and the ports given back
// when the process ends.

// The folder of this module's file, as the dynamic loader loaded it, links
// resolved.
std::string moduleFolder()
{
    static const char here = 0;
    Dl_info info{};
    if (::dladdr(&here, &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    if (ec)
        return {};
    return utf8FromPath(file.parent_path());
}

// share/tavrin/profiles beside the module, wherever it was loaded from: in
// the build folder (BUILD/python/module, BUILD/share), or under the prefix
// it was installed to (PREFIX/lib/python3/dist-packages or
// PREFIX/lib/python3.X/site-packages, PREFIX/share).
std::vector<std::string> profileFoldersBesideModule()
{
    const std::string folder = moduleFolder();
    if (folder.empty())
        return {};
    return {cleanPath(folder + "/../../share/tavrin/profiles"), cleanPath(folder + "/../../../share/tavrin/profiles")};
}

// At interpreter exit: every port still open is given back.
void givePortsBackAtExit()
{
    py::gil_scoped_release released;
    CaptureSession::closeAll();
    // Their captures, stopped now, end on threads that left them running
    // (daemon threads); they leave the module before the interpreter ends
    // them. A bound only in case one cannot take the GIL back at all.
    CallsUnderWay::instance().waitUntilNone(std::chrono::seconds(30));
}

// SIGTERM or SIGHUP: every port is given back at once, then the process
// ends as sys.exit(128 + the signal's number) ends it: finally and with
// blocks and the atexit functions run, and the exit status is the one a
// shell gives a process ended by that signal.
void exitOnSignal(int number, const py::object& /*frame*/)
{
    {
        py::gil_scoped_release released;
        CaptureSession::closeAll();
    }
    PyErr_SetObject(PyExc_SystemExit, py::int_(128 + number).ptr());
    throw py::error_already_set();
}

// Only where the signal would end the process without a word: a signal
// the program handles itself, or ignores (nohup), is left as it is. Only
// the main thread can set a Python signal handler; imported on another
// thread, the module sets none.
// (Through the interpreter's own _signal: the signal module, and threading
// to ask which thread this is, would cost an import of enum and a third of
// the import of this module. _signal refuses a handler on any thread but
// the main one, and in any interpreter but the main one.)
void exitOnTerminatingSignals()
{
    const py::module_ signal = py::module_::import("_signal");
    const py::cpp_function handler(&exitOnSignal, py::name("_exit_on_signal"));
    for (const int number : {SIGTERM, SIGHUP}) {
        // What the process really has: a handler set outside Python too.
        struct sigaction now {};
        if (::sigaction(number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)
            continue;
        if (!signal.attr("getsignal")(number).equal(signal.attr("SIG_DFL")))
            continue;
        try {
            signal.attr("signal")(number, handler);
        } catch (py::error_already_set&) {
            // Not the main thread, or not the main interpreter: no handler.
            continue;
        }
        // The kernel may hand the signal to any thread of the process, and
        // Python runs the handler on the main one only: wake that one.
        routeToMainThread(number);
    }
}

py::object makeError(const char* name, const char* doc, py::tuple bases)
{
    const std::string qualified = std::string("tavrin.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (!type)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(type);
}

}  // namespace

PYBIND11_MODULE(tavrin, m)
{
    m.doc() = "Captures a target device's frame buffer over a serial line, as tavrin-capture does.";
    m.attr("__version__") = TAVRIN_VERSION;

    // The named profiles shipped with the module, not with the interpreter.
    setOwnProfileFolders(profileFoldersBesideModule());
    py::module_::import("atexit").attr("register")(
        py::cpp_function(&givePortsBackAtExit, py::name("_give_ports_back")));
    exitOnTerminatingSignals();

    Errors& e = errors();
    e.error = makeError("Error", "Every error of this module.", py::make_tuple(py::handle(PyExc_Exception)));
    e.portError = makeError("PortError",
                            "The port could not be used: .port, .reason (the words after \"cannot use port NAME: \"; "
                            "\"closed\" or \"busy\" for a Port closed or busy with another capture), "
                            ".errno (the system's error number, or None), .report (for check(): the report).",
                            py::make_tuple(e.error));
    e.captureError = makeError("CaptureError",
                               "A capture did not complete: .end (how it ended: \"short\", \"line-error\", "
                               "\"hung-up\", \"too-long\", \"no-sync\", \"deadline-passed\", \"interrupted\", ...), "
                               ".bytes_received, .bytes_due, .partial (a Frame of what arrived, or None).",
                               py::make_tuple(e.error));
    e.profileError = makeError("ProfileError", "The target profile, its name, file or a key is not valid.",
                               py::make_tuple(e.error, py::handle(PyExc_ValueError)));
    e.saveError = makeError("SaveError", "A file could not be written: .path.",
                            py::make_tuple(e.error, py::handle(PyExc_OSError)));
    e.compareError = makeError("CompareError",
                               "The pictures could not be compared: a file that cannot be read, sizes that differ, a "
                               "mask that leaves out every pixel, or a diff that would replace the expected picture "
                               "or the mask.",
                               py::make_tuple(e.error, py::handle(PyExc_ValueError)));
    m.attr("Error") = e.error;
    m.attr("PortError") = e.portError;
    m.attr("CaptureError") = e.captureError;
    m.attr("ProfileError") = e.profileError;
    m.attr("SaveError") = e.saveError;
    m.attr("CompareError") = e.compareError;

    py::class_<Comparison>(m, "Comparison", "How a picture compared with the expected one.")
        .def_property_readonly(
            "matches", [](const Comparison& c) { return c.figures.matches(); },
            "No compared pixel differs by more than the tolerance.")
        .def_property_readonly(
            "compared", [](const Comparison& c) { return c.figures.compared; },
            "Pixels compared: all but the masked-out ones.")
        .def_property_readonly(
            "differing", [](const Comparison& c) { return c.figures.differing; },
            "Compared pixels with a channel that differs by more than the tolerance.")
        .def_property_readonly(
            "largest_difference", [](const Comparison& c) { return c.figures.largestDifference; },
            "The largest channel difference among the compared pixels.")
        .def_property_readonly(
            "bounds", &Comparison::bounds,
            "(x, y, width, height) of the smallest rectangle holding every differing pixel; None when none "
            "differ.")
        .def_property_readonly("tolerance", [](const Comparison& c) { return c.tolerance; })
        .def_property_readonly("width", [](const Comparison& c) { return c.figures.width; })
        .def_property_readonly("height", [](const Comparison& c) { return c.figures.height; })
        .def_property_readonly(
            "text", [](const Comparison& c) { return toPy(c.text()); },
            "The figures in words, as tavrin-capture prints them.")
        .def("as_dict", &Comparison::asDict,
             "The figures by the names tavrin-capture --expect --json gives them: tolerance, matches, compared, "
             "differing, largestDifference, bounds ({x, y, width, height} or None).")
        .def("__bool__", [](const Comparison& c) { return c.figures.matches(); })
        .def("__str__", [](const Comparison& c) { return toPy(c.text()); })
        .def("__repr__", [](const Comparison& c) { return toPy("<tavrin.Comparison " + c.text() + ">"); });

    py::class_<CapturedFrame>(m, "Frame", "One capture: its picture, and its bytes as they arrived.")
        .def_property_readonly("width", &CapturedFrame::width)
        .def_property_readonly("height", &CapturedFrame::height)
        .def_property_readonly(
            "complete", [](const CapturedFrame& f) { return f.complete; },
            "False for the partial frame of a CaptureError.")
        .def_property_readonly(
            "rgb", [](const CapturedFrame& f) { return rgbArray(f.image); },
            "The picture as a new numpy array, height x width x 3, uint8 (red, green, blue), "
            "top row first. Of a partial frame, pixels that never came are striped magenta.")
        .def_property_readonly("indices", &indicesOf,
                               "An indexed format's palette indices, height x width, uint8; None for other formats "
                               "and for a partial frame.")
        .def_property_readonly("palette", &paletteOf,
                               "An indexed format's palette, entries x 3 (red, green, blue), uint8; None for other "
                               "formats and when the palette did not arrive whole.")
        .def_property_readonly("raw", &rawOf,
                               "The bytes as they arrived, as a capture file holds them: the screen's, then the "
                               "palette's (no sync marker).")
        .def_property_readonly(
            "profile", [](const CapturedFrame& f) { return profileDict(f.raw->profile); },
            "The target profile it was captured with, key by key.")
        .def_property_readonly(
            "time", [](const CapturedFrame& f) { return f.time; },
            "When the capture ended (a whole frame: its last byte in, its end proven), as time.time() gives "
            "times: seconds since the epoch. None for a frame read from a file.")
        .def_property_readonly(
            "number", [](const CapturedFrame& f) { return f.number; },
            "From Port.frames(): its number in the run, from 1, counting the frames that came whole; a gap is "
            "frames not kept because the loop fell behind (a warning names them). None otherwise.")
        .def_property_readonly(
            "elapsed", [](const CapturedFrame& f) { return f.elapsed; },
            "From Port.frames(): seconds after the run's first frame came (0.0 for it), by a clock that only goes "
            "forward. None otherwise.")
        .def("save", &saveFrame, py::arg("path"), py::arg("indexed") = false,
             "Saves the picture as tavrin-capture does: the format the name's extension names (.png, .bmp, .ppm, "
             ".tif, .jpg), through a temporary file, an existing file kept on failure. indexed=True saves the "
             "palette indices with the palette as the colour table (.png or .bmp).")
        .def("save_raw", &saveRaw, py::arg("path"), "Saves the bytes as they arrived, as tavrin-capture --raw does.")
        .def("compare", &compareFrame, py::arg("expected"), py::arg("tolerance") = 0, py::arg("mask") = py::none(),
             py::arg("diff") = py::none(),
             "Compares the picture with the expected one (a path, a Frame or a numpy array), as tavrin-capture "
             "--expect does: a pixel matches when no channel differs by more than tolerance; where the mask is "
             "black (below mid-grey; False in a bool array) pixels are not compared. diff, a path, receives the "
             "picture of the differences.")
        .def("__repr__", [](const CapturedFrame& f) {
            return fillText("<tavrin.Frame %1x%2 %3%4%5>", f.width(), f.height(),
                            pixelFormatName(f.raw->profile.format),
                            f.number ? fillText(" number %1", *f.number) : std::string(), f.complete ? "" : " partial");
        });

    py::class_<Frames>(m, "Frames",
                       "The frames of Port.frames(), as they come: an iterator, closed as a generator is (close(), "
                       "the end of a for loop left by break or an exception, the end of a with block, Ctrl+C), "
                       "which stops taking frames and lets the Port capture again.")
        .def("__iter__", [](Frames& f) -> Frames& { return f; })
        .def("__next__", &Frames::next)
        .def("close", &Frames::close, "Stops taking frames; harmless when stopped.")
        .def("__enter__", [](Frames& f) -> Frames& { return f; })
        .def("__exit__",
             [](Frames& f, const py::args&) {
                 f.close();
                 return false;
             })
        .def("__repr__", [](const Frames& f) { return toPy(f.describe()); });

    py::class_<PortRecord>(m, "PortInfo", "A serial port found on this machine.")
        .def_readonly("device", &PortRecord::device)
        .def_readonly("by_id", &PortRecord::byId, "The stable name under /dev/serial/by-id, or None.")
        .def_readonly("usb", &PortRecord::usb)
        .def_readonly("vendor_id", &PortRecord::vendorId)
        .def_readonly("product_id", &PortRecord::productId)
        .def_readonly("interface", &PortRecord::interface)
        .def_readonly("chip", &PortRecord::chip, "The chip (or chips the ids allow), or None when unknown.")
        .def_readonly("max_baud", &PortRecord::maxBaud)
        .def_readonly("driver", &PortRecord::driver)
        .def_readonly("manufacturer", &PortRecord::manufacturer)
        .def_readonly("product", &PortRecord::product)
        .def_readonly("serial_number", &PortRecord::serialNumber)
        .def_readonly("baud", &PortRecord::baud, "The profile's rate the port was judged for.")
        .def_readonly("rate", &PortRecord::rate, "\"ok\", \"too-slow\", \"maybe-too-slow\" or \"unknown\".")
        .def_readonly("can_run", &PortRecord::canRun, "Whether it runs at the profile's rate; None when not known.")
        .def_readonly("problem", &PortRecord::problem)
        .def("__str__", [](const PortRecord& r) { return r.line; })
        .def("__repr__", [](const PortRecord& r) { return "<tavrin.PortInfo " + r.line + ">"; });

    py::class_<Port>(m, "Port",
                     "A port held open for repeated captures; closed (its settings given back) by close(), at the "
                     "end of a with block, on an exception and on KeyboardInterrupt.")
        .def(py::init<const py::object&, const py::object&, const py::kwargs&>(), py::arg("port") = py::none(),
             py::arg("profile") = py::none())
        .def("capture", &Port::capture, py::arg("timeout") = py::none(), py::arg("silence") = py::none(),
             py::arg("retries") = 0,
             "Captures one frame. timeout: seconds for the whole capture (default: no limit, as tavrin-capture); "
             "silence: seconds the line may stay silent after a byte (default 1). The first byte may take the "
             "profile's first_byte seconds (default 6.5). retries: how many more times to try a capture that "
             "failed on the line (the target fell silent, sent too much, a line error, a torn frame), each "
             "logged as a warning of the logger \"tavrin\".")
        .def("frames", &Port::frames, py::arg("count") = py::none(), py::arg("timeout") = py::none(),
             py::arg("silence") = py::none(), py::arg("retries") = 0,
             "The frames as they come, over this port: count frames (None: until the loop stops). A thread takes "
             "them while the loop works, back to back for a streaming target, the stream continued without "
             "purging the line; up to 3 wait for the loop. Each Frame has .number (from 1, the frames that came "
             "whole), .time and .elapsed. A streaming frame that broke on the way is skipped with a warning of the "
             "logger \"tavrin\" and takes no number (10 in a row end the frames with CaptureError); whole "
             "frames not kept because the loop fell behind keep their numbers, and a warning names them. timeout, "
             "silence and retries as capture(), for each frame. The port is taken at the first frame asked for "
             "and given back when the frames end.")
        .def("close", &Port::close,
             "Gives the port back with the settings it had; harmless when closed. From any thread, any number of "
             "times: a capture another thread runs over the port ends with CaptureError.")
        .def_property_readonly("is_open", &Port::isOpen)
        .def_property_readonly("port", [](const Port& p) { return toPy(p.name()); })
        .def_property_readonly("device", [](const Port& p) { return toPy(p.device()); })
        .def_property_readonly("profile", [](const Port& p) { return profileDict(p.profile()); })
        .def("__enter__", [](Port& p) -> Port& { return p; })
        .def("__exit__",
             [](Port& p, const py::args&) {
                 p.close();
                 return false;
             })
        .def("__repr__",
             [](const Port& p) { return toPy(fillText("<tavrin.Port %1%2>", p.name(), p.isOpen() ? "" : " closed")); });

    m.def(
        "capture",
        [](const py::object& port, const py::object& profile, const std::optional<double>& timeout,
           const std::optional<double>& silence, const py::object& retries, const py::kwargs& keys) {
            const int tries = retriesOf(retries);
            const CaptureLimits limits = limitsOf(timeout, silence);
            const TargetProfile p = profileOf(profile, keys, "capture");
            const auto session = openSession(portNameOf(port), p);
            CapturedFrame f = captureOver(*session, limits, tries);
            py::gil_scoped_release released;
            session->close();
            return f;
        },
        py::arg("port") = py::none(), py::arg("profile") = py::none(), py::arg("timeout") = py::none(),
        py::arg("silence") = py::none(), py::arg("retries") = 0,
        "Opens the port, captures one frame (retries: as Port.capture) and gives the port back. port: a device path, a /dev/serial/by-id "
        "name or COMn; None: the only USB serial adapter. profile: a profile's name or file (None: the VGA "
        "target); keyword arguments set the profile's keys (size=\"320x240\", format=\"rgb565le\", baud=921600, "
        "screen_request=\"53\", ...).");

    m.def(
        "check",
        [](const py::object& port, const py::object& profile, const std::optional<double>& timeout,
           const std::optional<double>& silence, const py::kwargs& keys) {
            const CaptureLimits limits = limitsOf(timeout, silence);
            const TargetProfile p = profileOf(profile, keys, "check");
            const std::string name = portNameOf(port);
            const auto session = CaptureSession::create(p);
            OpenFailure failure;
            std::string warning;
            bool opened = false;
            {
                py::gil_scoped_release released;
                opened = session->open(name, &failure, &warning);
            }
            warnOf(warning);
            if (!opened)
                raiseOpenFailure(failure, jsonLoads(openFailureJson(failure, p)));
            bool interrupted = false;
            const std::string json = runTurn(
                *session, [&](const CaptureSession::Turn& turn) { return session->check(turn, limits, &interrupted); });
            {
                py::gil_scoped_release released;
                session->close();
            }
            return jsonLoads(json);
        },
        py::arg("port") = py::none(), py::arg("profile") = py::none(), py::arg("timeout") = py::none(),
        py::arg("silence") = py::none(),
        "Checks the target as tavrin-capture --check --json does and returns its report as a dict (\"verdict\", "
        "\"checks\", \"screen\", \"palette\", ...). A port that cannot be opened raises PortError, whose .report "
        "is the report the command prints then.");

    m.def(
        "list_ports",
        [](const py::object& profile, const std::optional<std::string>& sys, const std::optional<std::string>& dev,
           const py::kwargs& keys) {
            const TargetProfile p = profileOf(profile, keys, "list_ports");
            DiscoveryRoots roots;
            if (sys)
                roots.sys = *sys;
            if (dev)
                roots.dev = *dev;
            py::gil_scoped_release released;
            return listPorts(p, roots);
        },
        py::arg("profile") = py::none(), py::kw_only(), py::arg("_sys") = py::none(), py::arg("_dev") = py::none(),
        "The serial ports of this machine, as tavrin-capture --list finds them, each judged for the profile's "
        "rate (profile and keyword keys as for capture()).");

    m.def(
        "profiles",
        [] {
            py::dict out;
            for (const ProfileEntry& named : listProfiles()) {
                py::dict entry;
                entry["path"] = toPy(named.path);
                entry["user"] = named.user;
                entry["profile"] = named.profile ? py::object(profileDict(*named.profile)) : py::object(py::none());
                entry["error"] = named.profile ? py::object(py::none()) : py::object(toPy(named.error));
                out[toPy(named.name)] = entry;
            }
            return out;
        },
        "The named target profiles, by name, as tavrin-capture --profiles lists them.");

    m.def(
        "load_raw",
        [](const py::object& path, const py::object& profile, const py::kwargs& keys) {
            const TargetProfile p = profileOf(profile, keys, "load_raw");
            const std::string name = pathOf(path, "path");
            std::string error;
            std::optional<RawFrame> raw;
            {
                py::gil_scoped_release released;
                raw = loadRawFrame(name, p, &error);
            }
            if (!raw)
                raise(errors().error, error);
            auto shared = std::make_shared<const RawFrame>(std::move(*raw));
            return CapturedFrame{shared, decodeFrame(*shared), true};
        },
        py::arg("path"), py::arg("profile") = py::none(),
        "A Frame from a capture file (tavrin-capture --raw, Frame.save_raw), read with the profile that made it.");
}
