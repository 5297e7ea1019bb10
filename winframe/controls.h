// Wrappers through which a dialog reaches its controls, one per kind of
// control, attached to the widgets a dialog template created.
#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

class CWnd {
public:
    virtual ~CWnd() = default;

    // Binds the wrapper to a control. False when already bound or `widget` is null.
    bool Attach(QWidget* widget);
    QWidget* GetSafeHwnd() const { return m_hWnd; }

    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    // A disabled control takes no input and gives up the keyboard focus.
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void SetFocus();
    // Paints the control now, without waiting for the event loop: a handler
    // that blocks (a capture) still shows its progress.
    void UpdateWindow();

protected:
    QWidget* m_hWnd = nullptr;
};

// A static control showing text or a picture.
class CStatic : public CWnd {
public:
    // Shows `bitmap` at its natural size; the control takes the bitmap's size.
    void SetBitmap(const QPixmap& bitmap);
    QPixmap GetBitmap() const;
};

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// A push button, or a check box that may look like one.
class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int check);
};

// A single-line edit field.
class CEdit : public CWnd {};

inline constexpr int CB_ERR = -1;

// A combo box: an editable field over a drop-down list.
class CComboBox : public CWnd {
public:
    // Adds a string: at its sorted place when the list is sorted (case
    // does not count), else at the end. Returns its index.
    int AddString(const QString& text);
    // Selects the first item, searching from the one after `startAfter` and
    // wrapping round, whose text begins with `prefix` (case does not count).
    // Returns its index, or CB_ERR.
    int SelectString(int startAfter, const QString& prefix);
    int GetCount() const;
    int GetCurSel() const;
    QString GetLBText(int index) const;
};

// A progress bar: a range, a step, and a position that wraps past the top
// back to the bottom. Starts at 0 to 100, position 0.
class CProgressCtrl : public CWnd {
public:
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetStep(int step);
    // Advances by one step; returns the position before.
    int StepIt();
    // Moves to `pos` (kept inside the range); returns the position before.
    int SetPos(int pos);
    int GetPos() const;
};
