// The target chooser on Linux: a combo box filled with the window logic's
// target items (dialog/target_choice.h): the named profiles, a profile given
// on the command line or opened from a file, and "Open profile file..."
// last. The target opened last is remembered, as the port is.
//
//   TargetChooser chooser(m_comboTarget, this, [this](const TargetChoice& c) { ... });
//   chooser.refresh(initial);
//   ... after a successful open:  chooser.remember();
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "dialog/target_choice.h"

class CComboBox;
class QComboBox;
class QWidget;

using tavrin::TargetChoice;

class TargetChooser : public QObject {
public:
    using Chosen = std::function<void(const TargetChoice&)>;
    TargetChooser(CComboBox& combo, QWidget* dialogParent, Chosen onChosen);

    // Lists the profiles again, and shows `current` as chosen.
    void refresh(const TargetChoice& current);
    const TargetChoice& current() const { return current_; }
    // Remembers the current target for the next start (not one made of
    // command-line options, which has no name to find it by).
    void remember() const;

    // The target to start with: the command line's, else the one last
    // remembered (while it can still be read), else the default.
    static TargetChoice initialChoice(const std::optional<TargetChoice>& commandLine);

private:
    void onActivated(int index);
    void openFile();
    void show(const TargetChoice& choice);

    QComboBox* combo_;
    QWidget* parent_;
    Chosen onChosen_;
    TargetChoice current_;
    std::optional<TargetChoice> extra_;  // a file's or the command line's target, listed too
    std::vector<tavrin::TargetItem> items_;  // what the combo's lines are
};
