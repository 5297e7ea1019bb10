/*
 * Maps MFC-style control calls onto Qt widgets. Attach stores a pointer the wrapper does not own,
 * and the methods cast it to the Qt class they need. Without a widget, calls change nothing and
 * return an empty, false, zero or CB_ERR result. The step of a progress bar and the sorted flag of
 * a combo box live as properties on the widget, not in the wrapper.
 */
#include "winframe/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

bool CWnd::Attach(QWidget* widget)
{
    if (m_hWnd || !widget)
        return false;
    m_hWnd = widget;
    return true;
}

void CWnd::SetWindowText(const QString& text)
{
    // The window title is only the fallback, for a widget that is none of these four kinds.
    if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(m_hWnd))
        combo->setEditText(text);
    else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setText(text);
    else if (m_hWnd)
        m_hWnd->setWindowTitle(text);
}

QString CWnd::GetWindowText() const
{
    if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(m_hWnd))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        return button->text();
    return m_hWnd ? m_hWnd->windowTitle() : QString();
}

void CWnd::ShowWindow(bool show)
{
    if (m_hWnd)
        m_hWnd->setVisible(show);
}

bool CWnd::IsWindowVisible() const
{
    return m_hWnd && m_hWnd->isVisible();
}

void CWnd::EnableWindow(bool enable)
{
    if (m_hWnd)
        m_hWnd->setEnabled(enable);
}

bool CWnd::IsWindowEnabled() const
{
    return m_hWnd && m_hWnd->isEnabled();
}

void CWnd::SetFocus()
{
    if (m_hWnd)
        m_hWnd->setFocus(Qt::OtherFocusReason);
}

void CWnd::UpdateWindow()
{
    if (m_hWnd && m_hWnd->isVisible())
        m_hWnd->repaint();
}

int CButton::GetCheck() const
{
    auto* button = qobject_cast<QAbstractButton*>(m_hWnd);
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check)
{
    // Any value but BST_CHECKED unchecks; Qt ignores the call on a button that is not checkable.
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setChecked(check == BST_CHECKED);
}

void CStatic::SetBitmap(const QPixmap& bitmap)
{
    auto* label = qobject_cast<QLabel*>(m_hWnd);
    if (!label)
        return;
    label->setPixmap(bitmap);
    // The size is in device-independent pixels: a bitmap 200 wide with a pixel ratio of 2 makes
    // the label 100 wide.
    label->resize(bitmap.deviceIndependentSize().toSize());
}

QPixmap CStatic::GetBitmap() const
{
    auto* label = qobject_cast<QLabel*>(m_hWnd);
    return label ? label->pixmap() : QPixmap();
}

int CComboBox::AddString(const QString& text)
{
    auto* combo = qobject_cast<QComboBox*>(m_hWnd);
    if (!combo)
        return CB_ERR;
    int at = combo->count();
    if (combo->property("sorted").toBool()) {
        at = 0;
        // Equal strings are passed over, so a duplicate goes after them. COM2 added to COM1,
        // COM10, COM3 compares as text and lands at 2.
        while (at < combo->count() && QString::compare(combo->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    combo->insertItem(at, text);
    return at;
}

int CComboBox::SelectString(int startAfter, const QString& prefix)
{
    auto* combo = qobject_cast<QComboBox*>(m_hWnd);
    if (!combo || combo->count() == 0)
        return CB_ERR;
    const int count = combo->count();
    // With 3 items, startAfter 1 tries 2, 0, 1, so the starting item comes last; -1 or 2 starts at
    // 0.
    const int first = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return i;
        }
    }
    return CB_ERR;
}

int CComboBox::GetCount() const
{
    auto* combo = qobject_cast<QComboBox*>(m_hWnd);
    return combo ? combo->count() : 0;
}

int CComboBox::GetCurSel() const
{
    auto* combo = qobject_cast<QComboBox*>(m_hWnd);
    return combo ? combo->currentIndex() : CB_ERR;
}

QString CComboBox::GetLBText(int index) const
{
    auto* combo = qobject_cast<QComboBox*>(m_hWnd);
    return combo ? combo->itemText(index) : QString();
}

void CProgressCtrl::SetRange(int lower, int upper)
{
    if (auto* bar = qobject_cast<QProgressBar*>(m_hWnd)) {
        // setRange resets the bar when its value falls outside the new range, so the value is
        // saved first and clamped back: 80 becomes 50 on 0 to 50. lower must not exceed upper, as
        // std::clamp requires.
        const int pos = bar->value();
        bar->setRange(lower, upper);
        bar->setValue(std::clamp(pos, lower, upper));
    }
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}

int CProgressCtrl::SetStep(int step)
{
    if (!m_hWnd)
        return 0;
    // A step never set reads as 0, so StepIt then adds nothing.
    const int old = m_hWnd->property("step").toInt();
    m_hWnd->setProperty("step", step);
    return old;
}

int CProgressCtrl::StepIt()
{
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
    if (!bar)
        return 0;
    const int old = bar->value();
    const int lower = bar->minimum(), upper = bar->maximum();
    // On 0 to 100, 95 plus a step of 10 is 105, and 105 % 101 gives 4. A negative step does not
    // wrap; the clamp below stops it at lower.
    int pos = old + bar->property("step").toInt();
    // Past the top, start over from the bottom.
    if (pos > upper && upper > lower)
        pos = lower + (pos - lower) % (upper - lower + 1);
    bar->setValue(std::clamp(pos, lower, upper));
    return old;
}

int CProgressCtrl::SetPos(int pos)
{
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
    if (!bar)
        return 0;
    const int old = bar->value();
    // QProgressBar ignores values outside its range, so without the clamp 120 on 0 to 100 would
    // leave the bar where it was.
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    return old;
}

int CProgressCtrl::GetPos() const
{
    auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
    return bar ? bar->value() : 0;
}
