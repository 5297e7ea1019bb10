/*
 * Turns a dialog template into a live Qt dialog and runs it in the manner of MFC. Create() looks
 * the template up in the resource module, builds a widget per control, then calls OnInitDialog(),
 * which loads member values into the controls. From there Qt signals, Esc and system menu choices
 * are routed to virtual handlers that a derived dialog overrides. OK copies the controls back into
 * the members before closing. The id-to-widget map filled during building is what GetDlgItem(),
 * and through it the DDX functions, rely on.
 */
#include "winframe/dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QWindow>

#include "dialog/dialog_template.h"
#include "winframe/resource_module.h"

using namespace tavrin;

// Works the same in both directions: once `control` has a handle, later exchanges leave it alone.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (!control.GetSafeHwnd())
        control.Attach(pDX->m_pDlgWnd->GetDlgItem(id));
}

void DDX_CBString(CDataExchange* pDX, int id, QString& value)
{
    auto* combo = qobject_cast<QComboBox*>(pDX->m_pDlgWnd->GetDlgItem(id));
    // A missing id, or one that is not a combo box, leaves `value` and the dialog untouched.
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->currentText();
        return;
    }
    CComboBox wrapper;
    wrapper.Attach(combo);
    // The search starts at -1, before the first item, so the whole list is covered. The fallback
    // text only shows in an editable box, since Qt ignores setEditText() on the others.
    if (wrapper.SelectString(-1, value) == CB_ERR)
        combo->setEditText(value);
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {}

CDialog::~CDialog() = default;

// Create() returns early on a dialog already built, so calling this again shows the same controls
// with their current contents and does not run OnInitDialog() a second time.
int CDialog::DoModal()
{
    if (!Create())
        return -1;
    return exec();
}

bool CDialog::Create()
{
    if (m_created)
        return true;
    if (!buildFromTemplate())
        return false;
    // Set before OnInitDialog() so that an override can already call CreateControl(), which
    // refuses to work until this is true.
    m_created = true;
    if (OnInitDialog()) {
        // The first visible, enabled control with a tab stop.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            // The focus chain also holds inner widgets, such as the line edit inside a combo box;
            // the parent test skips them. isHidden() is used because isVisible() is false for
            // every child until the dialog itself is shown.
            if (w->parentWidget() == this && w->focusPolicy() & Qt::TabFocus && !w->isHidden() && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return true;
}

bool CDialog::buildFromTemplate()
{
    const CResourceModule* module = AfxGetResourceModule();
    const DialogTemplate* t = module ? module->FindDialogTemplate(m_templateId) : nullptr;
    if (!t)
        return false;

    // The font comes first: child widgets inherit it, and the base units measured from it size the
    // dialog and each control below.
    m_font = QFont(QString::fromLatin1(t->fontFamily), t->fontPointSize);
    setFont(m_font);
    m_baseUnits = dialogBaseUnits(m_font);
    setWindowTitle(QString::fromUtf8(t->caption));

    // A window of its own on the taskbar, with the buttons the template asks
    // for and no others.
    Qt::WindowFlags flags = (t->style & kDlgAppWindow) ? Qt::Window : Qt::Dialog;
    // Switches off Qt's default title bar hints, so that only those added below apply.
    flags |= Qt::CustomizeWindowHint;
    if (t->style & kDlgCaption)
        flags |= Qt::WindowTitleHint;
    if (t->style & kDlgSysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);
    const QRect client = mapDialogRect(0, 0, t->cx, t->cy, m_baseUnits);
    resize(client.size());
    if (!(t->style & kDlgThickFrame))
        setFixedSize(client.size());

    // Carried by reference through addControl(), so tab order follows template order. The final
    // value is kept for CreateControl() to continue from.
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& c : t->controls)
        addControl(c, previousTabStop);
    m_lastTabStop = previousTabStop;

    for (const ComboInitData& init : t->comboInit) {
        CComboBox combo;
        combo.Attach(GetDlgItem(init.controlId));
        for (const char* s : init.strings)
            combo.AddString(QString::fromUtf8(s));
        // Qt selects the first item added to an empty combo box. Clearing that leaves no choice
        // made until the data exchange in OnInitDialog() sets one.
        if (auto* box = qobject_cast<QComboBox*>(GetDlgItem(init.controlId)))
            box->setCurrentIndex(-1);
    }

    if (t->style & kDlgSysMenu)
        buildSystemMenu(t->style & kDlgThickFrame);
    return true;
}

QWidget* CDialog::addControl(const ControlTemplate& c, QWidget*& previousTabStop)
{
    QWidget* w = createControl(c);
    if (c.style & kTabStop) {
        w->setFocusPolicy(Qt::StrongFocus);
        if (previousTabStop)
            setTabOrder(previousTabStop, w);
        previousTabStop = w;
    } else {
        // Takes away focus by mouse click as well as by Tab.
        w->setFocusPolicy(Qt::NoFocus);
    }
    if (!(c.style & kVisible))
        w->hide();
    // Controls with a negative id are not registered, so many can share one and GetDlgItem() never
    // finds them. If a non-negative id repeats, the last control created replaces the earlier one
    // in the map.
    if (c.id >= 0)
        m_controls[c.id] = w;
    return w;
}

QWidget* CDialog::CreateControl(const ControlTemplate& c)
{
    // Until the template is built there are no base units to place the control with.
    if (!m_created)
        return nullptr;
    return addControl(c, m_lastTabStop);
}

QWidget* CDialog::createControl(const ControlTemplate& c)
{
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(true);
        button->setDefault(c.kind == ControlKind::DefPushButton);
        // Copied because the lambda outlives the reference `c`.
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (id == IDOK)
                OnOK();
            else if (id == IDCANCEL)
                OnCancel();
            else
                OnButtonClicked(id);
        });
        w = button;
        break;
    }
    case ControlKind::AutoCheckBox: {
        QAbstractButton* box = nullptr;
        if (c.style & kPushLike) {
            // Enter on it toggles it, as Space does, rather than ending the dialog.
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(true);
            box = button;
        } else {
            box = new QCheckBox(text, this);
        }
        box->setCheckable(true);
        const int id = c.id;
        // Qt emits clicked() after the state has toggled, so the handler sees the new state.
        // Changing the state from code with setChecked() does not emit it.
        connect(box, &QAbstractButton::clicked, this, [this, id] { OnButtonClicked(id); });
        w = box;
        break;
    }
    case ControlKind::StaticText: {
        // Windows statics show "&" as a mnemonic unless told not to; these
        // texts carry none, so both kinds show them as written.
        auto* label = new QLabel(text, this);
        // Otherwise Qt would guess from the content whether the text is rich text.
        label->setTextFormat(Qt::PlainText);
        if (c.style & kCenter)
            label->setAlignment(Qt::AlignCenter);
        w = label;
        break;
    }
    case ControlKind::StaticBitmap:
    case ControlKind::StaticIcon: w = new QLabel(this); break;
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        edit->setFrame(c.style & kBorder);
        w = edit;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(c.style & kDropDown);
        // The field's text is the port name; Enter must not add it to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setProperty("sorted", bool(c.style & kSort));
        w = combo;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
    }
    }
    w->setProperty("controlId", c.id);
    if (c.id >= 0)
        w->setObjectName(QStringLiteral("control%1").arg(c.id));

    // With a base width of 6, x = 7 and cx = 50 put the edges at 7*6/4 = 10.5 and 57*6/4 = 85.5,
    // rounded to 11 and 86: 75 pixels wide.
    QRect r = mapDialogRect(c.x, c.y, c.cx, c.cy, m_baseUnits);
    if (c.kind == ControlKind::ComboBox)
        r.setHeight(w->sizeHint().height());  // the height in units includes the drop-down list
    w->setGeometry(r);

    // Picture statics take the size of their picture.
    CStatic picture;
    picture.Attach(w);
    if (c.kind == ControlKind::StaticBitmap && c.resource)
        picture.SetBitmap(AfxGetResourceModule()->LoadBitmap(c.resource));
    if (c.kind == ControlKind::StaticIcon && c.resource) {
        // Icons are drawn at the style's large icon size, whatever size the template gives.
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
        picture.SetBitmap(AfxGetResourceModule()->LoadIcon(c.resource).pixmap(QSize(size, size)));
    }
    return w;
}

void CDialog::buildSystemMenu(bool sizable)
{
    // Choices go through the virtual OnSysCommand(), so a derived dialog also receives the items
    // it appended itself. Restore, Minimize and Maximize stay greyed, as OnSysCommand() has no
    // case for them.
    m_systemMenu = std::make_unique<CMenu>(this, [this](unsigned id, qintptr lParam) { OnSysCommand(id, lParam); });
    m_systemMenu->AppendMenu(MF_STRING | MF_GRAYED, SC_RESTORE, tr("&Restore"));
    m_systemMenu->AppendMenu(MF_STRING, SC_MOVE, tr("&Move"));
    m_systemMenu->AppendMenu(MF_STRING | (sizable ? 0 : MF_GRAYED), SC_SIZE, tr("&Size"));
    m_systemMenu->AppendMenu(MF_STRING | MF_GRAYED, SC_MINIMIZE, tr("Mi&nimize"));
    m_systemMenu->AppendMenu(MF_STRING | MF_GRAYED, SC_MAXIMIZE, tr("Ma&ximize"));
    m_systemMenu->AppendMenu(MF_SEPARATOR);
    m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, tr("&Close\tAlt+F4"));
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0)), false); });
}

QWidget* CDialog::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    // Lives only for this call, so a DoDataExchange() override must not keep the pointer.
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::EndDialog(int result)
{
    done(result);
}

CMenu* CDialog::GetSystemMenu(bool)
{
    return m_systemMenu.get();
}

void CDialog::ShowSystemMenu(QPoint globalPos, bool byMouse)
{
    if (m_systemMenu)
        m_systemMenu->Popup(globalPos, byMouse);
}

void CDialog::SetIcon(const QIcon& icon, bool)
{
    // One icon carries every size: the window manager picks the large and
    // the small one from it.
    setWindowIcon(icon);
}

void CDialog::DoDataExchange(CDataExchange*) {}

// An override that skips this base version must call UpdateData(false) itself, or the controls
// start without the members' values.
bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    // Must not go through reject(), which calls back into this method. EndDialog() uses done(),
    // which does not.
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(unsigned nID, qintptr)
{
    // The low four bits are not part of the command: 0xF063 becomes 0xF060, SC_CLOSE. Numbers
    // without a case here do nothing, so appended items need an override.
    switch (nID & 0xFFF0u) {
    case SC_CLOSE: OnCancel(); break;
    case SC_MOVE:
        // The window handle is null until the native window has been created.
        if (windowHandle())
            windowHandle()->startSystemMove();
        break;
    case SC_SIZE:
        if (windowHandle())
            windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        break;
    default: break;
    }
}

void CDialog::OnButtonClicked(int) {}

// Replaces QDialog's own handling, so Esc and the close box run an overridden OnCancel() and
// DoModal() returns IDCANCEL (2), not QDialog::Rejected (0).
void CDialog::reject()
{
    OnCancel();
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the background and the pictures: fields have menus of their own.
    QWidget* child = childAt(event->pos());
    // Text statics are QLabels too, so a right-click on them also opens the menu.
    if (!child || qobject_cast<QLabel*>(child))
        ShowSystemMenu(event->globalPos(), event->reason() == QContextMenuEvent::Mouse);
}
