// A dialog built from a template, with data exchange between its controls
// and members, button commands, and a system menu.
#pragma once

#include <QDialog>
#include <QFont>

#include <map>
#include <memory>

#include "winframe/controls.h"
#include "dialog/dialog_template.h"
#include "winframe/dialog_units.h"
#include "winframe/menu.h"

class CDialog;

// One direction of a data exchange: into the members (saving) or into the
// controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Binds `control` to the dialog's control `id` on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Saving: `value` takes the text of the combo box's field. Loading: selects
// the first item that begins with `value`, or else puts `value` in the field.
void DDX_CBString(CDataExchange* pDX, int id, QString& value);

class CDialog : public QDialog {
public:
    explicit CDialog(int templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, initialises it and runs it modally. Returns the
    // value given to EndDialog (IDOK, IDCANCEL), or -1 when the dialog
    // cannot be created.
    virtual int DoModal();
    // Builds and initialises the dialog without running it, for showing it
    // another way. False when the template does not exist.
    bool Create();

    QWidget* GetDlgItem(int id) const;
    // Creates a control the template does not have, as the template would,
    // after the dialog is built. It comes last in the tab order.
    QWidget* CreateControl(const tavrin::ControlTemplate& control);
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);
    // The window's system menu, or nullptr for a window without one.
    CMenu* GetSystemMenu(bool revert);
    // Opens the system menu, as Alt+Space or a right-click on the
    // background does.
    void ShowSystemMenu(QPoint globalPos, bool byMouse);
    void SetIcon(const QIcon& icon, bool bigIcon);
    tavrin::DialogBaseUnits baseUnits() const { return m_baseUnits; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Runs the data exchange towards the controls. Returning true gives the
    // focus to the first control with a tab stop.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // The window's system commands: close, move and size, and any the
    // program added to the system menu.
    virtual void OnSysCommand(unsigned nID, qintptr lParam);
    // A push button other than OK and Cancel was clicked.
    virtual void OnButtonClicked(int id);

    void reject() override;  // Esc, the close box
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool buildFromTemplate();
    QWidget* createControl(const tavrin::ControlTemplate& c);
    // Creates `c` with its focus policy, visibility and id; `previousTabStop`
    // is the tab stop it follows and, when it is one, becomes it.
    QWidget* addControl(const tavrin::ControlTemplate& c, QWidget*& previousTabStop);
    void buildSystemMenu(bool sizable);

    int m_templateId;
    bool m_created = false;
    QFont m_font;
    tavrin::DialogBaseUnits m_baseUnits;
    std::map<int, QWidget*> m_controls;
    QWidget* m_lastTabStop = nullptr;
    std::unique_ptr<CMenu> m_systemMenu;
};
