// Resource numbers: dialog templates, strings, icon, bitmaps and control ids.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TAVRIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_PORT_OPEN 132    // check mark
#define IDB_PORT_CLOSED 133  // cross

#define IDOK 1
#define IDCANCEL 2
#define IDC_GET_VGA_SCREEN 1000
#define IDC_SCREEN 1001
#define IDC_STATUS 1002
#define IDC_OPEN_COM_PORT 1003
#define IDC_PORT_COMBO 1004
#define IDC_CLOSE_COM_PORT 1005
#define IDC_SAVE_SCREEN 1006
#define IDC_PORT_STATE 1007
#define IDC_PROGRESS 1008

// A system command of our own: low four bits zero, below the system's 0xF000.
#define IDM_ABOUTBOX 0x0010
