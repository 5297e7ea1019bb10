/*
 * Turns the facts in a PortProblem into one paragraph of plain English. explainPortProblem() picks
 * the sentences for the kind of failure, adds hints about ModemManager and brltty where they fit,
 * and joins everything with spaces. The wording sits in one table keyed by Phrase, and sentence()
 * fills in its {name} fields; the helpers between them choose phrases and format names and lists.
 * Nothing here looks at the port or the processes, so a fact must already be in the PortProblem to
 * be mentioned. failureKindForErrno() stands apart: it sorts an errno into a kind before any
 * wording starts.
 */
#include "discovery/port_problem.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "base/text_format.h"
#include "serial/system_error.h"

namespace tavrin {
namespace {

// Every sentence the explanation can use. {name} fields are filled in from
// the facts; each sentence ends in a full stop.
enum class Phrase {
    Missing,
    NoDevice,
    PortsAre,
    NoPortsFound,
    PermissionIntro,
    NotInGroup,
    GroupAddedAfterLogin,
    HasGroupStillRefused,
    GroupMayNotReadWrite,
    BusyBy,
    BusyByUnknown,
    MarkedExclusive,
    UnreadableLock,
    UnreadableLockOf,
    OpenWithoutLockOne,
    OpenWithoutLockMany,
    CloseHolder,
    CloseOrRemoveLock,
    NotASerialPort,
    FormatRefused,
    TooSlow,
    MaybeTooSlow,
    BaudRefused,
    BaudRefusedFellBack,
    UseAFasterAdapter,
    OtherError,
    ModemManagerProbing,
    BrlttyTakesAdapters,
};

// Each entry names its phrase, so the table's order need not match the enum's.
struct PhraseText {
    Phrase phrase;
    const char* text;
};

// A new Phrase needs an entry here, or its sentence comes out empty. {chip} brings its own leading
// space, which is why it touches {device}: with no chip to name, no double space is left. The
// braces in ENV{ID_MM_DEVICE_IGNORE} and the $USER in the usermod command are meant literally; no
// field may be given the name ID_MM_DEVICE_IGNORE.
constexpr PhraseText kWords[] = {
    {Phrase::Missing, "{device} does not exist."},
    {Phrase::NoDevice,
     "{device} exists, but no port answers behind it: the adapter was unplugged, or this machine has no "
     "such built-in port."},
    {Phrase::PortsAre, "The serial ports here are: {ports}."},
    {Phrase::NoPortsFound, "No serial ports were found: check that the adapter is plugged in."},
    {Phrase::PermissionIntro, "You may not open {device}."},
    {Phrase::NotInGroup,
     "It belongs to the group {group}, and your user {user} is not in it: run `sudo usermod -aG {groupArg} $USER`, "
     "then log out and in again."},
    {Phrase::GroupAddedAfterLogin,
     "It belongs to the group {group}; your user {user} is in it, but this login started before that: log out "
     "and in again (or run `newgrp {groupArg}`)."},
    {Phrase::HasGroupStillRefused,
     "It belongs to the group {group}, which you have, yet access is refused ({mode}): an access control list "
     "or a security module stands in the way."},
    {Phrase::GroupMayNotReadWrite,
     "Its mode {mode} lets its group {group} neither read nor write it; a udev rule can give the port to the "
     "group dialout (see \"Real hardware\" in the README)."},
    {Phrase::BusyBy, "{device} is in use by {holders}."},
    {Phrase::BusyByUnknown, "{device} is in use by another program."},
    {Phrase::MarkedExclusive,
     "{device} is marked exclusive, probably by an earlier program that was killed; it clears when every program "
     "has closed the port."},
    {Phrase::UnreadableLock,
     "{device} is locked: its lock file {lockFile} cannot be read, so the program that holds it cannot be named."},
    {Phrase::UnreadableLockOf,
     "{device} is locked: its lock file {lockFile} belongs to the user {owner} and cannot be read, so the program "
     "that holds it cannot be named."},
    {Phrase::OpenWithoutLockOne, "{openers} has it open, but holds no lock on it."},
    {Phrase::OpenWithoutLockMany, "{openers} have it open, but hold no lock on it."},
    {Phrase::CloseHolder, "Close the port there and try again."},
    {Phrase::CloseOrRemoveLock,
     "Close the port in that program and try again; if no program uses it any more, the lock file's owner or root "
     "can remove it."},
    {Phrase::NotASerialPort, "{device} is not a serial port."},
    {Phrase::FormatRefused,
     "{device} would not take the target's data format (its data bits, parity and stop bits, such as 8E1): its "
     "driver cannot set it. Use an adapter that can, or a target profile with the line format the port carries."},
    {Phrase::TooSlow, "{device}{chip} {rate}."},
    {Phrase::MaybeTooSlow, "{device}{chip} {rate}."},
    {Phrase::BaudRefused, "{device} would not take {baud} baud."},
    {Phrase::BaudRefusedFellBack, "{device} would not take {baud} baud; its driver set {accepted} instead."},
    {Phrase::UseAFasterAdapter,
     "The target sends at {baud} baud: use an adapter that reaches it, such as one with an FT232R or an FT2232H."},
    {Phrase::OtherError, "{device} cannot be opened: {error}."},
    {Phrase::ModemManagerProbing,
     "ModemManager is running, and it probes a new port like {device} for a few seconds after it appears: wait "
     "a moment and try again, or keep it away with the udev rule ENV{ID_MM_DEVICE_IGNORE}=\"1\" (see \"Real "
     "hardware\" in the README)."},
    {Phrase::BrlttyTakesAdapters,
     "brltty (the braille display service) is running, and it takes CH340 and CP210x adapters for itself, "
     "making their port vanish: remove it with `sudo apt remove brltty`, or disable its udev rule (see \"Real "
     "hardware\" in the README)."},
};

std::string wordsFor(Phrase phrase)
{
    for (const PhraseText& p : kWords)
        if (p.phrase == phrase)
            return p.text;
    // Reached only for a phrase the table lacks.
    return {};
}

using Fields = std::initializer_list<std::pair<const char*, std::string>>;

// The phrase with each field filled in, in the order given.
std::string sentence(Phrase phrase, Fields fields = {})
{
    // A field the phrase does not use changes nothing, so a caller can pass one set of fields to
    // several phrases. A field the phrase uses but the caller leaves out stays in the text as
    // "{name}".
    std::string text = wordsFor(phrase);
    for (const auto& [name, value] : fields)
        text = replaceAll(text, std::string("{") + name + "}", value);
    return text;
}

// Shows the name the user gave along with the path when they differ: "ttyUSB0" for "/dev/ttyUSB0"
// gives "ttyUSB0 (/dev/ttyUSB0)". An empty or identical name gives the path alone.
std::string deviceLabel(const PortProblem& p)
{
    if (p.givenName.empty() || p.givenName == p.devicePath)
        return p.devicePath;
    return p.givenName + " (" + p.devicePath + ")";
}

// "/dev/ttyACM0" gives "ttyACM0", so the hints below can test how the name starts; a path without
// a slash is used whole.
std::string deviceBaseName(const PortProblem& p)
{
    const std::size_t slash = p.devicePath.rfind('/');
    return slash == std::string::npos ? p.devicePath : p.devicePath.substr(slash + 1);
}

// Three processes read "a (PID 1), b (PID 2) and c (PID 3)"; one whose command is unknown appears
// as "PID 4".
std::string holderList(const std::vector<ProcessInfo>& holders)
{
    std::vector<std::string> names;
    for (const ProcessInfo& h : holders)
        names.push_back(h.command.empty() ? fillText("PID %1", h.pid) : fillText("%1 (PID %2)", h.command, h.pid));
    if (names.size() < 2)
        return joinTexts(names, "");
    // Copied before pop_back() destroys the element; the rest are joined with commas and this one
    // follows the "and".
    const std::string last = names.back();
    names.pop_back();
    return joinTexts(names, ", ") + " and " + last;
}

// The group in a sentence ("dialout", "with id 1001") and in a command,
// which takes a number as well as a name.
std::string groupLabel(const GroupAccess& a)
{
    return a.groupName.empty() ? fillText("with id %1", a.groupId) : a.groupName;
}

std::string groupArgument(const GroupAccess& a)
{
    return a.groupName.empty() ? std::to_string(a.groupId) : a.groupName;
}

std::string portsSentence(const PortProblem& p)
{
    if (p.existingPorts.empty())
        return sentence(Phrase::NoPortsFound);
    return sentence(Phrase::PortsAre, {{"ports", joinTexts(p.existingPorts, ", ")}});
}

// Each test rules out one cause, and the later phrases rely on the earlier tests: first the port's
// mode, then the user's membership, then this login's groups. "Log out and in again" helps only a
// user who is already in the group, so inThisLogin is looked at after inGroupDatabase.
std::string permissionSentence(const PortProblem& p)
{
    const GroupAccess& a = p.access;
    // The list's strings live as long as this variable, so it may be passed on to sentence() but
    // must not outlive the function.
    const Fields fields{
        {"group", groupLabel(a)}, {"groupArg", groupArgument(a)}, {"user", a.userName}, {"mode", a.mode}};
    if (!a.groupMayReadWrite)
        return sentence(Phrase::GroupMayNotReadWrite, fields);
    if (!a.inGroupDatabase)
        return sentence(Phrase::NotInGroup, fields);
    if (!a.inThisLogin)
        return sentence(Phrase::GroupAddedAfterLogin, fields);
    return sentence(Phrase::HasGroupStillRefused, fields);
}

// What the chip is known to reach comes first, as it explains the refusal; otherwise the text
// tells what the driver did. The advice to change the adapter closes all of these cases.
std::vector<std::string> rateSentences(const PortProblem& p, const std::string& device)
{
    const std::string baud = formatBaud(p.wantedBaud);
    std::vector<std::string> out;
    const RateVerdict verdict = p.rate.verdict;
    if (verdict == RateVerdict::TooSlow || verdict == RateVerdict::MaybeTooSlow) {
        // Both of these verdicts need p.rate.chip to be set; it is dereferenced without a test.
        const ChipMatch& chip = *p.rate.chip;
        // The chip is named only when a single candidate is left; with two or more the text would
        // claim more than is known, so the field becomes empty.
        const std::string chipText = chip.candidates.size() == 1 ? " (" + chip.names() + ")" : std::string();
        out.push_back(sentence(verdict == RateVerdict::TooSlow ? Phrase::TooSlow : Phrase::MaybeTooSlow,
                               {{"device", device}, {"chip", chipText}, {"rate", rateProblemText(p.rate)}}));
    } else if (p.acceptedBaud != 0) {
        out.push_back(sentence(Phrase::BaudRefusedFellBack,
                               {{"device", device}, {"baud", baud}, {"accepted", formatBaud(p.acceptedBaud)}}));
    } else {
        out.push_back(sentence(Phrase::BaudRefused, {{"device", device}, {"baud", baud}}));
    }
    out.push_back(sentence(Phrase::UseAFasterAdapter, {{"baud", baud}}));
    return out;
}

// Looks through the openers as well as the holders, since a service can have the port open without
// a lock. The command must match exactly, including its case.
bool heldBy(const PortProblem& p, const char* command)
{
    for (const auto* list : {&p.holders, &p.openers})
        for (const ProcessInfo& h : *list)
            if (h.command == command)
                return true;
    return false;
}

std::vector<std::string> busySentences(const PortProblem& p, const std::string& device)
{
    std::vector<std::string> out;
    // Both conditions give way to a known holder: once a process can be named, the lock file and
    // the exclusive flag no longer matter to the reader.
    const bool unreadable = p.holders.empty() && !p.unreadableLock.empty();
    const bool orphanFlag = p.holders.empty() && p.markedExclusive;
    // When the lock is unreadable and the port is also marked exclusive, the lock file is what
    // gets reported, because it is tested first.
    if (unreadable)
        out.push_back(p.lockOwner.empty()
                          ? sentence(Phrase::UnreadableLock, {{"device", device}, {"lockFile", p.unreadableLock}})
                          : sentence(Phrase::UnreadableLockOf,
                                     {{"device", device}, {"lockFile", p.unreadableLock}, {"owner", p.lockOwner}}));
    else if (orphanFlag)
        out.push_back(sentence(Phrase::MarkedExclusive, {{"device", device}}));
    else if (p.holders.empty())
        out.push_back(sentence(Phrase::BusyByUnknown, {{"device", device}}));
    else
        out.push_back(sentence(Phrase::BusyBy, {{"device", device}, {"holders", holderList(p.holders)}}));
    // Openers are told in addition to the sentence above, even when no holder is known; their
    // number picks between "has" and "have".
    if (!p.openers.empty())
        out.push_back(sentence(p.openers.size() == 1 ? Phrase::OpenWithoutLockOne : Phrase::OpenWithoutLockMany,
                               {{"openers", holderList(p.openers)}}));
    // The exclusive flag gets no closing advice, as its own sentence already says when it clears.
    // With an unreadable lock the reader also learns who can remove the file.
    if (unreadable)
        out.push_back(sentence(Phrase::CloseOrRemoveLock));
    else if (!orphanFlag)
        out.push_back(sentence(Phrase::CloseHolder));
    return out;
}

// ModemManager among the holders or openers settles it for any device name. Otherwise it is a
// guess that needs three signs together: the service runs, the port is a ttyACM one, and the
// failure is of a kind that probing could cause.
bool modemManagerMayBeProbing(const PortProblem& p)
{
    if (heldBy(p, "ModemManager"))
        return true;
    const bool acm = deviceBaseName(p).starts_with("ttyACM");
    const bool kindFits =
        p.kind == PortFailureKind::Busy || p.kind == PortFailureKind::NoDevice || p.kind == PortFailureKind::Other;
    return p.modemManagerRunning && acm && kindFits;
}

// Works like modemManagerMayBeProbing() but for the opposite names: CH340 and CP210x adapters
// appear as ttyUSB ports, so a ttyACM name speaks against brltty.
bool brlttyMayHaveTakenIt(const PortProblem& p)
{
    if (heldBy(p, "brltty"))
        return true;
    const bool acm = deviceBaseName(p).starts_with("ttyACM");
    // Missing belongs here, unlike in the ModemManager test, because brltty taking the adapter
    // makes the port itself disappear.
    const bool kindFits =
        p.kind == PortFailureKind::Missing || p.kind == PortFailureKind::NoDevice || p.kind == PortFailureKind::Busy;
    return p.brlttyRunning && !acm && kindFits;
}

}  // namespace

// ENXIO and EIO come from a device node that exists with nothing working behind it, hence NoDevice
// and not Missing. Any value not listed, 0 included, becomes Other.
PortFailureKind failureKindForErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return PortFailureKind::Missing;
    case ENODEV:
    case ENXIO:
    case EIO: return PortFailureKind::NoDevice;
    case EACCES:
    case EPERM: return PortFailureKind::PermissionDenied;
    case EBUSY: return PortFailureKind::Busy;
    case ENOTTY:
    case EINVAL:
    case EISDIR: return PortFailureKind::NotASerialPort;
    default: return PortFailureKind::Other;
    }
}

std::string explainPortProblem(const PortProblem& p)
{
    const std::string device = deviceLabel(p);
    std::vector<std::string> sentences;
    // Takes the vector by value so that a braced list and a helper's result both fit, and the
    // strings can be moved out of it.
    const auto add = [&sentences](std::vector<std::string> more) {
        for (std::string& s : more)
            sentences.push_back(std::move(s));
    };
    switch (p.kind) {
    case PortFailureKind::Missing: add({sentence(Phrase::Missing, {{"device", device}}), portsSentence(p)}); break;
    case PortFailureKind::NoDevice: add({sentence(Phrase::NoDevice, {{"device", device}}), portsSentence(p)}); break;
    case PortFailureKind::PermissionDenied:
        add({sentence(Phrase::PermissionIntro, {{"device", device}}), permissionSentence(p)});
        break;
    case PortFailureKind::Busy: add(busySentences(p, device)); break;
    case PortFailureKind::NotASerialPort:
        add({sentence(Phrase::NotASerialPort, {{"device", device}}), portsSentence(p)});
        break;
    case PortFailureKind::FormatRefused: add({sentence(Phrase::FormatRefused, {{"device", device}})}); break;
    case PortFailureKind::TooSlow: add(rateSentences(p, device)); break;
    // The one kind worded from the error number itself, since no more definite cause is known.
    case PortFailureKind::Other:
        add({sentence(Phrase::OtherError, {{"device", device}, {"error", systemErrorText(p.osError)}})});
        break;
    }
    // The hints come last and are independent of each other, so a text can end with neither,
    // either or both.
    if (modemManagerMayBeProbing(p))
        sentences.push_back(sentence(Phrase::ModemManagerProbing, {{"device", device}}));
    if (brlttyMayHaveTakenIt(p))
        sentences.push_back(sentence(Phrase::BrlttyTakesAdapters));
    return joinTexts(sentences, " ");
}

}  // namespace tavrin
