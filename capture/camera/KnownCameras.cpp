#include "camera/KnownCameras.h"

namespace dravik {

const std::vector<KnownCameraRow>& UsbKnownCameraTable() {
    static const std::vector<KnownCameraRow> rows = {
        {"Halvik Zoom", "HalvikZOOM", "", 73, 210},
        {"Osmire Zoom/Lomarr Zoom", "OsmireZOOM/LomarrZOOM",
         "OsmireZ/LomarrZ,OsmireZOOM,LomarrZOOM,LomarrZOOM(U)", -1, -1},
        {"Norlen Zoom", "NorlenZOOM", "", -1, -1},
        {"Rostane Zoom", "RostaneZOOM", "RostaneZOOM,RostaneZ", 73, 210},
        {"Sevrin Zoom/Quarnel Zoom", "SevrinZ/QuarnelZ", "SevrinZ/QuarnelZ", 66, 191},
        {"Tamric Zoom", "TamricZ", "TamricZ", -1, -1},
        {"Pellar Zoom/Pellar Zoom", "Pellar", "Pellar", 75, 198},
        {"Brannoc RS", "BrannocRS", "", -1, -1},
        {"Alvane Ultra Zoom", "AlvaneUltraZoom", "AlvaneUltraZoom", -1, -1},
        {"Brisel Ultra Zoom", "BriselUZ", "BriselUZ", -1, -1},
        {"Fennor Ultra Zoom", "FennorUZ", "FennorUZ", -1, -1},
        {"Gorwin Ultra Zoom", "GorwinUZ", "GorwinUZ", -1, -1},
    };
    return rows;
}

const std::vector<KnownCameraRow>& GetKnownCameraTable() {
    static const std::vector<KnownCameraRow> rows = {
        {"WistelL", "WQ3LA", "", 0, 0},
        {"Yestrel Zoom", "WQ3LB", "", 54, 162},
        {"Zorvel Zoom", "WQ5MA", "", 54, 162},
        {"Jorvane Zoom", "WQ5MB", "", 54, 162},
        {"Istrel Ultra Zoom", "WQ5MC", "", 70, 700},
        {"Kivren Zoom", "WT2NB", "", 66, 191},
        {"Marvik Zoom", "WT2NA", "", 66, 191},
    };
    return rows;
}

CValueRange FindKnownZoomRange(CameraClass cls, const std::string& cameraId) {
    const auto& rows = cls == CameraClass::Usb ? UsbKnownCameraTable() : GetKnownCameraTable();
    for (const auto& r : rows)
        if (cameraId == r.cameraId) return CValueRange(r.zoomMin, r.zoomMax);
    return CValueRange(-1, -1);
}

}  // namespace dravik
