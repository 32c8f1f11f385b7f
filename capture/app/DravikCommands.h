#pragma once
// The capture program's command numbers. Each is the name of its QAction in the main window and
// the number of its prompt text in the program's string table ("prompt\ntool tip").

namespace dravik {

enum DravikCommand : int {
    ID_ZOOM_100 = 32772,
    ID_ZOOM_50 = 32773,
    ID_ZOOM_25 = 32774,
    ID_LCD_ON = 32776,
    ID_LCD_OFF = 32777,
    ID_ADJUST_FOCUS = 32778,
    ID_CAMERA_INFO = 32780,
    ID_CAPTURE_PROPERTIES = 32781,
    ID_AUTO_FOCUS = 32786,
    ID_MACRO_FOCUS = 32787,
    ID_OPTICAL_ZOOM = 32791,
    ID_SAVE = 32793,
    ID_TAKE_PICTURE = 32794,
    ID_BACK = 32795,
    ID_FORWARD = 32796,
    ID_CANCEL_SERIES = 32799,
    ID_DELETE = 32801,
    ID_ROTATE_CLOCKWISE = 32804,
    ID_ROTATE_COUNTERCLOCKWISE = 32805,
    ID_HELP_MANUAL = 32813,
    ID_AUTO_TAKE = 32815,
    ID_DOWNLOAD_ALL = 32816,
    ID_SELECT_CAMERA_TYPE = 32817,
    ID_SAVE_CAPTURE_SETTINGS = 32818,
    ID_LOAD_CAPTURE_SETTINGS = 32819,
    ID_TEST_CENTER = 32820,
    ID_LCD_BRIGHTNESS = 32821,
    ID_DETECT_CAPABILITIES = 32822,
    ID_NOTICE = 32823,
    ID_EDIT_COPY = 57634,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

}  // namespace dravik
