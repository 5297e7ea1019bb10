// The port chooser's Linux side: besides the names COM1 to COM34, the
// serial ports this machine really has, each with a short description,
// listed again each time the list opens (so a freshly plugged adapter
// shows up); the port to preselect; the last port opened, remembered by
// its stable name; and why a port could not be opened, in words.
//
//   PortChooser chooser(m_comboPort);          // after the combo is bound
//   chooser.refresh();
//   QString first = PortChooser::initialChoice(commandLinePort);
//   ... after a successful open:  PortChooser::remember(name, devicePath);
// (What it lists, preselects and remembers is the window logic's:
// dialog/port_memory.h.)
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>


class CComboBox;
class QComboBox;

class PortChooser : public QObject {
public:
    explicit PortChooser(CComboBox& combo);

    // Lists the detected ports again (the COM names stay as they are).
    void refresh();

    // The port to show first: the one from the command line, else the one
    // last opened, else the only USB adapter, else "COM4".
    static QString initialChoice(const QString& commandLinePort);
    // Remembers a port that opened, by its stable name where it has one.
    static void remember(const QString& name, const std::string& devicePath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    QStringList detectedItems_;  // the items refresh() added last time
};
