// Resource numbers shared by both windows: dialog templates, strings, the
// icon, the bitmaps, control ids and commands. (The two results every dialog
// knows, OK = 1 and Cancel = 2, come from each window's own framework.)
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_TAVRIN_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_PORT_OPEN = 132;    // check mark
inline constexpr int IDB_PORT_CLOSED = 133;  // cross

inline constexpr int IDC_GET_VGA_SCREEN = 1000;
inline constexpr int IDC_SCREEN = 1001;
inline constexpr int IDC_STATUS = 1002;
inline constexpr int IDC_OPEN_COM_PORT = 1003;
inline constexpr int IDC_PORT_COMBO = 1004;
inline constexpr int IDC_CLOSE_COM_PORT = 1005;
inline constexpr int IDC_SAVE_SCREEN = 1006;
inline constexpr int IDC_PORT_STATE = 1007;
inline constexpr int IDC_PROGRESS = 1008;

// A system command of our own: low four bits zero, below the system's 0xF000.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Controls the main window creates beside those of its template.
inline constexpr int IDC_LIVE = 1009;
inline constexpr int IDC_STOP = 1010;
inline constexpr int IDC_FRAME_RATE = 1011;
inline constexpr int IDC_TARGET_LABEL = 1012;
inline constexpr int IDC_TARGET_COMBO = 1013;
inline constexpr int IDC_FRAME_SIZE = 1014;
inline constexpr int IDC_ZOOM = 1015;
inline constexpr int IDC_STATUS_DETAILS = 1016;
inline constexpr int IDC_RECORD = 1017;     // Record / Stop Recording
inline constexpr int IDC_RECORDING = 1018;  // the frames recorded and their time

// Commands of the picture's context menu and the window's shortcuts.
inline constexpr unsigned ID_SCREEN_SAVE_INDEXED = 32771;
inline constexpr unsigned ID_SCREEN_INSPECT = 32772;
inline constexpr unsigned ID_FILE_QUICK_SAVE = 32773;
inline constexpr unsigned ID_EDIT_COPY = 0xE122;
// The zoom keys: Ctrl++, Ctrl+- and Ctrl+0.
inline constexpr unsigned ID_VIEW_ZOOM_IN = 32774;
inline constexpr unsigned ID_VIEW_ZOOM_OUT = 32775;
inline constexpr unsigned ID_VIEW_ZOOM_FIT = 32776;
