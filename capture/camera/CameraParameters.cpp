/*
 * Keeps a camera model's ranges and value lists in memory, lays the model's file over the built-in
 * defaults and writes changes back through CCamDataIni. LoadParameters comes first: it sets the
 * camera id that names the file, and until it completes lookups find nothing, so getters return
 * fallbacks and setters change nothing. Entries are matched by position, so the name arrays, the
 * defaults and the stored elements must share one order.
 */
#include "camera/CameraParameters.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "camera/CamData.h"
#include "camera/CamDataIni.h"
#include "errors/_w32_error.h"

namespace dravik {
namespace {

// The keys the list operations take (the first keeps its historic spelling) and the sections.
const char* const kListKeys[kValueListCount] = {"ProgamMode",   "ISOSpeed",     "FlashMode",
                                                "WhiteBalance", "MeteringMode", "ExposureTime",
                                                "Aperture",     "ExposureBias", "Resolution",
                                                "DigitalZoom"};
// Differs from the keys only in the first entry: callers ask for "ProgamMode" while the file's
// section is "ProgramMode".
const char* const kListSections[kValueListCount] = {"ProgramMode",  "ISOSpeed",     "FlashMode",
                                                    "WhiteBalance", "MeteringMode", "ExposureTime",
                                                    "Aperture",     "ExposureBias", "Resolution",
                                                    "DigitalZoom"};
// Callers use these names as they stand; the file's sections add "Range", so "Focus" is stored
// under "FocusRange".
const char* const kRangeNames[3] = {"Focus", "OpticalZoom", "LcdBrightness"};

std::string fileNameOf(const std::string& cameraId) { return SafeCamDataName(cameraId) + ".camd"; }

// "MinX"/"MaxX" of the older "parameters" section into "Min"/"Max" of section.
void convertOld(CCamDataIni& file, const char* minKey, const char* maxKey, const char* section) {
    // -1 stands for a missing key. Once both old keys are gone, later loads return at the test
    // below.
    int lo = file.GetInt("parameters", minKey, -1);
    int hi = file.GetInt("parameters", maxKey, -1);
    if (lo == -1 && hi == -1) return;
    // The new values are written before the old keys are deleted, so a failed write leaves the old
    // ones in place for the next load.
    if (!file.WriteInt(section, "Min", lo) || !file.WriteInt(section, "Max", hi) ||
        !file.DeleteKey("parameters", minKey) || !file.DeleteKey("parameters", maxKey))
        ThrowParameterSaveError(file);
}

}  // namespace

std::string CCameraParameters::GetParameterFilePath() const {
    return CamDataFolder() + "/" + fileNameOf(m_cameraId);
}

void CCameraParameters::LoadParameters(const std::string& cameraId,
                                       const CameraParameterDefaults& defaults) {
    // Also clears m_loaded, so an exception further down leaves the object unloaded, not half
    // filled.
    FreeParameters();
    m_cameraId = cameraId;
    m_defaults = defaults;
    CCamDataIni file(fileNameOf(cameraId));
    // Conversion must precede ReadSettings below, which reads the new sections.
    convertOld(file, "MinFocus", "MaxFocus", "FocusRange");
    convertOld(file, "MinZoom", "MaxZoom", "OpticalZoomRange");
    const CValueRange builtIn[3] = {defaults.focus, defaults.opticalZoom, defaults.lcdBrightness};
    for (int i = 0; i < 3; ++i) {
        m_ranges[i] = CNamedRange{builtIn[i].GetMin(), builtIn[i].GetMax(),
                                  std::string(kRangeNames[i]) + "Range"};
        m_ranges[i].ReadSettings(file);
    }
    // With room for all ten lists, adding one never moves those already read.
    m_lists.reserve(kValueListCount);
    for (int i = 0; i < kValueListCount; ++i) {
        m_lists.emplace_back(kListSections[i], defaults.lists[i], defaults.listRanges[i]);
        m_lists.back().Read(file);
    }
    m_loaded = true;
}

// The camera id and the defaults stay. Pointers from findList end here and must be fetched again
// after a load.
void CCameraParameters::FreeParameters() {
    m_lists.clear();
    m_ranges = {};
    m_loaded = false;
}

CNamedRange* CCameraParameters::findRange(const std::string& name) {
    if (!m_loaded) return nullptr;
    for (int i = 0; i < 3; ++i)
        if (name == kRangeNames[i]) return &m_ranges[i];
    return nullptr;
}

const CValueList* CCameraParameters::findList(const std::string& key) const {
    if (!m_loaded) return nullptr;
    for (int i = 0; i < kValueListCount; ++i)
        if (key == kListKeys[i]) return &m_lists[i];
    return nullptr;
}

CValueList* CCameraParameters::findList(const std::string& key) {
    // Casting const away is allowed because this object is itself not const.
    return const_cast<CValueList*>(static_cast<const CCameraParameters*>(this)->findList(key));
}

CValueRange CCameraParameters::GetRange(const std::string& name) const {
    auto* r = const_cast<CCameraParameters*>(this)->findRange(name);
    // An unknown name gives -1 to -1, whereas GetValueRange answers 0 to 0.
    return r ? CValueRange(r->min, r->max) : CValueRange(-1, -1);
}

int CCameraParameters::SetRange(const std::string& name, CValueRange range, bool save) {
    CNamedRange* r = findRange(name);
    // An unknown name, or an object not loaded, changes nothing and also returns 0.
    if (!r) return 0;
    r->min = range.GetMin();
    r->max = range.GetMax();
    if (save) {
        CCamDataIni file(fileNameOf(m_cameraId));
        r->WriteSettings(file);
    }
    return 0;
}

const ValueText* CCameraParameters::GetValueList(const std::string& key) const {
    const CValueList* l = findList(key);
    return l ? l->Get() : nullptr;
}

int CCameraParameters::SetValueList(const std::string& key, const ValueText* pairs, bool save) {
    CValueList* l = findList(key);
    if (!l) return 0;
    l->Set(pairs);
    if (save) {
        CCamDataIni file(fileNameOf(m_cameraId));
        l->Write(file);
    }
    return 0;
}

CValueRange CCameraParameters::GetValueRange(const std::string& key) const {
    const CValueList* l = findList(key);
    return l ? l->GetRange() : CValueRange(0, 0);
}

int CCameraParameters::GetParameterFile(char* buffer, unsigned long& size) const {
    std::string path = GetParameterFilePath();
    unsigned long given = size;
    size = path.size();
    // The terminating zero needs room too: a path of 40 characters needs a size of 41. In both
    // outcomes size becomes 40, so a call with a null buffer serves to ask for the length.
    if (path.size() >= given || !buffer) return W32_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

void CCameraParameters::SaveParameters() {
    CCamDataIni file(fileNameOf(m_cameraId));
    for (const auto& r : m_ranges) r.WriteSettings(file);
    for (const auto& l : m_lists) l.Write(file);
}

void CCameraParameters::ResetParameters() {
    std::string path = GetParameterFilePath();
    struct stat st {};
    // lstat makes unlink remove a link itself and not its target. A missing file is no error, and
    // a folder of that name is left alone.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) throw _w32_error(W32FromErrno(errno), path);
    }
    std::string id = m_cameraId;
    CameraParameterDefaults d = m_defaults;
    FreeParameters();
    // With the user's file gone, the read path can now fall back to an installed one.
    LoadParameters(id, d);
}

}  // namespace dravik
